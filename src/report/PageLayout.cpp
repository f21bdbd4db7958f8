/*
 * Breaks a report document into pages of placed items and paints any page from them; each item
 * holds a kind, its section and row, a y and a height. extend walks sections and rows from where
 * it last stopped and opens a new page whenever the next item would cross the body's bottom, while
 * a row budget lets it stop and resume. add feeds sections of a document still being built and
 * finish ends it; the mutex lets pages be counted and painted meanwhile. Covers are decoded only
 * as a page is painted.
 */
#include "PageLayout.h"

#include "ChartFactory.h"
#include "CoverSource.h"

#include <QFontMetricsF>
#include <QPainter>

namespace zurazado {

namespace {

// Lengths are in page units, with the page 5953 wide and 8419 high as BodyWidth, BodyBottom and
// paint's footer assume; the body runs from 1150 to 7819.
constexpr double Margin = 420;     // about 15 mm
constexpr double BodyTop = 1150;   // below the page header
constexpr double BodyBottom = 8419 - 600;
constexpr double CellPad = 18;
constexpr double ChartHeight = 3300;
constexpr double BodyWidth = 5953 - 2 * Margin;
constexpr int WrapFlags = Qt::TextWordWrap | Qt::TextWrapAnywhere;
// Cell text is cut to this many characters before measuring or drawing, which bounds the cost of
// one huge cell; rowHeight marks a longer cell as cut.
constexpr qsizetype MeasureLimit = 2000; // more than any cell can show
constexpr double ThumbnailRow = 560;     // a list's row with a thumbnail: about 20 mm
constexpr double CoverBox = 1800;        // one album's cover: about 63 mm square
// A sheet of covers: 4 across and 5 down fill the body of an A4 page.
constexpr int SheetAcross = 4;
constexpr int SheetDown = 5;
constexpr double TileWidth = BodyWidth / SheetAcross;
// (7819 - 1150) / 5 - 1 = 1332.8, so five tile rows from BodyTop end at 7814 and rounding never
// pushes the fifth onto a new page.
constexpr double TileHeight = (BodyBottom - BodyTop) / SheetDown - 1;
constexpr double TilePad = 60;

// The pixel size is in page units, so 85 gives type 85 units high on any device; without kerning,
// a text's width is the sum of its characters' advances, as fitsOnOneLine assumes.
QFont face(double tenthsOfPoint, bool bold)
{
    QFont f(QStringLiteral("IPAPGothic"));
    f.setPixelSize(int(tenthsOfPoint));
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    return f;
}

QString oneLine(const QString& s)
{
    QString t = s.left(MeasureLimit);
    t.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '))
        .replace(QLatin1Char('\r'), QLatin1Char(' '));
    return t;
}

} // namespace

// Lays out a whole document at once: it drops the empty document the delegated constructor made,
// extends with no row limit and marks the layout finished.
PageLayout::PageLayout(std::shared_ptr<const ReportDocument> doc, const QString& madeOn, const Progress& progress)
    : PageLayout(madeOn, Following{})
{
    m_own.reset();
    m_doc = std::move(doc);
    extend(-1, progress);
    finish();
}

// Starts an empty layout that add feeds, with one page open at the body's top.
PageLayout::PageLayout(const QString& madeOn, Following)
    : m_own(std::make_shared<ReportDocument>()), m_doc(m_own), m_madeOn(madeOn), m_body(face(85, false)),
      m_bold(face(85, true)), m_heading(face(110, true)), m_title(face(150, true)), m_small(face(75, false))
{
    m_pages.emplace_back();
    m_y = BodyTop;
}

// Moves only the sections past `handed`, then sets `handed` to made's count, so repeated calls
// with the same counter pass each section once and leave earlier entries in made moved-from.
// Title, options and key title are copied on every call.
void PageLayout::add(ReportDocument& made, qsizetype& handed)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Parts once added are not changed again, so they are moved.
    for (qsizetype i = handed; i < made.sections.size(); ++i)
        m_own->sections << std::move(made.sections[i]);
    handed = made.sections.size();
    m_own->title = made.title;
    m_own->options = made.options;
    m_own->keyTitle = made.keyTitle;
}

void PageLayout::finish()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_finished = true;
}

bool PageLayout::finished() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_finished;
}

int PageLayout::pageCount() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_pages.size());
}

int PageLayout::completePages() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // An unfinished layout may still add to its last page, so that page is not counted yet.
    return m_finished ? int(m_pages.size()) : int(m_pages.size()) - 1;
}

