// The listener's journal brought in as listening dates through the import's
// own run: each play once, none lost, a damaged journal read around its
// damage.
#include "import/ImportFixture.h"
#include "import/music/MusicTree.h"
#include "support/Collection.h"

#include "import/ImportRun.h"
#include "import/RecordedPlays.h"
#include "listen/Journal.h"

#include <QTimeZone>

using namespace nupia;
using namespace nupia::test;
using State = import::ImportRun::State;

namespace {

// Noon UTC of a day in 2024: the same local day in every zone the tests run in.
qint64 noon(int day) { return QDateTime(QDate(2024, 3, day), QTime(12, 0), QTimeZone::utc()).toMSecsSinceEpoch(); }

// Builds one journal line with a fixed title, length and player, so each test varies only the id,
// names, start time and url. With no url, the play can be matched to an album only by its artist
// and album names. The id is what ids() reports back for a line that is still in the journal.
QByteArray line(const QString& id, const QString& artist, const QString& album, qint64 utcMs,
               const QString& url = {})
{
    listen::Play p;
    p.track.url = url;
    p.track.artist = artist;
    p.track.album = album;
    p.track.title = QStringLiteral("Track");
    // 200 000 000 µs is 200 s.
    p.track.lengthUs = 200'000'000;
    p.player = QStringLiteral("mpv");
    p.startUtcMs = utcMs;
    return listen::journalLine(p, id);
}

// Each test gets a fresh temporary program folder holding a single album, "Album A" by "Artist A",
// and the journal path inside that folder.
struct Plays {
    TempProgramFolder folder;
    // This is initialised from folder, so folder must stay declared above it; members are built in
    // declaration order.
    QString journal = listen::journalPath(folder.path());
    qint64 album = 0;
    Plays()
    {
        Collection c(folder);
        // album keeps the id that add() returns, so a test can compare the album ids of 視聴日 rows
        // against it.
        album = c.album().title(QStringLiteral("Album A")).artist(QStringLiteral("Artist A")).add();
    }
    // The file is opened in append mode, so successive calls add to the same journal. The function
    // stays void because QVERIFY returns from the function it fails in.
    void write(const QByteArray& bytes) const
    {
        QFile f(journal);
        QVERIFY(f.open(QIODevice::Append));
        f.write(bytes);
    }
    // Reads the journal and writes what it brings, as the start does.
    std::unique_ptr<import::ImportRun> bringIn(bool write = true) const
    {
        // Plays are read only through previewPlays, then written only if the run reaches Planned.
        // With write set to false, a test can look at the plan or change the journal between the
        // preview and the write. The "Back Up" folder is later checked to exist.
        auto run = std::make_unique<import::ImportRun>(folder.dbPath(), QString(),
                                                       QDir(folder.path()).filePath(QStringLiteral("Back Up")));
        run->previewPlays(journal, {});
        // The run works in the background; its state and counts are only read after wait().
        run->wait();
        if (write && run->state() == State::Planned) {
            run->write();
            run->wait();
        }
        return run;
    }
    qint64 dates() const { return folder.scalar(QStringLiteral("SELECT count(*) FROM 視聴日")).toLongLong(); }
    // Lists what the journal still holds after an import: each readable entry by its id, and each
    // faulty one as "bad N" with its line number. This way kept plays and kept damage both show
    // up.
    QStringList ids() const
    {
        QStringList out;
        for (const listen::Entry& e : listen::readJournal(journal))
            out << (e.fault.isEmpty() ? e.id : QStringLiteral("bad %1").arg(e.line));
        return out;
    }
};

} // namespace

// MusicTree supplies makeRoot, m_root and the writing of tagged music files. Only
// playsFindTheirFileFirst uses them.
class tst_RecordedPlays : public QObject, public musicfiles::MusicTree {
    Q_OBJECT
private slots:
    void playsFindTheirFileFirst();
    void playsBecomeDatesOnce();
    void playWithoutAlbumWaits();
    void markedButNotTrimmed();
    void damagedJournal();
    void lineAppendedMeanwhileStays();
};

