/*
 * Writes test rows into the collection tables through one connection: either a connection opened
 * from a temporary program folder and owned here, or one the test already holds. An Album only
 * gathers column values and child rows in lists and writes nothing until add(). add() inserts the
 * album, then its tracks, dates and totals under the new number, all inside one transaction. The
 * direct track, listened and total methods each write one row and return its new rowid.
 */
#include "support/Collection.h"

#include "db/Database.h"

#include <QStringList>

namespace nupia::test {

// m_own is declared before m_db, so it is already filled when m_db takes its pointer.
Collection::Collection(const TempProgramFolder& folder) : m_own(folder.open()), m_db(m_own.get()) {}

Collection::Collection(db::Database& db) : m_db(&db) {}

Collection::~Collection() = default;

Collection::Album& Collection::Album::set(const QString& column, const QVariant& value)
{
    m_columns.append({column, value});
    return *this;
}

Collection::Album& Collection::Album::track(const QString& order, const QVariant& title, const QVariant& comment)
{
    m_tracks.append({order, title, comment});
    return *this;
}

Collection::Album& Collection::Album::listened(const QVariant& isoDate, const QVariant& memo, const QVariant& key)
{
    m_dates.append({isoDate, memo, key});
    return *this;
}

Collection::Album& Collection::Album::total(const QString& key, qint64 count)
{
    m_totals.append({key, count});
    return *this;
}

qint64 Collection::Album::add()
{
    db::Database& db = *m_into.m_db;
    db::Transaction tx(db);
    QStringList columns, marks;
    QVariantList values;
    for (const auto& [column, value] : m_columns) {
        columns << column;
        marks << QStringLiteral("?");
        values << value;
    }
    // An album with no column set still gets a row, with every column left at its default.
    if (columns.isEmpty())
        db.exec(QStringLiteral("INSERT INTO 音楽コレクション DEFAULT VALUES"));
    else
        db.exec(QStringLiteral("INSERT INTO 音楽コレクション (%1) VALUES (%2)")
                    .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                values);
    // Read at once, before the child rows' inserts move the connection's last rowid on.
    const qint64 id = db.lastInsertId();
    // Each stored list holds its values in the order the builder appended them. The rows go
    // through the same connection, so they fall inside the open transaction.
    for (const QVariantList& t : m_tracks)
        m_into.track(id, t[0].toString(), t[1], t[2]);
    for (const QVariantList& d : m_dates)
        m_into.listened(id, d[0], d[1], d[2]);
    for (const QVariantList& t : m_totals)
        m_into.total(id, t[0].toString(), t[1].toLongLong());
    tx.commit();
    return id;
}

qint64 Collection::track(qint64 album, const QString& order, const QVariant& title, const QVariant& comment)
{
    m_db->exec(QStringLiteral("INSERT INTO 収録曲 (アルバムID, 曲順, 収録曲, コメント) VALUES (?, ?, ?, ?)"),
               {album, order, title, comment});
    return m_db->lastInsertId();
}

qint64 Collection::listened(qint64 album, const QVariant& isoDate, const QVariant& memo, const QVariant& key)
{
    // With no key given, the date's first four characters become 日付ID, so "1999-11-27" is stored
    // under "1999". A key that is given, or a null date, is passed on as the key.
    m_db->exec(QStringLiteral("INSERT INTO 視聴日 (日付, アルバムID, 日付ID, メモ) VALUES (?, ?, ?, ?)"),
               {isoDate, album, key.isValid() || isoDate.isNull() ? key : QVariant(isoDate.toString().left(4)), memo});
    return m_db->lastInsertId();
}

qint64 Collection::total(qint64 album, const QString& key, qint64 count)
{
    m_db->exec(QStringLiteral("INSERT INTO 視聴合計 (アルバムID, 日付ID, 合計) VALUES (?, ?, ?)"), {album, key, count});
    return m_db->lastInsertId();
}

} // namespace nupia::test
