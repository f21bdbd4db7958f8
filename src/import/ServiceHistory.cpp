/*
 * Recognises other services' listening-history exports and reads them as listens into an
 * ImportInput. readServiceHistory tells the form from the file's first bytes: a zip, Takeout's
 * HTML or JSON, or a CSV whose header names a known service. Zips are walked by readServiceZip,
 * which first reads any library.csv for artist names and then each history entry. An entry is read
 * as a table, as YouTube JSON, as a workbook, or as one nested zip, which is unpacked to a
 * temporary file. One Reading carries the sink, the tally and the names of the services seen
 * through all of these, and those names build the kind shown.
 */
#include "import/ServiceHistory.h"

#include "import/ServiceTables.h"
#include "import/XlsxSheet.h"
#include "import/YouTubeMusicHistory.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryFile>
#include <zip.h>

namespace nupia::import {

namespace {

QString fileNameOf(const QString& path)
{
    // The part after the last '/', so a zip entry's name and a folder path are judged alike.
    return path.section(QLatin1Char('/'), -1);
}

bool isWorkbookName(const QString& file)
{
    return file.startsWith(QLatin1String("deezer-data"), Qt::CaseInsensitive)
        && file.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive);
}

// Apple's download holds the activity as a zip of its own.
bool isNestedZip(const QString& file)
{
    return file.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive)
        && (file.contains(QLatin1String("Apple Music Activity"), Qt::CaseInsensitive)
            || file.contains(QLatin1String("Apple_Media_Services"), Qt::CaseInsensitive));
}

bool isLibrary(const QString& file)
{
    // The whole name must match, ignoring case: "my library.csv" is not a library.
    return file.compare(QLatin1String("library.csv"), Qt::CaseInsensitive) == 0;
}

// Takeout names the history in the language it is asked in.
const char* const TakeoutNames[] = {"watch-history", "再生履歴", "視聴履歴"};

