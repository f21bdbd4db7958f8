/*
 * Streams one sheet of an xlsx workbook out of its zip archive through libzip, row by row, for the
 * import's table readers. The constructor finds the sheet's relationship id in xl/workbook.xml and
 * resolves it to a part path through xl/_rels/workbook.xml.rels. It then loads the shared strings
 * whole into one flat string with end offsets, and opens the sheet part as a streaming Part device
 * behind m_xml. Each next call pulls XML tokens until one row ends. Part turns cancellation and
 * read faults into failed reads, and fail rethrows them after Qt's reader has stopped.
 */
#include "import/XlsxSheet.h"

#include <QFile>
#include <optional>
#include <zip.h>

namespace nupia::import {

namespace {

// Bounded by what the program can afford, whatever the workbook says.
constexpr qint64 LargestPart = qint64(16) << 20;         // the workbook's list of sheets, its links
constexpr qsizetype MostSharedText = qsizetype(64) << 20; // characters of the shared strings
constexpr size_t MostSharedStrings = size_t(16) << 20;
constexpr int MostColumns = 16384;                       // as many as a sheet can have
// Each read from the archive asks for at most 256 KiB (256 << 10 = 262144 bytes), whatever the
// caller's buffer allows.
constexpr qsizetype Piece = 256 << 10;

ImportError unreadable(const QString& part)
{
    return ImportError{QStringLiteral("xlsx のファイルの %1 が読めません。").arg(part)};
}

// "AB12" → 27 (0-based column 27); -1 when there is no column.
int columnOf(QStringView reference)
{
    // Letters are read in base 26 with A as 1. For "AB12", A gives 1 and B gives 1*26+2 = 28, '1'
    // stops the loop, and the result is 27. "XFD" gives 16384, the last column allowed, and
    // returns 16383. Lowercase letters, four or more letters, or a value above MostColumns all
    // give -1.
    int column = 0, letters = 0;
    for (const QChar c : reference) {
        if (c < QLatin1Char('A') || c > QLatin1Char('Z'))
            break;
        column = column * 26 + (c.unicode() - 'A' + 1);
        if (++letters > 3)
            return -1;
    }
    return letters == 0 || column > MostColumns ? -1 : column - 1;
}

} // namespace

// A part of the workbook read as it unpacks, for the XML reader. A fault,
// the cap or 中止 ends the reading as a failed read, told after the reader
// returns: no exception passes through Qt's reader.
class XlsxSheet::Part : public QIODevice {
public:
    Part(zip* archive, const QString& name, const Progress& progress) : m_name(name), m_progress(progress)
    {
        // Any failure to locate, stat or open the entry throws before the device is opened, so a
        // Part that exists always holds an open zip_file.
        const zip_int64_t index = zip_name_locate(archive, name.toUtf8().constData(), 0);
        zip_stat_t st;
        zip_stat_init(&st);
        if (index < 0 || zip_stat_index(archive, zip_uint64_t(index), 0, &st) != 0
            || !(m_file = zip_fopen_index(archive, zip_uint64_t(index), 0)))
            throw unreadable(name);
        // The uncompressed size, capped at LargestUnpacked and 0 when the archive does not know
        // it, serves only as the progress total.
        m_size = (st.valid & ZIP_STAT_SIZE) ? qint64(qMin<zip_uint64_t>(st.size, zip_uint64_t(LargestUnpacked))) : 0;
        open(QIODevice::ReadOnly);
    }
    ~Part() override { zip_fclose(m_file); }
    bool isSequential() const override { return true; }
    const QString& name() const { return m_name; }
    // What stopped the reading, if anything did.
    void rethrow() const
    {
        if (m_cancelled)
            throw Cancelled{};
        if (m_fault)
            throw *m_fault;
    }

protected:
    // Progress is stepped before each piece is read. A Cancelled thrown there is caught and
    // stored, and -1 ends the read, so no exception crosses QXmlStreamReader.
    qint64 readData(char* to, qint64 max) override
    {
        if (m_fault || m_cancelled)
            return -1;
        try {
            m_progress.step(m_read, m_size);
        } catch (const Cancelled&) {
            m_cancelled = true;
            return -1;
        }
        const zip_int64_t got = zip_fread(m_file, to, zip_uint64_t(qMin<qint64>(max, Piece)));
        if (got < 0) {
            m_fault = unreadable(m_name);
            return -1;
        }
        m_read += got;
        // The count of bytes actually unpacked is checked, not the size the archive claims, so an
        // entry that unpacks past LargestUnpacked fails even when its stat size is smaller.
        if (m_read > LargestUnpacked) {
            m_fault = ImportError{QStringLiteral("xlsx の中身が大きすぎます（展開して %1 GB まで）。").arg(LargestUnpacked >> 30)};
            return -1;
        }
        return got;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    zip_file* m_file = nullptr;
    QString m_name;
    const Progress& m_progress;
    qint64 m_size = 0, m_read = 0;
    std::optional<ImportError> m_fault;
    bool m_cancelled = false;
};

bool XlsxSheet::isWorkbook(const QStringList& names)
{
    return names.contains(QStringLiteral("xl/workbook.xml"));
}

XlsxSheet::XlsxSheet(const QString& path, const QString& name, const QString& suffix, const Progress& progress)
    : m_progress(progress)
{
    int error = 0;
    // The archive is opened read-only. It is closed only with zip_discard, which writes nothing
    // back.
    m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!m_zip)
        throw ImportError{QStringLiteral("xlsx のファイルとして読めません。")};
    try {
        // The sheet's name in the workbook, its part by the workbook's links.
        QString id;
        QXmlStreamReader book(entry(QStringLiteral("xl/workbook.xml"), LargestPart));
        // The loop stops at the first matching sheet that carries an id. A sheet matches by its
        // exact name, or by a case-insensitive suffix when the suffix is not empty.
        while (!book.atEnd() && id.isEmpty()) {
            if (book.readNext() != QXmlStreamReader::StartElement || book.name() != QLatin1String("sheet"))
                continue;
            const QString sheet = book.attributes().value(QLatin1String("name")).toString();
            if (sheet == name || (!suffix.isEmpty() && sheet.endsWith(suffix, Qt::CaseInsensitive))) {
                // The id is matched by its local name because the attribute carries a namespace
                // prefix (r:id).
                for (const QXmlStreamAttribute& a : book.attributes())
                    if (a.name() == QLatin1String("id"))
                        id = a.value().toString();
                m_sheetName = sheet;
            }
        }
        if (book.hasError())
            throw unreadable(QStringLiteral("xl/workbook.xml"));
        if (id.isEmpty())
            throw ImportError{QStringLiteral("xlsx のファイルにシート %1 がありません。").arg(name)};
        // If the links name no sharedStrings part, this default path is tried.
        QString target, strings = QStringLiteral("xl/sharedStrings.xml");
        QXmlStreamReader links(entry(QStringLiteral("xl/_rels/workbook.xml.rels"), LargestPart));
        while (!links.atEnd()) {
            if (links.readNext() != QXmlStreamReader::StartElement || links.name() != QLatin1String("Relationship"))
                continue;
            const QXmlStreamAttributes a = links.attributes();
            const QString to = a.value(QLatin1String("Target")).toString();
            // An absolute Target "/xl/worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml",
            // and a relative "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml".
            const QString full = to.startsWith(QLatin1Char('/')) ? to.mid(1) : QStringLiteral("xl/") + to;
            if (a.value(QLatin1String("Id")) == id)
                target = full;
            else if (a.value(QLatin1String("Type")).endsWith(QLatin1String("/sharedStrings")))
                strings = full;
        }
        if (links.hasError())
            throw unreadable(QStringLiteral("xl/_rels/workbook.xml.rels"));
        if (target.isEmpty())
            throw unreadable(m_sheetName);
        // A workbook without shared strings still reads. Each "s" cell then resolves to an empty
        // string.
        if (zip_name_locate(m_zip, strings.toUtf8().constData(), 0) >= 0)
            readSharedStrings(strings);
        m_sheet = std::make_unique<Part>(m_zip, target, m_progress);
        m_xml.setDevice(m_sheet.get());
    } catch (...) {
        // A throwing constructor runs no destructor, so the Part is released here, before the
        // archive its zip_file belongs to is discarded.
        m_sheet.reset();
        zip_discard(m_zip);
        throw;
    }
}

XlsxSheet::~XlsxSheet()
{
    // The reader is detached first, and the Part closes its zip_file before the archive is
    // discarded.
    m_xml.setDevice(nullptr);
    m_sheet.reset();
    zip_discard(m_zip);
}

// Reads a whole entry into memory, growing the buffer by Piece and shrinking it to what was read.
// A read of 0 bytes ends the loop. The entry is closed on every exit path.
QByteArray XlsxSheet::entry(const QString& name, qint64 largest)
{
    const zip_int64_t index = zip_name_locate(m_zip, name.toUtf8().constData(), 0);
    zip_file* f = index >= 0 ? zip_fopen_index(m_zip, zip_uint64_t(index), 0) : nullptr;
    if (!f)
        throw unreadable(name);
    QByteArray all;
    for (;;) {
        const qsizetype at = all.size();
        all.resize(at + Piece);
        const zip_int64_t got = zip_fread(f, all.data() + at, zip_uint64_t(Piece));
        if (got < 0) {
            zip_fclose(f);
            throw unreadable(name);
        }
        all.resize(at + qsizetype(got));
        if (got == 0)
            break;
        // The limit is checked after each piece is read, so an entry is refused as soon as it
        // grows past `largest`.
        if (all.size() > largest) {
            zip_fclose(f);
            throw ImportError{QStringLiteral("xlsx のファイルの %1 が大きすぎます。").arg(name)};
        }
    }
    zip_fclose(f);
    return all;
}

void XlsxSheet::fail(const QXmlStreamReader& xml, const Part& part) const
{
    // A cancellation or fault stored by the Part reaches the XML reader only as a plain read
    // error, so it is rethrown first. Otherwise the reader's own error is reported with its line.
    part.rethrow();
    throw ImportError{QStringLiteral("xlsx のファイルの %1 が読めません（%2行目: %3）。")
                          .arg(part.name()).arg(xml.lineNumber()).arg(xml.errorString())};
}

void XlsxSheet::readSharedStrings(const QString& name)
{
    Part part(m_zip, name, m_progress);
    QXmlStreamReader xml(&part);
    // A string is the text of its runs; a phonetic reading (rPh) is no part of it.
    int phonetic = 0;
    bool inText = false;
    for (;;) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (xml.hasError())
            fail(xml, part);
        if (token == QXmlStreamReader::EndDocument)
            break;
        if (token == QXmlStreamReader::StartElement) {
            if (xml.name() == QLatin1String("rPh"))
                ++phonetic;
            else if (xml.name() == QLatin1String("t"))
                inText = phonetic == 0;
        } else if (token == QXmlStreamReader::EndElement) {
            if (xml.name() == QLatin1String("rPh"))
                --phonetic;
            else if (xml.name() == QLatin1String("t"))
                inText = false;
            else if (xml.name() == QLatin1String("si")) {
                if (m_ends.size() >= MostSharedStrings)
                    throw ImportError{QStringLiteral("xlsx のファイルの共有文字列が多すぎます（%1 個まで）。").arg(MostSharedStrings)};
                // Each si end records the offset where that string ends. Strings "ab", "" and "c"
                // give m_strings "abc" and m_ends {2, 2, 3}.
                m_ends.push_back(m_strings.size());
            }
        } else if (token == QXmlStreamReader::Characters && inText) {
            m_strings.append(xml.text());
            if (m_strings.size() > MostSharedText)
                throw ImportError{QStringLiteral("xlsx のファイルの共有文字列が大きすぎます（%1 MB まで）。").arg(MostSharedText >> 20)};
        }
    }
}

