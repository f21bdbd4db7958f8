#include "import/ImportRun.h"

#include "db/Database.h"
#include "db/DbError.h"
#include "db/KeptCopy.h"
#include "import/HistoryFiles.h"
#include "import/MusicPlan.h"
#include "import/RecordedPlays.h"
#include "import/music/MusicFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>

namespace nupia::import {

namespace {

constexpr int SliceMs = 50; // between two looks at 中止

} // namespace

struct ImportRun::Job {
    enum Step { Preview, Write, ChangeLinks } step = Preview;
    QString path;
    QStringList paths; // several files of one history, read into one input
    QString journal;   // the listener's: its plays read, and marked when written
    std::shared_ptr<const RecordedPlays> plays;
    qint64 broughtIn = 0;
    Encoding encoding = Encoding::Auto;
    Options options;
    std::shared_ptr<const ImportInput> input; // null: read the file first
    std::shared_ptr<const music::MusicFolder> music; // a folder read before: plan it again
    std::shared_ptr<const Plan> plan;         // what Write writes
    std::shared_ptr<std::atomic_bool> cancel;
    QList<Link> save;                       // ChangeLinks: then plans input again
    QList<QPair<QString, QString>> undo;
    bool linksSaved = false;
    // What the step ends with.
    State state = State::Failed;
    QString failure;
    ImportWriter::Written written;
    QString kept;
};

// The worker's part of a step, as named steps: a preview tells its source,
// reads it and plans; a change of links saves them and plans again; a write
// writes. Another kind of source is one more Source and its read.
struct ImportRun::Steps {
    // What a preview reads, told once from what the owner named and what was
    // read before (a plan made again reads nothing).
    enum class Source { ReadBefore, MusicFolder, Histories, RecordedPlays, File };

    Job& job;
    const Progress& progress;
    QString dbPath, password, folder;

    void run()
    {
        try {
            switch (job.step) {
            case Job::Preview:
                preview();
                break;
            case Job::ChangeLinks:
                saveLinks();
                planInput();
                break;
            case Job::Write:
                write();
                break;
            }
        } catch (const Cancelled&) {
            job.state = State::Cancelled;
        } catch (const ImportError& e) {
            job.failure = e.message;
        } catch (const db::DbError& e) {
            if (job.step == Job::Write)
                job.failure = e.message();
            else if (job.step == Job::ChangeLinks && !job.linksSaved)
                job.failure = QStringLiteral("リンクを保存できませんでした: %1").arg(e.message());
            else
                job.failure = QStringLiteral("データベースを読めません: %1").arg(e.message());
        } catch (const std::bad_alloc&) {
            job.failure = QStringLiteral("メモリが足りません。ファイルが大きすぎます。");
        } catch (const std::exception& e) {
            job.failure = QString::fromLocal8Bit(e.what());
        }
    }

    Source source()
    {
        if (job.input)
            return Source::ReadBefore;
        if (job.music)
            return Source::MusicFolder;
        if (!job.paths.isEmpty())
            return Source::Histories;
        if (!job.journal.isEmpty())
            return Source::RecordedPlays;
        if (QFileInfo(job.path).isDir()) {
            // A folder of history files (an export unpacked) is one history.
            if (!isHistoryFolder(job.path, progress))
                return Source::MusicFolder;
            job.paths = {job.path};
            return Source::Histories;
        }
        return Source::File;
    }

    void preview()
    {
        switch (source()) {
        case Source::ReadBefore:
            break;
        case Source::MusicFolder:
            readMusicFolder();
            planMusic();
            return;
        case Source::Histories:
            job.input = std::make_shared<ImportInput>(readHistoryFiles(job.paths, progress, job.encoding));
            break;
        case Source::RecordedPlays:
            readRecordedPlays();
            break;
        case Source::File:
            job.input = std::make_shared<ImportInput>(readImportFile(job.path, progress, job.encoding));
            break;
        }
        planInput();
    }

    void readMusicFolder()
    {
        if (!job.music)
            job.music = std::make_shared<music::MusicFolder>(music::readMusicFolder(job.path, progress));
    }

    void readRecordedPlays()
    {
        db::Database file(dbPath, password, {false, true});
        auto plays = std::make_shared<RecordedPlays>(import::readRecordedPlays(job.journal, file));
        job.input = std::make_shared<ImportInput>(plays->input);
        job.plays = plays;
    }
    void planMusic()
    {
        db::Database file(dbPath, password, {false, true});
        job.plan = std::make_shared<Plan>(makeMusicPlan(*job.music, file, job.options, progress));
        job.state = State::Planned;
    }

    void planInput()
    {
        db::Database file(dbPath, password, {false, true});
        job.plan = std::make_shared<Plan>(makePlan(*job.input, file, job.options, progress));
        job.state = State::Planned;
    }

    void saveLinks()
    {
        {
            db::Database file(dbPath, password);
            db::Transaction tx(file);
            for (const Link& link : job.save)
                Links::save(file, link);
            for (const auto& [artist, album] : job.undo)
                Links::undo(file, artist, album);
            tx.commit();
        }
        job.linksSaved = true; // then planned again, as replan does
    }