// Returns false when the budget runs out first and true once every section is laid out; rows < 0
// means no budget. m_nextSection, m_nextRow and m_nextTotal keep the place between calls, with
// m_nextRow -1 meaning the section's head is not placed yet.
bool PageLayout::extend(qint64 rows, const Progress& progress)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const QFontMetricsF body(m_body);
    const QFontMetricsF heading(m_heading);
    const double line = body.lineSpacing() + 2 * CellPad;
    const double headingHeight = heading.lineSpacing() + 80;
    double& y = m_y;
    auto newPage = [&] {
        m_pages.back().shrink_to_fit();
        m_pages.emplace_back();
        m_pages.back().reserve(64);
        y = BodyTop;
    };
    auto place = [&](Item::Kind kind, int section, int index, double height, bool cut = false) {
        m_pages.back().push_back(Item{kind, cut, section, index, float(y), float(height)});
        y += height;
    };
    qint64& laid = m_laid;
    const qint64 total = progress ? m_doc->rowCount() : 0;
    qint64 budget = rows;
    for (int& s = m_nextSection; s < m_doc->sections.size(); ++s) {
        const Section& sec = m_doc->sections[s];
        const double headerHeight = line;
        if (m_nextRow < 0) {
            // A section that wants its own page gets one unless the current page is still empty,
            // so no blank page appears.
            if (sec.newPage && !m_pages.back().empty())
                newPage();
            // A heading stays with what follows it.
            const double firstBlock = (sec.heading.isEmpty() ? 0 : headingHeight)
                + (sec.cover ? CoverBox : 0) + (sec.sheet ? TileHeight : sec.columns.isEmpty() ? 0 : 2 * line)
                + (sec.chart ? ChartHeight : 0);
            // For example, a heading, a cover and a table need headingHeight + 1800 + two lines
            // below y; if that crosses BodyBottom the section starts a new page, though never from
            // an empty one.
            if (y + qMin(firstBlock, BodyBottom - BodyTop) > BodyBottom && !m_pages.back().empty())
                newPage();
            if (!sec.heading.isEmpty())
                place(Item::Heading, s, 0, headingHeight);
            if (sec.cover) {
                if (y + CoverBox > BodyBottom)
                    newPage();
                // The item is 60 taller than the box paint draws, which is inset 30 above and
                // below; the chart item works the same way.
                place(Item::Cover, s, 0, CoverBox + 60);
            }
            for (int n = 0; n < sec.notes.size(); ++n) {
                const QRectF r = body.boundingRect(QRectF(0, 0, BodyWidth, 1e6), WrapFlags, sec.notes[n]);
                if (y + r.height() + 20 > BodyBottom)
                    newPage();
                place(Item::Note, s, n, r.height() + 20);
            }
            if (sec.chart) {
                if (y + ChartHeight > BodyBottom)
                    newPage();
                place(Item::Chart, s, 0, ChartHeight + 60);
            }
            if (!sec.columns.isEmpty() && !sec.sheet)
                place(Item::TableHeader, s, 0, headerHeight);
            m_nextRow = 0;
            m_nextTotal = 0;
        }
        if (sec.sheet) {
            // Places one Tiles item per four albums, indexed by its first row; each costs four of
            // the budget, floored at 0, so a budget of 6 lays two tile rows before stopping.
            for (; m_nextRow < qint64(sec.rows.size()); m_nextRow += SheetAcross) {
                if (budget >= 0) {
                    if (budget == 0)
                        return false;
                    budget = qMax<qint64>(0, budget - SheetAcross);
                }
                if (y + TileHeight > BodyBottom)
                    newPage();
                place(Item::Tiles, s, int(m_nextRow), TileHeight);
                laid += SheetAcross;
                // laid grows by four here, so a remainder below four catches each crossing of a
                // multiple of 20000 exactly once.
                if (laid % 20000 < SheetAcross)
                    report(progress, laid, total);
            }
        } else if (!sec.columns.isEmpty()) {
            // A row that would cross the bottom opens a new page and repeats the table header
            // there.
            auto placeRow = [&](Item::Kind kind, qint64 index, const Rows& from) {
                bool cut = false;
                const double h = rowHeight(sec.columns, from, std::size_t(index), &cut);
                if (y + h > BodyBottom) {
                    newPage();
                    place(Item::TableHeader, s, 0, headerHeight);
                }
                place(kind, s, int(index), h, cut);
            };
            for (; m_nextRow < qint64(sec.rows.size()); ++m_nextRow) {
                // A budget of 3 lays exactly three rows and returns false at the fourth; totals
                // take no budget and follow the last row in the same call.
                if (budget >= 0 && budget-- == 0)
                    return false;
                placeRow(Item::Row, m_nextRow, sec.rows);
                if (++laid % 20000 == 0)
                    report(progress, laid, total);
            }
            for (; m_nextTotal < qint64(sec.totals.size()); ++m_nextTotal)
                placeRow(Item::Total, m_nextTotal, sec.totals);
        }
        m_nextRow = -1;
    }
    return true;
}

