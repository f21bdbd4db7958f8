#pragma once

#include "support/TestSupport.h"

#include "db/Database.h"

#include <QList>
#include <QVariant>
#include <memory>
#include <utility>

// A test's collection as the file holds it: albums with the columns a test
// cares about, their tracks, listening dates and totals. Every value is bound;
// a column the test does not set stays NULL. One album and its rows go in as
// one transaction, so that setting up costs few writes to the disk.
//
//     Collection c(folder);
//     const qint64 id = c.album(QStringLiteral("Lies")).genre(QStringLiteral("Rock"))
//                           .track(QStringLiteral("1"), QStringLiteral("Patience"))
//                           .listened(QStringLiteral("1999-11-27")).add();
namespace nupia::test {

class Collection {
public:
    explicit Collection(const TempProgramFolder& folder); // through a connection of its own
    explicit Collection(db::Database& db);                // through the test's connection
    ~Collection();
    Collection(const Collection&) = delete;
    Collection& operator=(const Collection&) = delete;

    class Album {
    public:
        Album& id(qint64 albumId) { return set(QStringLiteral("アルバムID"), albumId); }
        Album& title(const QVariant& v) { return set(QStringLiteral("タイトル"), v); }
        Album& kana(const QVariant& v) { return set(QStringLiteral("ｱｰﾃｨｽﾄﾒｲ"), v); }
        Album& artist(const QVariant& v) { return set(QStringLiteral("アーティスト名"), v); }
        Album& genre(const QVariant& v) { return set(QStringLiteral("ジャンル"), v); }
        Album& label(const QVariant& v) { return set(QStringLiteral("レーベル"), v); }
        Album& released(const QVariant& v) { return set(QStringLiteral("リリース日"), v); }
        Album& media(const QVariant& v) { return set(QStringLiteral("収録メディア"), v); }
        Album& trackCount(const QVariant& v) { return set(QStringLiteral("収録曲数"), v); }
        Album& bought(const QVariant& v) { return set(QStringLiteral("購入日"), v); }
        Album& price(const QVariant& v) { return set(QStringLiteral("購入価格"), v); }
        Album& note(const QVariant& v) { return set(QStringLiteral("備考"), v); }
        // A column by its name (a name of the table, never a value from a test's data).
        Album& set(const QString& column, const QVariant& value);

        // Rows of this album, written after it with its new number.
        Album& track(const QString& order, const QVariant& title, const QVariant& comment = {});
        Album& listened(const QVariant& isoDate, const QVariant& memo = {}, const QVariant& key = {});
        Album& total(const QString& key, qint64 count);

        qint64 add(); // the new アルバムID

    private:
        friend class Collection;
        explicit Album(Collection& into) : m_into(into) {}
        Collection& m_into;
        QList<std::pair<QString, QVariant>> m_columns;
        QList<QVariantList> m_tracks, m_dates, m_totals;
    };

    Album album() { return Album(*this); }
    Album album(const QVariant& title) { return Album(*this).title(title); }

    // Rows by an album's number, also one the file does not (or no longer) hold.
    qint64 track(qint64 album, const QString& order, const QVariant& title, const QVariant& comment = {});
    // A listening date as the listening window stores one: its year is the
    // 日付ID unless the test gives another key.
    qint64 listened(qint64 album, const QVariant& isoDate, const QVariant& memo = {}, const QVariant& key = {});
    qint64 total(qint64 album, const QString& key, qint64 count);

    db::Database& database() { return *m_db; }

private:
    std::unique_ptr<db::Database> m_own;
    db::Database* m_db;
};

// An album with its title and, when given, its artist.
inline qint64 addAlbum(const TempProgramFolder& f, const QString& title, const QString& artist = {})
{
    return Collection(f).album(title).artist(artist.isEmpty() ? QVariant() : QVariant(artist)).add();
}

} // namespace nupia::test
