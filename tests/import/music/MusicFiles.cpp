/*
 * Builds small tagged audio files for the music tests, always starting from a template copied out
 * of templateFolder(). writeTagged writes Unicode fields through TagLib's property map.
 * writeRawId3 and writeRawWavInfo put raw bytes where the format declares no encoding, or a wrong
 * one. writeHostileFlac, addPicture and claimedPng then change such a file, or build picture
 * bytes, to give the reader edge cases. If copyTemplatesFor is called, it must run before any
 * writer, because each writer reads templateFolder() when it is called.
 */
#include "MusicFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/mp4file.h>
#include <taglib/oggfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>

namespace nupia::musicfiles {

namespace {

// The QString goes in as UTF-8 bytes flagged UTF8, so TagLib keeps every character, kana and kanji
// included.
TagLib::String str(const QString& s)
{
    const QByteArray u = s.toUtf8();
    return TagLib::String(TagLib::ByteVector(u.constData(), unsigned(u.size())), TagLib::String::UTF8);
}

// Each byte becomes one Latin-1 character. A Latin-1 field then writes the same bytes back out, so
// Shift_JIS or Windows code-page bytes reach the file as they are.
TagLib::String latin1Bytes(const QByteArray& b)
{
    return TagLib::String(TagLib::ByteVector(b.constData(), unsigned(b.size())), TagLib::String::Latin1);
}

// QFile::copy will not overwrite an existing file, so any file left by an earlier row is removed
// first. The permissions give the owner write access so that TagLib can save into the copy; the
// template's own permissions are not kept. Returns false if either the copy or the chmod fails.
bool copyTemplate(const QString& kind, const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile::remove(path);
    return QFile::copy(templateFolder() + QStringLiteral("/t.") + kind, path)
           && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

} // namespace

// The environment variable wins over the build-time path. Once copyTemplatesFor has set it, every
// later call in the process returns the copied folder.
QString templateFolder()
{
    // A run as another user is handed a copy it can read.
    return qEnvironmentVariable("NUPIA_MUSIC_TEMPLATES", QStringLiteral(NUPIA_MUSIC_TEMPLATES));
}

// Copies only the plain files at the top of the template folder into home/music. It sets the
// variable last, so templateFolder() still names the original folder while the copy runs.
void copyTemplatesFor(const QString& home)
{
    const QString copy = home + QStringLiteral("/music");
    QDir().mkpath(copy);
    const QDir from(templateFolder());
    for (const QString& name : from.entryList(QDir::Files))
        QFile::copy(from.filePath(name), copy + u'/' + name);
    qputenv("NUPIA_MUSIC_TEMPLATES", QFile::encodeName(copy));
}

// The template is copied first because TagLib can only tag a file that already exists.
bool writeTagged(const QString& kind, const QString& path, const Tags& t)
{
    if (!copyTemplate(kind, path))
        return false;
    TagLib::PropertyMap map;
    // Empty fields are left out of the map, so a default Tags{} gives a file with no fields. The
    // folder tests rely on this to name albums and tracks after folders and files.
    const auto set = [&](const char* key, const QString& value) {
        if (!value.isEmpty())
            map.insert(key, TagLib::StringList(str(value)));
    };
    set("ALBUM", t.album);
    set("ALBUMARTIST", t.albumArtist);
    set("ARTIST", t.artist);
    set("TITLE", t.title);
    set("ALBUMARTISTSORT", t.albumArtistSort);
    set("ARTISTSORT", t.artistSort);
    set("GENRE", t.genre);
    set("DATE", t.date);
    set("LABEL", t.label);
    set("MEDIA", t.media);
    // Zero or negative track and disc numbers are left unwritten rather than written as "0".
    if (t.track > 0)
        set("TRACKNUMBER", QString::number(t.track));
    if (t.disc > 0)
        set("DISCNUMBER", QString::number(t.disc));
    if (t.compilation)
        set("COMPILATION", QStringLiteral("1"));
    // FileRef chooses the TagLib class for the file. A null result means there is no class for it,
    // so the function fails before any save.
    TagLib::FileRef file(QFile::encodeName(path).constData());
    if (file.isNull())
        return false;
    // setProperties maps each generic key onto the format's own fields, for example TRACKNUMBER
    // onto TRCK in ID3v2 and onto a Vorbis comment in FLAC.
    file.file()->setProperties(map);
    return file.save();
}

bool writeRawId3(const QString& path, const RawTags& t, bool id3v1Only)
{
    if (!copyTemplate(QStringLiteral("mp3"), path))
        return false;
    TagLib::MPEG::File file(QFile::encodeName(path).constData());
    if (!file.isValid())
        return false;
    if (id3v1Only) {
        // ID3v1 fields have a fixed byte length, so long byte strings are cut when saved.
        // StripOthers removes any ID3v2 tag, so the reader sees nothing but these bytes.
        TagLib::ID3v1::Tag* tag = file.ID3v1Tag(true);
        tag->setAlbum(latin1Bytes(t.album));
        tag->setArtist(latin1Bytes(t.artist));
        tag->setTitle(latin1Bytes(t.title));
        tag->setTrack(unsigned(t.track));
        return file.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripOthers);
    }
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    // Every frame declares Latin-1 while holding whatever bytes the caller passed. This is how the
    // Shift_JIS rows of japaneseTags are produced.
    const auto frame = [&](const char* id, const QByteArray& bytes) {
        auto* f = new TagLib::ID3v2::TextIdentificationFrame(TagLib::ByteVector(id), TagLib::String::Latin1);
        f->setText(latin1Bytes(bytes));
        tag->addFrame(f);
    };
    frame("TALB", t.album);
    frame("TPE1", t.artist);
    frame("TIT2", t.title);
    // TRCK holds the bare decimal number, for example "2" for track 2, with no "/total".
    frame("TRCK", QByteArray::number(t.track));
    // The save uses ID3v2.3 and strips other tags, which differs from writeTagged's usual form for
    // MP3.
    return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3);
}

