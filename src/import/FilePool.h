#pragma once

#include <atomic>
#include <cstddef>
#include <functional>

namespace nupia::import {

// The one way the import reads many files at once (music folders, several
// history files): the caller's thread and up to one helper per core take the
// next item as they finish one. work(index, onCaller) runs once per item;
// onCaller tells whether it runs on the caller's thread (where progress may
// be reported to a window). A throw on any thread stops the others and is
// raised again on the caller's thread once every helper has ended; a cancel
// seen between items stops as well.
void forEachOnCores(std::size_t count, const std::function<void(std::size_t index, bool onCaller)>& work,
                    const std::atomic_bool* cancel = nullptr);

} // namespace nupia::import
