#pragma once

#include "import/ImportPlan.h"

#include <QElapsedTimer>
#include <QSet>
#include <memory>

namespace nupia::db {
class Database;
class Statement;
class Transaction;
} // namespace nupia::db

namespace nupia::listening {
class TotalsRecount;
}

namespace nupia::import {

// Writes a plan in one transaction, a piece at a time, so that the window
// stays responsive between pieces. Before the first row, a copy of the file
// as it is goes into the folder of kept copies. Everything is written or, when
// the writer is dropped before it finished or a statement fails, nothing: the
// transaction rolls back and the kept copy is removed again.
class ImportWriter {
public:
    ImportWriter(db::Database& db, const Plan& plan, const QString& keptCopyFolder);
    ~ImportWriter();
    ImportWriter(const ImportWriter&) = delete;
    ImportWriter& operator=(const ImportWriter&) = delete;

    // Writes for about `budgetMs`; true once everything is written and
    // committed. Throws db::DbError (nothing written then).
    bool step(int budgetMs);
    qint64 done() const { return m_done; }
    qint64 total() const;
    QString keptCopy() const { return m_kept; }

    struct Written {
        qint64 albums = 0, tracks = 0, dates = 0, totals = 0, recounted = 0;
    };
    const Written& written() const { return m_written; }

private:
    void start();
    qint64 albumId(AlbumRef ref) const;
    QString periodOf(const QVariant& isoDate);
    void keepAlbumNumbersUsed();
    void readWhatIsThere();
    static quint64 dayKey(qint64 album, qint32 day) { return quint64(album) << 32 | quint32(day); }
    bool writeRows(const QElapsedTimer& clock, int budgetMs);
    bool recountAlbums(const QElapsedTimer& clock, int budgetMs);

    db::Database& m_db;
    const Plan& m_plan;
    QString m_folder;
    QString m_kept;
    std::unique_ptr<db::Transaction> m_unit;
    std::unique_ptr<db::Statement> m_insert;
    std::unique_ptr<listening::TotalsRecount> m_recount;
    int m_phase = 0;
    size_t m_at = 0;
    qint64 m_done = 0;
    bool m_finished = false;
    std::vector<qint64> m_newIds;
    QSet<qint64> m_dated;
    QSet<qint64> m_albums;   // of the file when the write began
    QSet<quint64> m_present; // its dates then
    std::vector<qint64> m_recountList;
    QHash<int, QString> m_periods;
    Written m_written;
};

// Writes the whole plan at once (tests, benchmarks). Returns the kept copy.
QString writePlan(db::Database& db, const Plan& plan, const QString& keptCopyFolder, const Progress& progress = {});

} // namespace nupia::import
