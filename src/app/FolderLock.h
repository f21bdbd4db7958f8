#pragma once

#include <QDir>

namespace ZEBOKAMA {

// The program is for one owner on one file: a second copy on the same folder
// would overwrite the first one's edits with stale values. The lock is held
// for the whole run and goes with the process, also when it crashes (the
// next start finds the lock's process gone and takes it over).
enum class FolderLock { Taken, HeldByRunningCopy, Failed };

// Only a lock another running copy holds means "already running"; a lock
// that cannot be written (a full disk, a read-only folder) is a failure, a
// lock left by a crashed copy included.
FolderLock lockProgramFolder(const QDir& app);

// Lets go of the folder (done by itself when the process ends).
void releaseProgramFolder();

} // namespace ZEBOKAMA
