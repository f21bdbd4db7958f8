#pragma once

#include "import/ImportPlan.h"
#include "import/ImportWriter.h"
#include "import/Links.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class QThread;

namespace nupia::import {

namespace music {
struct MusicFolder;
}
struct RecordedPlays;

// One import from start to end: the file read and matched into a plan for
// the owner to confirm, then written in one transaction after a kept copy.
// Every step runs on a worker thread with a connection of its own, so the
// screen keeps answering, 中止 is a flag the worker sees between two rows,
// and nothing else can commit or roll back inside the import's transaction.
//
//   Idle ─preview()→ Reading ─→ Planned ─write()→ Writing ─→ Done
//                       │          ↑ replan()        │
//                       └──→ Cancelled / Failed ←────┘
//
// The worker runs a step as named steps (ImportRun.cpp: Steps). A preview
// tells its source (a music folder, history files, one file, or what was read
// before) and reads and plans it; a new kind of source is one more Source
// and its read, or one more branch of readImportFile for a file told from
// its first bytes (filling an ImportInput: a ListenTally for a history, rows
// for a list); planning and writing take it from there.
class ImportRun : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Reading, Planned, Writing, Done, Cancelled, Failed };
    Q_ENUM(State)

    // The file is opened by path and password on each step's own connection;
    // kept copies go into keptCopyFolder.
    ImportRun(const QString& dbPath, const QString& password, const QString& keptCopyFolder, QObject* parent = nullptr);
    // The password asked for at each step instead: the owner may change it
    // while the run waits for him (a window open beside the security windows).
    void askPasswordEachStep(std::function<QString()> password) { m_password = std::move(password); }
    ~ImportRun() override; // cancels and waits for the worker

    // Reads the file, or every audio file and CUE sheet below a folder, and
    // plans. Refused while a step is running.
    bool preview(const QString& path, const Options& options, Encoding encoding = Encoding::Auto);
    // Several files of one history (Spotify's exports come in many) read
    // into one preview; a folder among them stands for the history files in it.
    bool preview(const QStringList& paths, const Options& options, Encoding encoding = Encoding::Auto);
    // The plays the listener recorded and the file does not hold yet, read
    // from its journal as a history. Writing them marks those that found
    // their album in the same transaction, then takes them out of the
    // journal; the others wait there for the owner's links.
    bool previewPlays(const QString& journal, const Options& options);
    bool isRecordedPlays() const { return m_plays != nullptr; }
    qint64 playsBroughtIn() const { return m_broughtIn; }
    qint64 playsWaiting() const;
    // Plans the input read last again with other options (a music folder
    // from what was read, without reading the disk again).
    bool replan(const Options& options);
    // Saves the owner's links (and takes back those in `undo`, by artist and
    // album as written) in the file, then plans the input read last again so
    // that the preview shows them. Refused while a step is running.
    bool changeLinks(const QList<Link>& save, const QList<QPair<QString, QString>>& undo, const Options& options);
    // Writes the plan. Refused unless Planned.
    bool write();
    // Asks the running step to stop; it ends Cancelled with nothing written.
    void cancel();
    // Blocks until the running step ended, and reports its end at once.
    void wait();

    State state() const { return m_state; }
    bool busy() const { return m_state == State::Reading || m_state == State::Writing; }
    const ImportInput* input() const { return m_input.get(); }
    const Plan* plan() const { return m_plan.get(); }
    QString failure() const { return m_failure; }
    const ImportWriter::Written& written() const { return m_written; }
    QString keptCopy() const { return m_kept; }

signals:
    // done of total in thousandths; -1 while the total is unknown.
    void progress(int permille);
    // A step ended in `state` (Planned, Done, Cancelled or Failed).
    void finished(nupia::import::ImportRun::State state);

private:
    struct Job;
    struct Steps;
    void start(const std::shared_ptr<Job>& job);
    void ended(const std::shared_ptr<Job>& job);

    QString m_dbPath, m_folder;
    std::function<QString()> m_password;
    State m_state = State::Idle;
    QThread* m_worker = nullptr;
    std::shared_ptr<Job> m_job;
    std::shared_ptr<std::atomic_bool> m_cancel;
    std::shared_ptr<const ImportInput> m_input;
    std::shared_ptr<const music::MusicFolder> m_music; // the folder read last, when it was one
    QString m_inputPath;
    QString m_journal; // of the recorded plays read last
    std::shared_ptr<const RecordedPlays> m_plays;
    qint64 m_broughtIn = 0;
    std::shared_ptr<const Plan> m_plan;
    QString m_failure;
    ImportWriter::Written m_written;
    QString m_kept;
};

} // namespace nupia::import
