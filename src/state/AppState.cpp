/*
 * Keeps the password flag in the user's native settings store, with SettingsApp given as the
 * organization name, and clears the shared application state back to empty texts and zero numbers.
 */
#include "state/AppState.h"

#include <QSettings>

namespace ZEBOKAMA {

namespace {
QSettings settings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, SettingsApp);
}
} // namespace

QString readPasswordFlag()
{
    return settings().value(SettingsKey, QStringLiteral("ERROR")).toString();
}

void writePasswordFlag()
{
    QSettings s = settings();
    s.setValue(SettingsKey, QStringLiteral("1"));
    // sync() writes the flag to the store at once.
    s.sync();
}

void resetState()
{
    APP_DIR.clear();
    DB_NAME.clear();
    BACKUP_DIR.clear();
    HELP_FILE.clear();
    DB_PAS.clear();
    SEL_TITLE.clear();
    SEL_ARTIST.clear();
    PAS_OK = KYOKU_FLG = 0;
    SEL_ID = 0;
}

} // namespace ZEBOKAMA
