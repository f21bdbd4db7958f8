#include "PagePreview.h"

#include "PageLayout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace zurazado {

class PagePreview::Canvas : public QWidget {
public:
    explicit Canvas(PagePreview* owner) : QWidget(owner), m_owner(owner)
    {
        setObjectName(QStringLiteral("PreviewPage"));
        setMinimumSize(300, 420);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(120, 120, 120));
        const auto layout = m_owner->m_layout;
        if (!layout)
            return;
        const QSizeF page = PageLayout::pageSize();
        const double scale = qMin((width() - 20) / page.width(), (height() - 20) / page.height());
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.translate((width() - page.width() * scale) / 2, (height() - page.height() * scale) / 2);
        p.scale(scale, scale);
        layout->paint(p, m_owner->m_page);
    }

private:
    PagePreview* m_owner;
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
