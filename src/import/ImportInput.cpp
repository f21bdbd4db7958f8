/*
 * Reads one chosen file into an ImportInput, telling its kind from the first bytes: a Spotify or
 * other service export, a ListenBrainz zip or JSON, the program's own four-table CSV export, a
 * Last.fm scrobble CSV, or otherwise a collection CSV kept as compact rows. Every listen passes
 * through one Reader's sink. The sink refuses days out of range, maps moments to local days,
 * groups plays by artist, album and track, and stores a fingerprint per play. readImportFile then
 * drops repeated plays.
 */
#include "import/ImportInput.h"

#include "import/ListenReader.h"
#include "import/ListenRepeats.h"
#include "import/ServiceHistory.h"
#include "import/SpotifyHistory.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <climits>
#include <limits>

namespace nupia::import {

// These are the column titles of an album in the own export, in order; TrackCountField and
// PriceField index into this list.
const QStringList& albumFields()
{
    static const QStringList fields = {
        QStringLiteral("タイトル"), QStringLiteral("ｱｰﾃｨｽﾄﾒｲ"),   QStringLiteral("アーティスト名"),
        QStringLiteral("ジャンル"), QStringLiteral("レーベル"),   QStringLiteral("リリース日"),
        QStringLiteral("収録メディア"), QStringLiteral("収録曲数"), QStringLiteral("購入日"),
        QStringLiteral("購入価格"), QStringLiteral("備考")};
    return fields;
}

QString kindName(Kind kind, bool discogs)
{
    // Listens has no wording of its own here and falls through to the history name after the
    // switch.
    switch (kind) {
    case Kind::OwnExport:
        return QStringLiteral("このプログラムの全データCSV出力（4つの表）");
    case Kind::Collection:
        return discogs ? QStringLiteral("コレクション一覧（Discogs の CSV）") : QStringLiteral("コレクション一覧（CSV）");
    case Kind::Listens:
        break;
    }
    return QStringLiteral("視聴履歴");
}

namespace {

struct TableFormat {
    QString name;
    QStringList columns;
    QList<int> integers; // columns that hold whole numbers
    int date = -1;       // the column that holds an ISO date
    bool numbered = true; // the first column is the row's number
};

// The owner's links beside the four tables, as the report program writes them.
const TableFormat& linksFormat()
{
    // The table is not numbered, so its rows need no positive first column; only the album ID
    // column (index 3) must be a whole number.
    static const TableFormat format{QStringLiteral("取り込みリンク"),
                                    {QStringLiteral("アーティストキー"), QStringLiteral("アルバムキー"), QStringLiteral("選択"),
                                     QStringLiteral("アルバムID"), QStringLiteral("アーティスト名"), QStringLiteral("アルバム名"),
                                     QStringLiteral("作成日時")},
                                    {3},
                                    -1,
                                    false};
    return format;
}

const QList<TableFormat>& exportFormats()
{
    // The order must match the targets array in readOwnExport: albums, tracks, dates, totals. In
    // the first table the integer indices are shifted by one because the album ID column is put
    // before albumFields, so the track count sits at 1 + TrackCountField.
    static const QList<TableFormat> formats = {
        {QStringLiteral("音楽コレクション"),
         QStringList{QStringLiteral("アルバムID")} + albumFields(),
         {0, 1 + TrackCountField, 1 + PriceField}},
        {QStringLiteral("収録曲"),
         {QStringLiteral("ID"), QStringLiteral("アルバムID"), QStringLiteral("曲順"), QStringLiteral("収録曲"),
          QStringLiteral("コメント")},
         {0, 1}},
        {QStringLiteral("視聴日"),
         {QStringLiteral("ID"), QStringLiteral("日付"), QStringLiteral("アルバムID"), QStringLiteral("日付ID"),
          QStringLiteral("メモ")},
         {0, 2},
         1},
        {QStringLiteral("視聴合計"),
         {QStringLiteral("ID"), QStringLiteral("アルバムID"), QStringLiteral("日付ID"), QStringLiteral("合計")},
         {0, 1, 3}},
    };
    return formats;
}

QString tooLarge(const TextLimits& limits)
{
    // largestKept is in bytes; shifting by 20 gives whole MiB, so 67108864 shows as 64.
    return QStringLiteral("CSV のファイルが大きすぎます（%1 MB まで）。").arg(limits.largestKept >> 20);
}

void openText(QFile& file)
{
    // Both failures refuse the whole file, and an empty file is refused before any kind is
    // guessed.
    if (!file.open(QIODevice::ReadOnly))
        throw ImportError{QStringLiteral("ファイル %1 を開けません: %2").arg(QFileInfo(file.fileName()).fileName(), file.errorString())};
    if (file.size() == 0)
        throw ImportError{QStringLiteral("ファイルが空です。")};
}

// Collects one file's listens and refusals into the ImportInput it is given. The reference is
// held, so the Reader must not outlive that input. Its caches of offsets and groups last for the
// whole file.
class Reader {
public:
    explicit Reader(ImportInput& in) : m_in(in) {}

