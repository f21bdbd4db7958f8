#pragma once

#include <QtGlobal>
#include <functional>
#include <stdexcept>

namespace zurazado {

// Told how far a long task is (total -1 when unknown); answers false when the
// owner cancels, and the task then throws Cancelled.
using Progress = std::function<bool(qint64 done, qint64 total)>;

struct Cancelled : std::runtime_error {
    Cancelled() : std::runtime_error("cancelled") {}
};

inline void report(const Progress& progress, qint64 done, qint64 total)
{
    if (progress && !progress(done, total))
        throw Cancelled();
}

} // namespace zurazado