void tst_RecordedPlays::playsBecomeDatesOnce()
{
    Plays t;
    // p1 and p2 fall on 1 March, 300 000 ms (five minutes) apart, and p3 falls on 2 March. That is
    // three plays but only two dates.
    t.write(line("p1", "Artist A", "Album A", noon(1)) + line("p2", "Artist A", "Album A", noon(1) + 300'000)
            + line("p3", "Artist A", "Album A", noon(2)));
    auto run = t.bringIn();
    QCOMPARE(run->state(), State::Done);
    // Three plays counted as brought in but only two dates written: both plays on 1 March give one
    // date.
    QCOMPARE(run->written().dates, 2);
    QCOMPARE(run->playsBroughtIn(), 3);
    QCOMPARE(t.dates(), 2);
    QCOMPARE(totalsNotMatchingDates(t.folder), QList<QVariantList>());
    // The journal is emptied of every play that was brought in.
    QCOMPARE(t.ids(), QStringList());
    // Once the journal lost them, their marks went too.
    QCOMPARE(t.folder.scalar(QStringLiteral("SELECT count(*) FROM 再生の記録の取り込み")).toLongLong(), 0);
    QVERIFY(QFileInfo::exists(QDir(t.folder.path()).filePath(QStringLiteral("Back Up"))));
    // A second import finds no records in the emptied journal and adds no date.
    auto again = t.bringIn();
    QCOMPARE(again->input()->records, 0);
    QCOMPARE(t.dates(), 2);
}

// A file imported from a music folder names its album, whatever the player
// made of the tags; a file the import never read is matched by its names.
void tst_RecordedPlays::playsFindTheirFileFirst()
{
    Plays t;
    // The music folder is imported first, so the album 青 exists with its two files before any play
    // names them.
    makeRoot();
    musicfiles::MusicTree::write({{"Blue/01.flac", "flac", musicfiles::tags("青", "Beta", "Beta", "One", 1)},
                                  {"Blue/02.flac", "flac", musicfiles::tags("青", "Beta", "Beta", "Two", 2)}});
    {
        import::ImportRun run(t.folder.dbPath(), {}, QDir(t.folder.path()).filePath(QStringLiteral("Back Up")));
        QVERIFY(run.preview(m_root, {}));
        run.wait();
        QVERIFY(run.write());
        run.wait();
        QCOMPARE(run.state(), State::Done);
    }
    // The album's id is looked up by its title, for comparison with the 視聴日 rows.
    const qint64 blue = t.folder.scalar(QStringLiteral("SELECT アルバムID FROM 音楽コレクション WHERE タイトル = '青'"))
                            .toLongLong();
    QVERIFY(blue > 0);
    const QString url1 = QUrl::fromLocalFile(m_root + QStringLiteral("/Blue/01.flac")).toString();
    const QString url2 = QUrl::fromLocalFile(m_root + QStringLiteral("/Blue/02.flac")).toString();
    const QString elsewhere = QUrl::fromLocalFile(m_root + QStringLiteral("/Other/01.flac")).toString();
    // p1's album name "Ao" and p2's empty album still give 青 through their file urls. p3's url was
    // never imported, so it is matched by its names to Album A. p4's url is not a local file, and
    // its names match no album.
    t.write(line("p1", "Beta", "Ao", noon(1), url1) + line("p2", "Beta", "", noon(2), url2)
            + line("p3", "Artist A", "Album A", noon(3), elsewhere)
            + line("p4", "Beta", "Ao", noon(4), QStringLiteral("https://example.invalid/01.flac")));
    auto run = t.bringIn();
    QCOMPARE(run->state(), State::Done);
    QCOMPARE(run->playsBroughtIn(), 3);
    QCOMPARE(t.folder.query(QStringLiteral("SELECT アルバムID, 日付 FROM 視聴日 ORDER BY 日付")),
             (QList<QVariantList>{{blue, QStringLiteral("2024-03-01")},
                                  {blue, QStringLiteral("2024-03-02")},
                                  {t.album, QStringLiteral("2024-03-03")}}));
    // Only p4 stays in the journal, waiting.
    QCOMPARE(t.ids(), QStringList{"p4"});
}

void tst_RecordedPlays::playWithoutAlbumWaits()
{
    Plays t;
    // p2 names an artist and album that are not in the collection.
    t.write(line("p1", "Artist A", "Album A", noon(1)) + line("p2", "Nobody", "Nowhere", noon(1)));
    auto run = t.bringIn(false);
    QCOMPARE(run->state(), State::Planned);
    // The preview stops at Planned with p2 waiting and its album listed as unfound. The write then
    // brings in p1 and leaves p2 in the journal.
    QCOMPARE(run->playsWaiting(), 1);
    QCOMPARE(run->plan()->preview.albumsUnfound.size(), size_t(1));
    QCOMPARE(run->plan()->preview.albumsUnfound[0].album, QStringLiteral("Nowhere"));
    run->write();
    run->wait();
    QCOMPARE(run->state(), State::Done);
    QCOMPARE(t.dates(), 1);
    QCOMPARE(t.ids(), QStringList{"p2"});
}

// A crash after the commit, before the journal was rewritten: the marks
// keep the plays from coming in again, and the next import trims them.
void tst_RecordedPlays::markedButNotTrimmed()
{
    Plays t;
    t.write(line("p1", "Artist A", "Album A", noon(1)) + line("p2", "Artist A", "Album A", noon(2)));
    {
        // p1 is marked in a committed transaction before any import runs. The journal itself is
        // left untouched.
        auto d = t.folder.open();
        db::Transaction tx(*d);
        import::markBroughtIn(*d, {QStringLiteral("p1")});
        tx.commit();
    }
    auto run = t.bringIn();
    QCOMPARE(run->state(), State::Done);
    // Only p2 is brought in and dated on 2 March, yet the journal ends empty: the marked p1 is
    // trimmed without getting a date.
    QCOMPARE(run->playsBroughtIn(), 1);
    QCOMPARE(t.dates(), 1);
    QCOMPARE(t.folder.scalar(QStringLiteral("SELECT 日付 FROM 視聴日")).toString(), QStringLiteral("2024-03-02"));
    QCOMPARE(t.ids(), QStringList());
}

void tst_RecordedPlays::damagedJournal()
{
    Plays t;
    t.write(line("p1", "Artist A", "Album A", noon(1)) + "not json at all\n"
            + "{\"track_metadata\":{\"track_name\":\"x\",\"additional_info\":{\"play_id\":\"q\"}}}\n"
            + line("p4", "Artist A", "Album A", noon(2)) + "{\"listened_at\":17");
    auto run = t.bringIn(false);
    QCOMPARE(run->state(), State::Planned);
    // The two records are p1 and p4. The unterminated tail is neither a record nor a refusal.
    QCOMPARE(run->input()->records, 2);
    QCOMPARE(run->input()->refused, 2);
    // Refusals carry the journal's own line numbers, counted from 1.
    QCOMPARE(run->input()->refusals[0].line, 2);
    QCOMPARE(run->input()->refusals[1].line, 3);
    QCOMPARE(run->input()->refusals[1].reason, QStringLiteral("再生した時刻 (listened_at) がありません。"));
    run->write();
    run->wait();
    QCOMPARE(t.dates(), 2);
    // The bad lines went with the plays brought in; the line still being
    // written stays as it is.
    QFile f(t.journal);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The file keeps exactly the unterminated tail, with nothing after it.
    QCOMPARE(f.readAll(), QByteArray("{\"listened_at\":17"));
}

void tst_RecordedPlays::lineAppendedMeanwhileStays()
{
    Plays t;
    t.write(line("p1", "Artist A", "Album A", noon(1)));
    // The run stops at Planned after previewing a journal that holds only p1.
    auto run = t.bringIn(false);
    QCOMPARE(run->state(), State::Planned);
    QString error;
    // p2 is appended after the preview but before the write.
    QVERIFY(listen::appendLine(t.journal, line("p2", "Artist A", "Album A", noon(3)), &error));
    run->write();
    run->wait();
    QCOMPARE(run->state(), State::Done);
    QCOMPARE(t.dates(), 1);
    // Only the planned p1 is dated, and p2 is left for a later import.
    QCOMPARE(t.ids(), QStringList{"p2"});
}

QTEST_MAIN(tst_RecordedPlays)
#include "tst_recorded_plays.moc"
