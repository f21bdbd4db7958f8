#pragma once

#include "Progress.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace zurazado {

struct Column {
    enum Align { Left, Right, Center };
    QString title;
    double weight = 1; // share of the page width
    Align align = Left;
    bool wrap = false; // long texts run over several lines (up to a limit)
    bool number = false; // counts or amounts: CSV holds them as plain numbers
};

struct ChartSpec {
    enum Kind { Line, Bar, HorizontalBar };
    Kind kind = Line;
    QString title;
    QString xTitle;
    QString yTitle;
    QStringList categories; // bar charts, and the x labels of a line chart
    struct Series {
        QString name;
        QList<QPointF> points; // line charts: x is the category index
        QList<double> values;  // bar charts: one value per category
    };
    QList<Series> series;
    bool reverseY = false; // ranks: 1 at the top
    double yMin = 0;
    double yMax = -1; // below yMin: from the data
};

// A part of a report: a heading, lines of text, a table and/or a chart.
struct Section {
    QString heading;
    QString key; // value of the section column when the table goes to CSV
    bool newPage = false;
    QStringList notes;
    QList<Column> columns;
    std::vector<QStringList> rows;
    std::vector<QStringList> totals; // summary rows: bold on paper, left out of CSV
    std::optional<ChartSpec> chart;
    bool csv = true; // false: a summary that only goes on paper
};

struct ReportDocument {
    QString title;
    QString options; // the choices the report was made with, for the header
    QList<Section> sections;
    QString keyTitle; // when set, CSV starts each row with the section's key under this title

    bool isTable() const;
    qint64 rowCount() const;
    // CSV text with the byte-order mark; one table when every section has the
    // same columns, else one block per section.
    // A long table tells `progress` how far it is; throws Cancelled.
    QByteArray toCsv(const Progress& progress = {}) const;
};

} // namespace zurazado
