/*
 * Whole-file copying, syncing and comparing on POSIX descriptors, every failure thrown as Failed
 * with the errno that caused it. Fd owns one descriptor and closes it on every way out. copySynced
 * opens both ends through Fd, gives the copy the source's permission bits, lets copyAll move the
 * bytes (kernel copy first, a buffer for the rest), then fsyncs and closes the copy so a late
 * write error still surfaces. replace renames and then syncs the folder; sameContents and
 * hasPlainHeader only read.
 */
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
        // A read cut short by a signal is retried; only the end of the file makes the result
        // smaller than size.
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

// error defaults to errno as it stands at the call, so callers call fail right after the failing
// call, or pass a code of their own when no call set errno.
[[noreturn]] void fail(const char* what, const QString& path, int error = errno)
{
    throw Failed(std::string(what) + ": " + path.toStdString(), error);
}

bool writeAll(int fd, const char* data, ssize_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes would loop forever, so it fails like an error.
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// Picks up where the kernel's copy stopped: both offsets are already there.
bool copyThroughBuffer(int in, int out)
{
    // One 1 MiB buffer per call, left uninitialised since each write sends only what the read
    // filled.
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

// What copy_file_range answers when this pair of files cannot be copied in
// the kernel (another device, an old kernel, a file system without it).
bool notInKernel(int error)
{
    // Any errno outside this set is a real failure and is thrown by copyAll instead of falling
    // back.
    return error == EXDEV || error == ENOSYS || error == EOPNOTSUPP || error == EINVAL || error == EBADF
        || error == EPERM;
}

} // namespace

Fd::Fd(const QString& path, int flags, mode_t mode)
    : m_fd(::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, mode)), m_error(m_fd < 0 ? errno : 0)
{
}

Fd::~Fd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool Fd::close()
{
    const int fd = m_fd;
    // Cleared first so the destructor never closes the same number a second time, whatever close
    // answers.
    m_fd = -1;
    return ::close(fd) == 0;
}

void copyAll(int in, int out)
{
    // Both offsets go to zero and out is cut to nothing, so copying over a longer file leaves no
    // old tail.
    if (::lseek(in, 0, SEEK_SET) < 0 || ::lseek(out, 0, SEEK_SET) < 0 || ::ftruncate(out, 0) != 0)
        throw Failed("copy failed", errno);
    for (;;) {
        // Null offsets make the kernel use and advance each descriptor's own offset, so after a
        // partial kernel copy the buffered fallback continues from the same place; up to 1 GiB per
        // call, and 0 means in is exhausted.
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
        if (n > 0)
            continue;
        if (n == 0)
            return;
        if (errno == EINTR)
            continue;
        if (!notInKernel(errno))
            throw Failed("copy failed", errno);
        // Leaves the loop for the plain read/write copy.
        break;
    }
    if (!copyThroughBuffer(in, out))
        throw Failed("copy failed", errno);
}

void keepMode(const QString& like, int fd)
{
    struct stat st {};
    // Only the low twelve mode bits are copied; the file-type bits of st_mode are dropped.
    if (::stat(QFile::encodeName(like).constData(), &st) != 0 || ::fchmod(fd, st.st_mode & 07777) != 0)
        fail("cannot keep the permissions of", like);
}

void copySynced(const QString& from, const QString& to)
{
    Fd in(from, O_RDONLY);
    if (!in.ok())
        fail("cannot read", from, in.error());
    struct stat st {};
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        fail("not a file", from, EINVAL);
    // Created 0600 so the copy is readable by its owner alone until fchmod sets the source's bits.
    Fd out(to, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!out.ok())
        fail("cannot write", to, out.error());
    if (::fchmod(out.get(), st.st_mode & 07777) != 0)
        fail("cannot keep the permissions of", from);
    copyAll(in.get(), out.get());
    // The close is checked too, since a write error can be reported only there.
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
    // Syncing the parent folder makes the rename itself last after a crash.
    syncFolder(QFileInfo(to).absolutePath());
}

bool hasPlainHeader(const QString& path)
{
    QFile f(path);
    // All 16 bytes are compared, the trailing NUL included; a shorter file reads fewer bytes and
    // fails.
    return f.open(QIODevice::ReadOnly) && f.read(16) == QByteArray("SQLite format 3\0", 16);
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
    // Different sizes, or a failed fstat, mean different without reading a byte.
    bool same = ::fstat(fa, &sa) == 0 && ::fstat(fb, &sb) == 0 && sa.st_size == sb.st_size;
    constexpr size_t Block = 1 << 20;
    std::vector<char> ba(Block), bb(Block);
    while (same) {
        const ssize_t na = readFull(fa, ba.data(), Block);
        const ssize_t nb = readFull(fb, bb.data(), Block);
        // Counts are compared per block as well, since a file may change length during the walk.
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