namespace {

// Four little-endian bytes, the size field form RIFF uses. For example 5 becomes 05 00 00 00.
QByteArray le32(quint32 n)
{
    QByteArray b(4, Qt::Uninitialized);
    qToLittleEndian(n, b.data());
    return b;
}

} // namespace

bool writeRawWavInfo(const QString& path, const RawTags& t)
{
    // The template is read rather than copied because the file is rebuilt in memory and written in
    // one go.
    QFile in(templateFolder() + QStringLiteral("/t.wav"));
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray wav = in.readAll();
    // The template's chunks but its LIST, then an INFO list of these bytes.
    QByteArray body = "WAVE";
    // Chunks begin at offset 12, after "RIFF", its size and "WAVE". Each chunk takes 8 header
    // bytes plus its data plus one pad byte when the size is odd, so size 5 takes 14 bytes. The
    // loop stops when fewer than 8 bytes remain.
    for (qsizetype i = 12; i + 8 <= wav.size();) {
        const quint32 n = qFromLittleEndian<quint32>(wav.constData() + i + 4);
        const qsizetype whole = 8 + qsizetype(n) + (n & 1);
        if (wav.mid(i, 4) != "LIST")
            body += wav.mid(i, whole);
        i += whole;
    }
    QByteArray info = "INFO";
    // Each value gets a terminating zero, and that zero counts in the size. An odd total gets a
    // pad byte that does not count. "Fin" is 4 bytes with no pad; "Caf\xe9" is 5 bytes plus one
    // pad.
    const auto field = [&](const char* id, QByteArray value) {
        value += '\0';
        info += id + le32(quint32(value.size())) + value;
        if (value.size() & 1)
            info += '\0';
    };
    field("IPRD", t.album);
    field("IART", t.artist);
    field("INAM", t.title);
    field("IPRT", QByteArray::number(t.track));
    body += "LIST" + le32(quint32(info.size())) + info;
    QDir().mkpath(QFileInfo(path).path());
    QFile out(path);
    // The RIFF size counts everything after its own 8 header bytes. A write counts as done only if
    // all body.size() + 8 bytes went out.
    return out.open(QIODevice::WriteOnly) && out.write("RIFF" + le32(quint32(body.size())) + body) == body.size() + 8;
}

