#include "ReportDocument.h"

#include "Csv.h"

namespace zurazado {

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
        t << c.title;
    return t;
}

} // namespace

QByteArray ReportDocument::toCsv(const Progress& progress) const
{
    QByteArray out(csv::Bom);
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
    if (tables.isEmpty())
        return out;
    bool uniform = true;
    for (const Section* s : tables)
        uniform = uniform && titles(s->columns) == titles(tables.first()->columns);
    if (uniform) {
        QStringList header = titles(tables.first()->columns);
        if (!keyTitle.isEmpty())
            header.prepend(keyTitle);
        csv::appendRow(out, header);
        for (const Section* s : tables)
            for (const QStringList& row : s->rows) {
                csv::appendRow(out, keyTitle.isEmpty() ? row : QStringList{s->key} + row);
                counted();
            }
        return out;
    }
    bool first = true;
    for (const Section* s : tables) {
        if (!first)
            csv::endRow(out);
        first = false;
        csv::appendRow(out, {s->heading});
        csv::appendRow(out, titles(s->columns));
        for (const QStringList& row : s->rows) {
            csv::appendRow(out, row);
            counted();
        }
    }
    return out;
}

} // namespace zurazado
