#pragma once

#include "Progress.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <initializer_list>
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

// The rows of a table, their cells side by side in one array: a row costs no
// list of its own, and a text that many rows show (a day, a title) is one
// shared string. A row as a list is made only when a page or a test asks.
class Rows {
public:
    std::size_t size() const { return m_ends.size(); }
    bool empty() const { return m_ends.empty(); }
    void reserve(std::size_t rows, int width)
    {
        m_ends.reserve(rows);
        m_cells.reserve(rows * std::size_t(width));
    }
    void push_back(const QStringList& row)
    {
        m_cells.insert(m_cells.end(), row.cbegin(), row.cend());
        m_ends.push_back(m_cells.size());
    }
    void push_back(std::initializer_list<QString> row)
    {
        m_cells.insert(m_cells.end(), row.begin(), row.end());
        m_ends.push_back(m_cells.size());
    }
    // The cells of row `r`, `width(r)` of them.
    const QString* cells(std::size_t r) const { return m_cells.data() + begin(r); }
    int width(std::size_t r) const { return int(m_ends[r] - begin(r)); }
    QStringList operator[](std::size_t r) const { return QStringList(cells(r), cells(r) + width(r)); }

    class const_iterator {
    public:
        const_iterator(const Rows* rows, std::size_t at) : m_rows(rows), m_at(at) {}
        QStringList operator*() const { return (*m_rows)[m_at]; }
        const_iterator& operator++()
        {
            ++m_at;
            return *this;
        }
        bool operator!=(const const_iterator& o) const { return m_at != o.m_at; }

    private:
        const Rows* m_rows;
        std::size_t m_at;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    std::size_t begin(std::size_t r) const { return r ? m_ends[r - 1] : 0; }
    std::vector<QString> m_cells;
    std::vector<std::size_t> m_ends; // one past each row's last cell
};

// A part of a report: a heading, lines of text, a table and/or a chart.
struct Section {
    QString heading;
    QString key; // value of the section column when the table goes to CSV
    bool newPage = false;
    QStringList notes;
    QList<Column> columns;
    Rows rows;
    Rows totals; // summary rows: bold on paper, left out of CSV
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
