#include "db/FileCopy.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace nupia::db::files {

namespace {

// Reads up to `size` bytes, fewer only at the end of the file; -1 on failure.
ssize_t readFull(int fd, char* to, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, to + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += size_t(n);
    }
    return ssize_t(done);
}

[[noreturn]] void fail(const char* what, const QString& path)
{
    throw std::runtime_error(std::string(what) + ": " + path.toStdString());
}

// Closes the descriptor on every way out.
class Fd {
public:
    Fd(const QString& path, int flags, mode_t mode = 0644)
        : m_fd(::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, mode)) {}
    ~Fd() { if (m_fd >= 0) ::close(m_fd); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    bool ok() const { return m_fd >= 0; }
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

bool writeAll(int fd, const char* data, ssize_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

bool copyThroughBuffer(int in, int out, off_t done)
{
    if (::lseek(in, done, SEEK_SET) < 0 || ::lseek(out, done, SEEK_SET) < 0)
        return false;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), size_t(buffer.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!writeAll(out, buffer.constData(), n))
            return false;
    }
}

} // namespace

void copySynced(const QString& from, const QString& to)
{
    Fd in(from, O_RDONLY);
    if (!in.ok())
        fail("cannot read", from);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        fail("not a file", from);
    Fd out(to, O_WRONLY | O_CREAT | O_TRUNC);
    if (!out.ok())
        fail("cannot write", to);
    // In the kernel the bytes never pass through this process; a file system
    // that cannot (another device, an old kernel) says so on the first call.
    off_t done = 0;
    bool inKernel = true;
    while (inKernel) {
        const ssize_t n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, size_t(1) << 30, 0);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL || errno == EBADF
            || errno == EPERM)
            inKernel = false;
        else
            fail("copy failed", to);
    }
    if (!inKernel && !copyThroughBuffer(in.get(), out.get(), done))
        fail("copy failed", to);
    if (::fsync(out.get()) != 0 || !out.close())
        fail("sync failed", to);
}

void syncFile(const QString& path)
{
    Fd fd(path, O_RDONLY);
    if (!fd.ok() || ::fsync(fd.get()) != 0)
        fail("sync failed", path);
}

void syncFolder(const QString& folder)
{
    Fd fd(folder, O_RDONLY | O_DIRECTORY);
    if (!fd.ok() || ::fsync(fd.get()) != 0)
        fail("sync failed", folder);
}

void replace(const QString& from, const QString& to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        fail("rename failed", to);
    syncFolder(QFileInfo(to).absolutePath());
}

bool sameContents(const QString& a, const QString& b)
{
    // Plain reads into two buffers kept for the whole walk: a start with an
    // unchanged file compares the whole file with its newest copy, and a
    // new buffer per block made that several times slower than the copy.
    const int fa = ::open(QFile::encodeName(a).constData(), O_RDONLY | O_CLOEXEC);
    if (fa < 0)
        return false;
    const int fb = ::open(QFile::encodeName(b).constData(), O_RDONLY | O_CLOEXEC);
    if (fb < 0) {
        ::close(fa);
        return false;
    }
    struct stat sa {}, sb {};
    bool same = ::fstat(fa, &sa) == 0 && ::fstat(fb, &sb) == 0 && sa.st_size == sb.st_size;
    constexpr size_t Block = 1 << 20;
    std::vector<char> ba(Block), bb(Block);
    while (same) {
        const ssize_t na = readFull(fa, ba.data(), Block);
        const ssize_t nb = readFull(fb, bb.data(), Block);
        if (na < 0 || nb < 0 || na != nb || std::memcmp(ba.data(), bb.data(), size_t(na)) != 0)
            same = false;
        else if (na == 0)
            break;
    }
    ::close(fa);
    ::close(fb);
    return same;
}

} // namespace nupia::db::files
