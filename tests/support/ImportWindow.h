#pragma once

// The import window as its tests drive it: a session with its own Back Up
// folder and settings, the window opened, a path typed and previewed.
#include "support/Session.h"
#include "support/Typing.h"

#include "state/AppState.h"
#include "windows/import/CD_TORIKOMI.h"

#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSettings>

namespace nupia::test {

struct ImportSession : Session {
    ImportSession() { ZEBOKAMA::BACKUP_DIR = QDir(path()).filePath(QStringLiteral("Back Up")); }
    ~ImportSession()
    {
        closeAllWindows();
        QSettings(QSettings::NativeFormat, QSettings::UserScope, ZEBOKAMA::SettingsApp).remove(QStringLiteral("Import"));
    }
};

inline CD_TORIKOMI* openImportWindow()
{
    auto* w = Form::show<CD_TORIKOMI>();
    return activate(w) ? w : nullptr;
}

// Types the file's (or folder's) place and asks for the preview, as the owner does.
inline void preview(CD_TORIKOMI* w, const QString& path)
{
    auto* text = child<QLineEdit>(w, "Text1");
    text->clear();
    typeText(text, path);
    click(w, "Command2");
}

inline QString previewOf(CD_TORIKOMI* w)
{
    return child<QPlainTextEdit>(w, "Text2")->toPlainText();
}

} // namespace nupia::test
