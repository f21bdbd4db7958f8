/*
 * Stores report rows compactly and turns a document into CSV. Rows keeps every cell as an index
 * into a shared text list, and records where each row's cells end. Cells are read back through
 * cell() and width(). ReportDocument counts rows across its sections. toCsv writes every section
 * that has columns and is marked for CSV, skipping image columns. It writes one table when all
 * those sections share their column titles, and separate headed blocks otherwise.
 */
#include "ReportDocument.h"

#include "Csv.h"

namespace zurazado {

void Rows::push_back(const QStringList& row)
{
    for (const QString& t : row)
        m_cells.push_back(addText(t));
    // m_ends[r] is the running cell count after row r, so each row's cells end where the next
    // row's begin.
    m_ends.push_back(quint32(m_cells.size()));
}

void Rows::push_back(std::initializer_list<QString> row)
{
    for (const QString& t : row)
        m_cells.push_back(addText(t));
    m_ends.push_back(quint32(m_cells.size()));
}

quint32 Rows::addText(QString text)
{
    m_texts.push_back(std::move(text));
    // The returned id is offset by shared(); that offset is added to the new text's position in
    // m_texts.
    return shared() + quint32(m_texts.size() - 1);
}

void Rows::addRow(std::initializer_list<quint32> texts)
{
    // The ids are taken as they are, so a row can point at texts already added instead of storing
    // them again.
    m_cells.insert(m_cells.end(), texts.begin(), texts.end());
    m_ends.push_back(quint32(m_cells.size()));
}

QStringList Rows::operator[](std::size_t r) const
{
    QStringList row;
    row.reserve(width(r));
    for (int c = 0; c < width(r); ++c)
        row << cell(r, c);
    return row;
}

bool ReportDocument::isTable() const
{
    for (const Section& s : sections)
        if (!s.columns.isEmpty())
            return true;
    return false;
}

qint64 ReportDocument::rowCount() const
{
    qint64 n = 0;
    for (const Section& s : sections)
        n += qint64(s.rows.size());
    return n;
}

namespace {

QStringList titles(const QList<Column>& columns)
{
    QStringList t;
    for (const Column& c : columns)
        if (!c.image)
            t << c.title;
    return t;
}

// The key, when there is one, is always text (a month, a genre).
void appendRow(QByteArray& out, const QList<Column>& columns, const Rows& rows, std::size_t r,
               const QString* key = nullptr)
{
    if (key) {
        csv::appendCell(out, *key);
        out.append(',');
    }
    bool first = true;
    for (int i = 0; i < rows.width(r); ++i) {
        // Cells past the last column have no column settings and are written as plain text.
        if (i < columns.size() && columns[i].image)
            continue;
        if (!first)
            out.append(',');
        first = false;
        if (i < columns.size() && columns[i].number)
            csv::appendNumberCell(out, rows.cell(r, i));
        else
            csv::appendCell(out, rows.cell(r, i));
    }
    csv::endRow(out);
}

} // namespace

QByteArray ReportDocument::toCsv(const Progress& progress) const
{
    QByteArray out(csv::Bom);
    // Rows are counted only when someone listens, and progress is reported every 20,000 rows.
    const qint64 total = progress ? rowCount() : 0;
    qint64 done = 0;
    auto counted = [&] {
        if (++done % 20000 == 0)
            report(progress, done, total);
    };
    QList<const Section*> tables;
    for (const Section& s : sections)
        if (!s.columns.isEmpty() && s.csv)
            tables << &s;
    // With no table to write, the output is only the byte-order mark.
    if (tables.isEmpty())
        return out;
    bool uniform = true;
    for (const Section* s : tables)
        uniform = uniform && titles(s->columns) == titles(tables.first()->columns);
    // Sections whose visible titles all match make one table. With keyTitle "Genre" and columns
    // Title and Price, the header is Genre,Title,Price, and each row starts with its section's
    // key.
    if (uniform) {
        QStringList header = titles(tables.first()->columns);
        if (!keyTitle.isEmpty())
            header.prepend(keyTitle);
        csv::appendRow(out, header);
        for (const Section* s : tables)
            for (std::size_t r = 0; r < s->rows.size(); ++r) {
                appendRow(out, s->columns, s->rows, r, keyTitle.isEmpty() ? nullptr : &s->key);
                counted();
            }
        return out;
    }
    bool first = true;
    for (const Section* s : tables) {
        // An empty row separates each block from the one before it.
        if (!first)
            csv::endRow(out);
        first = false;
        csv::appendRow(out, {s->heading});
        csv::appendRow(out, titles(s->columns));
        for (std::size_t r = 0; r < s->rows.size(); ++r) {
            appendRow(out, s->columns, s->rows, r);
            counted();
        }
    }
    return out;
}

} // namespace zurazado
