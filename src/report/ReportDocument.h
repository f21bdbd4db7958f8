#pragma once

#include "Progress.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <memory>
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
    bool image = false;  // the cell names an album whose thumbnail is drawn (empty: none); not in CSV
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

// The rows of a table, kept compact: each cell is the number of a text, and
// a text that many rows show (a day, a title) is stored once, in the table
// or in a list of texts that several tables share. A row as a list of
// strings is made only when a page is painted or a test asks.
class Rows {
public:
    using Texts = std::vector<QString>;
    Rows() = default;
    explicit Rows(std::shared_ptr<const Texts> shared) : m_shared(std::move(shared)) {}

    std::size_t size() const { return m_ends.size(); }
    bool empty() const { return m_ends.empty(); }
    // Each cell a text of its own.
    void push_back(const QStringList& row);
    void push_back(std::initializer_list<QString> row);
    // A text of this table, to be named in addRow; the shared texts are
    // named by their place in the shared list.
    quint32 addText(QString text);
    void addRow(std::initializer_list<quint32> texts);

    int width(std::size_t r) const { return int(m_ends[r] - start(r)); }
    const QString& cell(std::size_t r, int column) const { return text(m_cells[start(r) + std::size_t(column)]); }
    QStringList operator[](std::size_t r) const;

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
    std::size_t start(std::size_t r) const { return r ? m_ends[r - 1] : 0; }
    quint32 shared() const { return m_shared ? quint32(m_shared->size()) : 0; }
    const QString& text(quint32 i) const { return i < shared() ? (*m_shared)[i] : m_texts[i - shared()]; }
    std::shared_ptr<const Texts> m_shared;
    Texts m_texts;
    std::vector<quint32> m_cells;
    std::vector<quint32> m_ends; // one past each row's last cell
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
    // A sheet of covers instead of a table: one tile per row, whose cells are
    // the album's ID, title and artist (the columns name them for CSV).
    bool sheet = false;
    qint64 cover = 0; // an album whose cover stands below the heading (0: none)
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
