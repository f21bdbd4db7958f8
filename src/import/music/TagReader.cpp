#include "import/music/TagReader.h"

#include "import/music/FlacCheck.h"
#include "import/music/FileName.h"
#include "import/music/Pictures.h"
#include "import/music/FolderWalk.h"
#include "import/music/ReadStream.h"
#include "import/music/TagText.h"

#include <QFile>
#include <QStringDecoder>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/asffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>

namespace nupia::import::music {

namespace {

TagLib::String toTagLib(const QString& s)
{
    const QByteArray utf8 = s.toUtf8();
    return TagLib::String(TagLib::ByteVector(utf8.constData(), unsigned(utf8.size())), TagLib::String::UTF8);
}

QString fromTagLib(const TagLib::String& s)
{
    return QString::fromStdWString(s.toWString());
}

// `fixed`: the field has a fixed size (ID3v1), so text filling it may be cut.
TagLib::String keepBytes(const TagLib::ByteVector& data, bool fixed)
{
    qsizetype end = 0;
    while (end < qsizetype(data.size()) && data[unsigned(end)] != 0)
        ++end;
    const bool filled = fixed && end == qsizetype(data.size());
    qsizetype kept = end;
    while (fixed && kept > 0 && data[unsigned(kept - 1)] == ' ')
        --kept;
    QString s = text::markRaw(data.data(), kept, filled && kept == end);
    return toTagLib(fixed ? s.trimmed() : s);
}

// The hooks through which TagLib hands over the bytes of Latin-1 fields.
class RawId3v1 : public TagLib::ID3v1::StringHandler {
public:
    TagLib::String parse(const TagLib::ByteVector& data) const override { return keepBytes(data, true); }
};
class RawId3v2 : public TagLib::ID3v2::Latin1StringHandler {
public:
    TagLib::String parse(const TagLib::ByteVector& data) const override { return keepBytes(data, false); }
};

// RIFF INFO declares no encoding: UTF-8 where the bytes are valid UTF-8, else
// the bytes kept like a Latin-1 field's (Windows writes its own code page).
class RawInfo : public TagLib::RIFF::Info::StringHandler {
public:
    TagLib::String parse(const TagLib::ByteVector& data) const override
    {
        qsizetype end = 0;
        while (end < qsizetype(data.size()) && data[unsigned(end)] != 0)
            ++end;
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8.decode(QByteArrayView(data.data(), end));
        return toTagLib(utf8.hasError() ? text::markRaw(data.data(), end) : text);
    }
};

void installHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        static RawId3v1 id3v1;
        static RawId3v2 id3v2;
        static RawInfo info;
        TagLib::ID3v1::Tag::setStringHandler(&id3v1);
        TagLib::ID3v2::Tag::setLatin1StringHandler(&id3v2);
        TagLib::RIFF::Info::Tag::setStringHandler(&info);
    });
}

std::unique_ptr<TagLib::File> open(const QString& kind, TagLib::IOStream* s)
{
    auto* frames = TagLib::ID3v2::FrameFactory::instance();
    if (kind == u"flac")
        return std::make_unique<TagLib::FLAC::File>(s, frames);
    if (kind == u"mp3")
        return std::make_unique<TagLib::MPEG::File>(s, frames);
    if (kind == u"m4a" || kind == u"mp4")
        return std::make_unique<TagLib::MP4::File>(s);
    if (kind == u"opus")
        return std::make_unique<TagLib::Ogg::Opus::File>(s);
    if (kind == u"ogg" || kind == u"oga") {
        // An .ogg file may hold Vorbis, Opus or FLAC.
        if (TagLib::Ogg::Vorbis::File::isSupported(s))
            return std::make_unique<TagLib::Ogg::Vorbis::File>(s);
        if (TagLib::Ogg::Opus::File::isSupported(s))
            return std::make_unique<TagLib::Ogg::Opus::File>(s);
        return std::make_unique<TagLib::Ogg::FLAC::File>(s);
    }
    if (kind == u"wv")
        return std::make_unique<TagLib::WavPack::File>(s);
    if (kind == u"ape")
        return std::make_unique<TagLib::APE::File>(s);
    if (kind == u"wma" || kind == u"asf")
        return std::make_unique<TagLib::ASF::File>(s);
    if (kind == u"wav")
        return std::make_unique<TagLib::RIFF::WAV::File>(s);
    return std::make_unique<TagLib::RIFF::AIFF::File>(s);
}

// "3/12" or "03" to 3; 0 where there is no number.
int leadingNumber(const QString& s)
{
    int n = 0, digits = 0;
    for (const QChar c : s) {
        if (c < u'0' || c > u'9' || digits >= 6)
            break;
        n = n * 10 + (c.unicode() - u'0');
        ++digits;
    }
    return n;
}

