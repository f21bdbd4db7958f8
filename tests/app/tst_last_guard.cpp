/*
 * Checks the program's last guard around event handling. A timer event opens two nested
 * transactions, inserts a row and then throws one of three exception kinds. A second timer event
 * is queued behind it. The test passes when that later event still runs, one error message is
 * shown that ends with the exception's own text, no transaction is left open, and the half-stored
 * row is gone.
 */
#include "support/TestSupport.h"

#include "app/AppSetup.h"
#include "app/Application.h"
#include "db/ConnectionPool.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <new>

using namespace nupia;
using nupia::test::MessageRecorder;
using nupia::test::TempProgramFolder;

class Test_last_guard : public QObject {
    Q_OBJECT
private slots:
    // An exception leaving an event handler abandons that operation: the
    // owner is told, what it had begun to store is rolled back, and the
    // program goes on with the next event.
    void exceptionFromAnEventIsToldAndRolledBack_data()
    {
        QTest::addColumn<QString>("thrown");
        QTest::addColumn<QString>("why");
        QTest::newRow("memory runs out") << QStringLiteral("bad_alloc") << QStringLiteral("メモリーが足りません。");
        QTest::newRow("any std::exception") << QStringLiteral("runtime_error") << QStringLiteral("injected failure");
        QTest::newRow("an engine error") << QStringLiteral("DbError") << QStringLiteral("disk I/O error");
    }

    void exceptionFromAnEventIsToldAndRolledBack()
    {
        QFETCH(QString, thrown);
        QFETCH(QString, why);
        TempProgramFolder folder;
        auto db = db::ConnectionPool::acquire(folder.dbPath(), QString());
        MessageRecorder messages;
        bool later = false;
        QTimer::singleShot(0, [&] {
            // Two levels are begun so that the inTransaction() check below covers a nested
            // transaction as well.
            db->begin();
            db->begin();
            db->exec(QStringLiteral("INSERT INTO 音楽コレクション (タイトル) VALUES ('途中')"));
            if (thrown == QLatin1String("bad_alloc"))
                throw std::bad_alloc();
            if (thrown == QLatin1String("DbError"))
                throw db::DbError(10, QStringLiteral("disk I/O error"));
            throw std::runtime_error("injected failure");
        });
        // This one is queued behind the throwing event, so it runs only if the event loop goes on
        // after the exception.
        QTimer::singleShot(0, [&] { later = true; });

        QTRY_VERIFY(later);

        // Two fixed lines, each ending in \r\n, followed by the why text of the row.
        QCOMPARE(messages.texts(), QStringList{QStringLiteral("エラーが発生したため、操作を中止しました。\r\n"
                                                              "保存の途中だった内容は取り消されました。\r\n")
                                               + why});
        QCOMPARE(messages.calls[0].caption, QStringLiteral("エラー"));
        QVERIFY(!db->inTransaction());
        db->exec(QStringLiteral("INSERT INTO 音楽コレクション (タイトル) VALUES ('あと')"));
        // Only the later row is in the table: the row inserted before the throw was rolled back.
        QCOMPARE(folder.query(QStringLiteral("SELECT タイトル FROM 音楽コレクション")),
                 (QList<QVariantList>{QVariantList{QStringLiteral("あと")}}));
    }
};

int main(int argc, char** argv)
{
    nupia::Application app(argc, argv);
    nupia::setupApplication(app);
    // Closing the last window must not end the run, and settings go to a temporary directory so
    // that no run reads or writes the user's own.
    QApplication::setQuitOnLastWindowClosed(false);
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    Test_last_guard tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_last_guard.moc"
