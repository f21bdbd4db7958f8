/*
 * Reads the times that exports write into seconds since 1970, and gives the range of local days a
 * listen may fall on, with the message for a listen outside it.
 */
#include "import/ListenReader.h"

#include <QDateTime>
#include <QLocale>

namespace nupia::import {

bool parseListenTime(QStringView text, qint64* utc)
{
    const QStringView t = text.trimmed();
    if (t.isEmpty())
        return false;
    bool ok = false;
    const qint64 n = t.toLongLong(&ok);
    if (ok) {
        *utc = n >= 100'000'000'000LL ? n / 1000 : n;
        return true;
    }
    QDateTime dt = QDateTime::fromString(t.toString(), Qt::ISODate);
    if (!dt.isValid()) {
        const QLocale c = QLocale::c();
        // The C locale is used, so month names must be English abbreviations such as "Jan".
        for (const char* format : {"dd MMM yyyy HH:mm", "d MMM yyyy HH:mm", "dd MMM yyyy, HH:mm", "d MMM yyyy, HH:mm",
                                   "yyyy-MM-dd HH:mm:ss", "yyyy/MM/dd HH:mm:ss", "yyyy/MM/dd HH:mm"}) {
            dt = c.toDateTime(t.toString(), QString::fromLatin1(format));
            if (dt.isValid())
                break;
        }
    }
    if (!dt.isValid())
        return false;
    if (dt.timeSpec() == Qt::LocalTime)
        dt.setTimeSpec(Qt::UTC); // what the exports write without a zone
    *utc = dt.toSecsSinceEpoch();
    return true;
}

ListenDays ListenDays::now()
{
    const QDate epoch(1970, 1, 1);
    // Both bounds are days since 1970, so 1990-01-01 is 7305 and the last day is tomorrow.
    return {qint32(epoch.daysTo(QDate(1990, 1, 1))), qint32(epoch.daysTo(QDate::currentDate().addDays(1)))};
}

QString ListenDays::refusal() const
{
    const QDate epoch(1970, 1, 1);
    // Names both bounds as ISO dates.
    return QStringLiteral("聴いた日が %1 から %2 までの間にありません。")
        .arg(epoch.addDays(first).toString(Qt::ISODate), epoch.addDays(last).toString(Qt::ISODate));
}

} // namespace nupia::import