    void refuse(const QString& where, qint64 line, const QString& reason)
    {
        // Every refusal is counted, but only the first RefusalsKept are stored with their place
        // and reason.
        ++m_in.refused;
        if (m_in.refusals.size() < RefusalsKept)
            m_in.refusals.append({where, line, reason});
    }

    // The lines of a UTF-8 file holding another encoding's bytes.
    void refuseText(const CsvFile& csv, const QString& where = {})
    {
        for (const qint64 line : csv.refusedLines())
            refuse(where, line, QStringLiteral("UTF-8 として読めない文字があります。"));
    }

    // The local day of a moment. Looking up an offset costs a look at the
    // system's zone file, so it is done twice per UTC day, at its start and
    // its end: when they agree (every day but one whose clocks change), the
    // day has that offset; a day when they change is looked up by the hour.
    qint32 localDay(qint64 utc)
    {
        const auto offsetAt = [](qint64 t) { return QDateTime::fromSecsSinceEpoch(t).offsetFromUtc(); };
        // Floor division puts moments before 1970 in the earlier day: -1 gives day -1, not 0.
        const qint64 utcDay = utc >= 0 ? utc / 86400 : (utc - 86399) / 86400;
        // Consecutive listens mostly share a UTC day, so the last day's offset is reused without a
        // hash lookup.
        if (utcDay != m_lastDay) {
            auto day = m_dayOffsets.constFind(utcDay);
            if (day == m_dayOffsets.cend()) {
                const int start = offsetAt(utcDay * 86400), end = offsetAt((utcDay + 1) * 86400);
                // ChangingOffset is INT_MIN, which no real offset can equal, so it marks the day
                // for hourly lookups.
                day = m_dayOffsets.insert(utcDay, start == end ? start : ChangingOffset);
            }
            m_lastDay = utcDay;
            m_lastOffset = day.value();
        }
        int offset = m_lastOffset;
        if (offset == ChangingOffset) {
            const qint64 hour = utc >= 0 ? utc / 3600 : (utc - 3599) / 3600;
            auto it = m_offsets.constFind(hour);
            if (it == m_offsets.cend())
                it = m_offsets.insert(hour, offsetAt(hour * 3600));
            offset = it.value();
        }
        // The offset turns the moment into local time before it is floored to a day: 23:30 UTC of
        // day 10 with +32400 s is 981000 s, which is local day 11.
        const qint64 local = utc + offset;
        return qint32(local >= 0 ? local / 86400 : (local - 86399) / 86400);
    }

