/*
 * Finds the one picture an album may take from a file's tags, and reads an image's declared size
 * from its header alone. pictureOf casts the TagLib file to each supported kind in turn and walks
 * that format's picture list, offering each picture to a Choice. The Choice checks the picture's
 * size and its header through imageSize, keeps the best picture so far and tells the walk when it
 * may stop. take then hands out the kind, and hands out the bytes only when asked.
 */
#include "import/music/Pictures.h"

#include <QSize>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

namespace nupia::import::music {

namespace {

// Offers pictures in their order in the file; keeps the first front cover,
// else the first picture, that reads as an image.
class Choice {
public:
    // False once a front cover is taken: the rest need not be looked at.
    bool offer(const TagLib::ByteVector& bytes, bool front)
    {
        // Empty or oversized pictures are passed over but the search goes on: returning true asks
        // for the next picture.
        if (bytes.isEmpty() || qsizetype(bytes.size()) > MaxPictureBytes)
            return true;
        // An Other is already held, so only a front cover could replace it; a second non-front
        // picture is not even checked.
        if (m_kind == PictureKind::Other && !front)
            return true;
        if (!looksLikeImage(QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()))))
            return true;
        // A front cover replaces any Other held before; a first readable Other fills an empty
        // choice.
        m_kind = front ? PictureKind::Front : PictureKind::Other;
        m_bytes = bytes; // shared, not copied: some pictures are made for the asking and would go
        // Stops the caller once a front cover is held; after an Other the search goes on in hope
        // of a front cover.
        return !front;
    }
    TagPicture take(bool withData) const
    {
        TagPicture p{m_kind, {}};
        // With kind None the data stays empty even when asked for; otherwise this is where the
        // held bytes become a QByteArray copy.
        if (withData && m_kind != PictureKind::None)
            p.data = QByteArray(m_bytes.data(), qsizetype(m_bytes.size()));
        return p;
    }

private:
    PictureKind m_kind = PictureKind::None;
    TagLib::ByteVector m_bytes;
};

void fromId3v2(TagLib::ID3v2::Tag* tag, Choice& c)
{
    if (!tag)
        return;
    // Only APIC frames carry pictures; a frame that fails the cast is skipped.
    for (TagLib::ID3v2::Frame* frame : tag->frameList("APIC")) {
        const auto* p = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (p && !c.offer(p->picture(), p->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover))
            return;
    }
}

void fromXiph(TagLib::Ogg::XiphComment* tag, Choice& c)
{
    if (!tag)
        return;
    for (const TagLib::FLAC::Picture* p : tag->pictureList())
        if (!c.offer(p->data(), p->type() == TagLib::FLAC::Picture::FrontCover))
            return;
}

void fromApe(TagLib::APE::Tag* tag, Choice& c)
{
    if (!tag)
        return;
    // "Cover Art (Front)", "Cover Art (Back)", ...: a file name, a zero byte, the picture.
    for (const auto& [key, item] : tag->itemListMap()) {
        // Keys are compared upper-cased, so any letter case of the item name counts; non-binary
        // items of the same name are skipped.
        if (!key.upper().startsWith("COVER ART") || item.type() != TagLib::APE::Item::Binary)
            continue;
        const TagLib::ByteVector value = item.binaryData();
        const int zero = value.find('\0');
        // Without the zero byte that ends the file name there is no picture to find.
        if (zero < 0)
            continue;
        // For a value "cover.jpg" followed by a zero byte and then the image, zero is 9 and the
        // picture starts at 10.
        if (!c.offer(value.mid(unsigned(zero) + 1), key.upper() == "COVER ART (FRONT)"))
            return;
    }
}

} // namespace

