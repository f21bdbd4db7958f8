#include "import/ImportWriter.h"

#include "db/Database.h"
#include "db/KeptCopy.h"
#include "db/TOTAL_SET.h"

#include <QDir>
#include <QFile>
#include <algorithm>

namespace nupia::import {

namespace {

enum Phase { Albums, Tracks, ExportDates, Totals, ListenDates, Recount, Commit, Finished };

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
    if (!m_finished) {
        m_unit.reset(); // rolls back
        if (!m_kept.isEmpty())
            QFile::remove(m_kept);
    }
}

qint64 ImportWriter::total() const
{
    return m_plan.work() + qint64(m_plan.newAlbums.size() + m_plan.dates.size() + m_plan.listenDates.size()) / 4 + 1;
}

void ImportWriter::start()
{
    QDir().mkpath(m_folder);
    m_unit = std::make_unique<db::Transaction>(m_db);
    // A read inside the transaction holds the file as it is until the end, so
    // the copy shows it exactly as it was before the import.
    m_db.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    m_kept = db::keptCopyName(m_folder, m_db.path(), QStringLiteral("取り込み前"));
    db::copyThroughConnection(m_db, m_kept);
    if (!m_plan.listenDates.empty())
        readWhatIsThere();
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
    db::Statement st(m_db.handle(), QStringLiteral("SELECT アルバムID, 日付 FROM 視聴日 WHERE 日付 IS NOT NULL"));
    const qint64 epoch = QDate(1970, 1, 1).toJulianDay();
    while (st.step()) {
        const QDate d = QDate::fromString(st.value(1).toString(), Qt::ISODate);
        if (d.isValid())
            m_present.insert(dayKey(st.value(0).toLongLong(), qint32(d.toJulianDay() - epoch)));
    }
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
    for (; m_at < count; ++m_at, ++m_done) {
        if (m_at != from && (m_at & 255) == 0 && clock.elapsed() >= budgetMs)
            return false;
        switch (m_phase) {
        case Albums:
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
            if (ref > 0 && (!m_albums.contains(id) || m_present.contains(dayKey(id, day))))
                break;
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
        if (m_phase == Commit) {
            m_recount.reset();
            if (m_plan.keepIds)
                keepAlbumNumbersUsed();
            m_unit->commit();
            m_finished = true;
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
