// The listening dates of a year, or of all years, in date order, one part per
// month with its count, and the counts of every month at the end.
#include "DateText.h"
#include "ListenCounts.h"
#include "ReportBuilder.h"
#include "db/Database.h"

#include <QDate>
#include <QHash>
#include <QVariant>
#include <algorithm>
#include <limits>
#include <sqlcipher/sqlite3.h>
#include <vector>

using nupia::db::Statement;

namespace zurazado::reports {

void listeningLog(const ReportOptions& o, nupia::db::Database& db, ReportDocument& doc, const Progress& progress)
{
    doc.keyTitle = QStringLiteral("年月");
    doc.options = o.year.isEmpty() ? QStringLiteral("全ての年") : o.year + QStringLiteral("年");
    // The whole log is the range from the empty text on (dates are stored
    // as text).
    QString from;
    QString until;
    if (!o.year.isEmpty()) {
        const int y = o.year.toInt();
        from = QStringLiteral("%1-01-01").arg(y, 4, 10, QLatin1Char('0'));
        until = QStringLiteral("%1-01-01").arg(y + 1, 4, 10, QLatin1Char('0'));
    } else {
        from = QStringLiteral("");
    }
    const QString range = until.isNull() ? QStringLiteral("v.日付 >= ?1 ") : QStringLiteral("v.日付 >= ?1 AND v.日付 < ?2 ");
    const QVariantList rangeParams = until.isNull() ? QVariantList{from} : QVariantList{from, until};
    const qint64 total = o.year.isEmpty()
        ? db.scalar(QStringLiteral("SELECT count(*) FROM 視聴日")).toLongLong()
        : db.scalar(QStringLiteral("SELECT count(*) FROM 視聴日 v WHERE ") + range, rangeParams).toLongLong();
    report(progress, 0, total);

    const QList<Column> columns = {Column{QStringLiteral("視聴日"), 1, Column::Left, false},
                                   Column{QStringLiteral("タイトル"), 3, Column::Left, false},
                                   Column{QStringLiteral("アーティスト名"), 2, Column::Left, false},
                                   Column{QStringLiteral("メモ"), 3, Column::Left, true}};
    Section months;
    months.heading = QStringLiteral("月別の視聴回数");
    months.csv = false;
    months.columns = {Column{QStringLiteral("年月"), 1, Column::Left, false},
                      Column{QStringLiteral("回数"), 1, Column::Right, false, true}};
    Section current;
    bool open = false;
    auto close = [&]() {
        current.heading = QStringLiteral("%1（%2回）").arg(current.key, number(qint64(current.rows.size())));
        months.rows.push_back({current.key, number(qint64(current.rows.size()))});
        doc.sections << std::move(current);
        current = Section();
    };
    // The titles of every album, and the dates read in the order the table
    // stores them and sorted here by (date, ID): a walk of the date index
    // would look every date up in the table, many times as long on a large
    // encrypted file. Dates without a value come first, as they sort first.
    struct Names {
        QString title;
        QString artist;
    };
    QHash<qint64, Names> names;
    {
        Statement st(db.handle(), QStringLiteral("SELECT アルバムID, タイトル, アーティスト名 FROM 音楽コレクション"));
        while (st.step())
            names.insert(st.value(0).toLongLong(), Names{text(st.value(1)), text(st.value(2))});
    }
    struct Listened {
        QByteArray date; // null: none
        qint64 id;
        QVariant album;
        QString memo;
    };
    std::vector<Listened> rows;
    rows.reserve(std::size_t(total));
    auto readAll = [&](const QString& where, const QVariantList& params) {
        Statement st(db.handle(), QStringLiteral("SELECT 日付, ID, アルバムID, メモ FROM 視聴日 ") + where);
        st.bindAll(params);
        sqlite3_stmt* h = st.handle();
        while (st.step()) {
            Listened l;
            if (sqlite3_column_type(h, 0) != SQLITE_NULL)
                l.date = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(h, 0)), sqlite3_column_bytes(h, 0));
            l.id = sqlite3_column_int64(h, 1);
            l.album = st.value(2);
            if (sqlite3_column_type(h, 3) != SQLITE_NULL)
                l.memo = st.value(3).toString();
            rows.push_back(std::move(l));
        }
    };
    qint64 done = 0;
    const int piece = ReportBuilder::pieceRows();
    // Rows of one day follow each other: the day is read and written once.
    QByteArray day;
    QString key;
    QString shown;
    bool first = true;
    auto put = [&](const Listened& l) {
        if (first || l.date != day || l.date.isNull() != day.isNull()) {
            first = false;
            day = l.date;
            const QDate d = day.isNull() ? QDate() : QDate::fromString(QString::fromLatin1(day.left(10)), Qt::ISODate);
            key = d.isValid() ? QStringLiteral("%1年%2月").arg(d.year()).arg(d.month()) : QStringLiteral("日付なし");
            shown = day.isNull() ? QString() : showDate(QString::fromUtf8(day));
        }
        if (!open || key != current.key) {
            if (open)
                close();
            current.key = key;
            current.columns = columns;
            open = true;
        }
        const auto album = names.constFind(l.album.isNull() ? std::numeric_limits<qint64>::min() : l.album.toLongLong());
        current.rows.push_back({shown,
                                album == names.cend() ? QStringLiteral("（削除されたアルバム ID %1）").arg(text(l.album))
                                                      : album->title,
                                album == names.cend() ? QString() : album->artist, l.memo});
        if (++done % piece == 0)
            report(progress, done, total);
    };

    if (o.year.isEmpty()) {
        readAll(QStringLiteral("WHERE 日付 IS NULL ORDER BY ID"), {});
        for (const Listened& l : rows)
            put(l);
        rows.clear();
    }
    // The first month comes from the date index, in order: its few thousand
    // lookups take a moment, and its pages show while the rest is read.
    QString rest = from;
    {
        const QVariant firstDate = db.scalar(
            QStringLiteral("SELECT 日付 FROM 視聴日 v WHERE ") + range + QStringLiteral("ORDER BY 日付 LIMIT 1"), rangeParams);
        const QString firstDay = firstDate.toString();
        if (firstDate.typeId() == QMetaType::QString && firstDay.size() >= 7) {
            // Every stored day of the month sorts below this, and it is no
            // number (see listeningYearRanges).
            rest = firstDay.left(7) + QChar(0x7F);
            if (!until.isNull() && rest > until)
                rest = until;
            readAll(QStringLiteral("WHERE 日付 >= ?1 AND 日付 < ?2 ORDER BY 日付, ID"), {from, rest});
            for (const Listened& l : rows)
                put(l);
            rows.clear();
            if (open)
                close();
            open = false;
            report(progress, done, total);
        }
    }
    // The "+" keeps the engine from the date index.
    if (until.isNull() || rest < until)
        readAll(until.isNull() ? QStringLiteral("WHERE +日付 >= ?1") : QStringLiteral("WHERE +日付 >= ?1 AND +日付 < ?2"),
                until.isNull() ? QVariantList{rest} : QVariantList{rest, until});
    // Sorted through keys: days of the stored form "YYYY-MM-DD" order as the
    // number YYYYMMDD does; any other text makes it compare the texts. The
    // table is walked in ID order, so a stable sort by day alone gives
    // (day, ID): counted per day when the days span no more than a few
    // times the rows, else sorted.
    struct Key {
        qint64 day;
        qint64 id;
        quint32 row;
    };
    std::vector<Key> keys;
    keys.reserve(rows.size());
    bool plain = true;
    bool byId = true;
    qint64 low = std::numeric_limits<qint64>::max();
    qint64 high = std::numeric_limits<qint64>::min();
    for (std::size_t i = 0; i < rows.size() && plain; ++i) {
        const QByteArray& d = rows[i].date;
        qint64 day = 0;
        plain = d.size() == 10 && d[4] == '-' && d[7] == '-';
        for (int c = 0; c < 10 && plain; ++c) {
            if (c == 4 || c == 7)
                continue;
            plain = d[c] >= '0' && d[c] <= '9';
            day = day * 10 + (d[c] - '0');
        }
        byId = byId && (i == 0 || rows[i - 1].id < rows[i].id);
        low = std::min(low, day);
        high = std::max(high, day);
        keys.push_back(Key{day, rows[i].id, quint32(i)});
    }
    std::vector<quint32> order;
    order.reserve(rows.size());
    if (plain && byId && !keys.empty() && high - low <= qint64(rows.size()) * 4 + 100000) {
        std::vector<quint32> start(std::size_t(high - low + 2), 0);
        for (const Key& k : keys)
            ++start[std::size_t(k.day - low + 1)];
        for (std::size_t i = 1; i < start.size(); ++i)
            start[i] += start[i - 1];
        order.resize(rows.size());
        for (const Key& k : keys)
            order[start[std::size_t(k.day - low)]++] = k.row;
    } else {
        if (plain) {
            std::sort(keys.begin(), keys.end(),
                      [](const Key& a, const Key& b) { return a.day != b.day ? a.day < b.day : a.id < b.id; });
        } else {
            keys.clear();
            for (std::size_t i = 0; i < rows.size(); ++i)
                keys.push_back(Key{0, rows[i].id, quint32(i)});
            std::sort(keys.begin(), keys.end(), [&rows](const Key& a, const Key& b) {
                const int c = rows[a.row].date.compare(rows[b.row].date);
                return c != 0 ? c < 0 : a.id < b.id;
            });
        }
        for (const Key& k : keys)
            order.push_back(k.row);
    }
    keys = {};
    report(progress, done, total);
    for (const quint32 at : order)
        put(rows[at]);
    rows = {};
    order = {};
    report(progress, done, total);
    if (open)
        close();
    months.totals.push_back({QStringLiteral("合計"), number(done)});
    if (done == 0)
        months.notes << QStringLiteral("視聴日がありません。");
    doc.sections << std::move(months);
}

} // namespace zurazado::reports
