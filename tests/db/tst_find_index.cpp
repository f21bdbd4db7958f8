// Finding albums as the owner types: the folding of fields and typed words,
// romaji, words ANDed over fields and tracks, and the index kept current as
// albums and tracks are saved.
#include "db/DataSource.h"
#include "db/Database.h"
#include "db/FindIndex.h"
#include "support/Collection.h"
#include "support/Hostile.h"
#include "support/TestSupport.h"

#include <QTest>
#include <algorithm>

using namespace nupia;
using db::FindIndex;

namespace {

QStringList titlesOf(const std::vector<FindIndex::Hit>& hits, test::TempProgramFolder& folder)
{
    QStringList titles;
    for (const FindIndex::Hit& h : hits)
        titles << folder.scalar(QStringLiteral("SELECT タイトル FROM 音楽コレクション WHERE アルバムID = ?"), {h.albumId}).toString();
    titles.sort();
    return titles;
}

QList<qint64> idsOf(const std::vector<FindIndex::Hit>& hits)
{
    QList<qint64> ids;
    for (const FindIndex::Hit& h : hits)
        ids << h.albumId;
    return ids;
}

} // namespace

class Test_find_index : public QObject {
    Q_OBJECT

private slots:
    // One album holds the value in one field; a second album holds none of
    // the test's texts, so a query that finds everything fails the row too.
    void folding_data()
    {
        // Each row names the column that holds the value; the index must find that album for the
        // typed text exactly when found is true.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("column"); // 収録曲: a track title
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("found");

        // The kana column holds the half-width reading, so most romaji rows search it rather than
        // the title.
        const QString title = QStringLiteral("タイトル"), kana = QStringLiteral("ｱｰﾃｨｽﾄﾒｲ"), track = QStringLiteral("収録曲");
        QTest::newRow("half-width kana finds full-width") << "ｼｭｶﾞｰ" << title << "シュガー・ベイブ" << true;
        QTest::newRow("full-width finds half-width reading") << "シュガー" << kana << "ｼｭｶﾞｰ ﾍﾞｲﾌﾞ" << true;
        QTest::newRow("hiragana finds half-width reading") << "しゅがー" << kana << "ｼｭｶﾞｰ ﾍﾞｲﾌﾞ" << true;
        QTest::newRow("hiragana finds a reading in katakana") << "たつろう" << kana << "ﾔﾏｼﾀ ﾀﾂﾛｳ" << true;
        QTest::newRow("katakana finds hiragana") << "ユーミン" << title << "ゆーみん" << true;
        // ｶﾞ folds to ガ, which differs from the カ in カラス, so the voiced mark is matched and never
        // dropped.
        QTest::newRow("voiced mark is part of the kana") << "ｶﾞ" << title << "カラス" << false;
        QTest::newRow("semi-voiced is not voiced") << "パン" << title << "バンド" << false;
        // The combining voiced mark U+3099 after カ must match a typed precomposed ガ.
        QTest::newRow("combining voiced mark composes") << "ガラス" << title << "カ\u3099ラス" << true;
        // Small kana fold to their large forms on both sides: シュガー and しゆがー meet.
        QTest::newRow("small kana read as large") << "しゆがー" << title << "シュガー" << true;
        QTest::newRow("full-width Latin finds ASCII") << "ＡＢＣ" << title << "abc" << true;
        QTest::newRow("ASCII finds full-width Latin") << "abc" << title << "ＡＢＣ" << true;
        QTest::newRow("case folded beyond ASCII") << "ÉTÉ" << title << "été indien" << true;
        QTest::newRow("accents dropped") << "beyonce" << title << "Beyoncé" << true;
        QTest::newRow("hyphen finds long vowel") << "シュガ-" << title << "シュガー" << true;
        // An em dash after a kana counts as the long-vowel mark, as the half-width ｰ does.
        QTest::newRow("half-width long vowel finds em dash") << "ｼｭｶﾞｰ" << title << "シュガ—" << true;
        QTest::newRow("minus sign finds hyphen") << "a−ha" << title << "A-HA" << true;
        QTest::newRow("wave dash finds full-width tilde") << "〜" << title << "夏～" << true;
        QTest::newRow("wave dash as a long vowel") << "すご〜い" << title << "スゴーイ" << true;
        QTest::newRow("romaji finds half-width reading") << "yamashita" << kana << "ﾔﾏｼﾀ ﾀﾂﾛｳ" << true;
        QTest::newRow("romaji with ou finds the reading") << "tatsurou" << kana << "ﾔﾏｼﾀ ﾀﾂﾛｳ" << true;
        QTest::newRow("romaji without the long vowel") << "tatsuro" << kana << "ﾔﾏｼﾀ ﾀﾂﾛｳ" << true;
        // Romaji oo and ou both find the kana ｳ after an o-row kana.
        QTest::newRow("romaji oo finds ou") << "tatsuroo" << kana << "ﾀﾂﾛｳ" << true;
        QTest::newRow("romaji ou finds the long-vowel mark") << "toukyou" << title << "トーキョー" << true;
        QTest::newRow("kunrei spelling") << "yamasita" << kana << "ﾔﾏｼﾀ" << true;
        QTest::newRow("kunrei tu and hu") << "tubasa huji" << title << "つばさ ふじ" << true;
        QTest::newRow("n before a consonant") << "shinbun" << title << "しんぶん" << true;
        QTest::newRow("m before b as Hepburn writes it") << "shimbun" << title << "しんぶん" << true;
        QTest::newRow("nn before a vowel") << "konnichiwa" << title << "こんにちわ" << true;
        QTest::newRow("doubled consonant") << "kitte" << title << "キッテ" << true;
        // A romaji word cut off at a consonant still matches as a prefix, so yamash and yamas both
        // reach ﾔﾏｼﾀ.
        QTest::newRow("romaji typed half-way") << "yamash" << kana << "ﾔﾏｼﾀ" << true;
        QTest::newRow("romaji typed to one consonant") << "yamas" << kana << "ﾔﾏｼﾀ" << true;
        // A trailing n may begin a kana of the n-row, so yaman reaches ヤマナカ even though it is not
        // read as ん.
        QTest::newRow("romaji ending in n typed half-way") << "yaman" << kana << "ヤマナカ" << true;
        QTest::newRow("romaji finds another reading not") << "yamashita" << kana << "ﾔﾏﾀﾞ" << false;
        // Here the value is a track title, so the hit comes through the album's tracks.
        QTest::newRow("romaji finds a track's kana") << "kurisumasu" << track << "クリスマス・イブ" << true;
        QTest::newRow("Latin word finds Latin text as typed") << "love" << title << "Love Song" << true;
        QTest::newRow("Latin word typed half-way") << "nig" << title << "Blue Night" << true;
        QTest::newRow("word in the remarks") << "初回" << QStringLiteral("備考") << "初回限定盤" << true;
        QTest::newRow("word in the medium") << "sacd" << QStringLiteral("収録メディア") << "SACD" << true;
        QTest::newRow("word in the label") << "ビクター" << QStringLiteral("レーベル") << "ﾋﾞｸﾀｰ" << true;
        QTest::newRow("word in the genre") << "jpop" << QStringLiteral("ジャンル") << "J-POP" << false;
        QTest::newRow("nothing found") << "zzz" << title << "abc" << false;
        // Every typed word must match; moon appears nowhere in "Blue Night", so nothing is found.
        QTest::newRow("words ANDed in one field") << "blue moon" << title << "Blue Night" << false;
        // The album holds abc in its title and def as its artist, yet abcdef is not found: a word
        // is matched within one field and never across the join of two.
        QTest::newRow("a word never spans two fields") << "abcdef" << title << "abc" << false;
    }

