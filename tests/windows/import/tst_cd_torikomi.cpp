// The import window driven as the owner drives it: a file named, the preview
// read, 取り込む confirmed; the database file checked itself.
#include "import/ImportFixture.h"
#include "support/Listening.h"
#include "support/Session.h"
#include "support/Typing.h"

#include "state/AppState.h"
#include "windows/import/CD_TORIKOMI.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QStringEncoder>
#include <ctime>

using namespace nupia;
using namespace nupia::test;

namespace {

const bool inTokyo = useTokyoTime();

struct ImportSession : Session {
    ImportSession() { ZEBOKAMA::BACKUP_DIR = QDir(path()).filePath(QStringLiteral("Back Up")); }
    ~ImportSession()
    {
        test::closeAllWindows();
        QSettings(QSettings::NativeFormat, QSettings::UserScope, ZEBOKAMA::SettingsApp).remove(QStringLiteral("Import"));
    }
};

QByteArray listen(const char* artist, const char* album, qint64 at)
{
    return QStringLiteral(R"({"listened_at": %1, "track_metadata": {"artist_name": "%2", "release_name": "%3", "track_name": "t"}})")
               .arg(at)
               .arg(QString::fromUtf8(artist), QString::fromUtf8(album))
               .toUtf8()
        + "\n";
}

qint64 utc(const char* iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toSecsSinceEpoch();
}

CD_TORIKOMI* openWindow()
{
    auto* w = Form::show<CD_TORIKOMI>();
    return activate(w) ? w : nullptr;
}

// Types the file's place and asks for the preview, as the owner does.
void preview(CD_TORIKOMI* w, const QString& file)
{
    auto* path = child<QLineEdit>(w, "Text1");
    path->clear();
    typeText(path, file);
    click(w, "Command2");
}

QString previewOf(CD_TORIKOMI* w)
{
    return child<QPlainTextEdit>(w, "Text2")->toPlainText();
}

QStringList backUps(const TempProgramFolder& f)
{
    return QDir(QDir(f.path()).filePath(QStringLiteral("Back Up"))).entryList({QStringLiteral("*.mdb")}, QDir::Files);
}

} // namespace

class Test_cd_torikomi : public QObject {
    Q_OBJECT

private slots:
    void historyPreviewedThenImported()
    {
        ImportSession s;
        const qint64 alpha = addAlbum(s, QStringLiteral("First Light"), QStringLiteral("Alpha"));
        const QString file = writeFixture(
            s.path(), QStringLiteral("listens.jsonl"),
            listen("ALPHA", "First  Light", utc("2024-03-01T01:00:00Z")) + listen("Alpha", "First Light", utc("2024-03-01T14:30:00Z"))
                + listen("Alpha", "First Light", utc("2024-03-01T15:30:00Z")) + listen("Gamma", "Nowhere", utc("2024-03-01T01:00:00Z"))
                + "{broken\n");
        auto* w = openWindow();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("取り込み"));
        QCOMPARE(child<QLabel>(w, "Label5")->text(), QStringLiteral("視聴日はこのコンピューターの時間帯（Asia/Tokyo）の日付で数えます。"));
        preview(w, file);
        QTRY_VERIFY(child<QPushButton>(w, "Command4")->isEnabled());
        QCOMPARE(child<QLabel>(w, "Label2")->text(), QStringLiteral("種類: 視聴履歴（ListenBrainz の JSON Lines）（文字コード: UTF-8）"));
        QCOMPARE(previewOf(w), QStringLiteral("読んだもの: 視聴履歴（ListenBrainz の JSON Lines）（UTF-8）\n"
                                              "読んだ行・視聴: 4 件　取り込めない行: 1 件\n"
                                              "日付の時間帯: Asia/Tokyo\n"
                                              "アルバムが見つかった視聴: 3 件\n"
                                              "見つからない視聴: 1 件\n"
                                              "あいまいな視聴（同じように合うアルバムが2つ以上）: 0 件\n"
                                              "アルバム名のない視聴: 0 件\n"
                                              "追加する視聴日: 2 件\n"
                                              "すでにある視聴日（追加しません）: 0 件\n"
                                              "見つからないアルバム（多い順）:\n"
                                              "　Gamma / Nowhere: 1 件\n"
                                              "取り込めない行（最初の1件）:\n"
                                              "　5行目: JSON の文字列がありません。"));
        QCOMPARE(datesOf(s), 0);