FileTags fromProperties(const QString& path, const TagLib::PropertyMap& map)
{
    FileTags t;
    t.path = path;
    // One pass over the map; where a field has several names, the first
    // name in this list that has a value wins.
    QString track, disc, compilation, altArtist, year, originalDate, organization, publisher;
    const std::pair<const char*, QString*> fields[] = {
        {"ALBUM", &t.album},           {"ALBUMARTIST", &t.albumArtist},         {"ALBUM ARTIST", &altArtist},
        {"ARTIST", &t.artist},         {"TITLE", &t.title},                     {"ALBUMARTISTSORT", &t.albumArtistSort},
        {"ARTISTSORT", &t.artistSort}, {"GENRE", &t.genre},                     {"DATE", &t.date},
        {"YEAR", &year},               {"ORIGINALDATE", &originalDate},         {"LABEL", &t.label},
        {"ORGANIZATION", &organization}, {"PUBLISHER", &publisher},             {"MEDIA", &t.media},
        {"TRACKNUMBER", &track},       {"DISCNUMBER", &disc},                   {"COMPILATION", &compilation},
    };
    for (const auto& [key, values] : map) {
        if (values.isEmpty())
            continue;
        for (const auto& [name, to] : fields) {
            if (key == name) {
                *to = fromTagLib(values.front()).trimmed();
                break;
            }
        }
    }
    const auto fallBack = [](QString& field, std::initializer_list<const QString*> others) {
        for (const QString* other : others)
            if (field.isEmpty())
                field = *other;
    };
    fallBack(t.albumArtist, {&altArtist});
    fallBack(t.date, {&year, &originalDate});
    fallBack(t.label, {&organization, &publisher});
    t.track = leadingNumber(track);
    t.disc = leadingNumber(disc);
    t.compilation = !compilation.isEmpty() && compilation != u"0";
    return t;
}

// The kind a file's first bytes show, where they show one for sure; empty
// otherwise. An ID3v2 tag first is an MP3's, but FLAC and APE files may carry
// one too: under those names it tells nothing. A file saved under another
// kind's name is read as what it is.
QString kindOfContent(int fd, const QString& named)
{
    char head[16] = {};
    if (::pread(fd, head, sizeof head, 0) != qsizetype(sizeof head))
        return {};
    const QByteArrayView h(head, sizeof head);
    if (h.startsWith("fLaC"))
        return QStringLiteral("flac");
    if (h.startsWith("OggS"))
        return QStringLiteral("ogg");
    if (h.startsWith("RIFF") && h.sliced(8, 4) == "WAVE")
        return QStringLiteral("wav");
    if (h.startsWith("FORM") && (h.sliced(8, 4) == "AIFF" || h.sliced(8, 4) == "AIFC"))
        return QStringLiteral("aiff");
    if (h.sliced(4, 4) == "ftyp")
        return QStringLiteral("m4a");
    if (h.startsWith("MAC "))
        return QStringLiteral("ape");
    if (h.startsWith("wvpk"))
        return QStringLiteral("wv");
    if (h.startsWith("\x30\x26\xB2\x75\x8E\x66\xCF\x11"))
        return QStringLiteral("wma");
    if (h.startsWith("ID3") && named != u"flac" && named != u"ape")
        return QStringLiteral("mp3");
    return {};
}

} // namespace

namespace {

// A file open for TagLib: the stream first, so that it outlives the file read through it.
struct Opened {
    std::unique_ptr<ReadStream> stream;
    std::unique_ptr<TagLib::File> file;
    QString refused;
    quint64 device = 0, inode = 0;
};

Opened openAudio(const QString& path, const std::atomic_bool* cancel)
{
    installHandlers();
    Opened out;
    // Not blocking: a file swapped for a pipe since the walk must not hang the open.
    const int fd = ::open(names::toBytes(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        out.refused = errnoReason(errno, false);
        return out;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        out.refused = QStringLiteral("通常のファイルではありません。");
        return out;
    }
    out.device = quint64(st.st_dev);
    out.inode = quint64(st.st_ino);
    if (st.st_size == 0) {
        ::close(fd);
        out.refused = QStringLiteral("空のファイルです（音声がありません）。");
        return out;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const QString named = audioKind(path);
    QString kind = kindOfContent(fd, named);
    if (kind.isEmpty() || (kind == u"aiff" && named.startsWith(u"aif")))
        kind = named;
    if (kind == u"flac" && !flacComplete(fd, cancel)) {
        ::close(fd);
        out.refused = QStringLiteral("FLAC ファイルが途中で切れています。");
        return out;
    }
    out.stream = std::make_unique<ReadStream>(fd, long(st.st_size), cancel); // closes fd
    out.file = open(kind, out.stream.get());
    if (out.stream->failed()) {
        out.refused = QStringLiteral("読み取りエラーです。");
        return out;
    }
    const TagLib::AudioProperties* audio = out.file->isValid() ? out.file->audioProperties() : nullptr;
    if (!audio || audio->sampleRate() <= 0)
        out.refused = QStringLiteral("%1 の音声ではありません（中身が違うか、壊れています）。").arg(kind.toUpper());
    return out;
}

} // namespace

TagOutcome readTags(const QString& path, const std::atomic_bool* cancel)
{
    Opened opened = openAudio(path, cancel);
    TagOutcome out;
    out.refused = opened.refused;
    out.device = opened.device;
    out.inode = opened.inode;
    if (!out.refused.isEmpty())
        return out;
    out.tags = fromProperties(path, opened.file->properties());
    // TagLib has parsed every picture of the tags by now: telling which
    // file has one costs a look at a header, and no copy.
    out.tags.picture = pictureOf(*opened.file, false).kind;
    return out;
}

QByteArray readPicture(const QString& path, const std::atomic_bool* cancel)
{
    Opened opened = openAudio(path, cancel);
    if (!opened.refused.isEmpty())
        return {};
    return pictureOf(*opened.file, true).data;
}

} // namespace nupia::import::music