bool append(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::Append) && f.write(bytes) == bytes.size();
}

bool writeHostileFlac(const QString& path, const Tags& tags, qint64 size)
{
    if (!writeTagged(QStringLiteral("flac"), path, tags))
        return false;
    QFile f(path);
    // The offset is 4 marker bytes, plus 4 block-header bytes, plus 2 and 2 for block sizes, plus
    // 3 for the smallest frame size, which gives 15. Writing three FF bytes sets the 24-bit
    // largest frame size to its maximum.
    if (!f.open(QIODevice::ReadWrite) || f.read(4) != "fLaC" || !f.seek(15) || f.write("\xFF\xFF\xFF", 3) != 3)
        return false; // STREAMINFO comes first: its largest frame size at 15
    // A 4,096-sample frame numbered 7 of 1,024-sample blocks: one that would
    // end the template's 8,000 samples.
    QByteArray header("\xFF\xF8\xC9\x18\x07", 5);
    // CRC-8 with polynomial 0x07, starting at zero and working from the high bit down. It is
    // computed over the five header bytes and appended as the sixth.
    quint8 crc = 0;
    for (const char c : header) {
        crc ^= quint8(c);
        for (int b = 0; b < 8; ++b)
            crc = quint8(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    header += char(crc);
    // (1 << 20) / 6 gives 174,762 copies, so each piece is 1,048,572 bytes, just under 1 MiB.
    const QByteArray piece = header.repeated(int((1 << 20) / header.size()));
    // The headers go after the audio, not in place of it.
    f.seek(f.size());
    // Only whole pieces are written. The appended length is the smallest multiple of a piece that
    // reaches `size`, and a size of zero or less appends nothing.
    for (qint64 written = 0; written < size; written += piece.size())
        if (f.write(piece) != piece.size())
            return false;
    return true;
}

namespace {

TagLib::ByteVector bytes(const QByteArray& b)
{
    return TagLib::ByteVector(b.constData(), unsigned(b.size()));
}

void addApic(TagLib::ID3v2::Tag* tag, const QByteArray& data, int type, const QByteArray& mime)
{
    // The frame is allocated with new and handed to addFrame, so the tag owns it. The callers keep
    // no pointer to it.
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
    frame->setPicture(bytes(data));
    frame->setType(TagLib::ID3v2::AttachedPictureFrame::Type(type));
    frame->setMimeType(mime.constData());
    tag->addFrame(frame);
}

// The caller passes the returned pointer straight to addPicture on a FLAC file or a Xiph comment,
// which take it over.
TagLib::FLAC::Picture* flacPicture(const QByteArray& data, int type, const QByteArray& mime)
{
    auto* p = new TagLib::FLAC::Picture;
    p->setData(bytes(data));
    p->setType(TagLib::FLAC::Picture::Type(type));
    p->setMimeType(mime.constData());
    return p;
}

} // namespace

bool addPicture(const QString& path, const QByteArray& data, int type, const QByteArray& mime)
{
    TagLib::FileRef ref(QFile::encodeName(path).constData());
    if (ref.isNull())
        return false;
    TagLib::File* file = ref.file();
    // MP3 saves here and returns at once. It uses ID3v2.4 with StripNone, so an ID3v1 tag stays,
    // and DoNotDuplicate. Every other format falls through to the single file->save() at the end.
    if (auto* f = dynamic_cast<TagLib::MPEG::File*>(file)) {
        addApic(f->ID3v2Tag(true), data, type, mime);
        return f->save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4, TagLib::File::DoNotDuplicate);
    }
    // The order of the casts matters only where classes are related. Each branch ends with the
    // file's tags changed in memory and not yet saved.
    if (auto* f = dynamic_cast<TagLib::FLAC::File*>(file))
        f->addPicture(flacPicture(data, type, mime));
    else if (auto* f = dynamic_cast<TagLib::Ogg::File*>(file))
        dynamic_cast<TagLib::Ogg::XiphComment*>(f->tag())->addPicture(flacPicture(data, type, mime));
    else if (auto* f = dynamic_cast<TagLib::MP4::File*>(file)) {
        // Any existing covr list is read first and appended to, so earlier pictures stay ahead of
        // the new one. The ID3v2 `type` is dropped here.
        TagLib::MP4::CoverArtList list;
        if (f->tag()->contains("covr"))
            list = f->tag()->item("covr").toCoverArtList();
        // Only the exact mime "image/jpeg" is marked JPEG; any other mime, including the default,
        // is marked PNG.
        list.append(TagLib::MP4::CoverArt(mime == "image/jpeg" ? TagLib::MP4::CoverArt::JPEG : TagLib::MP4::CoverArt::PNG,
                                          bytes(data)));
        f->tag()->setItem("covr", list);
    } else if (auto* f = dynamic_cast<TagLib::ASF::File*>(file)) {
        TagLib::ASF::Picture p;
        p.setPicture(bytes(data));
        p.setType(TagLib::ASF::Picture::Type(type));
        p.setMimeType(mime.constData());
        f->tag()->addAttribute("WM/Picture", TagLib::ASF::Attribute(p));
    } else if (dynamic_cast<TagLib::APE::File*>(file) || dynamic_cast<TagLib::WavPack::File*>(file)) {
        auto* ape = dynamic_cast<TagLib::APE::File*>(file);
        TagLib::APE::Tag* tag = ape ? ape->APETag(true) : dynamic_cast<TagLib::WavPack::File*>(file)->APETag(true);
        // One key per picture type: 3 is front, 4 is back, and any other type is "other". setData
        // replaces the value under a key, so a second picture of the same type overwrites the
        // first.
        const char* key = type == 3 ? "Cover Art (Front)" : type == 4 ? "Cover Art (Back)" : "Cover Art (Other)";
        // QByteArray("cover.img", 10) takes the string's terminating zero too, so a zero byte
        // separates the name from the image bytes.
        tag->setData(key, bytes(QByteArray("cover.img", 10) + data));
    } else if (auto* f = dynamic_cast<TagLib::RIFF::WAV::File*>(file))
        addApic(f->ID3v2Tag(), data, type, mime);
    else if (auto* f = dynamic_cast<TagLib::RIFF::AIFF::File*>(file))
        addApic(f->tag(), data, type, mime);
    else
        return false;
    // A file type that none of the branches matches returns false above without saving.
    return file->save();
}

namespace {

// The reflected CRC-32 used by PNG chunks: it starts from all ones, uses polynomial 0xedb88320 and
// inverts the result. The mask 0u - (c & 1u) is all ones when the low bit is set and zero
// otherwise.
quint32 crc32(const QByteArray& data)
{
    quint32 c = 0xffffffffu;
    for (const char byte : data) {
        c ^= quint8(byte);
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return ~c;
}

QByteArray bigEndian(quint32 v)
{
    char be[4];
    qToBigEndian(v, be);
    return QByteArray(be, 4);
}

// The big-endian length counts only the data. The CRC covers the type and the data but not the
// length.
QByteArray chunk(const QByteArray& type, const QByteArray& data)
{
    return bigEndian(quint32(data.size())) + type + data + bigEndian(crc32(type + data));
}

} // namespace

// IHDR carries the caller's width and height, and the IDAT holds only 64 bytes, far fewer than w ×
// h pixels would need. The CRCs are right, so only the size claim is false.
QByteArray claimedPng(quint32 w, quint32 h)
{
    return QByteArray("\x89PNG\r\n\x1a\n", 8)
           + chunk("IHDR", bigEndian(w) + bigEndian(h) + QByteArray("\x08\x02\x00\x00\x00", 5))
           + chunk("IDAT", QByteArray(64, '\x01')) + chunk("IEND", {});
}

} // namespace nupia::musicfiles
