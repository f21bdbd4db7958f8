#pragma once

#include "app/Backup.h"
#include "app/PageCheck.h"
#include "app/PasswordProbe.h"
#include "state/AppState.h"

#include <QString>

// The program's module: its start-up procedure. The application state it
// fills in lives in state/AppState.h, which the windows include; the steps
// of start-up live beside it (FolderLock, PasswordProbe, Backup, PageCheck).
namespace ZEBOKAMA {

// Start-up: returns the program's exit code once its last window is gone.
int Main();

// The steps of start-up for a program at programPath; true when the main menu
// is shown, false when the program is to end (the failure message has then
// been shown, or the password prompt was cancelled).
bool startUp(const QString& programPath);
// The exit status when startUp returned false: 0 when the owner cancelled the
// password prompt, 1 when start-up failed, 2 when the program already runs on
// this folder.
int startExitCode();
// Waits for the check of the file if it still runs and acts on it, then lets
// go of the program folder (done by itself when the process ends).
void endRun();

// The run ended because the check after the main menu found damage.
bool endedOnDamage();

// The message start-up ends with on a damaged database.
QString damagedMessage(const QString& backupDir);

} // namespace ZEBOKAMA
