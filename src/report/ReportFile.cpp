#include "ReportFile.h"

#include "db/Database.h"
#include "db/FileCopy.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using nupia::db::Database;
using nupia::db::DbError;
using nupia::db::files::Fd;
namespace files = nupia::db::files;

namespace zurazado {

namespace {

constexpr int EngineBusy = 5;
constexpr int EngineCorrupt = 11;
constexpr int EngineNotADatabase = 26;

// POSIX locks belong to the process, not to a handle: closing any handle on
// the owner's file drops every lock this process holds on it. So only one
// connection to it is open at a time, and the copy's own handle is closed
// only after that connection let go of its lock.
std::mutex g_ownerFile;

[[noreturn]] void copyFailed(int error)
{
    throw DbError(error, QStringLiteral("作業用のコピーを作れませんでした。（%1）")
                             .arg(QString::fromLocal8Bit(std::strerror(error))));
}

// No sync: the copy is thrown away after one report.
void copyBytes(int in, int out)
{
    try {
        files::copyAll(in, out);
    } catch (const files::Failed& e) {
        copyFailed(e.error);
    }
}

constexpr char CopyFolderPrefix[] = "zurazado-copies-";

// A folder of copies belongs to the process whose id is in its name.
void removeLeftOverFolders()
{
    const QDir temp(QDir::tempPath());
    const QString prefix = QString::fromLatin1(CopyFolderPrefix);
    for (const QFileInfo& info : temp.entryInfoList({prefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (info.ownerId() != ::getuid() || info.isSymLink())
            continue;
        bool ok = false;
        const pid_t pid = info.fileName().mid(prefix.size()).section(QLatin1Char('-'), 0, 0).toInt(&ok);
        if (!ok || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        QDir(info.filePath()).removeRecursively();
    }
}

struct CopyFolder {
    QString path;
    CopyFolder()
    {
        removeLeftOverFolders();
        // mkdtemp makes the folder with mode 0700.
        QByteArray name = QFile::encodeName(QDir(QDir::tempPath()).filePath(
            QString::fromLatin1(CopyFolderPrefix) + QString::number(::getpid()) + QStringLiteral("-XXXXXX")));
        if (::mkdtemp(name.data()))
            path = QFile::decodeName(name);
    }
    ~CopyFolder()
    {
        if (!path.isEmpty())
            QDir(path).removeRecursively();
    }
};

CopyFolder& copyFolderOfThisRun()
{
    static CopyFolder folder;
    return folder;
}

bool holdsCollection(Database& db)
{
    const QVariant n = db.scalar(QStringLiteral(
        "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN (?, ?, ?, ?)"),
        {QStringLiteral("音楽コレクション"), QStringLiteral("収録曲"), QStringLiteral("視聴日"),
         QStringLiteral("視聴合計")});
    return n.toInt() == 4;
}

} // namespace

ReportFile::Problem ReportFile::check(const QString& path, const QString& password)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return Problem::Missing;
    try {
        const std::lock_guard<std::mutex> only(g_ownerFile);
        Database db(path, password, Database::Options{false, true});
        return holdsCollection(db) ? Problem::None : Problem::NotCollection;
    } catch (const DbError& e) {
        if (e.code() == EngineBusy)
            return Problem::Busy;
        if (e.code() == EngineCorrupt)
            return Problem::Damaged;
        if (e.code() != EngineNotADatabase)
            return Problem::Damaged;
    }
    // The engine cannot tell a wrong key from a file that is no database; the
    // file itself can, mostly: an unencrypted one starts with a known header,
    // and an encrypted one is made of whole 1024-byte pages.
    if (files::hasPlainHeader(path))
        return password.isEmpty() ? Problem::Damaged : check(path, QString());
    if (info.size() == 0 || info.size() % 1024 != 0)
        return Problem::NotDatabase;
    return Problem::WrongPassword;
}

QString ReportFile::messageFor(Problem problem, const QString& path)
{
    const QString where = QStringLiteral("『") + QDir::toNativeSeparators(path) + QStringLiteral("』");
    switch (problem) {
    case Problem::None:
        return QString();
    case Problem::Missing:
        return QStringLiteral("データベースファイルが見つかりません。\r\n") + where;
    case Problem::WrongPassword:
        return QStringLiteral("パスワードが違います。");
    case Problem::NotDatabase:
        return where + QStringLiteral("\r\nはデータベースファイルではありません。");
    case Problem::Damaged:
        return QStringLiteral("データベースファイルが壊れているため読めません。\r\n") + where;
    case Problem::NotCollection:
        return where + QStringLiteral("\r\nは音楽コレクションのデータベースではありません。");
    case Problem::Busy:
        return QStringLiteral("データベースが他のプログラムで使用中です。\r\nしばらくしてからもう一度お試し下さい。");
    }
    return QString();
}

QString ReportFile::copyFolder()
{
    return copyFolderOfThisRun().path;
}

namespace {

// Tells whether anything was written to the open files since it was last
// asked. A writer's write() has queued its event before it returns, and so
// before the writer lets go of its lock.
class WriteWatch {
public:
    explicit WriteWatch(std::initializer_list<int> fds) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        for (const int fd : fds) {
            if (fd < 0 || m_fd < 0)
                continue;
            const QByteArray file = "/proc/self/fd/" + QByteArray::number(fd);
            if (::inotify_add_watch(m_fd, file.constData(), IN_MODIFY) < 0) {
                ::close(m_fd);
                m_fd = -1;
            }
        }
    }
    ~WriteWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    WriteWatch(const WriteWatch&) = delete;
    WriteWatch& operator=(const WriteWatch&) = delete;
    bool ok() const { return m_fd >= 0; }
    // Any event counts, an overflow of the queue too.
    bool seen()
    {
        bool any = false;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return any;
            any = true;
        }
    }
    void forget() { seen(); }

private:
    int m_fd;
};

void attachCovers(Database& db, const QString& path, const QString& password)
{
    // KEY '' opens a plain file, as the collection file is opened without a key.
    db.exec(QStringLiteral("ATTACH DATABASE ?1 AS covers KEY ?2"), {path, password});
}

std::unique_ptr<Database> openOwnersFile(const QString& path, const QString& password)
{
    // The engine's wait for a lock starts only after the first read of an
    // open, so a save of the main program that is being committed right then
    // is waited for here.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        try {
            return std::make_unique<Database>(path, password, Database::Options{false, true});
        } catch (const DbError& e) {
            if (e.code() != EngineBusy || waited.elapsed() > 2000)
                throw;
            QThread::msleep(20);
        }
    }
}

} // namespace

