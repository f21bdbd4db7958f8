/*
 * Builds, installs and removes the listener's XDG autostart entry: autostartPath picks the file
 * under the config home, autostartEntry fills the entry's text with the program quoted by
 * execArgument, and setAutostart writes that text whole through QSaveFile or deletes the file.
 */
#include "listen/Autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace nupia::listen {

namespace {

// An Exec argument quoted as the desktop entry format asks.
QString execArgument(const QString& path)
{
    // Characters that may stand unquoted; any other character, or an empty path (simple starts
    // false), gives the quoted form.
    static const QString plain = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._+-");
    bool simple = !path.isEmpty();
    for (const QChar c : path)
        simple &= plain.contains(c);
    if (simple)
        return path;
    QString q = path;
    // Backslashes are doubled first, so the backslashes added before quotes, backticks and dollars
    // are not doubled again; each is doubled twice because the value is unescaped once as a string
    // and once as an Exec argument.
    q.replace(QLatin1String("\\"), QLatin1String("\\\\\\\\"));
    q.replace(QLatin1String("\""), QLatin1String("\\\\\""));
    q.replace(QLatin1String("`"), QLatin1String("\\\\`"));
    q.replace(QLatin1String("$"), QLatin1String("\\\\$"));
    // A lone % would start an Exec field code.
    q.replace(QLatin1String("%"), QLatin1String("%%"));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

} // namespace

QString autostartPath()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules require.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/nupia-listen.desktop");
}

bool autostartOn() { return QFile::exists(autostartPath()); }

QString autostartEntry(const QString& program)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=ヌーピア 再生の記録\n"
                          "Comment=Records the tracks heard on this desktop's players for ヌーピア\n"
                          "Exec=%1\n"
                          "NoDisplay=true\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(execArgument(program));
}

bool setAutostart(bool on, const QString& program, QString* error)
{
    const QString path = autostartPath();
    if (!on) {
        // A missing entry already means off, so it counts as success.
        if (!QFile::exists(path) || QFile::remove(path))
            return true;
        *error = QStringLiteral("%1 を消せません。").arg(path);
        return false;
    }
    // The result is not checked here; a folder that cannot be made makes the open below fail
    // instead.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    // QSaveFile writes a temporary file and renames it only on commit, so a failed write leaves
    // any earlier entry as it was.
    if (!f.open(QIODevice::WriteOnly) || f.write(autostartEntry(program).toUtf8()) < 0 || !f.commit()) {
        *error = f.errorString();
        return false;
    }
    return true;
}

} // namespace nupia::listen
