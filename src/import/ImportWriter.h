#pragma once

#include "import/ImportPlan.h"

#include <QElapsedTimer>
#include <QSet>
#include <QStringList>
#include <functional>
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

// Writes a plan in one transaction, a piece at a time, on a connection that
// nothing else writes through (the import's own, on its worker thread).
// The transaction takes the write lock first; under it, a copy of the file as
// it is goes into the folder of kept copies, and what changed since the
// preview is read again. Everything is written or, when the writer is dropped
// before it finished or a statement fails, nothing: the transaction rolls
// back and the kept copy is removed again. A transaction ended under the
// writer by someone else ends the write (ImportError), its kept copy kept.
class ImportWriter {
public:
    ImportWriter(db::Database& db, const Plan& plan, const QString& keptCopyFolder);
    ~ImportWriter();
    ImportWriter(const ImportWriter&) = delete;
    ImportWriter& operator=(const ImportWriter&) = delete;

    // Writes for about `budgetMs`; true once everything is written and
    // committed. Throws db::DbError (nothing written then). A COMMIT a reader
    // keeps waiting returns false and is tried again by the next step, at most
    // CommitTries times in all.
    bool step(int budgetMs);
    static constexpr int CommitTries = 15;
    qint64 done() const { return m_done; }
    // Runs inside the transaction just before its commit (what else the
    // import marks as brought in commits or rolls back with it).
    void beforeCommit(std::function<void(db::Database&)> also) { m_beforeCommit = std::move(also); }
    qint64 total() const;
    QString keptCopy() const { return m_kept; }
    QString keptCoversCopy() const { return m_keptCovers; }

    struct Written {
        qint64 albums = 0, tracks = 0, dates = 0, totals = 0, recounted = 0;
        qint64 covers = 0; // covers given to albums that had none
        // What changed in the file after the preview and was left out.
        qint64 albumsMeanwhile = 0; // registered since: not added again
        qint64 datesMeanwhile = 0;  // dates the albums got since
        qint64 albumsGone = 0;      // dates of albums deleted since
        qint64 filledMeanwhile = 0; // albums a music folder would fill that got tracks or went since
    };
    // The changes since the preview in words, one sentence each; empty when
    // there were none.
    static QStringList changesSincePreview(const Written& w);
    const Written& written() const { return m_written; }

private:
    void start();
    bool commit();
    qint64 albumId(AlbumRef ref) const;
    QString periodOf(const QVariant& isoDate);
    void keepAlbumNumbersUsed();
    void readWhatIsThere();
    void recheckNewAlbums();
    void linkNewAlbums();
    void keepFiles();
    void recheckFilledAlbums();
    void requireTransaction() const;
    bool writeRows(const QElapsedTimer& clock, int budgetMs);
    bool recountAlbums(const QElapsedTimer& clock, int budgetMs);
    bool writeCovers(const QElapsedTimer& clock, int budgetMs);

    db::Database& m_db;
    const Plan& m_plan;
    QString m_folder;
    QString m_kept;
    QString m_keptCovers; // "" when the collection has no cover file
    std::unique_ptr<db::Transaction> m_unit;
    std::unique_ptr<db::Statement> m_insert;
    std::unique_ptr<listening::TotalsRecount> m_recount;
    int m_phase = 0;
    size_t m_at = 0;
    qint64 m_done = 0;
    bool m_finished = false;
    bool m_keepCopy = false;
    bool m_began = false;
    bool m_released = false; // the unit's savepoint, before the first try of COMMIT
    int m_commitTries = 0;
    std::vector<qint64> m_newIds;  // per new album its ID; 0 while it is to be added
    std::vector<qint64> m_presentIds; // per new album: registered since the preview (ID, or -1 ambiguous)
    QSet<qint64> m_dated;
    QSet<qint64> m_albums;   // of the file when the write began
    DatedDays m_present;     // its dates then
    std::vector<qint64> m_recountList;
    QHash<int, QString> m_periods;
    Written m_written;
    std::function<void(db::Database&)> m_beforeCommit;
    QSet<qint64> m_notFilled; // albums a music folder would fill that have tracks now, or are gone
    bool m_coversAttached = false;
    QSet<qint64> m_covered; // albums with a cover: none is given another
    std::unique_ptr<db::Statement> m_coverChecks;
};

// Writes the whole plan at once (tests, benchmarks). Returns the kept copy.
QString writePlan(db::Database& db, const Plan& plan, const QString& keptCopyFolder, const Progress& progress = {});

} // namespace nupia::import