    ListenSink listenSink()
    {
        ListenSink sink;
        // The lambdas capture this, so the sink works only while this Reader lives.
        sink.listen = [this](Listen& l, const QString& where, qint64 line) {
            // A day from a wrong clock or a misread number is refused by its
            // line; one far outside before its offset is even looked up.
            const qint64 margin = 2 * 86400;
            // The two-day margin exceeds any zone offset, so this early cut only drops listens
            // that no zone could bring into range.
            if (l.utc < qint64(m_days.first) * 86400 - margin || l.utc > qint64(m_days.last) * 86400 + margin) {
                refuse(where, line, m_days.refusal());
                return;
            }
            // A listen whose day is written as such takes the UTC day of its value directly, with
            // no zone lookup.
            const qint32 day = l.dayAsWritten ? qint32(l.utc / 86400) : localDay(l.utc);
            if (day < m_days.first || day > m_days.last) {
                refuse(where, line, m_days.refusal());
                return;
            }
            ListenTally& t = m_in.tally;
            // A new part starts at the first listen and whenever the source place changes; each
            // Seen record carries the current part number.
            if (t.parts == 0 || where != m_partWhere) {
                m_partWhere = where;
                ++t.parts;
            }
            ++t.listens;
            // A listen without an album keeps its track title: the plan may
            // find the album by it.
            const bool noAlbum = l.albumId == 0 && l.album.trimmed().isEmpty();
            if (noAlbum) {
                ++t.withoutAlbum;
                // Such a listen counts towards listens and withoutAlbum but joins no group, day or
                // Seen record.
                if (l.track.trimmed().isEmpty())
                    return;
            }
            // A history plays an album's tracks one after another: the
            // group of the last listen is tried before the key is made.
            quint32 group = m_lastGroup;
            // Groups made for listens without an album carry a track, so this check never reuses
            // them; a listen without an album always builds its key.
            if (group >= t.groups.size() || noAlbum || !t.groups[group].track.isEmpty()
                || t.groups[group].album != l.album || t.groups[group].artist != l.artist
                || t.groups[group].albumId != l.albumId) {
                // The key joins the artist, then the album or a marked track title, then any album
                // ID, so an album and a track with the same title give different keys.
                m_key = l.artist;
                m_key.append(QChar(0x1F));
                m_key.append(noAlbum ? QChar(0x1E) + l.track : l.album);
                if (l.albumId != 0)
                    m_key.append(QChar(0x1D) + QString::number(l.albumId));
                auto it = m_groups.constFind(m_key);
                if (it == m_groups.cend()) {
                    it = m_groups.insert(m_key, quint32(t.groups.size()));
                    // A new group starts at zero listens; the increment below counts this first
                    // one.
                    t.groups.push_back(
                        {l.artist, noAlbum ? QString() : l.album, 0, noAlbum ? l.track : QString(), l.albumId});
                }
                group = m_lastGroup = it.value();
            }
            ++t.groups[group].listens;
            // Every grouped listen adds exactly one day entry and one Seen entry, numbered with
            // the current part.
            t.groupDays.push_back({group, day});
            t.seen.push_back(seenOf(l, t.parts - 1));
        };
        sink.refuse = [this](const QString& where, qint64 line, const QString& reason) { refuse(where, line, reason); };
        return sink;
    }

    // A table of the own export. Cells are taken as the export wrote them:
    // the apostrophe it puts before a text a spreadsheet would run is taken
    // off again; an empty cell is NULL.
    void readTable(const TableFormat& format, CsvFile& csv, std::vector<QVariantList>& out)
    {
        const QString where = format.name + QStringLiteral(".csv");
        CsvRecord r;
        // The first record must equal the table's header exactly; any other header refuses the
        // whole import.
        if (!csv.next(r) || r.cells != format.columns)
            throw ImportError{QStringLiteral("%1 の見出しがこのプログラムの出力と違います。").arg(where)};
        while (csv.next(r))
            readTableRow(format, where, r, out);
    }

