#pragma once

#include <QString>
#include <stdexcept>
#include <sys/types.h>

// Whole-file work both programs share: copies of the collection file, and the
// one look at its first bytes that tells a plain database from a protected one.
namespace nupia::db::files {

// A copy or sync that failed; `error` is the errno that said so.
struct Failed : std::runtime_error {
    Failed(const std::string& what, int error) : std::runtime_error(what), error(error) {}
    int error;
};

// An open file that closes itself on every way out. Created files get `mode`
// as the umask allows.
class Fd {
public:
    Fd(const QString& path, int flags, mode_t mode = 0600);
    ~Fd();
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    bool ok() const { return m_fd >= 0; }
    int error() const { return m_error; } // errno of a failed open
    bool close(); // false when the close reported a write that failed

private:
    int m_fd;
    int m_error;
};

// Copies everything `in` holds over what `out` held, from the start of both,
// inside the kernel where the file system allows it, else through a buffer.
// No sync. Throws Failed.
void copyAll(int in, int out);

// Copies from into to (created or truncated) and syncs the copy to the disk.
// The copy gets the permission bits of from, whatever the umask: a file the
// owner keeps to himself stays his in every copy. Throws Failed, leaving to
// behind (the caller writes to a name of its own and removes it).
void copySynced(const QString& from, const QString& to);

// Gives `path` the permission bits of `like`. Throws Failed.
void keepMode(const QString& like, int fd);

// Renames over an existing file in one step and syncs the folder, so that
// after a crash the name holds either the old file or the new one.
void replace(const QString& from, const QString& to);

void syncFile(const QString& path);
void syncFolder(const QString& folder);

// True when both files hold the same bytes; stops at the first difference.
bool sameContents(const QString& a, const QString& b);

// The file starts as an unprotected database does ("SQLite format 3\0"); a
// protected one starts with random bytes.
bool hasPlainHeader(const QString& path);

} // namespace nupia::db::files
