/*
 * Builds a synthetic music collection that is the same for a given size and seed, because one
 * seeded mt19937 makes every random choice in a fixed order. generateCollection first makes pools
 * of artists and labels. Then, for each album, it inserts the album row, its tracks, its listening
 * dates and its per-year and overall totals, reusing four prepared statements inside one
 * transaction. createCollectionFile creates the schema in a new file and fills it.
 * cachedCollectionFile names a /tmp file after the size and seed, and builds it only when that
 * file does not exist yet.
 */
#include "CollectionGenerator.h"

#include "db/Database.h"
#include "db/Schema.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QStringList>
#include <cstdio>
#include <algorithm>
#include <random>
#include <vector>

namespace nupia::bench {

namespace {

const char* const Syllables[] = {"か", "さ", "た", "な", "は", "ま", "や", "ら", "わ", "き", "し", "ち",
                                 "に", "ひ", "み", "り", "く", "す", "つ", "ぬ", "ふ", "む", "ゆ", "る"};
const char* const Words[] = {"夜明け", "海", "風", "Blue", "Night", "東京", "夏", "記憶", "Love", "Dream",
                             "星", "雨", "Moon", "光", "旅", "Song", "花", "空", "Heart", "Live"};
const char* const Genres[] = {"Rock", "Jazz", "Jazz Fusion", "Pop", "J-POP", "クラシック", "演歌", "Blues",
                              "Soul", "R&B", "Hip Hop", "Reggae", "Country", "Folk", "フォーク", "Techno",
                              "House", "Ambient", "Metal", "Punk", "Funk", "Disco", "ボサノバ", "Latin",
                              "Gospel", "歌謡曲", "アニメ", "サウンドトラック", "New Age", "Electronica",
                              "Progressive Rock", "Hard Rock", "Soft Rock", "Big Band", "Bebop", "Swing",
                              "オペラ", "室内楽", "交響曲", "World", "沖縄民謡", "Trance", "Drum'n'Bass",
                              "Indie", "Shoegaze", "Grunge", "Ska", "Samba", "Tango", "City Pop"};
// "CD" is listed three times, so a uniform draw gives CD three picks in nine.
const char* const Media[] = {"CD", "CD", "CD", "LP", "SACD", "MD", "カセット", "DVD", "Blu-ray"};

QString word(std::mt19937& rng)
{
    return QString::fromUtf8(Words[rng() % std::size(Words)]);
}

QString kana(std::mt19937& rng, int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += QString::fromUtf8(Syllables[rng() % std::size(Syllables)]);
    return s;
}

// Shifts each ASCII digit by its distance from '0' onto U+FF10, so 42 becomes "４２".
QString fullWidthDigits(int n)
{
    QString s = QString::number(n);
    for (QChar& c : s)
        c = QChar(c.unicode() - u'0' + 0xFF10);
    return s;
}

} // namespace

void generateCollection(db::Database& db, const CollectionSize& size, unsigned seed)
{
    std::mt19937 rng(seed);
    // About one artist per three albums, capped at 3000, and one label per ten, capped at 400:
    // 1000 albums give 333 artists and 100 labels. The floor of 1 keeps the later rng() % count
    // draws valid for tiny sizes.
    const int artistCount = std::max(1, std::min(3000, size.albums / 3));
    const int labelCount = std::max(1, std::min(400, size.albums / 10));
    QStringList artists, artistKana, labels;
    for (int i = 0; i < artistCount; ++i) {
        const QString k = kana(rng, 2 + int(rng() % 4));
        artistKana << k;
        // Every third artist (i = 0, 3, 6, …) is "word Band i"; the others are their kana reading
        // plus a word. The reading is kept apart for the ｱｰﾃｨｽﾄﾒｲ column.
        artists << (i % 3 ? k + QStringLiteral(" ") + word(rng) : word(rng) + QStringLiteral(" Band ") + QString::number(i));
    }
    for (int i = 0; i < labelCount; ++i)
        labels << word(rng) + QStringLiteral(" レコード ") + QString::number(i);

    db::Transaction tx(db);
    db::Statement album(db.handle(), QStringLiteral(
        "INSERT INTO 音楽コレクション (タイトル,ｱｰﾃｨｽﾄﾒｲ,アーティスト名,ジャンル,レーベル,リリース日,収録メディア,"
        "収録曲数,購入日,購入価格,備考) VALUES (?,?,?,?,?,?,?,?,?,?,?)"));
    db::Statement track(db.handle(),
                        QStringLiteral("INSERT INTO 収録曲 (アルバムID,曲順,収録曲,コメント) VALUES (?,?,?,?)"));
    db::Statement date(db.handle(), QStringLiteral("INSERT INTO 視聴日 (日付,アルバムID,日付ID,メモ) VALUES (?,?,?,?)"));
    db::Statement total(db.handle(), QStringLiteral("INSERT INTO 視聴合計 (アルバムID,日付ID,合計) VALUES (?,?,?)"));
    struct Date {
        QDate day;
        qint64 album;
        QString year;
        QVariant memo;
    };
    std::vector<Date> byDay;
    // Resetting after each step lets the same prepared insert be bound again for the next date.
    auto store = [&date](const Date& d) {
        date.bindAll({d.day, d.album, d.year, d.memo});
        date.step();
        date.reset();
    };
    const QDate first(1995, 1, 1);
    // Offsets are rng() % span, so a date falls between 1995-01-01 and the day before 2026-12-31.
    const int span = int(first.daysTo(QDate(2026, 12, 31)));
    for (int a = 1; a <= size.albums; ++a) {
        const int artist = int(rng() % artistCount);
        const QDate released = first.addDays(rng() % span);
        const QDate bought = released.addDays(rng() % 400);
        // Every fourth album (a = 4, 8, …) gets "word word Vol.a"; the rest end in full-width
        // digits, so a = 5 ends in "５".
        const QString title = a % 4 ? word(rng) + kana(rng, 3) + QStringLiteral(" ") + fullWidthDigits(a)
                                    : word(rng) + QStringLiteral(" ") + word(rng) + QStringLiteral(" Vol.") + QString::number(a);
        // The values of a braced list are evaluated left to right, so the draws in this call come
        // in a fixed order and the seed alone decides the row. Every seventh album gets a memo;
        // prices run from 1500 to 3999.
        album.bindAll({title, artistKana[artist], artists[artist], QString::fromUtf8(Genres[rng() % std::size(Genres)]),
                       labels[rng() % labelCount], released.toString(QStringLiteral("yyyy/M/d")),
                       QString::fromUtf8(Media[rng() % std::size(Media)]), size.tracksPerAlbum,
                       bought.toString(QStringLiteral("yyyy/M/d")), 1500 + int(rng() % 2500),
                       a % 7 ? QVariant() : QVariant(QStringLiteral("初回限定盤"))});
        album.step();
        album.reset();
        const qint64 id = db.lastInsertId();
        for (int t = 1; t <= size.tracksPerAlbum; ++t) {
            track.bindAll({id, QString::number(t), word(rng) + kana(rng, 2 + int(rng() % 3)) + QString::number(rng() % 1000),
                           t % 5 ? QVariant() : QVariant(QStringLiteral("名曲"))});
            track.step();
            track.reset();
        }
        // Counts this album's dates by year string; these counts become its 視聴合計 rows.
        QHash<QString, int> perYear;
        for (int d = 0; d < size.datesPerAlbum; ++d) {
            const QDate day = first.addDays(rng() % span);
            const QString year = QString::number(day.year());
            ++perYear[year];
            Date listened{day, id, year, d % 4 ? QVariant() : QVariant(QStringLiteral("よかった"))};
            // With datesByDay the dates are only held here, so the draws and values stay the same
            // and only the order in which they are written changes.
            if (size.datesByDay)
                byDay.push_back(std::move(listened));
            else
                store(listened);
        }
        for (auto it = perYear.cbegin(); it != perYear.cend(); ++it) {
            total.bindAll({id, it.key(), it.value()});
            total.step();
            total.reset();
        }
        // An extra "総合" row holds the album's total number of dates, so an album with no dates
        // gets no total rows at all.
        if (size.datesPerAlbum > 0) {
            total.bindAll({id, QStringLiteral("総合"), size.datesPerAlbum});
            total.step();
            total.reset();
        }
    }
    // A stable sort keeps the album and draw order within each day, so the byday file is also
    // fixed by the seed.
    std::stable_sort(byDay.begin(), byDay.end(), [](const Date& a, const Date& b) { return a.day < b.day; });
    for (const Date& d : byDay)
        store(d);
    tx.commit();
}

void createCollectionFile(const QString& path, const QString& password, const CollectionSize& size, unsigned seed)
{
    db::Database::createEmpty(path, password, [](db::Database& db) { db::Schema::create(db); });
    db::Database db(path, password);
    generateCollection(db, size, seed);
}

QString cachedCollectionFile(const QString& password, const CollectionSize& size, unsigned seed)
{
    // Every size field and the seed are part of the name, so that different sizes never share a
    // file: 1000 albums, 10 tracks, 10 dates, seed 1 give /tmp/nupia_bench_1000_10_10_s1.mdb. The
    // password is not part of the name.
    const QString path = QStringLiteral("/tmp/nupia_bench_%1_%2_%3_s%4%5.mdb")
                             .arg(size.albums)
                             .arg(size.tracksPerAlbum)
                             .arg(size.datesPerAlbum)
                             .arg(seed)
                             .arg(size.datesByDay ? QStringLiteral("_byday") : QString());
    if (QFile::exists(path))
        return path;
    // Built under another name and renamed, so that an interrupted run leaves
    // no half-filled file to be taken for a whole one later.
    const QString partial = path + QStringLiteral(".part");
    // Clears a .part file left by an earlier interrupted build before creating a new one.
    QFile::remove(partial);
    QElapsedTimer t;
    t.start();
    createCollectionFile(partial, password, size, seed);
    if (!QFile::rename(partial, path))
        throw db::DbError(1, QStringLiteral("cannot rename %1").arg(partial));
    std::printf("generated %d albums in %lld ms: %s\n", size.albums, t.elapsed(), qPrintable(path));
    return path;
}

} // namespace nupia::bench
