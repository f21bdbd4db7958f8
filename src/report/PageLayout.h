#pragma once

#include "Progress.h"
#include "ReportDocument.h"

#include <QFont>
#include <QSizeF>
#include <memory>
#include <mutex>
#include <vector>

class QPainter;

namespace zurazado {

class CoverSource;

// A report laid out on A4 pages. Coordinates are in tenths of a point
// (720 to the inch) so that one layout serves the preview, the PDF and the
// printer alike; pages are painted on demand, so a long report shows its
// first page at once.
class PageLayout {
public:
    // A layout of a whole document, laid out at once.
    PageLayout(std::shared_ptr<const ReportDocument> doc, const QString& madeOn, const Progress& progress = {});
    // A layout that follows a document while another thread makes it: that
    // thread hands the finished parts over with add(), lays them out with
    // extend() a slice at a time and calls finish() at the end, while the
    // thread that shows the pages counts and paints those complete so far.
    struct Following {};
    PageLayout(const QString& madeOn, Following);
    // Moves the parts of `made` from `handed` on into this layout's
    // document, and the document's header; `handed` becomes their count.
    void add(ReportDocument& made, qsizetype& handed);
    // Lays out at most about `rows` rows of the parts added (all: -1);
    // true once every part added is laid out.
    bool extend(qint64 rows = -1, const Progress& progress = {});
    void finish();
    bool finished() const;
    // Pages that nothing more will be added to.
    int completePages() const;

    static QSizeF pageSize() { return {5953, 8419}; } // A4
    static constexpr int MaxLinesPerCell = 8;
    int pageCount() const;
    // A layout that follows its document: only once finished, or from the
    // thread that makes it.
    const ReportDocument& document() const { return *m_doc; }

    // Where the covers of the pages come from; without, covers are drawn as
    // plain frames. Set before the first page is painted.
    void setCovers(std::shared_ptr<const CoverSource> covers) { m_covers = std::move(covers); }
    // Pages that decode pictures when painted: the preview paints them off
    // the UI thread.
    bool drawsCovers() const { return m_covers != nullptr; }

    // Paints page `page` (from 0) with the page's top-left corner at the
    // painter's origin, in the units above.
    void paint(QPainter& painter, int page) const;

private:
    struct Item {
        enum Kind : quint8 { Heading, Note, TableHeader, Row, Total, Chart, Cover, Tiles } kind;
        bool cut; // a cell that ran over the line limit
        int section;
        int index; // row or note; of tiles, the first of the line
        float y;
        float height;
    };
    double rowHeight(const QList<Column>& columns, const Rows& rows, std::size_t r, bool* cut) const;
    bool fitsOnOneLine(const QString& text, double width) const;
    double columnWidth(const QList<Column>& columns, int i) const;
    void paintRow(QPainter& p, const Item& item, const QList<Column>& columns, const QStringList& cells,
                  const QFont& font, bool header) const;
    void paintTiles(QPainter& p, const Item& item, const Section& sec) const;
    // The album's cover fitted into `box`, or a plain frame with `caption`
    // when it has none or it cannot be read.
    void paintCover(QPainter& p, const QRectF& box, qint64 albumId, bool thumbnail, const QString& caption,
                    Qt::Alignment align) const;

    std::shared_ptr<ReportDocument> m_own; // the followed document
    std::shared_ptr<const ReportDocument> m_doc;
    std::shared_ptr<const CoverSource> m_covers;
    QString m_madeOn;
    mutable std::mutex m_mutex; // what the making thread changes while pages are shown
    std::vector<std::vector<Item>> m_pages;
    // Where the layout goes on: the part, and in it the next row (-1: its
    // heading and what comes before its rows), then its totals.
    int m_nextSection = 0;
    qint64 m_nextRow = -1;
    qint64 m_nextTotal = 0;
    double m_y = 0;
    qint64 m_laid = 0;
    bool m_finished = false;
    QFont m_body;
    QFont m_bold;
    QFont m_heading;
    QFont m_title;
    QFont m_small;
    // Advances of single characters of the body font, measured once each
    // (0: not yet): most cells are measured by adding them up.
    mutable std::vector<float> m_advance;
};

} // namespace zurazado
