#include "db/Schema.h"

#include "db/Database.h"

namespace nupia::db::Schema {

// Column order is part of the file format: windows reach fields of whole-table
// sources by position.
//
// Album and row keys use AUTOINCREMENT so that a number is never handed out
// twice: with a plain rowid, deleting the newest album would pass its number,
// and the tracks, dates and totals it left behind, to the next album.
//
// Text compares and sorts ignoring the case of Latin letters (NOCASE), so
// "Rock" and "rock" are one lookup entry and one search hit.
//
// CHECKs run before column affinity in this engine, so a number typed as text
// must be converted before it is bound (the data sources do that for INTEGER
// columns); anything that is not a whole number is then refused here.
// Dates are ISO text, so they sort as dates; the round trip through julianday
// turns a day the calendar lacks (2023-02-29) into another day and so refuses it.
static const char* const Ddl[] = {
    R"(CREATE TABLE 音楽コレクション (
        アルバムID INTEGER PRIMARY KEY AUTOINCREMENT,
        タイトル TEXT COLLATE NOCASE,
        ｱｰﾃｨｽﾄﾒｲ TEXT COLLATE NOCASE,
        アーティスト名 TEXT COLLATE NOCASE,
        ジャンル TEXT COLLATE NOCASE,
        レーベル TEXT COLLATE NOCASE,
        リリース日 TEXT COLLATE NOCASE,
        収録メディア TEXT COLLATE NOCASE,
        収録曲数 INTEGER CONSTRAINT 収録曲数は整数 CHECK (収録曲数 IS NULL OR typeof(収録曲数) = 'integer'),
        購入日 TEXT COLLATE NOCASE,
        購入価格 INTEGER CONSTRAINT 購入価格は整数 CHECK (購入価格 IS NULL OR typeof(購入価格) = 'integer'),
        備考 TEXT COLLATE NOCASE))",
    R"(CREATE TABLE 収録曲 (
        ID INTEGER PRIMARY KEY AUTOINCREMENT,
        アルバムID INTEGER CONSTRAINT 収録曲のアルバムIDは整数 CHECK (アルバムID IS NULL OR typeof(アルバムID) = 'integer'),
        曲順 TEXT COLLATE NOCASE,
        収録曲 TEXT COLLATE NOCASE,
        コメント TEXT COLLATE NOCASE))",
    R"(CREATE TABLE 視聴日 (
        ID INTEGER PRIMARY KEY AUTOINCREMENT,
        日付 DATE CONSTRAINT 日付は暦日 CHECK (日付 IS NULL OR (typeof(日付) = 'text' AND date(julianday(日付)) IS 日付)),
        アルバムID INTEGER CONSTRAINT 視聴日のアルバムIDは整数 CHECK (アルバムID IS NULL OR typeof(アルバムID) = 'integer'),
        日付ID TEXT COLLATE NOCASE,
        メモ TEXT COLLATE NOCASE))",
    R"(CREATE TABLE 視聴合計 (
        ID INTEGER PRIMARY KEY AUTOINCREMENT,
        アルバムID INTEGER CONSTRAINT 視聴合計のアルバムIDは整数 CHECK (アルバムID IS NULL OR typeof(アルバムID) = 'integer'),
        日付ID TEXT COLLATE NOCASE,
        合計 INTEGER CONSTRAINT 合計は整数 CHECK (合計 IS NULL OR typeof(合計) = 'integer')))",
    "CREATE INDEX 音楽コレクション_タイトル ON 音楽コレクション (タイトル)",
    "CREATE INDEX 音楽コレクション_ｱｰﾃｨｽﾄﾒｲ ON 音楽コレクション (ｱｰﾃｨｽﾄﾒｲ)",
    "CREATE INDEX 音楽コレクション_アーティスト名 ON 音楽コレクション (アーティスト名)",
    "CREATE INDEX 音楽コレクション_ジャンル ON 音楽コレクション (ジャンル)",
    // The lookup lists read every distinct value of these after each step
    // through the albums: an index turns that into a walk of the index.
    "CREATE INDEX 音楽コレクション_レーベル ON 音楽コレクション (レーベル)",
    "CREATE INDEX 音楽コレクション_収録メディア ON 音楽コレクション (収録メディア)",
    "CREATE INDEX 収録曲_アルバムID ON 収録曲 (アルバムID)",
    "CREATE INDEX 収録曲_収録曲 ON 収録曲 (収録曲)",
    "CREATE INDEX 視聴日_アルバムID_日付ID ON 視聴日 (アルバムID, 日付ID)",
    "CREATE INDEX 視聴日_日付 ON 視聴日 (日付)",
    "CREATE INDEX 視聴合計_アルバムID_日付ID ON 視聴合計 (アルバムID, 日付ID)",
    "CREATE INDEX 視聴合計_日付ID_合計 ON 視聴合計 (日付ID, 合計)",
};

void create(Database& db)
{
    Transaction tx(db);
    for (const char* sql : Ddl)
        db.exec(QString::fromUtf8(sql));
    db.exec(QStringLiteral("PRAGMA user_version = %1").arg(Version));
    tx.commit();
}

} // namespace nupia::db::Schema
