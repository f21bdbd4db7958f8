#include "ReportRun.h"

#include "PageLayout.h"
#include "ReportFile.h"
#include "db/Database.h"

namespace zurazado {

ReportRun::ReportRun(ReportKind kind, const ReportOptions& options, const QString& madeOn)
    : m_kind(kind), m_options(options), m_doc(std::make_shared<ReportDocument>()),
      m_layout(std::make_shared<PageLayout>(m_doc, madeOn, PageLayout::Following{}))
{
    m_doc->title = ReportBuilder::title(kind);
}

ReportRun::~ReportRun()
{
    m_cancel = true;
    if (m_thread.joinable())
        m_thread.join();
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

void ReportRun::handOver(const ReportDocument& work, bool last)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Parts once added are not changed again; the reports that are made
        // whole hand all their parts over at the end.
        for (qsizetype i = m_handed; i < work.sections.size(); ++i)
            m_pending.sections << work.sections[i];
        m_handed = work.sections.size();
        m_pending.title = work.title;
        m_pending.options = work.options;
        m_pending.keyTitle = work.keyTitle;
        if (last && m_state == State::Running)
            m_state = State::Done;
        tell();
    }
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
        try {
            ReportDocument work;
            auto db = file.open();
            ReportBuilder::build(m_kind, m_options, *db, work, [&](qint64 done, qint64 total) {
                m_done = done;
                m_total = total;
                handOver(work, false);
                return !m_cancel && (!hook || hook(done, total));
            });
            if (m_cancel)
                throw Cancelled();
            handOver(work, true);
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
    State state;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_posted = false;
        for (Section& s : m_pending.sections)
            m_doc->sections << std::move(s);
        m_pending.sections.clear();
        if (!m_pending.title.isEmpty())
            m_doc->title = m_pending.title;
        m_doc->options = m_pending.options;
        m_doc->keyTitle = m_pending.keyTitle;
        state = m_state;
    }
    if (state == State::Running || state == State::Done)
        m_layout->extend();
    if (state == State::Done)
        m_layout->finish();
    return state;
}

QString ReportRun::failure() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_failure;
}

} // namespace zurazado
