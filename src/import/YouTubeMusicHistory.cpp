// Google Takeout's YouTube watch history as JSON: the items of YouTube Music
// are plays, named "Watched <title>" (in the export's language) by the
// artist's channel "<artist> - Topic". They name no album and no length.
#include "import/YouTubeMusicHistory.h"

namespace nupia::import {

namespace {

// The words Takeout puts around a title, in the languages it is asked in.
const char* const TitlePrefixes[] = {"Watched ", "Vous avez regardé ", "Has visto ", "Hai guardato ", "Assistiu a ",
                                     "Assistiu ", "Je hebt ", "Obejrzano: ", "Просмотрено: "};
// Only the first prefix and the first suffix in list order that match are removed. Trailing space
// is trimmed afterwards.
const char* const TitleSuffixes[] = {" を視聴しました", "を視聴しました", " angesehen", " bekeken", " 을(를) 시청했습니다.",
                                     " 을(를) 시청함", " 观看了", " bekeken."};
const char* const ChannelSuffixes[] = {" - Topic", " - トピック", " – Topic"};

// "Watched Song A" becomes "Song A", and a channel "Artist - Topic" becomes "Artist".
QString stripped(QString text, const char* const* prefixes, size_t prefixCount, const char* const* suffixes,
                 size_t suffixCount)
{
    for (size_t i = 0; i < prefixCount; ++i)
        if (const QString p = QString::fromUtf8(prefixes[i]); text.startsWith(p)) {
            text.remove(0, p.size());
            break;
        }
    for (size_t i = 0; i < suffixCount; ++i)
        if (const QString s = QString::fromUtf8(suffixes[i]); text.endsWith(s)) {
            text.chop(s.size());
            break;
        }
    return text.trimmed();
}

} // namespace

// Sniffs the first bytes for the JSON keys of a Takeout item. It needs "header" and "time" plus at
// least one of the three optional keys.
bool isYouTubeHistory(QByteArrayView head)
{
    return head.contains("\"header\"") && head.contains("\"time\"")
        && (head.contains("\"titleUrl\"") || head.contains("\"products\"") || head.contains("\"activityControls\""));
}

bool isTakeoutHtml(QByteArrayView head, const QString& name)
{
    // A UTF-8 byte order mark and leading whitespace are skipped. The first other byte must be
    // '<'.
    qsizetype at = head.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (at < head.size() && QByteArrayView(" \t\r\n").contains(head[at]))
        ++at;
    if (at >= head.size() || head[at] != '<')
        return false;
    // Only the first 4096 bytes after the '<' are lowercased and searched for an html tag or
    // doctype.
    const QByteArray start = head.sliced(at, qMin<qsizetype>(head.size() - at, 4096)).toByteArray().toLower();
    if (!start.contains("<html") && !start.contains("<!doctype html"))
        return false;
    const QString file = name.section(QLatin1Char('/'), -1);
    // Beyond being HTML, the file must be named like a watch history (English or Japanese) or
    // mention YouTube in its first bytes.
    return file.startsWith(QLatin1String("watch-history"), Qt::CaseInsensitive) || file.startsWith(QStringLiteral("再生履歴"))
        || head.contains("YouTube");
}

ImportError takeoutHtmlRefusal()
{
    return ImportError{QStringLiteral("YouTube の視聴履歴が HTML 形式です。Google Takeout で YouTube の履歴の形式に "
                                      "JSON を選んで書き出し直してください。")};
}

ListenSink youTubeMusicOnly(const ListenSink& sink, ListenTally& tally)
{
    // Only listen is replaced; the sink's other members are copied. The new listen captures sink
    // and tally by reference, so both must outlive the returned sink.
    ListenSink out = sink;
    out.listen = [&sink, &tally](Listen& l, const QString& where, qint64 line) {
        if (!l.musicHeader) {
            ++tally.notMusic; // a video of YouTube itself
            return;
        }
        l.track = stripped(l.track, TitlePrefixes, std::size(TitlePrefixes), TitleSuffixes, std::size(TitleSuffixes));
        l.artist = stripped(l.artist, nullptr, 0, ChannelSuffixes, std::size(ChannelSuffixes));
        // A title that strips down to nothing is counted as no music and is not passed on.
        if (l.track.isEmpty()) {
            ++tally.notMusic;
            return;
        }
        sink.listen(l, where, line);
    };
    return out;
}

} // namespace nupia::import
