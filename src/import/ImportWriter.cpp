#include "import/ImportWriter.h"

#include "covers/CoverKeptCopy.h"
#include "covers/CoverStore.h"

#include "db/Database.h"
#include "db/KeptCopy.h"
#include "db/TOTAL_SET.h"
#include "import/Links.h"
#include "import/Matching.h"
#include "import/MusicPlan.h"
#include "import/music/Covers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <optional>
#include <sqlcipher/sqlite3.h>
#include <thread>

namespace nupia::import {

namespace {

enum Phase { Albums, Tracks, ExportDates, Totals, ListenDates, Recount, Covers, Commit, Finished };

// Covers prepared together, on both cores, then stored: the pictures of a
// piece are all that is held at once.
constexpr size_t CoverPiece = 8;

const char* const Insert[] = {
    "INSERT INTO 音楽コレクション (アルバムID, タイトル, ｱｰﾃｨｽﾄﾒｲ, アーティスト名, ジャンル, レーベル, リリース日, "
    "収録メディア, 収録曲数, 購入日, 購入価格, 備考) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
    "INSERT INTO 収録曲 (ID, アルバムID, 曲順, 収録曲, コメント) VALUES (?, ?, ?, ?, ?)",
    "INSERT INTO 視聴日 (ID, 日付, アルバムID, 日付ID, メモ) VALUES (?, ?, ?, ?, ?)",
    "INSERT INTO 視聴合計 (ID, アルバムID, 日付ID, 合計) VALUES (?, ?, ?, ?)",
    "INSERT INTO 視聴日 (日付, アルバムID, 日付ID) VALUES (?, ?, ?)",
};

} // namespace

ImportWriter::ImportWriter(db::Database& db, const Plan& plan, const QString& keptCopyFolder)
    : m_db(db), m_plan(plan), m_folder(keptCopyFolder)
{
}

ImportWriter::~ImportWriter()
{
    m_insert.reset();
    m_recount.reset();
    m_coverChecks.reset();
    if (!m_finished) {
        m_unit.reset();
        if (m_began && !sqlite3_get_autocommit(m_db.handle()))
            sqlite3_exec(m_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        if (!m_kept.isEmpty() && !m_keepCopy)
            QFile::remove(m_kept);
        if (!m_keptCovers.isEmpty() && !m_keepCopy)
            QFile::remove(m_keptCovers);
    }
}

QStringList ImportWriter::changesSincePreview(const Written& w)
{
    QStringList l;
    if (w.albumsMeanwhile > 0)
        l << QStringLiteral("プレビューの後に登録されたアルバム %1 件は、もう一度は追加していません。").arg(w.albumsMeanwhile);
    if (w.datesMeanwhile > 0)
        l << QStringLiteral("プレビューの後に付いた視聴日 %1 件は、もう一度は追加していません。").arg(w.datesMeanwhile);
    if (w.albumsGone > 0)
        l << QStringLiteral("プレビューの後に削除されたアルバムの視聴日 %1 件は追加していません。").arg(w.albumsGone);
    if (w.filledMeanwhile > 0)
        l << QStringLiteral("プレビューの後に収録曲が付いたか削除されたアルバム %1 件には、収録曲を追加していません。").arg(w.filledMeanwhile);
    return l;
}

// Only this writer ends its transaction. When it is gone all the same (the
// engine rolled it back after a fault, or someone else's ROLLBACK reached the
// connection), a row written now would be stored on its own: the write stops
// there and keeps the copy, which is the file as it was.
void ImportWriter::requireTransaction() const
{
    if (sqlite3_get_autocommit(m_db.handle())) {
        const_cast<ImportWriter*>(this)->m_keepCopy = true;
        throw ImportError{QStringLiteral("取り込みの書き込み中にトランザクションが取り消されました。書き込みをやめました。"
                                         "取り込む前のファイルは「Back Up」フォルダーの %1 です。")
                              .arg(QFileInfo(m_kept).fileName())};
    }
}

qint64 ImportWriter::total() const
{
    return m_plan.work() + qint64(m_plan.newAlbums.size() + m_plan.dates.size() + m_plan.listenDates.size()) / 4 + 1;
}

void ImportWriter::start()
{
    QDir().mkpath(m_folder);
    // Outside the transaction, where ATTACH works: one COMMIT then ends the
    // write of both files. The cover file is made only for covers to store.
    if (!m_plan.covers.empty())
        m_coversAttached = covers::coversAttached(m_db)
                           || covers::attachCovers(m_db, m_db.path(), m_db.password(), true);
    // The write lock first: from here no one else can commit into the file,
    // so the copy is the file exactly as it was before the import, and what
    // is read again below stays true until the commit.
    m_db.exec(QStringLiteral("BEGIN IMMEDIATE"));
    m_began = true;
    m_unit = std::make_unique<db::Transaction>(m_db);
    if (m_plan.keepIds)
        for (const char* table : {"音楽コレクション", "収録曲", "視聴日", "視聴合計"})
            if (m_db.scalar(QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1)").arg(QString::fromUtf8(table))).toBool())
                throw ImportError{QStringLiteral("プレビューの後にファイルにアルバムなどが登録されたため、IDをそのままでは取り込めません。"
                                                 "もう一度プレビューしてください。")};
    m_kept = db::keptCopyName(m_folder, m_db.path(), QStringLiteral("取り込み前"));
    db::copyThroughConnection(m_db, m_kept);
    m_keptCovers = covers::keepCoverCopy(m_db, m_folder, QStringLiteral("取り込み前"));
    if (m_plan.kind != Kind::OwnExport && !m_plan.newAlbums.empty())
        recheckNewAlbums();
    if (!m_plan.listenDates.empty())
        readWhatIsThere();
    if (m_plan.preview.music)
        recheckFilledAlbums();
}

// A music folder's tracks go only to an album that has none: one that got
// tracks since the preview, or was deleted since, is left as it is.
void ImportWriter::recheckFilledAlbums()
{
    db::Statement st(m_db.handle(), QStringLiteral("SELECT EXISTS (SELECT 1 FROM 音楽コレクション WHERE アルバムID = ?1) "
                                                   "AND NOT EXISTS (SELECT 1 FROM 収録曲 WHERE アルバムID = ?1)"));
    QSet<qint64> checked;
    for (const QVariantList& row : m_plan.tracks) {
        const qint64 ref = row[1].toLongLong();
        if (ref <= 0 || checked.contains(ref))
            continue;
        checked.insert(ref);
        st.bind(1, ref);
        const bool empty = st.step() && st.value(0).toBool();
        st.reset();
        if (!empty) {
            m_notFilled.insert(ref);
            ++m_written.filledMeanwhile;
        }
    }
}

// An album the import would add that the file has now (registered since the
// preview, or one of its albums renamed since) is taken as found; one that
// now fits two albums gets none of its dates. The preview matched the file's
// albums as they were then, so only those whose names changed since (or that
// are new) are matched again, by the same policy.
void ImportWriter::recheckNewAlbums()
{
    AlbumIndex index;
    qint64 since = 0;
    {
        db::Statement st(m_db.handle(), QStringLiteral("SELECT アルバムID, タイトル, アーティスト名, ｱｰﾃｨｽﾄﾒｲ "
                                                       "FROM 音楽コレクション"));
        const AlbumPrints& then = m_plan.albums;
        while (st.step()) {
            const qint64 id = sqlite3_column_int64(st.handle(), 0);
            const auto it = std::lower_bound(then.cbegin(), then.cend(), std::pair<qint64, quint64>(id, 0));
            if (it != then.cend() && it->first == id && it->second == albumPrint(st.handle()))
                continue;
            index.add(id, st.value(1).toString(), st.value(2).toString(), st.value(3).toString());
            ++since;
        }
    }
    if (since == 0)
        return;
    m_presentIds.assign(m_plan.newAlbums.size(), 0);
    for (size_t i = 0; i < m_plan.newAlbums.size(); ++i) {
        const QVariantList& a = m_plan.newAlbums[i];
        const AlbumIndex::Found found = index.match(a[3].toString(), a[1].toString());
        if (found.kind == AlbumIndex::Found::None)
            continue;
        m_presentIds[i] = found.kind == AlbumIndex::Found::One ? found.id : -1;
        ++m_written.albumsMeanwhile;
    }
}

// A 「新しいアルバム」 link names the album the import added from then on,
// by its ID: renamed, translated or merged by the owner, it is still the
// link's album, and no later import adds it again.
void ImportWriter::linkNewAlbums()
{
    for (const auto& [ref, link] : m_plan.newAlbumLinks) {
        const qint64 id = albumId(ref);
        if (id <= 0)
            continue; // now fits two albums: the link stays as the owner made it
        Link made = link;
        made.choice = Link::ToAlbum;
        made.albumId = id;
        requireTransaction();
        Links::save(m_db, made);
    }
}

// A music folder's files with the IDs their albums have now, for the
// recorded plays to find them by their path.
void ImportWriter::keepFiles()
{
    std::vector<std::pair<qint64, QString>> files;
    files.reserve(m_plan.musicFiles.size());
    for (const auto& [ref, path] : m_plan.musicFiles)
        if (const qint64 id = albumId(ref); id > 0)
            files.emplace_back(id, path);
    requireTransaction();
    keepMusicFiles(m_db, files);
}

// The file may have changed since the preview: a date the album got since is
// not added twice, and an album deleted since gets none. Read once under the
// transaction's lock; a check per row in SQL costs several times the inserts.
void ImportWriter::readWhatIsThere()
{
    {
        db::Statement st(m_db.handle(), QStringLiteral("SELECT アルバムID FROM 音楽コレクション"));
        while (st.step())
            m_albums.insert(st.value(0).toLongLong());
    }
    m_present = datedDays(m_db);
}

qint64 ImportWriter::albumId(AlbumRef ref) const
{
    return ref > 0 ? ref : m_newIds[size_t(-ref - 1)];
}

QString ImportWriter::periodOf(const QVariant& isoDate)
{
    const QDate day = QDate::fromString(isoDate.toString(), Qt::ISODate);
    auto it = m_periods.constFind(day.year());
    if (it == m_periods.cend())
        it = m_periods.insert(day.year(), listening::periodKey(day));
    return it.value();
}

bool ImportWriter::writeRows(const QElapsedTimer& clock, int budgetMs)
{
    if (m_phase == Recount)
        return recountAlbums(clock, budgetMs);
    const std::vector<QVariantList>* rows[] = {&m_plan.newAlbums, &m_plan.tracks, &m_plan.dates, &m_plan.totals};
    const size_t count = m_phase == ListenDates ? m_plan.listenDates.size() : rows[m_phase]->size();
    if (!m_insert)
        m_insert = std::make_unique<db::Statement>(m_db.handle(), QString::fromUtf8(Insert[m_phase]));
    // Each call writes at least one piece, whatever its budget.
    const size_t from = m_at;
    sqlite3* handle = m_db.handle();
    for (; m_at < count; ++m_at, ++m_done) {
        if (m_at != from && (m_at & 255) == 0 && clock.elapsed() >= budgetMs)
            return false;
        if (sqlite3_get_autocommit(handle))
            requireTransaction();
        switch (m_phase) {
        case Albums:
            if (!m_presentIds.empty() && m_presentIds[m_at] != 0) {
                m_newIds.push_back(m_presentIds[m_at]);
                break;
            }
            m_insert->bindAll(m_plan.newAlbums[m_at]);
            m_insert->step();
            m_newIds.push_back(m_db.lastInsertId());
            ++m_written.albums;
            break;
        case Tracks:
        case ExportDates:
        case Totals: {
            QVariantList row = (*rows[m_phase])[m_at];
            const int albumColumn = m_phase == ExportDates ? 2 : 1;
            if (m_phase == Tracks && m_plan.preview.music) {
                const qint64 ref = row[albumColumn].toLongLong();
                if (ref > 0 ? m_notFilled.contains(ref) : !m_presentIds.empty() && m_presentIds[size_t(-ref - 1)] != 0)
                    break; // an album that is there now is left as it is
            }
            if (!m_plan.keepIds)
                row[albumColumn] = albumId(row[albumColumn].toLongLong());
            if (m_phase == ExportDates) {
                if (!row[1].isNull())
                    row[3] = periodOf(row[1]);
                m_dated.insert(row[albumColumn].toLongLong());
            }
            m_insert->bindAll(row);
            m_insert->step();
            ++(m_phase == Tracks ? m_written.tracks : m_phase == Totals ? m_written.totals : m_written.dates);
            break;
        }
        case ListenDates: {
            const auto& [ref, day] = m_plan.listenDates[m_at];
            const qint64 id = albumId(ref);
            if (id < 0)
                break; // an album now ambiguous
            if (ref > 0 && !m_albums.contains(id)) {
                ++m_written.albumsGone;
                break;
            }
            if ((ref > 0 || (!m_presentIds.empty() && m_presentIds[size_t(-ref - 1)] > 0)) && m_present.contains({id, day})) {
                ++m_written.datesMeanwhile;
                break;
            }
            const QString iso = dayDate(day).toString(Qt::ISODate);
            m_insert->bindAll({iso, id, periodOf(iso)});
            m_insert->step();
            ++m_written.dates;
            m_dated.insert(id);
            break;
        }
        }
        if (m_insert)
            m_insert->reset();
    }
    m_insert.reset();
    m_at = 0;
    return true;
}

// A piece of albums at a time, each piece read in one pass over the dates and
// one over the totals.
bool ImportWriter::recountAlbums(const QElapsedTimer& clock, int budgetMs)
{
    const std::span<const qint64> all(m_recountList);
    const size_t from = m_at;
    while (m_at < all.size()) {
        if (m_at != from && clock.elapsed() >= budgetMs)
            return false;
        const size_t n = std::min(listening::TotalsRecount::Piece, all.size() - m_at);
        requireTransaction();
        m_recount->run(all.subspan(m_at, n));
        m_at += n;
        m_done += qint64(n);
        m_written.recounted += qint64(n);
    }
    m_at = 0;
    return true;
}

bool ImportWriter::step(int budgetMs)
{
    QElapsedTimer clock;
    clock.start();
    while (m_phase != Finished) {
        if (!m_unit)
            start();
        if (m_phase == Recount && !m_recount) {
            m_recountList.assign(m_dated.cbegin(), m_dated.cend());
            std::sort(m_recountList.begin(), m_recountList.end());
            m_recount = std::make_unique<listening::TotalsRecount>(m_db);
        }
        if (m_phase == Covers) {
            if (!writeCovers(clock, budgetMs))
                return false;
            ++m_phase;
            continue;
        }
        if (m_phase == Commit) {
            if (!m_released) {
                m_recount.reset();
                linkNewAlbums();
                keepFiles();
                if (m_plan.keepIds)
                    keepAlbumNumbersUsed();
                requireTransaction();
                for (Link link : m_plan.exportLinks) {
                    if (link.choice == Link::ToAlbum)
                        link.albumId = albumId(link.albumId);
                    Links::save(m_db, link);
                }
                if (m_beforeCommit)
                    m_beforeCommit(m_db);
                m_unit->commit();
                m_released = true;
            }
            requireTransaction();
            if (!commit())
                return false;
            m_finished = true;
            db::pruneKeptCopies(m_kept);
            if (!m_keptCovers.isEmpty())
                db::pruneKeptCopies(m_keptCovers);
            m_phase = Finished;
            m_done = total();
            return true;
        }
        if (!writeRows(clock, budgetMs))
            return false;
        ++m_phase;
    }
    return true;
}

// A folder's cover goes only to an album of the file that has none now: one
// the owner chose, or one an import or the owner gave it since the preview,
// stays. Its picture is read again from the folder and prepared as every
// picture that comes in; one that no longer reads is left out.
bool ImportWriter::writeCovers(const QElapsedTimer& clock, int budgetMs)
{
    if (!m_coversAttached)
        return true;
    if (!m_coverChecks) {
        m_covered = covers::albumsWithCovers(m_db);
        m_coverChecks = std::make_unique<db::Statement>(
            m_db.handle(), QStringLiteral("SELECT EXISTS (SELECT 1 FROM 音楽コレクション WHERE アルバムID = ?)"));
    }
    const std::vector<PlannedCover>& all = m_plan.covers;
    const size_t from = m_at;
    while (m_at < all.size()) {
        if (m_at != from && clock.elapsed() >= budgetMs)
            return false;
        std::vector<std::pair<qint64, const PlannedCover*>> piece;
        for (; m_at < all.size() && piece.size() < CoverPiece; ++m_at, ++m_done) {
            const qint64 id = albumId(all[m_at].album);
            if (id <= 0 || m_covered.contains(id))
                continue;
            m_coverChecks->bind(1, id);
            const bool there = m_coverChecks->step() && m_coverChecks->value(0).toBool();
            m_coverChecks->reset();
            if (there)
                piece.emplace_back(id, &all[m_at]);
        }
        std::vector<std::optional<covers::CoverImages>> images(piece.size());
        const auto prepare = [&](size_t first) {
            for (size_t i = first; i < piece.size(); i += 2) {
                const PlannedCover& c = *piece[i].second;
                const QByteArray data = music::coverBytes({c.path, c.embedded, c.origin});
                if (!data.isEmpty())
                    images[i] = covers::prepareCover(data, nullptr);
            }
        };
        std::exception_ptr failed;
        std::thread helper([&] {
            try {
                prepare(1);
            } catch (...) {
                failed = std::current_exception();
            }
        });
        try {
            prepare(0);
        } catch (...) {
            helper.join();
            throw;
        }
        helper.join();
        if (failed)
            std::rethrow_exception(failed);
        for (size_t i = 0; i < piece.size(); ++i) {
            if (!images[i])
                continue;
            requireTransaction();
            if (covers::storeCover(m_db, piece[i].first, *images[i], piece[i].second->origin, false))
                ++m_written.covers;
            m_covered.insert(piece[i].first);
        }
    }
    m_coverChecks.reset();
    m_at = 0;
    return true;
}

// A reader (a window's refresh, the report program's copy) may hold the file
// just when the write is done: COMMIT then fails with SQLITE_BUSY and the
// transaction stays open. It is tried again after the caller had a look at
// 中止, a bounded number of times, rather than the whole write rolled back.
bool ImportWriter::commit()
{
    try {
        m_db.exec(QStringLiteral("COMMIT"));
        return true;
    } catch (const db::DbError& e) {
        if ((e.code() & 0xff) != SQLITE_BUSY || sqlite3_get_autocommit(m_db.handle()) || ++m_commitTries >= CommitTries)
            throw;
        return false;
    }
}

// Album numbers that the export's tracks, dates and totals still use, their
// album deleted, are never handed out again: a new album would inherit them.
void ImportWriter::keepAlbumNumbersUsed()
{
    m_db.exec(QStringLiteral(
        "UPDATE sqlite_sequence SET seq = max(seq, "
        "coalesce((SELECT max(アルバムID) FROM 収録曲), 0), coalesce((SELECT max(アルバムID) FROM 視聴日), 0), "
        "coalesce((SELECT max(アルバムID) FROM 視聴合計), 0)) WHERE name = '音楽コレクション'"));
}

QString writePlan(db::Database& db, const Plan& plan, const QString& keptCopyFolder, const Progress& progress)
{
    ImportWriter writer(db, plan, keptCopyFolder);
    while (!writer.step(100))
        progress.step(writer.done(), writer.total());
    return writer.keptCopy();
}

} // namespace nupia::import
