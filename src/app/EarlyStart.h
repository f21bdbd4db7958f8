#pragma once

#include "app/FolderLock.h"

#include <QString>
#include <exception>
#include <future>

namespace ZEBOKAMA {

// The steps of start-up that need neither the application object nor the
// database's key: the folder lock, the clean-up of what a killed run left,
// and the backup copy with its sync. They are the same steps in the same
// order wherever they run; begun on a thread before the application object
// is made, the copy overlaps the toolkit's own start.
struct FirstSteps {
    FolderLock lock = FolderLock::Failed;
    std::exception_ptr failure; // of a step after the lock was taken
    // The cover file's copy, begun once the collection's copy is made; it
    // may go on after the main menu shows (covers::beforeCoverUse waits).
    std::shared_future<void> covers;
};

// Runs the steps for the program folder `programPath` lies in.
FirstSteps takeFirstSteps(const QString& programPath);

// Begins them on a thread of their own, for the start that follows.
void beginFirstSteps(const QString& programPath);
// Their outcome for programPath: of the thread begun for it (waited for), or
// taken here and now.
FirstSteps firstStepsFor(const QString& programPath);

// Waits for the cover file's copy of these steps; throws DbError when it failed.
void waitForCoverCopy(const std::shared_future<void>& copy);
// True when the cover copy of the latest steps has ended (or none was begun).
bool coverCopyEnded();

} // namespace ZEBOKAMA
