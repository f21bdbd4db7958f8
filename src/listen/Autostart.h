#pragma once

#include <QString>

namespace nupia::listen {

// The listener's XDG autostart entry: the desktop session starts it at each
// log-in. In $XDG_CONFIG_HOME/autostart (~/.config/autostart by default).
QString autostartPath();
bool autostartOn();
// The entry's text, starting `program`.
QString autostartEntry(const QString& program);
// Writes (whole, then renamed into place) or removes the entry. False with
// the reason on failure.
bool setAutostart(bool on, const QString& program, QString* error);

} // namespace nupia::listen
