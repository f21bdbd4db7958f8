/*
 * Spreads count independent jobs over the calling thread and a few helper threads that pull
 * indices from one shared counter, so each index is handed out once, whichever thread asks first.
 * The first exception is kept, and it stops any further pulls. It is rethrown only after every
 * helper has been joined.
 */
#include "import/FilePool.h"

#include <QThread>
#include <algorithm>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace nupia::import {

void forEachOnCores(std::size_t count, const std::function<void(std::size_t, bool)>& work, const std::atomic_bool* cancel)
{
    std::atomic_size_t next{0};
    std::atomic_bool stop{false};
    std::exception_ptr failed;
    std::mutex failedLock;
    const auto run = [&](bool onCaller) {
        try {
            for (;;) {
                if (stop.load(std::memory_order_relaxed) || (cancel && cancel->load(std::memory_order_relaxed)))
                    return;
                // fetch_add gives each thread a distinct index; once it passes count, the thread
                // leaves.
                const std::size_t i = next.fetch_add(1);
                if (i >= count)
                    return;
                work(i, onCaller);
            }
        } catch (...) {
            stop = true;
            const std::lock_guard lock(failedLock);
            if (!failed)
                failed = std::current_exception();
        }
    };
    // There are at most eight threads in all, and never more helpers than items minus one: with
    // count 3 and 8 cores, two helpers start.
    const std::size_t cores = std::size_t(std::clamp(QThread::idealThreadCount(), 1, 8));
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < std::min(cores, count); ++t) {
        try {
            helpers.emplace_back(run, false);
        } catch (const std::system_error&) {
            break; // no more threads to be had: those there read the rest
        }
    }
    run(true);
    for (std::thread& t : helpers)
        t.join();
    if (failed)
        std::rethrow_exception(failed);
}

} // namespace nupia::import