QString ReportFile::coverPath(const QString& collectionPath)
{
    const QFileInfo info(collectionPath);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral("-covers.mdb"));
}

bool ReportFile::hasCovers(Database& db)
{
    nupia::db::Statement list(db.handle(), QStringLiteral("PRAGMA database_list"));
    bool attached = false;
    while (list.step())
        attached = attached || list.value(1).toString() == QLatin1String("covers");
    return attached
        && db.scalar(QStringLiteral("SELECT count(*) FROM covers.sqlite_master WHERE type = 'table' AND name = ?"),
                     {QStringLiteral("ジャケット")}).toInt() == 1;
}

std::unique_ptr<Database> ReportFile::open(Covers covers) const
{
    const QString folder = copyFolder();
    if (folder.isEmpty())
        copyFailed(EACCES);
    static std::atomic<int> copies{0};
    const int number = ++copies;
    const QString copy = QDir(folder).filePath(QStringLiteral("%1.mdb").arg(number));
    const QString coverCopy = QDir(folder).filePath(QStringLiteral("%1-covers.mdb").arg(number));
    const QString ownersCovers = coverPath(m_path);
    bool withCovers = covers == Covers::With && QFileInfo(ownersCovers).isFile();
    // The copies' names go whichever way this ends; an open connection
    // keeps their bytes until it closes, whichever way the program ends.
    struct Unlink {
        QByteArray name;
        ~Unlink() { ::unlink(name.constData()); }
    } unlinkCopy{QFile::encodeName(copy)}, unlinkCoverCopy{QFile::encodeName(coverCopy)};
    {
        const std::lock_guard<std::mutex> only(g_ownerFile);
        // Declared before the connection, so closed after it (see g_ownerFile;
        // the same holds for the cover file, which the connection attaches).
        const Fd in(m_path, O_RDONLY);
        const Fd coversIn(withCovers ? ownersCovers : QString(), O_RDONLY);
        auto owners = openOwnersFile(m_path, m_password);
        if (in.get() < 0)
            copyFailed(in.error());
        if (withCovers) {
            // A cover file that is not there any more, or is not readable with
            // the collection's password, leaves the reports without covers,
            // as when there is none.
            try {
                if (coversIn.get() < 0)
                    throw DbError(coversIn.error(), QString());
                attachCovers(*owners, ownersCovers, m_password);
                owners->scalar(QStringLiteral("SELECT count(*) FROM covers.sqlite_master"));
            } catch (const DbError& e) {
                if (e.code() == EngineBusy)
                    throw;
                withCovers = false;
                try {
                    owners->exec(QStringLiteral("DETACH DATABASE covers"));
                } catch (const DbError&) {
                }
            }
        }
        const Fd out(copy, O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (out.get() < 0)
            copyFailed(out.error());
        const Fd coversOut(withCovers ? coverCopy : QString(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (withCovers && coversOut.get() < 0)
            copyFailed(coversOut.error());
        // In rollback-journal mode the file holds exactly the last committed
        // state while a read lock is held: no save writes to it until every
        // reader has let go. The copy is first made without the lock and
        // kept only when nothing at all was written to the file meanwhile:
        // a commit moves the engine's data_version, but pages a save spills
        // into the file before it rolls back leave the counter as it was, so
        // every write is watched for as well. When saves keep coming, or the
        // writes cannot be watched, the copy is made under the lock.
        //
        // The cover file is read in the same transaction of the same
        // connection, so the lock and the version are taken over both files
        // at once: a save of covers commits both files together (a master
        // journal), and takes its write lock on each only once no reader
        // holds either, so both copies show the state after the same commit.
        auto version = [&] {
            owners->begin();
            owners->scalar(QStringLiteral("SELECT count(*) FROM sqlite_master"));
            qint64 v = owners->scalar(QStringLiteral("PRAGMA data_version")).toLongLong();
            if (withCovers) {
                owners->scalar(QStringLiteral("SELECT count(*) FROM covers.sqlite_master"));
                v = v * 1000003 + owners->scalar(QStringLiteral("PRAGMA covers.data_version")).toLongLong();
            }
            return v;
        };
        auto copyAll = [&] {
            copyBytes(in.get(), out.get());
            if (withCovers)
                copyBytes(coversIn.get(), coversOut.get());
        };
        WriteWatch writes({in.get(), withCovers ? coversIn.get() : -1});
        bool copied = false;
        for (int attempt = 0; attempt < 2 && !copied && writes.ok(); ++attempt) {
            const qint64 before = version();
            writes.forget(); // under the lock: whatever it holds was written before
            owners->rollback();
            copyAll();
            copied = version() == before && !writes.seen();
            owners->rollback();
        }
        if (!copied) {
            version();
            copyAll();
            owners->rollback();
        }
    }
    auto db = std::make_unique<Database>(copy, m_password, Database::Options{false, true});
    // Nobody else opens the copy, so its read lock is kept from the first
    // read on: each statement then starts without a lock call, a check of the
    // file and a reread of its first page, and the page cache stays valid
    // between statements (a report may run a hundred thousand short ones).
    db->exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE"));
    if (withCovers)
        attachCovers(*db, coverCopy, m_password);
    db->scalar(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    if (withCovers)
        db->scalar(QStringLiteral("SELECT count(*) FROM covers.sqlite_master"));
    return db;
}

} // namespace zurazado