double PageLayout::columnWidth(const QList<Column>& columns, int i) const
{
    double sum = 0;
    for (const Column& c : columns)
        sum += c.weight;
    return BodyWidth * columns[i].weight / sum;
}

// Letters of the scripts whose width is the sum of their characters' widths
// (no kerning is used): Latin, kana, kanji, full and half width forms.
// Anything else is measured as a whole.
static bool addsUp(char16_t c)
{
    return (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c < 0x300) || (c >= 0x3000 && c < 0x3100)
        || (c >= 0x3400 && c < 0xA000) || (c >= 0xFF00 && c < 0xFFF0);
}

bool PageLayout::fitsOnOneLine(const QString& t, double width) const
{
    // Shaping a text to measure it costs microseconds, which a million
    // listening dates with a memo turn into most of a second; the sum of
    // the characters' advances gives the same width for these scripts. A
    // sum near the edge is measured all the same.
    if (m_advance.empty())
        m_advance.assign(0x10000, 0);
    const QFontMetricsF fm(m_body);
    double sum = 0;
    for (const QChar ch : t) {
        const char16_t c = ch.unicode();
        if (!addsUp(c))
            return fm.horizontalAdvance(t) <= width;
        // Advances are cached per UTF-16 unit in the 65536-entry table on first use; 0 means
        // unmeasured, so 0.001 is added to each entry and a zero-width character is not measured
        // again.
        float& a = m_advance[c];
        if (a == 0)
            a = float(fm.horizontalAdvance(ch)) + 1e-3f;
        sum += a;
    }
    // With a width of 1000, a sum of 989 passes at once, while 995 lies within the 1% margin and
    // is shaped.
    return sum <= width * 0.99 || fm.horizontalAdvance(t) <= width;
}

// Returns the most lines any wrapping cell needs, capped at MaxLinesPerCell, times line spacing
// plus padding, and at least ThumbnailRow when an image column has a value; only cells present in
// both the columns and the row are read.
double PageLayout::rowHeight(const QList<Column>& columns, const Rows& rows, std::size_t r, bool* cut) const
{
    const QFontMetricsF fm(m_body);
    const double line = fm.lineSpacing();
    int lines = 1;
    double least = 0;
    for (int i = 0; i < columns.size() && i < rows.width(r); ++i) {
        if (columns[i].image && !rows.cell(r, i).isEmpty())
            least = ThumbnailRow;
        if (!columns[i].wrap || rows.cell(r, i).isEmpty())
            continue;
        const double w = columnWidth(columns, i) - 2 * CellPad;
        const QString& t = rows.cell(r, i);
        // A cell under 200 characters, with no line break, that fits its width counts as one line
        // without a wrapping measurement.
        if (!t.contains(QLatin1Char('\n')) && t.size() < 200 && fitsOnOneLine(t, w))
            continue;
        const QRectF r = fm.boundingRect(QRectF(0, 0, w, 1e6), WrapFlags, t.left(MeasureLimit));
        // Lines are rounded to the nearest whole, so 2.6 line spacings count as 3.
        const int n = int(r.height() / line + 0.5);
        // `cut` is written without a null check, so callers must pass a flag; a cut row shows the
        // omission mark in paintRow.
        if (n > MaxLinesPerCell || t.size() > MeasureLimit)
            *cut = true;
        lines = qMax(lines, qMin(n, MaxLinesPerCell));
    }
    return qMax(least, lines * line + 2 * CellPad);
}