        click(w, "Command4");
        QTRY_COMPARE(s.messages.calls.size(), 2);
        QCOMPARE(s.messages.calls[0].text,
                 QStringLiteral("プレビューのとおりに取り込みますか？\r\n取り込む前のファイルを「Back Up」フォルダーに残します。"));
        QCOMPARE(s.messages.calls[1].icon, msg::Icon::Information);
        QVERIFY2(s.messages.calls[1].text.startsWith(QStringLiteral(
                     "取り込みました。\r\nアルバム 0 件、収録曲 0 件、視聴日 2 件を追加しました。\r\n"
                     "取り込む前のファイルは「Back Up」フォルダーの NUDATA_取り込み前_")),
                 qPrintable(s.messages.calls[1].text));
        QCOMPARE(s.query(QStringLiteral("SELECT 日付, 日付ID FROM 視聴日 ORDER BY 1")),
                 (QList<QVariantList>{{"2024-03-01", "2024"}, {"2024-03-02", "2024"}}));
        QCOMPARE(totalsOf(s, alpha), (Totals{{"2024", 2}, {"総合", 2}}));
        QCOMPARE(backUps(s).size(), 1);
        QVERIFY(!child<QPushButton>(w, "Command4")->isEnabled());

        // The same file again: nothing to add.
        click(w, "Command2");
        QTRY_VERIFY(previewOf(w).contains(QStringLiteral("追加する視聴日: 0 件\nすでにある視聴日（追加しません）: 2 件")));
        QVERIFY(!child<QPushButton>(w, "Command4")->isEnabled());
    }

    void answeringNoWritesNothing()
    {
        ImportSession s;
        addAlbum(s, QStringLiteral("First Light"), QStringLiteral("Alpha"));
        const QString file = writeFixture(s.path(), QStringLiteral("l.jsonl"), listen("Alpha", "First Light", utc("2024-03-01T01:00:00Z")));
        s.messages.answers = {QMessageBox::No};
        auto* w = openWindow();
        preview(w, file);
        QTRY_VERIFY(child<QPushButton>(w, "Command4")->isEnabled());
        click(w, "Command4");
        QCOMPARE(s.messages.calls.size(), 1);
        QCOMPARE(datesOf(s), 0);
        QCOMPARE(backUps(s), QStringList());
    }

    // 中止 while the write goes on: the file as it was, no kept copy.
    void cancelDuringTheWrite()
    {
        ImportSession s;
        addAlbum(s, QStringLiteral("First Light"), QStringLiteral("Alpha"));
        QByteArray lines;
        for (int day = 0; day < 80000; ++day)
            lines += listen("Alpha", "First Light", utc("1971-01-01T03:00:00Z") + qint64(day) * 86400);
        const QString file = writeFixture(s.path(), QStringLiteral("l.jsonl"), lines);
        auto* w = openWindow();
        preview(w, file);
        QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(w, "Command4")->isEnabled(), 30000);
        click(w, "Command4");
        QPointer<QProgressDialog> progress = w->findChild<QProgressDialog*>(QStringLiteral("WriteProgress"));
        QVERIFY(progress);
        QCOMPARE(progress->windowModality(), Qt::ApplicationModal);
        // 中止 as soon as the first piece is written, well before the last.
        QElapsedTimer waited;
        waited.start();
        while (progress->value() == 0 && waited.elapsed() < 30000)
            QCoreApplication::processEvents();
        QVERIFY(progress);
        QVERIFY2(progress->value() > 0 && progress->value() < 1000, qPrintable(QString::number(progress->value())));
        auto* stop = progress->findChild<QPushButton*>();
        QCOMPARE(stop->text(), QStringLiteral("中止"));
        QTest::mouseClick(stop, Qt::LeftButton);
        QTRY_COMPARE(previewOf(w), QStringLiteral("中止しました。何も書き込んでいません。"));
        QCOMPARE(datesOf(s), 0);
        QCOMPARE(backUps(s), QStringList());
        QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM 視聴合計")).toInt(), 0);
        w->close();
    }

    // The columns chosen for a list of the owner's own come back for the
    // next list with the same names, wherever they stand.
    void columnChoiceRemembered()
    {
        ImportSession s;
        QStringEncoder sjis("windows-31j");
        const QString first = writeFixture(s.path(), QStringLiteral("a.csv"),
                                           sjis.encode(QStringLiteral("アルバム,アーティスト,形態\n風の歌,かぜ,LP\n")));
        auto* w = openWindow();
        preview(w, first);
        QTRY_VERIFY(child<QPushButton>(w, "Command4")->isEnabled());
        QCOMPARE(child<QLabel>(w, "Label2")->text(), QStringLiteral("種類: コレクション一覧（CSV）（文字コード: Shift_JIS）"));
        auto* medium = child<QComboBox>(w, "Combo1_6");
        QCOMPARE(medium->accessibleName(), QStringLiteral("収録メディア"));
        QCOMPARE(medium->currentText(), QStringLiteral("（なし）"));
        QCOMPARE(child<QComboBox>(w, "Combo1_0")->currentText(), QStringLiteral("アルバム"));
        medium->setCurrentIndex(medium->findText(QStringLiteral("形態")));
        QTRY_VERIFY(child<QPushButton>(w, "Command4")->isEnabled());
        click(w, "Command4");
        QTRY_COMPARE(s.messages.calls.size(), 2);
        QCOMPARE(s.query(QStringLiteral("SELECT タイトル, アーティスト名, 収録メディア FROM 音楽コレクション")),
                 (QList<QVariantList>{{"風の歌", "かぜ", "LP"}}));
        w->close();

        const QString second = writeFixture(s.path(), QStringLiteral("b.csv"),
                                            QByteArray("\xEF\xBB\xBF") + QStringLiteral("形態,アーティスト,アルバム\nCD,Beta,Second\n").toUtf8());
        w = openWindow();
        preview(w, second);
        QTRY_VERIFY(child<QPushButton>(w, "Command4")->isEnabled());
        QCOMPARE(child<QComboBox>(w, "Combo1_6")->currentText(), QStringLiteral("形態"));
        QVERIFY(previewOf(w).contains(QStringLiteral("新しいアルバム: 1 件")));
    }

    void unreadableFileNamed()
    {
        ImportSession s;
        const QString file = writeFixture(s.path(), QStringLiteral("empty.csv"), QByteArray());
        auto* w = openWindow();
        preview(w, file);
        QTRY_COMPARE(s.messages.calls.size(), 1);
        QCOMPARE(s.messages.calls[0].text, QStringLiteral("ファイルが空です。"));
        QCOMPARE(s.messages.calls[0].caption, QStringLiteral("エラー"));
        QCOMPARE(s.messages.calls[0].icon, msg::Icon::Exclamation);
        QVERIFY(!child<QPushButton>(w, "Command4")->isEnabled());
        QVERIFY(child<QPushButton>(w, "Command2")->isEnabled());
    }

private:
    static int datesOf(const TempProgramFolder& f) { return f.scalar(QStringLiteral("SELECT count(*) FROM 視聴日")).toInt(); }
};

NUPIA_TEST_MAIN(Test_cd_torikomi)
#include "tst_cd_torikomi.moc"