    void folding()
    {
        QFETCH(QString, typed);
        QFETCH(QString, column);
        QFETCH(QString, value);
        QFETCH(bool, found);
        test::TempProgramFolder folder;
        test::Collection c(folder);
        // For the track column the album is titled 無題 and carries the value as its only track;
        // otherwise the value goes into the named column, with def as the artist.
        qint64 id = 0;
        if (column == QStringLiteral("収録曲"))
            id = c.album(QStringLiteral("無題")).track(QStringLiteral("1"), value).add();
        else
            id = c.album().set(column, value).artist(QStringLiteral("def")).add();
        // A second album that none of the typed texts match, so a query that returns every album
        // fails the row.
        c.album(QStringLiteral("別")).artist(QStringLiteral("誰か")).track(QStringLiteral("1"), QStringLiteral("曲")).add();
        auto db = folder.open();
        FindIndex index;
        index.build(*db);
        // The ids must be exactly the one album or none, so a stray hit on the second album also
        // fails.
        QCOMPARE(idsOf(index.find(typed)), found ? QList<qint64>{id} : QList<qint64>{});
    }

    void wordsOverFieldsAndTracks_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("matchedTrack"); // of the first album found

        // Blank text finds both albums; the track added for album 999 makes no third hit, since no
        // album of that number is added here.
        QTest::newRow("blank finds every album") << "  " << QStringList{"Blue Moon", "Blue Night"} << "";
        QTest::newRow("one word in two albums") << "blue" << QStringList{"Blue Moon", "Blue Night"} << "";
        QTest::newRow("two words in two fields") << "blue 山下" << QStringList{"Blue Night"} << "";
        QTest::newRow("word order does not matter") << "山下 blue" << QStringList{"Blue Night"} << "";
        // The hit names the track through which a word was found; the album's fields alone hold no
        // reading of くりすます.
        QTest::newRow("a word through a track names it")
            << "くりすます" << QStringList{"Blue Night"} << "クリスマス・イブ";
        QTest::newRow("field and track words ANDed")
            << "night ｸﾘｽﾏｽ" << QStringList{"Blue Night"} << "クリスマス・イブ";
        // With words in two tracks, the row expects クリスマス・イブ, not スパークル, to be named as the
        // matched track.
        QTest::newRow("two words in two tracks")
            << "ｸﾘｽﾏｽ ｽﾊﾟｰｸﾙ" << QStringList{"Blue Night"} << "クリスマス・イブ";
        QTest::newRow("a word found in the fields names no track") << "moon" << QStringList{"Blue Moon"} << "";
        // The words are ANDed within one album: night and moon lie in different albums, so neither
        // qualifies.
        QTest::newRow("words of two albums find neither") << "night moon" << QStringList{} << "";
        QTest::newRow("a track of an album that is gone is never found") << "孤児" << QStringList{} << "";
    }

    void wordsOverFieldsAndTracks()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, titles);
        QFETCH(QString, matchedTrack);
        test::TempProgramFolder folder;
        test::Collection c(folder);
        c.album(QStringLiteral("Blue Night")).artist(QStringLiteral("山下達郎"))
            .track(QStringLiteral("1"), QStringLiteral("スパークル"))
            .track(QStringLiteral("2"), QStringLiteral("クリスマス・イブ")).add();
        c.album(QStringLiteral("Blue Moon")).artist(QStringLiteral("Other")).track(QStringLiteral("1"), QStringLiteral("Moonlight")).add();
        // A track whose album number 999 belongs to no album added here.
        c.track(999, QStringLiteral("1"), QStringLiteral("孤児の曲"));
        auto db = folder.open();
        FindIndex index;
        index.build(*db);
        const auto hits = index.find(typed);
        // Titles are compared sorted, so the hit order does not matter here.
        QCOMPARE(titlesOf(hits, folder), titles);
        if (!hits.empty()) {
            QCOMPARE(hits.front().matchedTrack, matchedTrack);
            // trackRow is -1 when no track is named; クリスマス・イブ is the second track added to Blue
            // Night, giving 1.
            QCOMPARE(hits.front().trackRow, matchedTrack.isEmpty() ? -1 : 1);
        }
    }

    // Typed letter by letter (and back again), the index narrows from its
    // last result: every step must find what a fresh index finds.
    void typingLetterByLetterFindsWhatAFreshIndexFinds()
    {
        test::TempProgramFolder folder;
        test::Collection c(folder);
        const QStringList titles = {"山下達郎", "Yamashita", "やまだ", "ﾔﾏｼﾀ ﾀﾂﾛｳ", "タツロー", "Tatsu", "シュガー", "山",
                                    "ヤマシタ・ラジオ", "Ｙａｍａ"};
        // Only 山下達郎 gets a reading in kana; each album also gets one track named after its title
        // with の歌 appended.
        for (const QString& t : titles)
            c.album(t).kana(t == QStringLiteral("山下達郎") ? QStringLiteral("ﾔﾏｼﾀ ﾀﾂﾛｳ") : QString())
                .track(QStringLiteral("1"), t + QStringLiteral("の歌")).add();
        auto db = folder.open();
        FindIndex typing;
        typing.build(*db);
        const QString query = QStringLiteral("yamashita tatsurou");
        QStringList steps;
        // query has 18 characters, so the steps grow from "y" to the full query, shrink back to
        // "y", and then jump to unrelated text: 18 + 17 + 3 = 38 searches.
        for (int n = 1; n <= query.size(); ++n)
            steps << query.left(n);
        for (int n = query.size() - 1; n >= 1; --n)
            steps << query.left(n);
        // These steps change a word, add a word, and narrow the added word, so the last result is
        // no prefix of them.
        steps << QStringLiteral("tatsu") << QStringLiteral("tatsu yama") << QStringLiteral("tatsu yamad");
        for (const QString& step : steps) {
            // A fresh index built from the same file has no earlier result, so it serves as the
            // reference for each step; idsOf keeps the hit order, so the order must agree too.
            FindIndex fresh;
            fresh.build(*db);
            QCOMPARE(idsOf(typing.find(step)), idsOf(fresh.find(step)));
        }
    }

    void hostileTextIsFoundAsWritten_data()
    {
        QTest::addColumn<QString>("text");
        test::addOneLineHostileRows();
    }

    void hostileTextIsFoundAsWritten()
    {
        QFETCH(QString, text);
        test::TempProgramFolder folder;
        test::Collection c(folder);
        // The hostile text is both the title and the only track, and must find just this album.
        const qint64 id = c.album(text).track(QStringLiteral("1"), text).add();
        // A second album that none of the hostile texts may match.
        c.album(QStringLiteral("100 pure C Music x")).add();
        auto db = folder.open();
        FindIndex index;
        index.build(*db);
        QCOMPARE(idsOf(index.find(text)), QList<qint64>{id});
        // The collection still holds both albums after the build and the search.
        QCOMPARE(folder.scalar(QStringLiteral("SELECT count(*) FROM 音楽コレクション")).toInt(), 2);
    }

    // Saves through the windows' connection reach the index at the next
    // refresh: the old title no longer finds the album, the new one does.
    void keptCurrentAfterSavesThroughADataSource_data()
    {
        QTest::addColumn<QString>("save");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("matchedTrack");

        QTest::newRow("edited title found by the new one") << "title" << "新曲" << QStringList{"新曲"} << "";
        QTest::newRow("edited title not found by the old one") << "title" << "ｵｰﾙﾄﾞ" << QStringList{} << "";
        QTest::newRow("track added is found") << "track" << "ついか" << QStringList{"オールド"} << "ツイカ";
        QTest::newRow("track edited is found by its new title") << "track edited" << "ｶｲﾃｲ" << QStringList{"オールド"} << "カイテイ";
        QTest::newRow("track edited is not found by its old title") << "track edited" << "ﾓﾄﾉｷｮｸ" << QStringList{} << "";
        QTest::newRow("album deleted is not found") << "delete" << "ｵｰﾙﾄﾞ" << QStringList{} << "";
        QTest::newRow("album added is found") << "add" << "ｱﾙﾊﾞﾑ" << QStringList{"追加アルバム"} << "";
        // The album is written by a separate connection that the DataSources do not share.
        QTest::newRow("another connection wrote") << "other connection" << "ﾍﾞﾂ" << QStringList{"ベツ"} << "";
        // The index is refreshed inside the open transaction and must still find the old title;
        // only after the commit does it find the new one.
        QTest::newRow("a save inside an open transaction waits for its end")
            << "in transaction" << "ｵｰﾙﾄﾞ" << QStringList{"オールド"} << "";
    }

    void keptCurrentAfterSavesThroughADataSource()
    {
        QFETCH(QString, save);
        QFETCH(QString, typed);
        QFETCH(QStringList, titles);
        QFETCH(QString, matchedTrack);
        test::TempProgramFolder folder;
        test::Collection c(folder);
        // The album the saves work on, with one track; そのまま is a second album no save touches.
        const qint64 old = c.album(QStringLiteral("オールド")).track(QStringLiteral("1"), QStringLiteral("モトノキョク")).add();
        c.album(QStringLiteral("そのまま")).add();
        // owner parents the DataSources and deletes them when the test ends.
        QObject owner;
        auto* albums = new db::DataSource(&owner);
        albums->setDatabaseName(folder.dbPath());
        albums->setConnect(QStringLiteral(";PWD="));
        // The record source is bound to old, so albums holds just that album and update or
        // deleteCurrent act on it.
        albums->setRecordSource(QStringLiteral("SELECT アルバムID, タイトル FROM 音楽コレクション WHERE アルバムID = ?"), {old});
        albums->refresh();
        auto* tracks = new db::DataSource(&owner);
        tracks->setDatabaseName(folder.dbPath());
        tracks->setConnect(QStringLiteral(";PWD="));
        // Fields of the track table are set by position below: position 1 takes the album's number
        // and position 3 the title that is later named as the matched track.
        tracks->setRecordSource(QStringLiteral("収録曲"));
        tracks->refresh();
        const std::shared_ptr<db::Database> db = albums->database();
        QCOMPARE(tracks->database().get(), db.get()); // the windows' one connection

        FindIndex index;
        // Before any save, the reading ｵｰﾙﾄﾞ finds the album by its title.
        index.refresh(*db);
        QCOMPARE(titlesOf(index.find(QStringLiteral("ｵｰﾙﾄﾞ")), folder), QStringList{"オールド"});
        if (save == QStringLiteral("title")) {
            albums->edit();
            albums->setField(QStringLiteral("タイトル"), QStringLiteral("新曲"));
            albums->update();
        } else if (save == QStringLiteral("track")) {
            tracks->addNew();
            tracks->setField(1, old);
            tracks->setField(3, QStringLiteral("ツイカ"));
            tracks->update();
        } else if (save == QStringLiteral("track edited")) {
            // The only track in the file is モトノキョク, so the first row is the one edited to カイテイ.
            tracks->moveFirst();
            tracks->edit();
            tracks->setField(3, QStringLiteral("カイテイ"));
            tracks->update();
        } else if (save == QStringLiteral("delete")) {
            albums->deleteCurrent();
        } else if (save == QStringLiteral("add")) {
            // A third DataSource over the whole album table; position 1 takes the new album's
            // title.
            auto* all = new db::DataSource(&owner);
            all->setDatabaseName(folder.dbPath());
            all->setConnect(QStringLiteral(";PWD="));
            all->setRecordSource(QStringLiteral("音楽コレクション"));
            all->refresh();
            all->addNew();
            all->setField(1, QStringLiteral("追加アルバム"));
            all->update();
            all->moveLast();
            // The watching triggers leave the new album's number as the engine gave it.
            QCOMPARE(all->field(0).toLongLong(),
                     folder.scalar(QStringLiteral("SELECT max(アルバムID) FROM 音楽コレクション")).toLongLong());
        } else if (save == QStringLiteral("other connection")) {
            // A temporary Collection writes through its own path into the same file.
            test::Collection(folder).album(QStringLiteral("ベツ")).add();
        } else if (save == QStringLiteral("in transaction")) {
            // tx keeps the title change uncommitted while the index refreshes on the same
            // connection.
            db::Transaction tx(*db);
            albums->edit();
            albums->setField(QStringLiteral("タイトル"), QStringLiteral("新曲"));
            albums->update();
            index.refresh(*db);
            QCOMPARE(titlesOf(index.find(typed), folder), titles);
            tx.commit();
            // After the commit the shared check below must find the new title, so the expected
            // text and titles are replaced.
            typed = QStringLiteral("新曲");
            titles = QStringList{"新曲"};
        }
        // One refresh after the save must bring every kind of change into the index.
        index.refresh(*db);
        const auto hits = index.find(typed);
        QCOMPARE(titlesOf(hits, folder), titles);
        if (!hits.empty())
            QCOMPARE(hits.front().matchedTrack, matchedTrack);
        // The file holds nothing of the index.
        QCOMPARE(folder.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name LIKE 'nupia_find%'")).toInt(), 0);
    }

    void cancelledBuildLeavesNothingFound()
    {
        test::TempProgramFolder folder;
        test::Collection(folder).album(QStringLiteral("abc")).add();
        auto db = folder.open();
        FindIndex index;
        // The flag is set before the build starts, so the build is cancelled and the index must be
        // neither ready nor finding anything.
        const std::atomic_bool cancel{true};
        index.build(*db, &cancel);
        QVERIFY(!index.ready());
        QVERIFY(index.find(QStringLiteral("abc")).empty());
        // refresh, called without a cancel flag, builds the index the cancelled build left
        // unready, and the album is found again.
        index.refresh(*db);
        QVERIFY(index.ready());
        QCOMPARE(index.find(QStringLiteral("abc")).size(), size_t(1));
    }
};

QTEST_MAIN(Test_find_index)
#include "tst_find_index.moc"