    void readTableRow(const TableFormat& format, const QString& where, CsvRecord& r, std::vector<QVariantList>& out)
    {
        // A row of the wrong width is refused alone, and the rest of the table is still read.
        if (r.cells.size() != format.columns.size()) {
            refuse(where, r.line,
                   QStringLiteral("列の数が違います（%1列、%2列のはず）。").arg(r.cells.size()).arg(format.columns.size()));
            return;
        }
        QVariantList row;
        row.reserve(r.cells.size());
        for (int c = 0; c < r.cells.size(); ++c) {
            QString& cell = r.cells[c];
            if (cell.isEmpty()) {
                row.append(QVariant());
            } else if (format.integers.contains(c)) {
                bool ok = false;
                const qint64 n = cell.toLongLong(&ok);
                // A cell in an integer column that is not a whole number refuses its row.
                if (!ok) {
                    refuse(where, r.line, QStringLiteral("%1「%2」が整数ではありません。").arg(format.columns[c], cutForScreen(cell, 40)));
                    return;
                }
                row.append(n);
            } else {
                // The guard apostrophe comes off before the date check, so a guarded date is still
                // accepted.
                csv::unguard(cell);
                if (c == format.date && !QDate::fromString(cell, Qt::ISODate).isValid()) {
                    refuse(where, r.line, QStringLiteral("日付「%1」が日付ではありません。").arg(cutForScreen(cell, 40)));
                    return;
                }
                row.append(cell);
            }
        }
        // In a numbered table the first cell must be an ID above zero; this is checked only after
        // every cell has been parsed.
        if (format.numbered && (row[0].isNull() || row[0].toLongLong() <= 0)) {
            refuse(where, r.line, QStringLiteral("%1がありません。").arg(format.columns[0]));
            return;
        }
        out.push_back(std::move(row));
        // records counts the rows kept across all tables of the export.
        ++m_in.records;
    }

    void readOwnExport(const QString& chosen, const Progress& progress, const TextLimits& limits)
    {
        // The four tables are looked for beside the chosen file, whichever of them was chosen.
        const QDir folder = QFileInfo(chosen).dir();
        // This array is indexed alongside exportFormats, so the two must keep the same order.
        std::vector<QVariantList>* targets[] = {&m_in.tables.albums, &m_in.tables.tracks, &m_in.tables.dates,
                                                &m_in.tables.totals};
        for (int i = 0; i < exportFormats().size(); ++i) {
            const TableFormat& format = exportFormats()[i];
            const QString path = folder.filePath(format.name + QStringLiteral(".csv"));
            if (!QFileInfo::exists(path))
                throw ImportError{QStringLiteral("同じフォルダーに %1.csv がありません（全データCSV出力の4つのファイルが必要です）。")
                                      .arg(format.name)};
            QFile file(path);
            openText(file);
            // Each table is checked against the size limit on its own.
            if (file.size() > limits.largestKept)
                throw ImportError{tooLarge(limits)};
            CsvFile csv(file, chooseEncoding(file, Encoding::Auto, progress, limits.piece), progress, limits.piece);
            readTable(format, csv, *targets[i]);
            // Lines holding bytes that are not valid UTF-8 are refused after the table is read and
            // named by the table's file.
            refuseText(csv, format.name + QStringLiteral(".csv"));
        }
        // Exports made before links travelled have none: nothing to bring back.
        const QString links = folder.filePath(linksFormat().name + QStringLiteral(".csv"));
        if (!QFileInfo::exists(links))
            return;
        QFile file(links);
        openText(file);
        if (file.size() > limits.largestKept)
            throw ImportError{tooLarge(limits)};
        CsvFile csv(file, chooseEncoding(file, Encoding::Auto, progress, limits.piece).encoding, progress, limits.piece);
        std::vector<QVariantList> rows;
        readTable(linksFormat(), csv, rows);
        // Columns 2 to 6 are kept; the artist and album keys in columns 0 and 1 are dropped.
        for (QVariantList& row : rows)
            m_in.tables.links.push_back({row[2], row[3], row[4], row[5], row[6]});
    }

    // The same play in two parts is the same minute, artist and track: the
    // minute, because Spotify's account data writes no seconds where its
    // extended history does.
    static ListenTally::Seen seenOf(const Listen& l, quint32 part)
    {
        // The moment is floored to the minute as days are: 59 s before 1970 gives minute -1.
        const qint64 minute = l.utc >= 0 ? l.utc / 60 : (l.utc - 59) / 60;
        // Each Seen holds a 64-bit hash of minute, artist and track, a separate hash of the track,
        // and the part number with the OnlyNewDays bit set when the listen asks for it.
        return {quint64(qHashMulti(0, minute, QStringView(l.artist), QStringView(l.track))),
                quint32(qHash(QStringView(l.track), 0)), l.onlyNewDays ? part | ListenTally::OnlyNewDays : part};
    }

