#include "ReportRun.h"

#include "CoverSource.h"
#include "PageLayout.h"
#include "ReportFile.h"
#include "db/Database.h"

namespace zurazado {

ReportRun::ReportRun(ReportKind kind, const ReportOptions& options, const QString& madeOn)
    : m_kind(kind), m_options(options), m_layout(std::make_shared<PageLayout>(madeOn, PageLayout::Following{}))
{
}

ReportRun::~ReportRun()
{
    m_cancel = true;
    if (m_thread.joinable())
        m_thread.join();
}

// The parts are laid out a piece of rows at a time (a few milliseconds),
// between two looks at a cancel and two chances of the showing thread to
// paint.
void ReportRun::follow(ReportDocument& work, bool last, const std::function<bool()>& goOn,
                       const std::function<void()>& pagesAdded)
{
    m_layout->add(work, m_handed);
    while (!m_layout->extend(qMax(1, m_options.pieceRows))) {
        if (!goOn())
            throw Cancelled();
        if (pagesAdded && m_layout->completePages() > m_told) {
            m_told = m_layout->completePages();
            pagesAdded();
        }
    }
    if (last)
        m_layout->finish();
    if (pagesAdded && (last || m_layout->completePages() > m_told)) {
        m_told = m_layout->completePages();
        pagesAdded();
    }
}

void ReportRun::make(nupia::db::Database& db, const Progress& progress, const std::function<void()>& pagesAdded)
{
    ReportDocument work;
    qint64 done = 0;
    qint64 total = -1;
    const auto goOn = [&] { return !progress || progress(done, total); };
    ReportBuilder::build(m_kind, m_options, db, work, [&](qint64 d, qint64 t) {
        done = d;
        total = t;
        follow(work, false, goOn, pagesAdded);
        return goOn();
    });
    follow(work, true, goOn, pagesAdded);
}

void ReportRun::tell()
{
    if (!m_posted.exchange(true) && m_ready)
        m_ready();
}

void ReportRun::cancel()
{
    m_cancel = true;
    // Whoever was told waits no more: nothing is posted from here on.
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_ready = nullptr;
}

void ReportRun::start(const ReportFile& file, std::function<void()> ready, Progress hook)
{
    m_ready = std::move(ready);
    m_thread = std::thread([this, file, hook = std::move(hook)] {
        auto stopped = [this](State state, const QString& why) {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_state = state;
            m_failure = why;
            tell();
        };
        const auto goOn = [this] { return !m_cancel.load(); };
        const auto post = [this] { // at most once until taken
            const std::lock_guard<std::mutex> lock(m_mutex);
            tell();
        };
        try {
            ReportDocument work;
            // A report that draws covers keeps its copy open with the pages:
            // each cover is read from it when its page is painted.
            std::shared_ptr<nupia::db::Database> db = file.open(ReportBuilder::usesCovers(m_kind, m_options)
                                                                    ? ReportFile::Covers::With
                                                                    : ReportFile::Covers::Without);
            if (ReportFile::hasCovers(*db))
                m_layout->setCovers(std::make_shared<CoverSource>(db));
            ReportBuilder::build(m_kind, m_options, *db, work, [&](qint64 done, qint64 total) {
                m_done = done;
                m_total = total;
                follow(work, false, goOn, post);
                post(); // the progress shown moves on too
                return !m_cancel && (!hook || hook(done, total));
            });
            if (m_cancel)
                throw Cancelled();
            follow(work, true, goOn, {});
            stopped(State::Done, QString());
        } catch (const Cancelled&) {
            stopped(State::Cancelled, QString());
        } catch (const nupia::db::DbError& e) {
            stopped(State::Failed, e.message());
        } catch (const std::exception& e) {
            stopped(State::Failed, QString::fromLocal8Bit(e.what()));
        }
    });
}

ReportRun::State ReportRun::take()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_posted = false;
    return m_state;
}

QString ReportRun::failure() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_failure;
}

} // namespace zurazado