bool isTakeoutName(const QString& file, const char* suffix)
{
    // Each name plus the suffix must equal the whole file name, ignoring case, so
    // "watch-history.json" matches and "old-watch-history.json" does not.
    for (const char* name : TakeoutNames)
        if (file.compare(QString::fromUtf8(name) + QLatin1String(suffix), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool isTakeoutHtmlName(const QString& file)
{
    return isTakeoutName(file, ".html");
}

// "視聴履歴（Tidal のストリーミング履歴）" → "Tidal".
QString serviceOf(const QString& kindText)
{
    // The text between the full-width opening parenthesis and the first " の" after it. With no
    // parenthesis, from is 0 and the whole text is returned.
    const qsizetype from = kindText.indexOf(QChar(0xFF08)) + 1;
    const qsizetype to = kindText.indexOf(QStringLiteral(" の"), from);
    return from > 0 && to > from ? kindText.sliced(from, to - from) : kindText;
}

QStringList zipNames(const QString& path)
{
    int error = 0;
    // A zip that cannot be opened gives no names, so the caller sees no service entry in it.
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return {};
    QStringList names;
    const zip_int64_t entries = zip_get_num_entries(archive, 0);
    // An entry without a name is skipped. zip_discard closes the archive without writing anything
    // back.
    for (zip_int64_t i = 0; i < entries; ++i)
        if (const char* raw = zip_get_name(archive, zip_uint64_t(i), 0))
            names << QString::fromUtf8(raw);
    zip_discard(archive);
    return names;
}

// A byte source read as a device, for the CSV reader.
class SourceDevice : public QIODevice {
public:
    // Opened on construction, so the CSV reader can read at once. It is sequential because the
    // source only reads forward.
    explicit SourceDevice(ByteSource& source) : m_source(source) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* to, qint64 max) override { return m_source.read(to, max); }
    // Read-only: every write fails.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    ByteSource& m_source;
};

// An entry unpacked into a file of its own, for a reader that needs to seek
// (a workbook, a zip inside the zip); what unpacks is counted as for any
// entry.
void unpack(ByteSource& entry, QTemporaryFile& to)
{
    if (!to.open())
        throw ImportError{QStringLiteral("一時ファイルを作れません: %1").arg(to.errorString())};
    // Copies in pieces of 1 MiB. A short write throws rather than leaving a partial file to be
    // read.
    QByteArray piece(1 << 20, Qt::Uninitialized);
    for (qint64 got; (got = entry.read(piece.data(), piece.size())) > 0;)
        if (to.write(piece.constData(), got) != got)
            throw ImportError{QStringLiteral("一時ファイルに書けません: %1").arg(to.errorString())};
    // Flushed so that a reader opening the temporary file by its name sees every byte. The file
    // stays open, and so stays on disk, until its owner goes.
    to.flush();
}

struct Reading {
    const ListenSink& sink;
    ListenTally& tally;
    const Progress& progress;
    // Shared by every nested zip and workbook, so one list gathers the services of the whole
    // download.
    QStringList services; // what was read, for the kind shown
};

void readTable(TableRows& rows, const QString& where, Reading& r, const QHash<QString, QString>* artists,
               const QString& none)
{
    CsvRecord header;
    const TableService* service = findServiceHeader(rows, header);
    if (!service) {
        r.sink.refuse(where, 0, none);
        return;
    }
    r.services << serviceOf(service->kindText);
    service->read(Header(header.cells), rows, ServiceContext{r.sink, r.tally, where, artists});
}

void readWorkbook(const QString& path, const QString& where, Reading& r, const Progress& progress)
{
    // The sheet is looked for by either name. There is no artists map because a workbook names its
    // artists.
    XlsxSheet sheet(path, QStringLiteral("10_listeningHistory"), QStringLiteral("listeningHistory"), progress);
    readTable(sheet, where, r, nullptr, QStringLiteral("Deezer の視聴履歴の見出し（Song Title, Artist, Date）がありません。"));
}

QString noHistoryIn(const QString& file)
{
    return QStringLiteral("%1 に視聴履歴の見出しがありません。").arg(file);
}

void readServiceZip(const QString& path, const QString& prefix, Reading& r, const Progress& progress, int depth)
{
    const QStringList names = zipNames(path);
    QHash<QString, QString> artists;
    // Libraries are read in a first pass so the ASIN-to-artist map is full before any history
    // entry that uses it.
    if (std::any_of(names.cbegin(), names.cend(), [](const QString& n) { return isLibrary(fileNameOf(n)); }))
        readZipEntries(
            path, [](const QString& n) { return isLibrary(fileNameOf(n)); }, QString(),
            [&](ByteSource& entry, const QString&, const Progress& inner) {
                SourceDevice device(entry);
                CsvFile csv(device, Encoding::Utf8, inner);
                CsvRows rows(csv);
                readArtistNames(rows, artists);
            },
            progress);
    // When any Takeout JSON is present, Takeout HTML entries are not selected, so they do not
    // throw.
    const bool json = std::any_of(names.cbegin(), names.cend(), [](const QString& n) {
        return isTakeoutName(fileNameOf(n), ".json");
    });
    readZipEntries(
        path,
        [&](const QString& n) {
            const QString file = fileNameOf(n);
            // With no JSON, the HTML form is selected, only so that reaching it throws the refusal
            // below.
            return (isServiceEntry(file) && !isTakeoutHtmlName(file)) || (!json && isTakeoutHtmlName(file));
        },
        QStringLiteral("zip ファイルの中に視聴履歴がありません。"),
        [&](ByteSource& entry, const QString& name, const Progress& inner) {
            const QString file = fileNameOf(name);
            const QString where = prefix + name;
            if (isTakeoutHtmlName(file))
                throw takeoutHtmlRefusal();
            if (isNestedZip(file) || isWorkbookName(file)) {
                // Only one level of nesting is read: a zip inside a nested zip (depth 1) is
                // skipped.
                if (isNestedZip(file) && depth > 0)
                    return; // one zip inside another is as deep as a download goes
                // The temporary file lives only for this entry, so it is gone before the next
                // entry unpacks.
                QTemporaryFile inside;
                unpack(entry, inside);
                if (isNestedZip(file))
                    readServiceZip(inside.fileName(), where + QLatin1Char('/'), r, inner, depth + 1);
                else
                    readWorkbook(inside.fileName(), where, r, inner);
                return;
            }
            if (file.endsWith(QLatin1String(".json"), Qt::CaseInsensitive)) {
                r.services << QStringLiteral("YouTube Music");
                // Every JSON entry is taken as YouTube history, and youTubeMusicOnly filters what
                // reaches the sink.
                readListensJson(entry, 0, where, youTubeMusicOnly(r.sink, r.tally), inner, ListenFormat::YouTube);
                return;
            }
            SourceDevice device(entry);
            CsvFile csv(device, Encoding::Utf8, inner);
            CsvRows rows(csv);
            readTable(rows, where, r, &artists, noHistoryIn(file));
        },
        progress);
}

// Amazon's library beside its listening history.
QHash<QString, QString> artistsBeside(const QString& path, const Progress& progress)
{
    QHash<QString, QString> artists;
    const QDir folder = QFileInfo(path).dir();
    // Only the first library.csv in the folder listing is tried. A library that cannot be opened
    // also ends the search.
    for (const QString& f : folder.entryList(QDir::Files)) {
        if (!isLibrary(f))
            continue;
        QFile library(folder.filePath(f));
        if (!library.open(QIODevice::ReadOnly))
            break;
        try {
            // Unlike a zip entry, a file beside the history has its encoding chosen from its
            // bytes.
            CsvFile csv(library, chooseEncoding(library, Encoding::Auto, progress).encoding, progress);
            CsvRows rows(csv);
            readArtistNames(rows, artists);
        } catch (const ImportError&) {
            // A library that cannot be read leaves the plays without artists:
            // their titles may still find their albums.
        }
        break;
    }
    return artists;
}

} // namespace

bool isServiceEntry(const QString& name)
{
    // Judged by the file name alone, so both a path and a zip entry name work.
    const QString file = fileNameOf(name);
    static const char* const names[] = {"Apple Music Play Activity.csv", "Apple Music - Play History Daily Tracks.csv",
                                        "Apple Music - Recently Played Tracks.csv", "Apple Music - Track Play History.csv",
                                        "streaming.csv", "listening.csv"};
    for (const char* n : names)
        if (file.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return true;
    // Takeout's JSON and HTML, Deezer's workbook and Apple's nested zip are matched by name
    // patterns rather than exact names.
    return isTakeoutName(file, ".json") || isTakeoutHtmlName(file) || isWorkbookName(file) || isNestedZip(file);
}

bool isServiceSideFile(const QString& name)
{
    return isLibrary(fileNameOf(name));
}

QStringList serviceFilesBelow(const QString& folder)
{
    // Takeout/YouTube and YouTube Music/history/watch-history.json: three
    // folders down. A tree of more entries than an export has is no export.
    constexpr int Deepest = 4, MostEntries = 20000;
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    // Depth is counted in slashes past the folder's own. For folder "/d", "/d/Takeout/YouTube and
    // YouTube Music/history/watch-history.json" has 5 slashes against 1, so its depth is 4 and it
    // is kept.
    const int base = QDir::cleanPath(folder).count(QLatin1Char('/'));
    // Folders count toward MostEntries as well as files. The walk stops at 20000 entries, keeping
    // what was found so far.
    for (int n = 0; it.hasNext() && n < MostEntries; ++n) {
        const QString f = it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isFile() && f.count(QLatin1Char('/')) - base <= Deepest && isServiceEntry(f))
            found << f;
    }
    // A download holds both forms of a history only by mistake: JSON is read.
    if (std::any_of(found.cbegin(), found.cend(), [](const QString& f) { return isTakeoutName(fileNameOf(f), ".json"); }))
        found.removeIf([](const QString& f) { return isTakeoutHtmlName(fileNameOf(f)); });
    found.sort();
    return found;
}

bool readServiceHistory(QFile& file, const QByteArray& head, ImportInput& in, const ListenSink& sink,
                        const Progress& progress, Encoding encoding, const TextLimits& limits)
{
    const QString path = file.fileName();
    Reading r{sink, in.tally, progress, {}};
    // The zip local header signature.
    if (head.startsWith("PK\x03\x04")) {
        const QStringList names = zipNames(path);
        const bool workbook = XlsxSheet::isWorkbook(names);
        // A zip with neither a workbook nor any service entry is not a service export, and nothing
        // has been read yet.
        if (!workbook && std::none_of(names.cbegin(), names.cend(), [](const QString& n) { return isServiceEntry(n); }))
            return false;
        // From here on the zip is read by its path, so the open handle is no longer needed.
        file.close();
        in.kind = Kind::Listens;
        in.encoding = QStringLiteral("UTF-8");
        if (workbook)
            readWorkbook(path, {}, r, progress);
        else
            readServiceZip(path, {}, r, progress, 0);
        r.services.removeDuplicates();
        // A workbook is always Deezer. Otherwise the services read are joined; if none was read, a
        // generic name stands in.
        in.kindText = workbook ? QStringLiteral("視聴履歴（Deezer の xlsx）")
                               : QStringLiteral("視聴履歴（%1 の zip）").arg(r.services.isEmpty() ? QStringLiteral("視聴履歴")
                                                                                            : r.services.join(QStringLiteral("、")));
        in.records = in.tally.listens;
        return true;
    }
    // Takeout's HTML holds no readable times, so it is refused outright rather than reported as
    // unknown.
    if (isTakeoutHtml(head, QFileInfo(path).fileName()))
        throw takeoutHtmlRefusal();
    if (isYouTubeHistory(head)) {
        in.kind = Kind::Listens;
        in.kindText = QStringLiteral("視聴履歴（YouTube Music の視聴履歴）");
        in.encoding = QStringLiteral("UTF-8");
        FileSource source(file);
        readListensJson(source, file.size(), {}, youTubeMusicOnly(sink, in.tally), progress, ListenFormat::YouTube);
        in.records = in.tally.listens;
        return true;
    }
    // Any other file must be a CSV whose header, within the first bytes, names a known service.
    const TableService* service = serviceTableOf(head);
    if (!service)
        return false;
    in.kind = Kind::Listens;
    in.kindText = service->kindText;
    const TextEncoding chosen = chooseEncoding(file, encoding, progress, limits.piece);
    in.encoding = chosen.name;
    CsvFile csv(file, chosen.encoding, progress, limits.piece);
    // The sample comes from the start of the CSV, before the rows are read past it.
    in.sample = sampleOf(csv.start());
    CsvRows rows(csv);
    QHash<QString, QString> artists;
    // Only Amazon's plays carry an artist ASIN that the library beside them turns into a name.
    if (service->kindText.contains(QLatin1String("Amazon")))
        artists = artistsBeside(path, progress);
    readTable(rows, {}, r, &artists, noHistoryIn(QFileInfo(path).fileName()));
    in.records = in.tally.listens;
    return true;
}

} // namespace nupia::import