    ImportInput& m_in;
    // The range of accepted days is fixed when the Reader is made.
    const ListenDays m_days = ListenDays::now();
    static constexpr int ChangingOffset = INT_MIN;
    QHash<qint64, int> m_dayOffsets; // per UTC day, or ChangingOffset
    // It starts at the lowest qint64, so the first listen misses the cache.
    qint64 m_lastDay = std::numeric_limits<qint64>::min();
    int m_lastOffset = 0;
    QHash<qint64, int> m_offsets; // per hour of a day whose clocks change
    QHash<QString, quint32> m_groups;
    QString m_key;
    QString m_partWhere;
    // It starts past any group index, so the first listen always builds its key.
    quint32 m_lastGroup = std::numeric_limits<quint32>::max();
};

// Returns true when the header equals any one of the four tables' headers, so any of the four
// files may be chosen.
bool isOwnExportHeader(const QStringList& header)
{
    for (const TableFormat& f : exportFormats())
        if (header == f.columns)
            return true;
    return false;
}

bool looksLikeDiscogs(const QStringList& header)
{
    // All three column names must be present; the result is stored in discogs and picks the kind
    // name.
    return header.contains(QStringLiteral("Catalog#")) && header.contains(QStringLiteral("Artist"))
        && header.contains(QStringLiteral("Title"));
}

} // namespace

namespace {

ImportInput readFile(const QString& path, const Progress& progress, Encoding encoding, const TextLimits& limits)
{
    ImportInput in;
    Reader reader(in);
    // The system's zone is recorded, the same one that localDay takes its offsets from.
    in.timeZone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    QFile file(path);
    openText(file);
    // The kind is told from the first bytes.
    const QByteArray head = file.peek(64 << 10);
    progress.step(0, 0);

    // Readers are tried in this order; each returns false when the head is not its kind, and the
    // first to claim the file ends the guessing.
    if (readSpotifyHistory(file, head, in, reader.listenSink(), progress))
        return in;
    if (readServiceHistory(file, head, in, reader.listenSink(), progress, encoding, limits))
        return in;
    // This is the zip signature; the file is closed because the zip is opened again by its path.
    if (head.startsWith("PK\x03\x04")) {
        file.close();
        in.kind = Kind::Listens;
        in.kindText = QStringLiteral("視聴履歴（ListenBrainz の zip）");
        in.encoding = QStringLiteral("UTF-8");
        readListensZip(path, reader.listenSink(), progress);
        in.records = in.tally.listens;
        return in;
    }
    // A UTF-8 byte order mark and leading whitespace are skipped to find the first meaningful
    // byte: an array means JSON, an object means JSON Lines.
    qsizetype first = head.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (first < head.size() && QByteArrayView(" \t\r\n").contains(head[first]))
        ++first;
    if (first < head.size() && (head[first] == '[' || head[first] == '{')) {
        in.kind = Kind::Listens;
        in.kindText = head[first] == '[' ? QStringLiteral("視聴履歴（ListenBrainz の JSON）")
                                         : QStringLiteral("視聴履歴（ListenBrainz の JSON Lines）");
        in.encoding = QStringLiteral("UTF-8");
        FileSource source(file);
        readListensJson(source, file.size(), {}, reader.listenSink(), progress);
        in.records = in.tally.listens;
        // The file is refused whole only when it has neither a listen nor a refused line.
        if (in.records == 0 && in.refused == 0)
            throw ImportError{QStringLiteral("視聴の記録がひとつもありません。")};
        return in;
    }
    // A CSV is read twice as a stream: once to know the encoding the whole
    // file is valid in, then record by record.
    const TextEncoding chosen = chooseEncoding(file, encoding, progress, limits.piece);
    in.encoding = chosen.name;
    CsvFile csv(file, chosen, progress, limits.piece);
    CsvRecord firstRecord;
    if (!csv.next(firstRecord))
        throw ImportError{QStringLiteral("ファイルが空です。")};
    in.sample = sampleOf(csv.start());
    if (isOwnExportHeader(firstRecord.cells)) {
        in.kind = Kind::OwnExport;
        in.kindText = kindName(in.kind, false);
        // The file is closed here because readOwnExport opens every table again by path, this one
        // included.
        file.close();
        reader.readOwnExport(path, progress, limits);
        return in;
    }
    const ScrobbleColumns scrobble = scrobbleColumns(firstRecord.cells);
    if (scrobble.artist >= 0) {
        in.kind = Kind::Listens;
        in.kindText = QStringLiteral("視聴履歴（Last.fm のスクロブル CSV）");
        // The first record, already read, is passed on as the header whose columns scrobbleColumns
        // found.
        readScrobbles(csv, firstRecord, scrobble, reader.listenSink());
        reader.refuseText(csv);
        in.records = in.tally.listens;
        return in;
    }
    in.kind = Kind::Collection;
    // Only a collection is checked against the size limit, since all its rows are held in memory.
    if (file.size() > limits.largestKept)
        throw ImportError{tooLarge(limits)};
    in.header = firstRecord.cells;
    CsvRecord r;
    while (csv.next(r)) {
        in.rows.append(r);
        ++in.records;
    }
    reader.refuseText(csv);
    // The width check comes after every row is read, so a one-column file is refused only at the
    // end.
    if (in.header.size() < 2)
        throw ImportError{QStringLiteral("1行目が見出しの行ではありません（コンマで区切られた列名が必要です）。")};
    in.discogs = looksLikeDiscogs(in.header);
    in.kindText = kindName(in.kind, in.discogs);
    return in;
}

} // namespace

ImportInput readImportFile(const QString& path, const Progress& progress, Encoding encoding, const TextLimits& limits)
{
    ImportInput in = readFile(path, progress, encoding, limits);
    // A zip's parts may hold one play twice (an export and its summary).
    if (in.kind == Kind::Listens)
        in.records -= keepOnce(in.tally);
    // keepOnce returns how many entries it dropped, so records counts each play once.
    return in;
}

ImportInput readListens(const std::vector<std::pair<Listen, qint64>>& listens, const QString& kindText,
                        const QString& where)
{
    ImportInput in;
    Reader reader(in);
    in.kind = Kind::Listens;
    in.kindText = kindText;
    in.encoding = QStringLiteral("UTF-8");
    // Listens given here go through the same range checks, grouping and part numbering as a
    // file's.
    in.timeZone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    const ListenSink sink = reader.listenSink();
    for (const auto& [listen, line] : listens) {
        Listen l = listen;
        sink.listen(l, where, line);
    }
    in.records = in.tally.listens;
    return in;
}

void CompactRows::append(const CsvRecord& record)
{
    // A row stores only its line and the index of its first cell; the text of its cells goes into
    // one shared string.
    m_rows.push_back({record.line, quint32(m_cellEnds.size())});
    for (const QString& cell : record.cells) {
        m_text.append(cell);
        m_cellEnds.push_back(quint32(m_text.size()));
    }
}

int CompactRows::cellCount(qsizetype row) const
{
    const size_t r = size_t(row);
    // A row's cells run up to the next row's first cell, or for the last row to the end: with rows
    // starting at cells 0 and 2 and three cells in all, row 1 has one cell.
    const quint32 end = r + 1 < m_rows.size() ? m_rows[r + 1].firstCell : quint32(m_cellEnds.size());
    return int(end - m_rows[r].firstCell);
}

QStringView CompactRows::cell(qsizetype row, int column) const
{
    // A column outside the row gives an empty view, the same as an empty cell.
    if (column < 0 || column >= cellCount(row))
        return {};
    const size_t c = m_rows[size_t(row)].firstCell + size_t(column);
    // m_cellEnds holds each cell's end offset in m_text, so a cell starts where the one before it
    // ended: text "abcde" with ends 2, 3, 5 gives cell 1 as "c".
    const quint32 from = c == 0 ? 0 : m_cellEnds[c - 1];
    return QStringView(m_text).sliced(from, m_cellEnds[c] - from);
}

qint64 FileSource::read(char* to, qint64 max)
{
    const qint64 got = m_file.read(to, max);
    // Only a read error refuses the file; zero at the end of the file is returned as it is.
    if (got < 0)
        throw ImportError{QStringLiteral("ファイル %1 を最後まで読めません。").arg(QFileInfo(m_file.fileName()).fileName())};
    return got;
}

} // namespace nupia::import
