#pragma once

#include <taglib/tiostream.h>

#include <QByteArray>
#include <atomic>

namespace nupia::import::music {

// A read-only TagLib stream over an open file that reads with pread into two
// windows. TagLib seeks between a file's head and its end many times for a
// few bytes each; through a FILE each seek is a system call and drops the
// buffer, which cost more than the tags themselves. Owns and closes `fd`.
// Once `cancel` is set every read gives nothing, so that TagLib ends soon
// whatever the file makes it search.
class ReadStream : public TagLib::IOStream {
public:
    ReadStream(int fd, long size, const std::atomic_bool* cancel = nullptr);
    ~ReadStream() override;

    TagLib::FileName name() const override { return ""; }
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector&) override {}
    void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
    void removeBlock(unsigned long, unsigned long) override {}
    bool readOnly() const override { return true; }
    bool isOpen() const override { return m_fd >= 0; }
    void seek(long offset, Position p = Beginning) override;
    long tell() const override { return m_pos; }
    long length() override { return m_size; }
    void truncate(long) override {}

    bool failed() const { return m_failed; } // the disk gave an error, or the read was cancelled

private:
    struct Window {
        long start = 0;
        QByteArray& data; // a buffer of the thread's, kept from file to file
        bool holds(long from, long to) const { return from >= start && to <= start + long(data.size()); }
    };
    const Window& windowFor(long from, long to);

    int m_fd;
    long m_size;
    const std::atomic_bool* m_cancel;
    long m_pos = 0;
    Window m_windows[2];
    int m_older = 0;
    bool m_failed = false;
};

} // namespace nupia::import::music
