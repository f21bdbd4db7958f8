#pragma once

#include <QString>
#include <QtGlobal>

// The application state: filled in by start-up, read by the windows, and the
// only way windows hand an album to each other. Alive for the whole run and
// never stored; an unset number reads as 0 and an unset text as empty.
namespace ZEBOKAMA {

inline QString APP_DIR;    // folder of the running program, no trailing separator
inline QString DB_NAME;    // APP_DIR/NUDATA.mdb
inline QString BACKUP_DIR; // APP_DIR/Back Up
inline QString HELP_FILE;  // APP_DIR/NUPIA.HLP
inline QString DB_PAS;     // password of this run; empty when the database has none
inline int PAS_OK = 0;     // start-up prompt: 55 opened, 13 cancelled, 0 wrong password
inline qint64 SEL_ID = 0;  // album chosen for the detail windows; 0 when none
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

// The connect text a data source gets for the password of this run.
inline QString connectText() { return QStringLiteral(";PWD=") + DB_PAS; }

// Clears the application state (for a fresh start in the same process).
void resetState();

} // namespace ZEBOKAMA
