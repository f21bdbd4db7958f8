#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>
#include <utility>

namespace nupia::library {

// Runs work on the program's thread pool; the caller watches the future
// with a QFutureWatcher owned by its window, so a result that comes after
// the window closed goes nowhere.
template <class T, class Work>
QFuture<T> offThread(Work work)
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        promise->addResult(work());
        promise->finish();
    });
    return future;
}

} // namespace nupia::library