QString XlsxSheet::shared(qint64 index) const
{
    // An index out of range gives an empty string. Otherwise the string runs from the previous end
    // to its own: with ends {2, 2, 3}, index 2 is the slice from 2 with length 1, "c".
    if (index < 0 || index >= qint64(m_ends.size()))
        return {};
    const qsizetype from = index == 0 ? 0 : m_ends[size_t(index - 1)];
    return m_strings.sliced(from, m_ends[size_t(index)] - from);
}

bool XlsxSheet::next(CsvRecord& record)
{
    // All parse state is local to one call except m_lastRow, so each call starts at a row boundary
    // and reads exactly one row.
    QStringList cells;
    QString text, type;
    int column = -1, nextColumn = 0;
    bool inRow = false, inCell = false, inValue = false, inline_ = false;
    qint64 row = 0;
    int phonetic = 0;
    for (;;) {
        const QXmlStreamReader::TokenType token = m_xml.readNext();
        if (m_xml.hasError())
            fail(m_xml, *m_sheet);
        if (token == QXmlStreamReader::EndDocument)
            return false;
        const QStringView name = m_xml.name();
        if (token == QXmlStreamReader::StartElement) {
            if (name == QLatin1String("row")) {
                inRow = true;
                bool ok = false;
                row = m_xml.attributes().value(QLatin1String("r")).toLongLong(&ok);
                // A row number that is missing, unparsable, or not above the previous one becomes
                // the previous plus one. Rows without r after row 5 become 6, 7 and so on.
                if (!ok || row <= m_lastRow)
                    row = m_lastRow + 1;
                cells.clear();
                nextColumn = 0;
            } else if (inRow && name == QLatin1String("c")) {
                const QXmlStreamAttributes a = m_xml.attributes();
                // A cell without r takes the column after the previous cell. A reference with no
                // usable column gives -1, and that cell is dropped when it ends.
                column = a.hasAttribute(QLatin1String("r")) ? columnOf(a.value(QLatin1String("r"))) : nextColumn;
                type = a.value(QLatin1String("t")).toString();
                text.clear();
                inCell = true;
                inline_ = false;
            } else if (inCell && name == QLatin1String("is")) {
                inline_ = true;
            } else if (inCell && name == QLatin1String("rPh")) {
                ++phonetic;
            } else if (inCell && (name == QLatin1String("v") || (inline_ && name == QLatin1String("t")))) {
                inValue = phonetic == 0;
            }
        } else if (token == QXmlStreamReader::Characters && inValue) {
            // Once the text reaches LongestRecord characters no more chunks are appended. The last
            // chunk appended can run past that length.
            if (text.size() < LongestRecord)
                text.append(m_xml.text());
        } else if (token == QXmlStreamReader::EndElement) {
            if (name == QLatin1String("v") || name == QLatin1String("t")) {
                inValue = false;
            } else if (name == QLatin1String("rPh")) {
                --phonetic;
            } else if (inCell && name == QLatin1String("c")) {
                inCell = false;
                if (column < 0)
                    continue; // no column a sheet can have
                nextColumn = column + 1;
                // "s" cells hold an index into the shared strings and "b" cells hold 0 or 1. Any
                // other type keeps its text as written.
                if (type == QLatin1String("s"))
                    text = shared(text.trimmed().toLongLong());
                else if (type == QLatin1String("b"))
                    text = text.trimmed() == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
                // Gaps are padded with empty cells: cells only in A and C give ["a", "", "c"].
                while (cells.size() <= column)
                    cells.append(QString());
                cells[column] = text;
            } else if (inRow && name == QLatin1String("row")) {
                // A row with no cells still returns, with an empty list. If the document ends
                // inside a row, that row is not returned.
                m_lastRow = row;
                record.cells = std::move(cells);
                record.line = row;
                return true;
            }
        }
    }
}

} // namespace nupia::import
