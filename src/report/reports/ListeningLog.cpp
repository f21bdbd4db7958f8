// The listening dates of a year, or of all years, in date order, one part per
// month with its count, and the counts of every month at the end.
#include "ListenCounts.h"
#include "ReportBuilder.h"
#include "db/Database.h"
#include "db/DateText.h"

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
    // Every album's title and artist, in one list of texts that the tables
    // of all months share: the album at place k of `albums` (in ID order)
    // has its title at 2k + 1 and its artist at 2k + 2; text 0 is empty.
    std::vector<qint64> albums;
    auto names = std::make_shared<Rows::Texts>();
    names->push_back(QString());
    {
        Statement st(db.handle(), QStringLiteral(
            "SELECT アルバムID, タイトル, アーティスト名 FROM 音楽コレクション ORDER BY アルバムID"));
        while (st.step()) {
            albums.push_back(sqlite3_column_int64(st.handle(), 0));
            names->push_back(text(st.value(1)));
            names->push_back(text(st.value(2)));
        }
    }
    Section current;
    bool open = false;
    auto close = [&]() {
        current.heading = QStringLiteral("%1（%2回）").arg(current.key, number(qint64(current.rows.size())));
        months.rows.push_back({current.key, number(qint64(current.rows.size()))});
        doc.sections << std::move(current);
        current = Section();
    };
    // The dates are read in the order the table stores them and sorted here
    // by (date, ID): a walk of the date index would look every date up in
    // the table, many times as long on a large encrypted file. A day of the
    // stored form "YYYY-MM-DD" is kept as the number YYYYMMDD, any other
    // text as itself; dates without a value come first, as they sort first.
    constexpr qint32 NoDate = -2;
    constexpr qint32 Usual = -1;
    struct Listened {
        qint64 day;   // YYYYMMDD when `odd` is Usual
        qint64 id;
        qint64 albumId;
        qint32 album; // place in `albums`; -1: none there
        qint32 odd;   // place in `oddDates`, Usual or NoDate
        bool albumNull;
        QString memo;
    };
    std::vector<Listened> rows;
    std::vector<QByteArray> oddDates;
    rows.reserve(std::size_t(total));
    auto readAll = [&](const QString& where, const QVariantList& params) {
        Statement st(db.handle(), QStringLiteral("SELECT 日付, ID, アルバムID, メモ FROM 視聴日 ") + where);
        st.bindAll(params);
        sqlite3_stmt* h = st.handle();
        while (st.step()) {
            Listened l{0, sqlite3_column_int64(h, 1), sqlite3_column_int64(h, 2), -1, NoDate,
                       sqlite3_column_type(h, 2) == SQLITE_NULL, QString()};
            if (sqlite3_column_type(h, 0) != SQLITE_NULL) {
                const auto* d = reinterpret_cast<const char*>(sqlite3_column_text(h, 0));
                const int n = sqlite3_column_bytes(h, 0);
                bool usual = n == 10 && d[4] == '-' && d[7] == '-';
                for (int c = 0; c < 10 && usual; ++c) {
                    if (c == 4 || c == 7)
                        continue;
                    usual = d[c] >= '0' && d[c] <= '9';
                    l.day = l.day * 10 + (d[c] - '0');
                }
                if (usual) {
                    l.odd = Usual;
                } else {
                    l.day = 0;
                    l.odd = qint32(oddDates.size());
                    oddDates.emplace_back(d, n);
                }
            }
            if (!l.albumNull) {
                const auto at = std::lower_bound(albums.cbegin(), albums.cend(), l.albumId);
                if (at != albums.cend() && *at == l.albumId)
                    l.album = qint32(at - albums.cbegin());
            }
            if (sqlite3_column_type(h, 3) != SQLITE_NULL)
                l.memo = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(h, 3)),
                                           sqlite3_column_bytes(h, 3));
            rows.push_back(std::move(l));
        }
    };
    auto dateText = [&](const Listened& l) {
        return l.odd == NoDate ? QByteArray()
            : l.odd >= 0       ? oddDates[std::size_t(l.odd)]
                               : QByteArray::number(l.day / 10000).rightJustified(4, '0') + '-'
                + QByteArray::number(l.day / 100 % 100).rightJustified(2, '0') + '-'
                + QByteArray::number(l.day % 100).rightJustified(2, '0');
    };
    qint64 done = 0;
    const int piece = qMax(1, o.pieceRows);
    // Rows of one day follow each other: the day is worked out and its text
    // added to the month's table once.
    bool first = true;
    qint64 lastDay = 0;
    qint32 lastOdd = 0;
    QString shown;
    quint32 shownText = 0;
    auto put = [&](Listened& l) {
        if (first || l.odd >= 0 || l.odd != lastOdd || l.day != lastDay) {
            first = false;
            lastDay = l.day;
            lastOdd = l.odd;
            const QByteArray day = dateText(l);
            const QDate d = day.isNull() ? QDate() : QDate::fromString(QString::fromLatin1(day.left(10)), Qt::ISODate);
            const QString key = d.isValid() ? QStringLiteral("%1年%2月").arg(d.year()).arg(d.month()) : QStringLiteral("日付なし");
            shown = day.isNull() ? QString() : nupia::db::dates::slashDate(QString::fromUtf8(day));
            if (!open || key != current.key) {
                if (open)
                    close();
                current.key = key;
                current.columns = columns;
                current.rows = Rows(names);
                open = true;
            }
            shownText = current.rows.addText(shown);
        }
        const quint32 title = l.album >= 0
            ? quint32(2 * l.album + 1)
            : current.rows.addText(QStringLiteral("（削除されたアルバム ID %1）")
                                       .arg(l.albumNull ? QString() : QString::number(l.albumId)));
        const quint32 artist = l.album >= 0 ? quint32(2 * l.album + 2) : 0;
        current.rows.addRow({shownText, title, artist, l.memo.isEmpty() ? 0 : current.rows.addText(std::move(l.memo))});
        if (++done % piece == 0)
            report(progress, done, total);
    };

    if (o.year.isEmpty()) {
        readAll(QStringLiteral("WHERE 日付 IS NULL ORDER BY ID"), {});
        for (Listened& l : rows)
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
            for (Listened& l : rows)
                put(l);
            rows.clear();
            oddDates.clear();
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
    // The table is walked in ID order, so a stable sort by day alone gives
    // (day, ID): counted per day when every day has the usual form and the
    // days span no more than a few times the rows, else sorted; texts of
    // another form make it compare the texts.
    bool usual = true;
    bool byId = true;
    qint64 low = std::numeric_limits<qint64>::max();
    qint64 high = std::numeric_limits<qint64>::min();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        usual = usual && rows[i].odd == Usual;
        byId = byId && (i == 0 || rows[i - 1].id < rows[i].id);
        low = std::min(low, rows[i].day);
        high = std::max(high, rows[i].day);
    }
    std::vector<quint32> order;
    order.reserve(rows.size());
    if (usual && byId && !rows.empty() && high - low <= qint64(rows.size()) * 4 + 100000) {
        std::vector<quint32> start(std::size_t(high - low + 2), 0);
        for (const Listened& l : rows)
            ++start[std::size_t(l.day - low + 1)];
        for (std::size_t i = 1; i < start.size(); ++i)
            start[i] += start[i - 1];
        order.resize(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            order[start[std::size_t(rows[i].day - low)]++] = quint32(i);
    } else {
        for (std::size_t i = 0; i < rows.size(); ++i)
            order.push_back(quint32(i));
        if (usual) {
            std::sort(order.begin(), order.end(), [&rows](quint32 a, quint32 b) {
                return rows[a].day != rows[b].day ? rows[a].day < rows[b].day : rows[a].id < rows[b].id;
            });
        } else {
            std::vector<QByteArray> texts;
            texts.reserve(rows.size());
            for (const Listened& l : rows)
                texts.push_back(dateText(l));
            std::sort(order.begin(), order.end(), [&](quint32 a, quint32 b) {
                const int c = texts[a].compare(texts[b]);
                return c != 0 ? c < 0 : rows[a].id < rows[b].id;
            });
        }
    }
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
