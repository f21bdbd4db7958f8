#pragma once

#include "Progress.h"
#include "ReportBuilder.h"

#include <functional>
#include <memory>

namespace zurazado {

class PageLayout;

// One making of a report whose pages are laid out as its parts come in, so
// that the first page can be shown while the rest is still being read.
class ReportRun {
public:
    ReportRun(ReportKind kind, const ReportOptions& options, const QString& madeOn);

    // Reads the whole report. `pagesAdded` is told whenever more pages are
    // complete, at a moment when no read of the file is open. Throws DbError
    // or Cancelled; the layout then holds what was made so far.
    void make(nupia::db::Database& db, const Progress& progress, const std::function<void()>& pagesAdded = {});

    std::shared_ptr<PageLayout> layout() const { return m_layout; }

private:
    ReportKind m_kind;
    ReportOptions m_options;
    std::shared_ptr<ReportDocument> m_doc;
    std::shared_ptr<PageLayout> m_layout;
};

} // namespace zurazado
