#include "import/music/FlacCheck.h"

#include <QByteArray>
#include <QtGlobal>
#include <array>
#include <sys/stat.h>
#include <unistd.h>

namespace nupia::import::music {

namespace {

// A FLAC frame holds at most 65,535 samples of 8 channels of 32 bits (2 MiB);
// encoders make frames far smaller.
constexpr qint64 LargestTail = qint64(4) << 20;
constexpr int LastFrameTries = 16;

QByteArray readAt(int fd, qint64 offset, qint64 size)
{
    QByteArray data(size, Qt::Uninitialized);
    qint64 got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, data.data() + got, size_t(size - got), off_t(offset + got));
        if (n <= 0)
            break;
        got += n;
    }
    data.truncate(got);
    return data;
}

quint8 crc8(const uchar* p, qsizetype n)
{
    quint8 crc = 0;
    for (qsizetype i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = quint8(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// By table: a frame of a few hundred kilobytes is summed in well under a millisecond.
quint16 crc16(const uchar* p, qsizetype n)
{
    static const auto table = [] {
        std::array<quint16, 256> t{};
        for (int i = 0; i < 256; ++i) {
            quint16 crc = quint16(i << 8);
            for (int b = 0; b < 8; ++b)
                crc = quint16(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
            t[size_t(i)] = crc;
        }
        return t;
    }();
    quint16 crc = 0;
    for (qsizetype i = 0; i < n; ++i)
        crc = quint16(crc << 8) ^ table[(crc >> 8) ^ p[i]];
    return crc;
}

struct StreamInfo {
    quint32 minBlock = 0, maxFrame = 0;
    quint64 totalSamples = 0;
    qint64 audioStart = -1;
};

// The metadata blocks, after an ID3v2 tag some writers put first.
StreamInfo readHeader(int fd)
{
    StreamInfo info;
    qint64 at = 0;
    QByteArray head = readAt(fd, 0, 10);
    if (head.startsWith("ID3") && head.size() == 10) {
        const auto* h = reinterpret_cast<const uchar*>(head.constData());
        at = 10 + ((h[6] & 0x7F) << 21 | (h[7] & 0x7F) << 14 | (h[8] & 0x7F) << 7 | (h[9] & 0x7F));
        if (h[5] & 0x10)
            at += 10;
    }
    if (readAt(fd, at, 4) != "fLaC")
        return info;
    at += 4;
    for (int blocks = 0; blocks < 1024; ++blocks) {
        const QByteArray b = readAt(fd, at, 4);
        if (b.size() < 4)
            return info;
        const auto* h = reinterpret_cast<const uchar*>(b.constData());
        const qint64 length = h[1] << 16 | h[2] << 8 | h[3];
        if ((h[0] & 0x7F) == 0 && length >= 34) {
            const QByteArray si = readAt(fd, at + 4, 34);
            if (si.size() < 34)
                return info;
            const auto* s = reinterpret_cast<const uchar*>(si.constData());
            info.minBlock = quint32(s[0] << 8 | s[1]);
            info.maxFrame = quint32(s[7] << 16 | s[8] << 8 | s[9]);
            info.totalSamples = quint64(s[13] & 0x0F) << 32 | quint64(s[14]) << 24 | quint64(s[15]) << 16
                                | quint64(s[16]) << 8 | s[17];
        }
        at += 4 + length;
        if (h[0] & 0x80) {
            info.audioStart = at;
            return info;
        }
    }
    return info;
}

// The frame header at p (whose CRC-8 holds): its first sample and its block
// size; false where p is no header.
bool frameHeader(const uchar* p, qsizetype left, quint32 minBlock, quint64* first, quint32* block)
{
    if (left < 6 || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8)
        return false;
    const int bsCode = p[2] >> 4, srCode = p[2] & 0x0F;
    if (bsCode == 0 || srCode == 15 || (p[3] >> 4) > 10)
        return false;
    qsizetype i = 4;
    // The frame or sample number, coded like UTF-8 (up to 36 bits).
    quint64 number = p[i];
    int extra = 0;
    if (number >= 0xFE)
        extra = 6, number = 0;
    else if (number >= 0xFC)
        extra = 5, number &= 0x01;
    else if (number >= 0xF8)
        extra = 4, number &= 0x03;
    else if (number >= 0xF0)
        extra = 3, number &= 0x07;
    else if (number >= 0xE0)
        extra = 2, number &= 0x0F;
    else if (number >= 0xC0)
        extra = 1, number &= 0x1F;
    else if (number >= 0x80)
        return false;
    ++i;
    for (int k = 0; k < extra; ++k, ++i) {
        if (i >= left || (p[i] & 0xC0) != 0x80)
            return false;
        number = number << 6 | (p[i] & 0x3F);
    }
    quint32 size = 0;
    if (bsCode == 1)
        size = 192;
    else if (bsCode <= 5)
        size = 576u << (bsCode - 2);
    else if (bsCode == 6)
        size = (i < left ? p[i++] : 0) + 1u;
    else if (bsCode == 7)
        size = (i + 1 < left ? (p[i] << 8 | p[i + 1]) : 0) + 1u, i += 2;
    else
        size = 256u << (bsCode - 8);
    if (srCode == 12)
        i += 1;
    else if (srCode == 13 || srCode == 14)
        i += 2;
    if (i >= left || crc8(p, i) != p[i])
        return false;
    const bool variable = p[1] & 0x01;
    *first = variable ? number : number * minBlock;
    *block = size;
    return true;
}

// Where the audio ends: before the tags other systems' taggers append (an
// ID3v1 tag, an APEv2 tag, or both, ID3v1 last).
qint64 audioEnd(int fd, qint64 size, qint64 audioStart)
{
    qint64 end = size;
    if (end - 128 >= audioStart && readAt(fd, end - 128, 3) == "TAG")
        end -= 128;
    if (end - 32 >= audioStart) {
        const QByteArray footer = readAt(fd, end - 32, 32);
        if (footer.size() == 32 && footer.startsWith("APETAGEX")) {
            const auto* f = reinterpret_cast<const uchar*>(footer.constData());
            const qint64 length = qint64(f[12]) | qint64(f[13]) << 8 | qint64(f[14]) << 16 | qint64(f[15]) << 24;
            const bool header = f[23] & 0x80;
            const qint64 whole = length + (header ? 32 : 0);
            if (length >= 32 && end - whole >= audioStart)
                end -= whole;
        }
    }
    return end;
}

} // namespace

bool flacComplete(int fd, const std::atomic_bool* cancel)
{
    const StreamInfo info = readHeader(fd);
    struct stat st {};
    if (info.audioStart < 0 || info.totalSamples == 0 || ::fstat(fd, &st) != 0)
        return true;
    const qint64 end = audioEnd(fd, qint64(st.st_size), info.audioStart);
    const qint64 audio = end - info.audioStart;
    if (audio < 8)
        return false;
    // Enough of the end to hold the last frame whole, as the header says, but
    // never more than the largest frame a real stream makes: the header is
    // the file's word, the memory and the time are the program's.
    const qint64 want = info.maxFrame ? 2 * qint64(info.maxFrame) + 64 : LargestTail;
    const qint64 size = qMin(audio, qBound(qint64(64) << 10, want, LargestTail));
    const QByteArray tail = readAt(fd, end - size, size);
    const auto* t = reinterpret_cast<const uchar*>(tail.constData());
    const qsizetype n = tail.size();
    if (n < 8)
        return false;
    const quint16 stored = quint16(t[n - 2] << 8 | t[n - 1]);
    // Only a header whose frame would end the stream can be the last; a CRC
    // of the rest is summed for a few of them only, however many a file holds.
    int summed = 0;
    for (qsizetype p = n - 8; p >= 0 && summed < LastFrameTries; --p) {
        quint64 first = 0;
        quint32 block = 0;
        if (!frameHeader(t + p, n - p, info.minBlock, &first, &block) || first + block < info.totalSamples)
            continue;
        if (cancel && cancel->load(std::memory_order_relaxed))
            return false;
        ++summed;
        if (crc16(t + p, n - p - 2) == stored)
            return true;
    }
    return false;
}

} // namespace nupia::import::music