    void write()
    {
        progress.step(0, 0); // 中止 before the write began
        db::removeUnfinishedCopies(folder); // a copy only ever runs while an import writes
        db::Database file(dbPath, password);
        ImportWriter writer(file, *job.plan, folder);
        QSet<QString> brought;
        if (job.plays) {
            brought = import::playsBroughtIn(*job.plays, *job.plan);
            writer.beforeCommit([&brought](db::Database& db) { markBroughtIn(db, brought); });
        }
        while (!writer.step(SliceMs))
            progress.step(writer.done(), writer.total());
        job.written = writer.written();
        job.kept = writer.keptCopy();
        job.state = State::Done;
        if (job.plays) {
            job.broughtIn = brought.size();
            // Committed: a journal that cannot be rewritten now is
            // rewritten at the next import; its marked plays are not read.
            forgetBroughtIn(job.journal, file);
        }
    }
};

ImportRun::ImportRun(const QString& dbPath, const QString& password, const QString& keptCopyFolder, QObject* parent)
    : QObject(parent), m_dbPath(dbPath), m_folder(keptCopyFolder), m_password([password] { return password; })
{
}

ImportRun::~ImportRun()
{
    cancel();
    if (m_worker) {
        m_worker->wait();
        delete m_worker;
    }
}

bool ImportRun::preview(const QString& path, const Options& options, Encoding encoding)
{
    return preview(QStringList{path}, options, encoding);
}

bool ImportRun::preview(const QStringList& paths, const Options& options, Encoding encoding)
{
    if (busy() || paths.isEmpty())
        return false;
    auto job = std::make_shared<Job>();
    // One path is read as it is: a file, a music folder or a folder of
    // history files; several are one history.
    if (paths.size() == 1)
        job->path = paths.first();
    else
        job->paths = paths;
    job->encoding = encoding;
    job->options = options;
    m_input.reset();
    m_inputPath = paths.join(QLatin1Char('\n'));
    start(job);
    return true;
}

bool ImportRun::previewPlays(const QString& journal, const Options& options)
{
    if (busy())
        return false;
    auto job = std::make_shared<Job>();
    job->journal = journal;
    job->options = options;
    m_input.reset();
    m_plays.reset();
    m_inputPath.clear();
    start(job);
    return true;
}

qint64 ImportRun::playsWaiting() const
{
    if (!m_plays || !m_plan)
        return 0;
    return qint64(m_plays->plays.size()) - import::playsBroughtIn(*m_plays, *m_plan).size();
}

bool ImportRun::changeLinks(const QList<Link>& save, const QList<QPair<QString, QString>>& undo, const Options& options)
{
    if (busy() || !m_input)
        return false;
    auto job = std::make_shared<Job>();
    job->step = Job::ChangeLinks;
    job->path = m_inputPath;
    job->options = options;
    job->input = m_input;
    job->save = save;
    job->undo = undo;
    start(job);
    return true;
}

bool ImportRun::replan(const Options& options)
{
    if (busy() || (!m_input && !m_music))
        return false;
    auto job = std::make_shared<Job>();
    job->path = m_inputPath;
    job->options = options;
    job->input = m_input;
    job->music = m_music;
    start(job);
    return true;
}

bool ImportRun::write()
{
    if (m_state != State::Planned || !m_plan)
        return false;
    auto job = std::make_shared<Job>();
    job->step = Job::Write;
    job->plan = m_plan;
    start(job);
    return true;
}

void ImportRun::cancel()
{
    if (m_cancel)
        m_cancel->store(true);
}

void ImportRun::wait()
{
    if (!m_worker)
        return;
    m_worker->wait();
    const std::shared_ptr<Job> job = m_job; // ended() lets go of m_job
    ended(job);
}

void ImportRun::start(const std::shared_ptr<Job>& job)
{
    m_cancel = std::make_shared<std::atomic_bool>(false);
    job->cancel = m_cancel;
    if (job->journal.isEmpty() && job->step != Job::Preview) {
        job->journal = m_journal;
        job->plays = m_plays;
    } else if (job->journal.isEmpty() && job->input && m_plays) {
        job->journal = m_journal; // planned again
        job->plays = m_plays;
    }
    m_job = job;
    m_failure.clear();
    m_state = job->step == Job::Write ? State::Writing : State::Reading;
    if (job->step != Job::Write)
        m_plan.reset();

    // Progress crosses to this object's thread only when the shown
    // thousandth changes.
    Progress progress;
    progress.cancel = m_cancel.get();
    auto shown = std::make_shared<std::atomic_int>(-2);
    progress.report = [this, shown](qint64 done, qint64 total) {
        const int permille = total > 0 ? int(std::clamp<qint64>(done * 1000 / total, 0, 1000)) : -1;
        if (shown->exchange(permille) != permille)
            QMetaObject::invokeMethod(this, [this, permille] { emit this->progress(permille); }, Qt::QueuedConnection);
    };
    const QString dbPath = m_dbPath, password = m_password(), folder = m_folder;
    m_worker = QThread::create([job, progress, dbPath, password, folder] {
        Steps{*job, progress, dbPath, password, folder}.run();
    });
    connect(m_worker, &QThread::finished, this, [this, job] { ended(job); });
    m_worker->start();
}

// Runs once per step, on this object's thread: from the worker's finished
// signal, or from wait(), whichever comes first.
void ImportRun::ended(const std::shared_ptr<Job>& job)
{
    if (!job || job != m_job)
        return;
    m_job.reset();
    if (m_worker) {
        m_worker->wait();
        m_worker->deleteLater();
        m_worker = nullptr;
    }
    if (job->step == Job::ChangeLinks) {
        if (job->state == State::Planned) // a failure leaves the input, for the owner to go on
            m_plan = job->plan;
    } else if (job->step == Job::Preview) {
        if (job->input)
            m_input = job->input;
        m_journal = job->journal;
        m_plays = job->state == State::Failed ? nullptr : job->plays;
        m_music = job->state == State::Failed ? nullptr : job->music;
        if (job->state == State::Planned)
            m_plan = job->plan;
        else if (job->state == State::Failed)
            m_input.reset();
    } else {
        m_written = job->written;
        m_kept = job->kept;
        m_broughtIn = job->broughtIn;
        m_plan.reset();
    }
    m_failure = job->failure;
    m_state = job->state;
    emit finished(m_state);
}

} // namespace nupia::import