// Draws a header, row or total across the columns at the item's y and height. An image column
// shows the thumbnail of the album id in its cell, a wrapping column shows clipped lines and any
// other shows one elided line; a grey rule closes the row, and a cut row gets an omission note at
// the bottom right.
void PageLayout::paintRow(QPainter& p, const Item& item, const QList<Column>& columns, const QStringList& cells,
                          const QFont& font, bool header) const
{
    p.setFont(font);
    const QFontMetricsF fm(font);
    double x = Margin;
    if (header)
        p.fillRect(QRectF(Margin, item.y, BodyWidth, item.height), QColor(225, 230, 240));
    for (int i = 0; i < columns.size(); ++i) {
        const double w = columnWidth(columns, i);
        const QRectF cell(x + CellPad, item.y + CellPad, w - 2 * CellPad, item.height - 2 * CellPad);
        const QString t = i < cells.size() ? cells[i] : QString();
        const int align = header ? Qt::AlignCenter
            : columns[i].align == Column::Right ? Qt::AlignRight
            : columns[i].align == Column::Center ? Qt::AlignHCenter : Qt::AlignLeft;
        if (!header && columns[i].image) {
            bool ok = false;
            // A cell that is no number stays blank, and the null caption leaves a missing
            // thumbnail blank too.
            const qint64 album = t.toLongLong(&ok);
            if (ok)
                paintCover(p, cell, album, true, QString(), Qt::AlignCenter);
        } else if (!header && columns[i].wrap) {
            p.save();
            p.setClipRect(cell);
            p.drawText(cell, align | Qt::AlignTop | WrapFlags, t.left(MeasureLimit));
            p.restore();
        } else if (!t.isEmpty()) {
            p.drawText(cell, align | Qt::AlignVCenter, fm.elidedText(oneLine(t), Qt::ElideRight, cell.width()));
        }
        x += w;
    }
    p.setPen(QPen(QColor(180, 180, 180), 4));
    p.drawLine(QPointF(Margin, item.y + item.height), QPointF(Margin + BodyWidth, item.y + item.height));
    if (item.cut) {
        p.setFont(m_small);
        p.setPen(QColor(150, 0, 0));
        p.drawText(QRectF(Margin, item.y, BodyWidth, item.height - 4), Qt::AlignRight | Qt::AlignBottom,
                   QStringLiteral("…（以下省略）"));
    }
    p.setPen(Qt::black);
}

// Fits the album's picture into the box with its aspect kept, centred, or at the left with
// AlignLeft. Without a picture, a null caption draws nothing, and any other caption draws a grey
// frame, square at the left when left-aligned, holding up to 200 characters of caption.
void PageLayout::paintCover(QPainter& p, const QRectF& box, qint64 albumId, bool thumbnail, const QString& caption,
                            Qt::Alignment align) const
{
    // Decoded at the size it is drawn on this device (the preview's pixels,
    // at most the stored size for a PDF), drawn, and let go.
    const QSize pixels = p.deviceTransform().mapRect(box).size().toSize().expandedTo(QSize(1, 1));
    const QImage image = m_covers ? m_covers->image(albumId, thumbnail ? CoverSource::Kind::Thumbnail
                                                                       : CoverSource::Kind::Picture, pixels)
                                  : QImage();
    if (!image.isNull()) {
        const QSizeF fitted = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatio);
        double x = box.left() + (box.width() - fitted.width()) / 2;
        if (align & Qt::AlignLeft)
            x = box.left();
        const QRectF at(x, box.top() + (box.height() - fitted.height()) / 2, fitted.width(), fitted.height());
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(at, image);
        p.restore();
        return;
    }
    if (caption.isNull())
        return; // a list leaves the place of a cover it cannot show blank
    QRectF frame = box;
    if (align & Qt::AlignLeft)
        frame.setWidth(qMin(box.width(), box.height()));
    p.save();
    p.setPen(QPen(QColor(150, 150, 150), 6));
    p.setBrush(QColor(245, 245, 245));
    p.drawRect(frame);
    p.setPen(QColor(90, 90, 90));
    p.setFont(m_body);
    const QRectF inside = frame.adjusted(60, 60, -60, -60);
    p.setClipRect(inside);
    p.drawText(inside, Qt::AlignCenter | WrapFlags, caption.left(200));
    p.restore();
}