// Read by hand: an image reader per file (its plugin looked up, a handler
// made) cost more than the tags of the file.
QSize imageSize(QByteArrayView d)
{
    // Reads past the end give 0, so a truncated header yields zeros rather than an out-of-range
    // read, and valid() turns a zero size into an invalid one.
    const auto byte = [&](qsizetype i) { return i < d.size() ? quint8(d[i]) : 0u; };
    const auto be16 = [&](qsizetype i) { return int(byte(i) << 8 | byte(i + 1)); };
    const auto le16 = [&](qsizetype i) { return int(byte(i) | byte(i + 1) << 8); };
    const auto le24 = [&](qsizetype i) { return int(byte(i) | byte(i + 1) << 8 | byte(i + 2) << 16); };
    // Signed, so that a BMP's negative height comes out negative.
    const auto le32 = [&](qsizetype i) { return qint32(quint32(le16(i)) | quint32(le16(i + 2)) << 16); };
    const auto valid = [](qint64 w, qint64 h) { return w > 0 && h > 0 ? QSize(int(w), int(h)) : QSize(); };
    if (d.startsWith("\xFF\xD8")) {
        // Walks the marker segments; the bound keeps a segment's marker and length bytes inside
        // the data.
        for (qsizetype at = 2; at + 3 < d.size();) {
            if (byte(at) != 0xFF)
                return {};
            const quint8 marker = quint8(byte(at + 1));
            if (marker == 0xFF) { // fill
                ++at;
                continue;
            }
            // Markers with no length field (TEM, RST0-RST7, SOI) take two bytes each.
            if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
                at += 2;
                continue;
            }
            // SOF frame headers, leaving out DHT (C4), JPG (C8) and DAC (CC): the height is at
            // at+5 and the width at at+7, each big-endian.
            if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
                return at + 8 < d.size() ? valid(be16(at + 7), be16(at + 5)) : QSize();
            if (marker == 0xD9 || marker == 0xDA) // the end, or pixels before any frame header
                return {};
            // Any other segment is skipped by its length, which counts its own two bytes: a length
            // of 16 at offset 20 moves on to 38.
            at += 2 + be16(at + 2);
        }
        return {};
    }
    // IHDR follows the 8-byte signature and the chunk length; width and height are 32-bit
    // big-endian at 16 and 20.
    if (d.size() >= 24 && d.startsWith("\x89PNG\r\n\x1a\n") && d.sliced(12).startsWith("IHDR"))
        return valid(be16(16) << 16 | be16(18), be16(20) << 16 | be16(22));
    if ((d.startsWith("GIF87a") || d.startsWith("GIF89a")) && d.size() >= 10)
        return valid(le16(6), le16(8));
    // A 12-byte header holds 16-bit sizes; larger headers hold 32-bit sizes whose height is
    // negative for top-down rows, hence qAbs.
    if (d.startsWith("BM") && d.size() >= 26)
        return le32(14) == 12 ? valid(le16(18), le16(20)) : valid(le32(18), qAbs(qint64(le32(22))));
    if (d.startsWith("RIFF") && d.size() >= 30 && d.sliced(8).startsWith("WEBP")) {
        const QByteArrayView chunk = d.sliced(12, 4);
        if (chunk == "VP8 ")
            return valid(le16(26) & 0x3fff, le16(28) & 0x3fff);
        if (chunk == "VP8L")
            return valid(1 + (byte(21) | (byte(22) & 0x3f) << 8),
                         1 + (byte(22) >> 6 | byte(23) << 2 | (byte(24) & 0x0f) << 10));
        if (chunk == "VP8X")
            return valid(1 + le24(24), 1 + le24(27));
    }
    return {};
}

TagPicture pictureOf(TagLib::File& file, bool withData)
{
    Choice c;
    if (auto* f = dynamic_cast<TagLib::MPEG::File*>(&file)) {
        fromId3v2(f->ID3v2Tag(), c);
    } else if (auto* f = dynamic_cast<TagLib::FLAC::File*>(&file)) {
        // FLAC's own PICTURE blocks are looked at before its Xiph comment's; a front cover among
        // them ends the search.
        for (const TagLib::FLAC::Picture* p : f->pictureList())
            if (!c.offer(p->data(), p->type() == TagLib::FLAC::Picture::FrontCover))
                return c.take(withData);
        fromXiph(f->xiphComment(), c);
    } else if (auto* f = dynamic_cast<TagLib::Ogg::File*>(&file)) {
        fromXiph(dynamic_cast<TagLib::Ogg::XiphComment*>(f->tag()), c);
    } else if (auto* f = dynamic_cast<TagLib::MP4::File*>(&file)) {
        // MP4 marks no front cover, so each covr picture is offered as one: the first that reads
        // as an image ends the loop.
        if (TagLib::MP4::Tag* tag = f->tag(); tag && tag->contains("covr"))
            for (const TagLib::MP4::CoverArt& art : tag->item("covr").toCoverArtList())
                if (!c.offer(art.data(), true))
                    break;
    } else if (auto* f = dynamic_cast<TagLib::ASF::File*>(&file)) {
        if (TagLib::ASF::Tag* tag = f->tag(); tag && tag->contains("WM/Picture"))
            for (const TagLib::ASF::Attribute& a : tag->attribute("WM/Picture")) {
                const TagLib::ASF::Picture p = a.toPicture();
                // Attributes that do not hold a valid picture are skipped.
                if (p.isValid() && !c.offer(p.picture(), p.type() == TagLib::ASF::Picture::FrontCover))
                    break;
            }
    } else if (auto* f = dynamic_cast<TagLib::APE::File*>(&file)) {
        fromApe(f->APETag(), c);
    } else if (auto* f = dynamic_cast<TagLib::WavPack::File*>(&file)) {
        fromApe(f->APETag(), c);
    } else if (auto* f = dynamic_cast<TagLib::RIFF::WAV::File*>(&file)) {
        fromId3v2(f->ID3v2Tag(), c);
    } else if (auto* f = dynamic_cast<TagLib::RIFF::AIFF::File*>(&file)) {
        // AIFF's tag() is its ID3v2 tag.
        fromId3v2(f->tag(), c);
    }
    return c.take(withData);
}

} // namespace nupia::import::music
