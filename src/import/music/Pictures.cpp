#include "import/music/Pictures.h"

#include <QBuffer>
#include <QImageReader>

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
        if (bytes.isEmpty() || qsizetype(bytes.size()) > MaxPictureBytes)
            return true;
        if (m_kind == PictureKind::Other && !front)
            return true;
        if (!looksLikeImage(QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()))))
            return true;
        m_kind = front ? PictureKind::Front : PictureKind::Other;
        m_bytes = bytes; // shared, not copied: some pictures are made for the asking and would go
        return !front;
    }
    TagPicture take(bool withData) const
    {
        TagPicture p{m_kind, {}};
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
        if (!key.upper().startsWith("COVER ART") || item.type() != TagLib::APE::Item::Binary)
            continue;
        const TagLib::ByteVector value = item.binaryData();
        const int zero = value.find('\0');
        if (zero < 0)
            continue;
        if (!c.offer(value.mid(unsigned(zero) + 1), key.upper() == "COVER ART (FRONT)"))
            return;
    }
}

} // namespace

bool looksLikeImage(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    return size.isValid() && size.width() > 0 && size.height() > 0;
}

TagPicture pictureOf(TagLib::File& file, bool withData)
{
    Choice c;
    if (auto* f = dynamic_cast<TagLib::MPEG::File*>(&file)) {
        fromId3v2(f->ID3v2Tag(), c);
    } else if (auto* f = dynamic_cast<TagLib::FLAC::File*>(&file)) {
        for (const TagLib::FLAC::Picture* p : f->pictureList())
            if (!c.offer(p->data(), p->type() == TagLib::FLAC::Picture::FrontCover))
                return c.take(withData);
        fromXiph(f->xiphComment(), c);
    } else if (auto* f = dynamic_cast<TagLib::Ogg::File*>(&file)) {
        fromXiph(dynamic_cast<TagLib::Ogg::XiphComment*>(f->tag()), c);
    } else if (auto* f = dynamic_cast<TagLib::MP4::File*>(&file)) {
        if (TagLib::MP4::Tag* tag = f->tag(); tag && tag->contains("covr"))
            for (const TagLib::MP4::CoverArt& art : tag->item("covr").toCoverArtList())
                if (!c.offer(art.data(), true))
                    break;
    } else if (auto* f = dynamic_cast<TagLib::ASF::File*>(&file)) {
        if (TagLib::ASF::Tag* tag = f->tag(); tag && tag->contains("WM/Picture"))
            for (const TagLib::ASF::Attribute& a : tag->attribute("WM/Picture")) {
                const TagLib::ASF::Picture p = a.toPicture();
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
        fromId3v2(f->tag(), c);
    }
    return c.take(withData);
}

} // namespace nupia::import::music
