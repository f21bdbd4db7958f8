#pragma once

#include "Progress.h"
#include "ReportBuilder.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zurazado {

class PageLayout;
class ReportFile;

// One making of a report whose pages are laid out as its parts come in, so
// that the first page can be shown while the rest is still being read.
class ReportRun {
public:
    ReportRun(ReportKind kind, const ReportOptions& options, const QString& madeOn);
    ~ReportRun(); // cancels a making in the background and waits for it

    // Reads the whole report and lays it out, on this thread. `pagesAdded`
    // is told whenever more pages are complete. Throws DbError or Cancelled;
    // the layout then holds what was made so far.
    void make(nupia::db::Database& db, const Progress& progress, const std::function<void()>& pagesAdded = {});

    // The same on a thread of its own: the file is copied and read, the
    // report computed and its pages laid out there. `ready` is called from
    // that thread whenever more pages are complete or the making ends (it
    // must only post); the layout's complete pages can be shown meanwhile,
    // and take() tells how far the making is. `hook`, when set, is asked
    // along with the cancel (tests answer it).
    enum class State { Running, Done, Cancelled, Failed };
    void start(const ReportFile& file, std::function<void()> ready, Progress hook = {});
    State take();
    void cancel(); // `ready` is not called after this returns
    QString failure() const; // the engine's message when Failed
    qint64 done() const { return m_done; }
    qint64 total() const { return m_total; }

    std::shared_ptr<PageLayout> layout() const { return m_layout; }

private:
    // Hands the parts of `work` finished since to the layout and lays them
    // out a slice at a time, asking `goOn` between slices; then tells
    // `pagesAdded` when more pages are complete.
    void follow(ReportDocument& work, bool last, const std::function<bool()>& goOn,
                const std::function<void()>& pagesAdded);
    void tell(); // with m_mutex held

    ReportKind m_kind;
    ReportOptions m_options;
    std::shared_ptr<PageLayout> m_layout;
    qsizetype m_handed = 0; // parts of the working document handed to the layout
    int m_told = 0;         // complete pages told of

    std::thread m_thread;
    std::function<void()> m_ready; // guarded by m_mutex
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_posted{false};
    std::atomic<qint64> m_done{0};
    std::atomic<qint64> m_total{-1};
    mutable std::mutex m_mutex; // guards what follows
    State m_state = State::Running;
    QString m_failure;
};

} // namespace zurazado
