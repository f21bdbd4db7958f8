#pragma once

#include <QString>

// The program's module: its start-up procedure and the application state that
// start-up fills in and windows read, and through which windows hand an album
// to each other. Alive for the whole run and never stored; an unset number
// reads as 0 and an unset text as empty.
namespace ZEBOKAMA {

inline QString APP_DIR;    // folder of the running program, no trailing separator
inline QString DB_NAME;    // APP_DIR/NUDATA.mdb
inline QString BACKUP_DIR; // APP_DIR/Back Up
inline QString HELP_FILE;  // APP_DIR/NUPIA.HLP
inline QString DB_PAS;     // password of this run; empty when the database has none
inline int PAS_OK = 0;     // start-up prompt: 55 opened, 13 cancelled, 0 wrong password
inline int SEL_ID = 0;     // album chosen for the detail windows; 0 when none
inline QString SEL_TITLE;
inline QString SEL_ARTIST;
inline int KYOKU_FLG = 0;  // 1 once the track window has closed

inline constexpr int PasOpened = 55;
inline constexpr int PasCancelled = 13;

// The settings store entry that says the database asks for a password.
inline const QString SettingsApp = QStringLiteral("ZEREZARO_RI");
inline const QString SettingsKey = QStringLiteral("Startup/DPAS_FLG");
QString readPasswordFlag(); // "ERROR" when absent
void writePasswordFlag();   // writes "1"

// Start-up: returns the program's exit code once its last window is gone.
int Main();

// The steps of start-up for a program at programPath; true when the main menu
// is shown, false when the program is to end (the failure message has then
// been shown, or the password prompt was cancelled).
bool startUp(const QString& programPath);

// Tries the database with an empty password; on failure records in the
// settings store that it is protected. Reports nothing.
void probePassword();

// Copies the database into the backup folder. The copy is written beside the
// previous backup and renamed over it only when complete. Throws on failure.
void backUpDatabase(const QString& from, const QString& to);

// Clears the application state (for a fresh start in the same process).
void resetState();

} // namespace ZEBOKAMA
