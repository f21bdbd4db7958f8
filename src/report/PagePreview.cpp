/*
 * Shows a report's pages one at a time, with buttons to step through them and a label with the
 * page number and count. The inner Canvas paints the chosen page of the shared PageLayout, scaled
 * to fit the widget. When the layout draws covers, Canvas paints the page into an image on a
 * worker thread and shows that image once it comes back. The worker hands the image back to the UI
 * thread as a queued call that checks a QPointer first. While the report is still being made, only
 * complete pages can be chosen, and pagesAdded() refreshes the count.
 */
#include "PagePreview.h"

#include "PageLayout.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <thread>

namespace zurazado {

class PagePreview::Canvas : public QWidget {
public:
    explicit Canvas(PagePreview* owner) : QWidget(owner), m_owner(owner)
    {
        setObjectName(QStringLiteral("PreviewPage"));
        setMinimumSize(300, 420);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    // Waits for any worker still painting. A std::thread that is still joinable when destroyed
    // terminates the program, and a result that arrives after this finds a null QPointer and is
    // dropped.
    ~Canvas() override
    {
        if (m_painter.joinable())
            m_painter.join();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // A copy of the shared pointer keeps the layout alive through this paint even if the owner
        // switches to another layout.
        const auto layout = m_owner->m_layout;
        if (!layout) {
            p.fillRect(rect(), Background);
            return;
        }
        if (!layout->drawsCovers()) {
            paintPage(p, *layout, m_owner->m_page, size());
            return;
        }
        // A page with covers decodes pictures as it is painted: that is done
        // on a thread of its own into an image, shown here once it is ready.
        const Wanted wanted{layout.get(), m_owner->m_page, size() * devicePixelRatio()};
        if (m_shownFor == wanted) {
            p.drawImage(rect(), m_shown);
            return;
        }
        // Until the image is ready only the background shows; painted() calls update() to bring it
        // in.
        p.fillRect(rect(), Background);
        m_next = wanted;
        m_nextLayout = layout;
        startPainting();
    }

private:
    static constexpr QRgb Background = 0xff787878;
    struct Wanted {
        const PageLayout* layout = nullptr;
        int page = -1;
        QSize pixels;
        bool operator==(const Wanted&) const = default;
    };

    static void paintPage(QPainter& p, const PageLayout& layout, int page, QSizeF area)
    {
        p.fillRect(QRectF(QPointF(0, 0), area), QColor(Background));
        const QSizeF sheet = PageLayout::pageSize();
        // Fits the whole sheet with a 10-unit margin on each side. For a 300×420 area, the scales
        // are min(280/5953, 400/8419) ≈ 0.0470, so the page is drawn about 280×396 and shifted
        // down by about 12 to centre it.
        const double scale = qMin((area.width() - 20) / sheet.width(), (area.height() - 20) / sheet.height());
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.translate((area.width() - sheet.width() * scale) / 2, (area.height() - sheet.height() * scale) / 2);
        p.scale(scale, scale);
        layout.paint(p, page);
    }

    // One page at a time; a page asked for meanwhile is painted next.
    void startPainting()
    {
        // Skips when a worker is running, when nothing is asked for, or when the asked page is
        // already being painted. A page asked for while busy stays in m_next until painted()
        // starts it.
        if (m_busy || !m_nextLayout || m_painting == m_next)
            return;
        // The previous worker has already sent back its result (m_busy is false), so this join is
        // short. Assigning to a joinable std::thread would terminate the program.
        if (m_painter.joinable())
            m_painter.join();
        m_busy = true;
        m_painting = m_next;
        const qreal ratio = devicePixelRatio();
        // The lambda holds its own copy of the layout's shared pointer, so the layout outlives the
        // paint even if the preview lets go of it.
        m_painter = std::thread([self = QPointer<Canvas>(this), layout = m_nextLayout, wanted = m_next, ratio] {
            // The image is sized in device pixels and carries the pixel ratio, so paintPage works
            // in logical units, the same as the direct path in paintEvent.
            QImage image(wanted.pixels, QImage::Format_RGB32);
            image.setDevicePixelRatio(ratio);
            {
                QPainter p(&image);
                paintPage(p, *layout, wanted.page, QSizeF(wanted.pixels) / ratio);
            }
            // Posting to qApp runs painted() on the UI thread; the canvas may be gone by then,
            // hence the check on self.
            QMetaObject::invokeMethod(qApp, [self, image, wanted, layout] {
                if (self)
                    self->painted(image, wanted, layout);
            }, Qt::QueuedConnection);
        });
    }

    // The layout is kept with its image: no other layout can take its
    // address while the image stands for it.
    void painted(const QImage& image, const Wanted& wanted, std::shared_ptr<const PageLayout> layout)
    {
        m_busy = false;
        m_painting = Wanted();
        m_shown = image;
        m_shownFor = wanted;
        m_shownLayout = std::move(layout);
        update();
        // Another page or size was asked for while this one was painted; start on it.
        if (!(m_next == wanted))
            startPainting();
    }

    PagePreview* m_owner;
    std::thread m_painter;
    bool m_busy = false;
    Wanted m_painting;
    Wanted m_next;
    std::shared_ptr<const PageLayout> m_nextLayout;
    QImage m_shown;
    Wanted m_shownFor;
    std::shared_ptr<const PageLayout> m_shownLayout;
};

PagePreview::PagePreview(QWidget* parent) : QWidget(parent), m_canvas(new Canvas(this))
{
    auto button = [this](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    m_first = button("FirstPage", QStringLiteral("≪ 先頭"));
    m_prev = button("PreviousPage", QStringLiteral("＜ 前"));
    m_next = button("NextPage", QStringLiteral("次 ＞"));
    m_last = button("LastPage", QStringLiteral("最後 ≫"));
    m_where = new QLabel(this);
    m_where->setObjectName(QStringLiteral("PageNumber"));
    auto* bar = new QHBoxLayout;
    bar->addWidget(m_first);
    bar->addWidget(m_prev);
    bar->addWidget(m_where, 1, Qt::AlignCenter);
    bar->addWidget(m_next);
    bar->addWidget(m_last);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(m_canvas, 1);
    box->addLayout(bar);
    connect(m_first, &QPushButton::clicked, this, [this] { setPage(0); });
    connect(m_prev, &QPushButton::clicked, this, [this] { setPage(m_page - 1); });
    connect(m_next, &QPushButton::clicked, this, [this] { setPage(m_page + 1); });
    // The last page offered is the last complete one, not the last page laid out so far.
    connect(m_last, &QPushButton::clicked, this, [this] { setPage(m_layout ? m_layout->completePages() - 1 : 0); });
    updateControls();
}

void PagePreview::setLayoutPages(std::shared_ptr<const PageLayout> layout)
{
    m_layout = std::move(layout);
    m_page = 0;
    updateControls();
    m_canvas->update();
}

void PagePreview::pagesAdded()
{
    updateControls();
    m_canvas->update();
}

void PagePreview::setPage(int page)
{
    if (!m_layout)
        return;
    // Clamps into the complete pages. qMax(1, …) keeps the range from 0 to 0 when none is complete
    // yet, so the page stays 0 rather than going to -1.
    m_page = qBound(0, page, qMax(1, m_layout->completePages()) - 1);
    updateControls();
    m_canvas->update();
}

void PagePreview::updateControls()
{
    // Only complete pages are offered while the report is still being made.
    const int count = m_layout ? qMax(1, m_layout->completePages()) : 0;
    const bool making = m_layout && !m_layout->finished();
    m_where->setText(!count ? QString()
                     : making ? QStringLiteral("%1 / %2 ページ（作成中）").arg(m_page + 1).arg(count)
                              : QStringLiteral("%1 / %2 ページ").arg(m_page + 1).arg(count));
    m_first->setEnabled(count && m_page > 0);
    m_prev->setEnabled(count && m_page > 0);
    m_next->setEnabled(count && m_page < count - 1);
    m_last->setEnabled(count && m_page < count - 1);
}

} // namespace zurazado
