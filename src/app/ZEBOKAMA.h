#pragma once

#include "app/Backup.h"
#include "state/AppState.h"

#include <QString>

// The program's module: its start-up procedure. The application state it
// fills in lives in state/AppState.h, which the windows include.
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

// Tries the database with an empty password; on failure records in the
// settings store that it is protected. Reports nothing. Throws
// DamagedDatabase, without writing the entry, when the file is plainly no
// protected database (empty, or a plain database file that does not open),
// and std::runtime_error when another program keeps it locked.
void probePassword();

// The database opens with the password of the run but is damaged.
struct DamagedDatabase {};

// Opens the database with the password of the run and makes sure it holds
// the collection's tables; throws DamagedDatabase when it does not.
void checkDatabase();

// Whether every page of a database file reads as the engine wrote it.
// NotChecked: the file could not be read for another reason (nothing is then
// known about it).
enum class PageCheck { Sound, Damaged, NotChecked };
PageCheck checkPages(const QString& path, const QString& password);

// How long start-up waits, with the main menu shown and answering, for the
// check of every page (it runs on a thread of its own) before it returns;
// damage found later ends the run from the event loop. For tests.
void setCheckWait(int ms);
// The run ended because the check after the main menu found damage.
bool endedOnDamage();

// The message start-up ends with on a damaged database.
QString damagedMessage(const QString& backupDir);

} // namespace ZEBOKAMA
