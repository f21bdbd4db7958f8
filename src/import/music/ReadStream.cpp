/*
 * Serves TagLib's reads from two pread-filled windows over thread-local buffers that outlive each
 * stream, so a thread's files reuse the same memory. readBlock clamps the position, asks windowFor
 * for a window that holds the range, and hands out the bytes it got; seek only moves the position.
 * Each new stream empties the thread's buffers, so only one stream per thread may be live at a
 * time.
 */
#include "import/music/ReadStream.h"

#include <unistd.h>

namespace nupia::import::music {

namespace {
constexpr long WindowSize = 64 * 1024;
thread_local QByteArray buffers[2];
} // namespace

ReadStream::ReadStream(int fd, long size, const std::atomic_bool* cancel)
    : m_fd(fd), m_size(size), m_cancel(cancel), m_windows{{0, buffers[0]}, {0, buffers[1]}}
{
    buffers[0].truncate(0);
    buffers[1].truncate(0);
}

ReadStream::~ReadStream()
{
    if (m_fd >= 0)
        ::close(m_fd);
    for (QByteArray& b : buffers)
        if (b.capacity() > 4 * WindowSize)
            b = QByteArray(); // an odd large read is not kept
}

const ReadStream::Window& ReadStream::windowFor(long from, long to)
{
    for (const Window& w : m_windows)
        if (w.holds(from, to))
            return w;
    // Neither window holds the range: the older one is refilled, and the other becomes the older.
    Window& w = m_windows[m_older];
    m_older = 1 - m_older;
    // Near the end, the window ends at the end: tags there are read backwards.
    if (m_cancel && m_cancel->load(std::memory_order_relaxed)) {
        m_failed = true;
        w.data.truncate(0);
        return w;
    }
    // For example, with a size of 1,000,000 and a 10-byte read at 999,990, the start is 934,464,
    // so the window covers the last 65,536 bytes.
    w.start = to - from <= WindowSize && from > m_size - WindowSize ? qMax(0L, m_size - WindowSize) : from;
    const long want = qMax(WindowSize, to - w.start);
    w.data.resize(qMin(want, m_size - w.start));
    long got = 0;
    while (got < w.data.size()) {
        const ssize_t n = ::pread(m_fd, w.data.data() + got, size_t(w.data.size() - got), off_t(w.start + got));
        // Zero means the file ended early, not an error; only a negative result marks a failure.
        if (n <= 0) {
            m_failed = m_failed || n < 0;
            break;
        }
        got += n;
    }
    w.data.truncate(got);
    return w;
}

TagLib::ByteVector ReadStream::readBlock(unsigned long length)
{
    const long from = qBound(0L, m_pos, m_size);
    // The length is capped at the file size so that from + length cannot overflow.
    const long to = qMin(m_size, from + long(qMin(length, static_cast<unsigned long>(m_size))));
    if (to <= from)
        return {};
    const Window& w = windowFor(from, to);
    const long available = qMin(to, w.start + long(w.data.size())) - from;
    if (available <= 0)
        return {};
    m_pos = from + available;
    return TagLib::ByteVector(w.data.constData() + (from - w.start), static_cast<unsigned int>(available));
}

void ReadStream::seek(long offset, Position p)
{
    if (p == Beginning)
        m_pos = offset;
    else if (p == Current)
        m_pos += offset;
    else
        m_pos = m_size + offset;
}

} // namespace nupia::import::music