// Draws up to four tiles from the item's row, reading cell 0 as the album id, cell 1 as the title
// and cell 2 as the artist. Each picture box is the tile less padding and two text lines, and an
// id that does not parse is looked up as 0.
void PageLayout::paintTiles(QPainter& p, const Item& item, const Section& sec) const
{
    const QFontMetricsF body(m_body);
    const QFontMetricsF small(m_small);
    const double textHeight = body.lineSpacing() + small.lineSpacing() + 20;
    for (int k = 0; k < SheetAcross; ++k) {
        const std::size_t r = std::size_t(item.index) + std::size_t(k);
        if (r >= sec.rows.size())
            break;
        const double x = Margin + k * TileWidth;
        const QRectF box(x + TilePad, item.y + TilePad, TileWidth - 2 * TilePad,
                         item.height - 2 * TilePad - textHeight);
        bool ok = false;
        const qint64 album = sec.rows.cell(r, 0).toLongLong(&ok);
        const QString& title = sec.rows.width(r) > 1 ? sec.rows.cell(r, 1) : QString();
        const QString& artist = sec.rows.width(r) > 2 ? sec.rows.cell(r, 2) : QString();
        // An empty title becomes a placeholder, which is also the caption shown for a cover that
        // cannot be drawn.
        const QString caption = title.isEmpty() ? QStringLiteral("（タイトルなし）") : oneLine(title);
        paintCover(p, box, ok ? album : 0, true, caption, Qt::AlignCenter);
        const double w = TileWidth - 2 * TilePad;
        p.setPen(Qt::black);
        p.setFont(m_bold);
        p.drawText(QRectF(x + TilePad, box.bottom() + 20, w, body.lineSpacing()), Qt::AlignHCenter | Qt::AlignTop,
                   QFontMetricsF(m_bold).elidedText(caption, Qt::ElideRight, w));
        p.setFont(m_small);
        p.drawText(QRectF(x + TilePad, box.bottom() + 20 + body.lineSpacing(), w, small.lineSpacing()),
                   Qt::AlignHCenter | Qt::AlignTop, small.elidedText(oneLine(artist), Qt::ElideRight, w));
    }
}

// The header, rule and 'n / count' footer are drawn for any page number, but items only for a page
// that exists, each at the y extend gave it; the count grows while layout goes on.
void PageLayout::paint(QPainter& p, int page) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const int pageCount = int(m_pages.size());
    p.save();
    p.fillRect(QRectF(QPointF(0, 0), pageSize()), Qt::white);
    p.setPen(Qt::black);
    p.setFont(m_title);
    p.drawText(QRectF(Margin, 380, BodyWidth, 240), Qt::AlignLeft | Qt::AlignBottom, m_doc->title);
    p.setFont(m_small);
    p.drawText(QRectF(Margin, 380, BodyWidth, 240), Qt::AlignRight | Qt::AlignBottom,
               QStringLiteral("作成日 ") + m_madeOn);
    p.drawText(QRectF(Margin, 660, BodyWidth, 160), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(m_small).elidedText(oneLine(m_doc->options), Qt::ElideRight, BodyWidth));
    p.setPen(QPen(Qt::black, 8));
    p.drawLine(QPointF(Margin, 860), QPointF(Margin + BodyWidth, 860));
    p.setPen(Qt::black);
    p.drawText(QRectF(Margin, 8419 - 480, BodyWidth, 200), Qt::AlignHCenter | Qt::AlignVCenter,
               QStringLiteral("%1 / %2").arg(page + 1).arg(pageCount));

    if (page >= 0 && page < pageCount) {
        for (const Item& item : m_pages[std::size_t(page)]) {
            const Section& sec = m_doc->sections[item.section];
            switch (item.kind) {
            case Item::Heading:
                p.setFont(m_heading);
                p.drawText(QRectF(Margin, item.y, BodyWidth, item.height - 30), Qt::AlignLeft | Qt::AlignBottom,
                           QFontMetricsF(m_heading).elidedText(oneLine(sec.heading), Qt::ElideRight, BodyWidth));
                break;
            case Item::Note:
                p.setFont(m_body);
                p.drawText(QRectF(Margin, item.y, BodyWidth, item.height), Qt::AlignLeft | Qt::AlignTop | WrapFlags,
                           sec.notes[item.index]);
                break;
            case Item::Chart:
                ChartFactory::paint(p, *sec.chart, QRectF(Margin, item.y + 30, BodyWidth, item.height - 60));
                break;
            case Item::Cover:
                // Draws the album's full picture at the left of the box, or a framed message when
                // it cannot be read.
                paintCover(p, QRectF(Margin, item.y + 30, BodyWidth, item.height - 60), sec.cover, false,
                           QStringLiteral("（ジャケット画像を読めません）"), Qt::AlignLeft);
                break;
            case Item::Tiles:
                paintTiles(p, item, sec);
                break;
            case Item::TableHeader: {
                QStringList titles;
                for (const Column& c : sec.columns)
                    titles << c.title;
                paintRow(p, item, sec.columns, titles, m_bold, true);
                break;
            }
            case Item::Row:
                paintRow(p, item, sec.columns, sec.rows[std::size_t(item.index)], m_body, false);
                break;
            case Item::Total:
                paintRow(p, item, sec.columns, sec.totals[std::size_t(item.index)], m_bold, false);
                break;
            }
        }
    }
    p.restore();
}

} // namespace zurazado
