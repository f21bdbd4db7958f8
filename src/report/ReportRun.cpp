#include "ReportRun.h"

#include "PageLayout.h"

namespace zurazado {

ReportRun::ReportRun(ReportKind kind, const ReportOptions& options, const QString& madeOn)
    : m_kind(kind), m_options(options), m_doc(std::make_shared<ReportDocument>()),
      m_layout(std::make_shared<PageLayout>(m_doc, madeOn, PageLayout::Following{}))
{
    m_doc->title = ReportBuilder::title(kind);
}

void ReportRun::make(nupia::db::Database& db, const Progress& progress, const std::function<void()>& pagesAdded)
{
    int told = 0;
    auto follow = [&] {
        m_layout->extend();
        if (pagesAdded && m_layout->completePages() > told) {
            told = m_layout->completePages();
            pagesAdded();
        }
    };
    ReportBuilder::build(m_kind, m_options, db, *m_doc, [&](qint64 done, qint64 total) {
        follow();
        return !progress || progress(done, total);
    });
    follow();
    m_layout->finish();
    if (pagesAdded)
        pagesAdded();
}

} // namespace zurazado
