#pragma once

#include "support/Session.h"

#include "state/AppState.h"

#include <QDir>
#include <QSettings>

namespace nupia::test {

// A program folder for the import window: kept copies go into its own
// "Back Up", and the columns the window remembers go with the test.
struct ImportSession : Session {
    ImportSession() { ZEBOKAMA::BACKUP_DIR = QDir(path()).filePath(QStringLiteral("Back Up")); }
    ~ImportSession()
    {
        test::closeAllWindows();
        QSettings(QSettings::NativeFormat, QSettings::UserScope, ZEBOKAMA::SettingsApp).remove(QStringLiteral("Import"));
    }
};

} // namespace nupia::test
