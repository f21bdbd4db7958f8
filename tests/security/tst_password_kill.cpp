#include "support/Collection.h"
#include "support/TestSupport.h"
#include "security/ChildProcess.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThread>
#include <csignal>

using namespace nupia;
using nupia::test::TempProgramFolder;

namespace {

// All rows of all tables, as one digest.
QByteArray digest(db::Database& db)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    for (const char* table : {"音楽コレクション", "収録曲", "視聴日", "視聴合計", "sqlite_sequence"}) {
        db::Statement st(db.handle(), QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(QString::fromUtf8(table)));
        while (st.step()) {
            for (int c = 0; c < st.columnCount(); ++c)
                h.addData(st.value(c).toString().toUtf8() + '\x1f');
            h.addData("\n");
        }
    }
    return h.result();
}

void fill(const TempProgramFolder& f, int albums)
{
    test::Collection c(f);
    db::Transaction tx(c.database());
    for (int i = 0; i < albums; ++i) {
        auto album = c.album(QStringLiteral("アルバム %1").arg(i))
                         .kana(QStringLiteral("ｱｰﾃｨｽﾄ %1").arg(i % 97))
                         .note(QString(200, QChar(u'備')));
        for (int t = 1; t <= 10; ++t)
            album.track(QString::number(t), QStringLiteral("曲 %1-%2").arg(i).arg(t));
        album.listened(QStringLiteral("2020-01-01")).add();
    }
    tx.commit();
}

// Runs the change in a child process; kills it after `killAfterMs` counted
// from the moment it starts the change (negative: lets it finish). Returns
// the milliseconds it ran.
qint64 runChange(const QString& dbPath, const QString& from, const QString& to, const QString& kept,
                 int killAfterMs)
{
    QProcess p;
    p.start(test::childProgram(), {QStringLiteral("change"), dbPath, from, to, kept});
    if (!p.waitForStarted() || !p.waitForReadyRead(10000) || p.readLine().trimmed() != "go")
        return -1;
    QElapsedTimer t;
    t.start();
    if (killAfterMs >= 0) {
        QThread::usleep(ulong(killAfterMs) * 1000);
        ::kill(pid_t(p.processId()), SIGKILL);
    }
    p.waitForFinished();
    return t.elapsed();
}

} // namespace

class Test_password_kill : public QObject {
    Q_OBJECT
private slots:
    // Killed at any moment, the change leaves a file that opens with the old
    // password or the new one, passes its check and holds every row.
    void killedChangeLosesNothing()
    {
        const QStringList passwords = {QStringLiteral("alpha"), QString(), QStringLiteral("ベータ"),
                                       QStringLiteral("gamma")};
        TempProgramFolder folder(passwords[0]);
        fill(folder, 1500);
        QByteArray expected;
        {
            auto db = folder.open();
            expected = digest(*db);
        }
        const QString kept = QDir(folder.path()).filePath(QStringLiteral("Back Up"));
        QVERIFY(QDir().mkpath(kept));

        // A whole run tells how long a change takes here.
        QString current = passwords[0];
        const qint64 whole = runChange(folder.dbPath(), current, passwords[1], kept, -1);
        QVERIFY(whole >= 0);
        QVERIFY(db::Database::canOpen(folder.dbPath(), passwords[1]));
        current = passwords[1];

        int outcomes[2] = {0, 0}; // old password, new password
        // The kill moments come from a seed that is printed, so that a failing
        // run can be replayed: NUPIA_KILL_SEED=<seed> ./tst_password_kill
        bool given = false;
        const quint32 seed = qEnvironmentVariable("NUPIA_KILL_SEED").toUInt(&given);
        const quint32 used = given ? seed : QRandomGenerator::global()->generate();
        qInfo("kill moments drawn with NUPIA_KILL_SEED=%u", used);
        QRandomGenerator draws(used);
        auto* random = &draws;
        for (int round = 0; round < 24; ++round) {
            const QString next = passwords[(passwords.indexOf(current) + 1) % passwords.size()];
            // The file is replaced near the end; every other kill aims there.
            const qint64 from = round % 2 ? whole * 8 / 10 : 0;
            const int at = int(from + random->bounded(whole - from + 5));
            QVERIFY(runChange(folder.dbPath(), current, next, kept, at) >= 0);

            const bool opensOld = db::Database::canOpen(folder.dbPath(), current);
            const bool opensNew = db::Database::canOpen(folder.dbPath(), next);
            QVERIFY2(opensOld != opensNew, qPrintable(QStringLiteral("round %1, killed after %2 ms, NUPIA_KILL_SEED=%3").arg(round).arg(at).arg(used)));
            current = opensNew ? next : current;
            ++outcomes[opensNew ? 1 : 0];
            db::Database db(folder.dbPath(), current);
            QCOMPARE(db.scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
            QCOMPARE(digest(db), expected);
        }
        qInfo("change takes %lld ms; kills that left the old password: %d, the new one: %d", whole, outcomes[0],
              outcomes[1]);
    }
};

NUPIA_TEST_MAIN(Test_password_kill)
#include "tst_password_kill.moc"
