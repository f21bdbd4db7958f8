#pragma once

#include <QDate>
#include <QString>
#include <QVariant>

// Dates as the owner reads and types them, the same in the windows and the
// report program. Written out by hand: QLocale's long date differs between
// locales and Qt versions, and the owner reads and types these forms only.
namespace nupia::db::dates {

// A stored date (a QDate, or ISO text with or without a time) as the windows
// show it: 1999年11月27日. Anything that is no date: an invalid string.
QString longDate(const QVariant& stored);

// The same as the reports' columns show it: 1999/11/27. Text that is no date
// comes back as stored; NULL as empty.
QString slashDate(const QVariant& stored);

// A date typed by the owner: 1999年11月27日, 1999/11/27 or 1999-11-27, in
// half- or full-width digits, one kind of separator throughout, spaces
// around it ignored. Invalid unless the calendar has that day.
QDate readTyped(const QString& text);

} // namespace nupia::db::dates
