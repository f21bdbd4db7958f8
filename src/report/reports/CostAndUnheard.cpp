// What a listen cost, the albums never listened to, and how long albums
// waited between purchase and first listening.
#include "ListenCounts.h"
#include "ReportBuilder.h"
#include "db/TypedPrice.h"
#include "db/Database.h"
#include "db/DateText.h"

#include <QDate>
#include <QHash>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <sqlcipher/sqlite3.h>

using nupia::db::Statement;

namespace zurazado::reports {

namespace {

// One album as the report needs it. price stays 0 when unreadable, and wait is the number of days
// from purchase to first listen.
struct Album {
    QString title;
    QString artist;
    QString bought;
    qint64 price = 0;
    qint64 listens = 0;
    QDate first;
    qint64 wait = 0;
};

// Rounds to the nearest yen. 3000 yen over 7 listens is 428.57, so 429. It is only called for
// albums with at least one listen.
QString perListen(const Album& a)
{
    return yen(qint64(std::llround(double(a.price) / double(a.listens))));
}

} // namespace

// Counts listens per album from the dates, then walks the albums once. It builds the costliest and
// cheapest per-listen lists, the never-heard list and the purchase-to-first-listen waits.
ReportDocument costAndUnheard(const ReportOptions& o, nupia::db::Database& db, const Progress& progress)
{
    ReportDocument doc;
    // Caps each ranked list at 1 to 1000 rows.
    const int rows = qBound(1, o.count, 1000);
    doc.options = QStringLiteral("上位%1件").arg(rows);
    const qint64 total = db.scalar(QStringLiteral("SELECT count(*) FROM 音楽コレクション")).toLongLong();
    report(progress, 0, total);
    // Each album's count and first date from one pass over the dates (the
    // stored texts sort as the days do), those without a date counted apart;
    // then the albums in one pass. Only the first ten characters of a date
    // are shown, so only they are kept, and compared: a longer text that
    // begins alike shows the same day. Counted by album ID in an array when
    // the IDs are dense, as they are unless many albums were deleted.
    struct Listens {
        qint64 count = 0;
        // Holds at most ten bytes; length says how many are used.
        char first[10] = {};
        int length = 0;
        QByteArrayView firstDay() const { return QByteArrayView(first, length); }
    };
    const qint64 highest = db.scalar(QStringLiteral("SELECT max(アルバムID) FROM 音楽コレクション")).toLongLong();
    // The array is used only when the highest ID is not far above the album count. With 500 albums
    // it is used up to ID 102000; beyond that every album counts in the hash.
    std::vector<Listens> dense(highest >= 0 && highest <= 4 * total + 100000 ? std::size_t(highest) + 1 : 0);
    QHash<qint64, Listens> sparse;
    auto listensOf = [&](qint64 album) -> Listens& {
        // IDs outside the array fall to the hash, and operator[] creates a zero entry on first
        // use.
        return album >= 0 && album < qint64(dense.size()) ? dense[std::size_t(album)] : sparse[album];
    };
    forEachDate(db, QString(), QString(), {}, o.pieceRows, [&](QByteArrayView date, qint64 album) {
        Listens& l = listensOf(album);
        const QByteArrayView day = date.first(std::min<qsizetype>(date.size(), 10));
        // A byte comparison of the texts picks the earlier day: "2020-11-30" comes before
        // "2021-03-05".
        if (l.count++ == 0 || day < l.firstDay()) {
            std::copy(day.begin(), day.end(), l.first);
            l.length = int(day.size());
        }
    });
    {
        // Undated listens add only to the count. The first day stays empty, so such an album
        // counts as heard but gets no wait.
        Statement undated(db.handle(), QStringLiteral(
            "SELECT アルバムID, count(*) FROM 視聴日 WHERE 日付 IS NULL GROUP BY アルバムID"));
        while (undated.step())
            listensOf(undated.value(0).toLongLong()).count += undated.value(1).toLongLong();
    }
    // The date pass is reported as the first half of the progress.
    report(progress, total / 2, total);
    std::vector<Album> priced;  // price read and listened to
    std::vector<Album> unheard;
    std::vector<Album> waited;
    qint64 unreadDates = 0;
    qint64 unreadPrices = 0;
    qint64 done = 0;
    Statement st(db.handle(), QStringLiteral(
        "SELECT タイトル, アーティスト名, 購入日, 購入価格, アルバムID FROM 音楽コレクション ORDER BY アルバムID"));
    sqlite3_stmt* h = st.handle();
    auto textAt = [h](int column) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(h, column)), sqlite3_column_bytes(h, column));
    };
    while (st.step()) {
        const Listens& heard = listensOf(sqlite3_column_int64(h, 4));
        // Album is built with price 0, the listen count, no first date and wait 0.
        Album a{textAt(0), textAt(1), textAt(2), 0, heard.count, {}, 0};
        const auto price = nupia::db::readTypedPrice(st.value(3));
        if (price)
            a.price = *price;
        else if (!text(st.value(3)).trimmed().isEmpty())
            ++unreadPrices;
        if (a.listens == 0) {
            unheard.push_back(std::move(a));
        } else {
            // Only readable, non-negative prices enter the cost lists, and a price of 0 gives 0
            // yen per listen.
            if (price && *price >= 0)
                priced.push_back(a);
            a.first = QDate::fromString(QString::fromLatin1(heard.firstDay()), Qt::ISODate);
            // A wait needs both dates readable. Otherwise a non-blank purchase text adds to
            // unreadDates.
            if (const QDate bought = nupia::db::dates::readTyped(a.bought); bought.isValid() && a.first.isValid()) {
                // Negative when the first listen precedes the purchase: bought 2020-01-10 and
                // first heard 2020-01-03 gives -7.
                a.wait = bought.daysTo(a.first);
                waited.push_back(std::move(a));
            } else if (!a.bought.trimmed().isEmpty()) {
                ++unreadDates;
            }
        }
        if (++done % qMax(1, o.pieceRows) == 0)
            report(progress, (total + done) / 2, total);
    }
    st.reset();
    report(progress, total, total);

    const QList<Column> costColumns = {Column{QStringLiteral("タイトル"), 3, Column::Left, false},
                                       Column{QStringLiteral("アーティスト名"), 2, Column::Left, false},
                                       Column{QStringLiteral("購入価格"), 1, Column::Right, false, true},
                                       Column{QStringLiteral("視聴回数"), 0.8, Column::Right, false, true},
                                       Column{QStringLiteral("1回あたり"), 1, Column::Right, false, true}};
    // Sorts by higher cost per listen first. listens is never 0 here, and the stable sort keeps ID
    // order within ties.
    auto byCost = [](const Album& a, const Album& b) {
        return double(a.price) / double(a.listens) > double(b.price) / double(b.listens);
    };
    std::stable_sort(priced.begin(), priced.end(), byCost);
    // Reverse iterators give the cheapest first, with tied albums then in falling ID order.
    auto costSection = [&](const QString& heading, auto begin, auto end) {
        Section s;
        s.heading = heading;
        s.columns = costColumns;
        for (auto it = begin; it != end && int(s.rows.size()) < rows; ++it)
            s.rows.push_back({it->title, it->artist, yen(it->price), number(it->listens), perListen(*it)});
        if (s.rows.empty())
            s.notes << QStringLiteral("購入価格と視聴日のあるアルバムがありません。");
        return s;
    };
    doc.sections << costSection(QStringLiteral("1回あたりの費用が高いアルバム"), priced.cbegin(), priced.cend());
    doc.sections << costSection(QStringLiteral("1回あたりの費用が安いアルバム"), priced.crbegin(), priced.crend());
    // The note lands on the cheapest list, the last section added.
    if (unreadPrices)
        doc.sections.last().notes << QStringLiteral("購入価格を金額として読めないもの %1件は除きました。").arg(number(unreadPrices));

    Section never;
    // The never-heard list is not cut at rows.
    never.heading = QStringLiteral("一度も聴いていないアルバム（%1枚）").arg(number(qint64(unheard.size())));
    never.columns = {Column{QStringLiteral("タイトル"), 3, Column::Left, false},
                     Column{QStringLiteral("アーティスト名"), 2, Column::Left, false},
                     Column{QStringLiteral("購入日"), 1, Column::Left, false},
                     Column{QStringLiteral("購入価格"), 1, Column::Right, false, true}};
    for (const Album& a : unheard)
        never.rows.push_back({a.title, a.artist, a.bought, a.price ? yen(a.price) : QString()});
    doc.sections << std::move(never);

    Section wait;
    wait.heading = QStringLiteral("購入から初めて聴くまでの日数（長い順）");
    wait.columns = {Column{QStringLiteral("タイトル"), 3, Column::Left, false},
                    Column{QStringLiteral("アーティスト名"), 2, Column::Left, false},
                    Column{QStringLiteral("購入日"), 1, Column::Left, false},
                    Column{QStringLiteral("初視聴日"), 1, Column::Left, false},
                    Column{QStringLiteral("日数"), 0.7, Column::Right, false, true}};
    std::stable_sort(waited.begin(), waited.end(), [](const Album& a, const Album& b) { return a.wait > b.wait; });
    if (!waited.empty()) {
        std::vector<qint64> days;
        qint64 sum = 0;
        for (const Album& a : waited) {
            days.push_back(a.wait);
            sum += a.wait;
        }
        std::sort(days.begin(), days.end());
        // For an even count this is the upper middle value: days 2, 5, 9, 12 give index 2, so 9.
        const qint64 median = days[days.size() / 2];
        wait.notes << QStringLiteral("対象 %1枚　平均 %2日　中央値 %3日　最短 %4日　最長 %5日")
                          .arg(number(qint64(waited.size())), number(qint64(std::llround(double(sum) / double(waited.size())))),
                               number(median), number(days.front()), number(days.back()));
    } else {
        wait.notes << QStringLiteral("購入日が日付として読めて視聴日のあるアルバムがありません。");
    }
    // Added even when the count is zero.
    wait.notes << QStringLiteral("購入日を日付として読めないため除いたもの：%1件").arg(number(unreadDates));
    for (const Album& a : waited) {
        // Only the longest waits are listed, up to rows, while the figures above cover every
        // album.
        if (int(wait.rows.size()) >= rows)
            break;
        wait.rows.push_back({a.title, a.artist, a.bought, nupia::db::dates::slashDate(a.first), number(a.wait)});
    }
    doc.sections << std::move(wait);
    return doc;
}

} // namespace zurazado::reports
