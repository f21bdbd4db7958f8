#pragma once

#include <QString>
#include <atomic>
#include <functional>

namespace nupia::import {

// The whole file is refused: nothing of it is imported. The message is the
// owner's, in Japanese, and names the line where there is one.
struct ImportError {
    QString message;
};

// The owner pressed 中止.
struct Cancelled {};

// Reports how far a long step is and lets it be stopped. Both parts may be
// empty.
struct Progress {
    std::function<void(qint64 done, qint64 total)> report;
    const std::atomic_bool* cancel = nullptr;

    void step(qint64 done, qint64 total) const
    {
        if (cancel && cancel->load(std::memory_order_relaxed))
            throw Cancelled{};
        if (report)
            report(done, total);
    }
};

} // namespace nupia::import
