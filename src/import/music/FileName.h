#pragma once

#include <QByteArray>
#include <QString>

// File names are bytes. Discs and zips from Japanese Windows name files in
// Shift_JIS, which no UTF-8 reading keeps: a name that is no valid UTF-8 is
// held with its bytes above ASCII kept as TagText's kept bytes, so that the
// same bytes open it, and it is decoded only to be shown.
namespace nupia::import::music::names {

QString fromBytes(const QByteArray& name); // a name or path as read from the system
QByteArray toBytes(const QString& path);   // ... and back, to open it

// The path as the owner reads it: kept bytes in Shift_JIS or Windows-1252,
// as the one legacy decoder tells.
QString shown(const QString& path);

} // namespace nupia::import::music::names
