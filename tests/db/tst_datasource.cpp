/*
 * Tests DataSource, the record set behind bound controls. It covers cursor moves with BOF and EOF,
 * field access, adding, editing and deleting, the storing of pending text from bound line edits,
 * refresh and rollback, reuse of unchanged rows tracked by rowSetSerial, ordering like the engine,
 * and protected files. The Collection fixture fills a temporary file with albums and hands out
 * sources that are already refreshed and owned by one QObject. stored() reads back through a
 * separate connection. where() sums up a source's position in one word, so a test can compare
 * positions before and after each move.
 */
#include "db/ConnectionPool.h"
#include "db/DataSource.h"
#include "db/bound/FieldBinding.h"
#include "support/Collection.h"
#include "support/TestSupport.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <sqlcipher/sqlite3.h>

using namespace nupia;
using db::DataSource;
using db::DbError;

namespace {

// The condition holds for every album, and the trailing space lets tests append "AND ..." or
// "ORDER BY ..." directly.
const QString Albums = QStringLiteral("SELECT アルバムID,タイトル,収録曲数 FROM 音楽コレクション WHERE アルバムID >=0 ");

// A collection of albums titled as given, in this order.
struct Collection {
    explicit Collection(const QStringList& titles = {"A", "B", "C"})
    {
        test::Collection c(folder);
        // Albums are added in the order given, so the first title has アルバムID 1, which later
        // queries use.
        for (const QString& t : titles)
            c.album(t).add();
    }
    DataSource* source(const QString& sql = Albums, const QVariantList& params = {})
    {
        // Each source is parented to owner, so it lives as long as the fixture; the ";PWD="
        // connect text gives an empty password.
        auto* s = new DataSource(&owner);
        s->setDatabaseName(folder.dbPath());
        s->setConnect(QStringLiteral(";PWD="));
        s->setRecordSource(sql, params);
        s->refresh();
        return s;
    }
    QStringList stored(const QString& sql = QStringLiteral("SELECT タイトル FROM 音楽コレクション ORDER BY アルバムID"))
    {
        auto d = folder.open();
        db::Statement st(d->handle(), sql);
        QStringList out;
        while (st.step())
            out << (st.value(0).isNull() ? QStringLiteral("<null>") : st.value(0).toString());
        return out;
    }
    test::TempProgramFolder folder;
    QObject owner;
};

// Where the source stands: the current title, "BOF", "EOF", or "none".
QString where(const DataSource& s)
{
    // Column 1 is the title in the Albums query, so a current record is named by its title.
    if (s.hasCurrent())
        return s.field(1).toString();
    // An empty set is both BOF and EOF, so the count check makes it "none" instead.
    if (s.count() > 0 && s.bof())
        return QStringLiteral("BOF");
    if (s.count() > 0 && s.eof())
        return QStringLiteral("EOF");
    return QStringLiteral("none");
}

} // namespace

class Test_datasource : public QObject {
    Q_OBJECT
private slots:
    // Each step is a move; "!" marks a move that must fail and leave the
    // position where it was.
    void moves_data()
    {
        // Steps are separated by blanks; for example, "last next !next" ends on EOF after a second
        // next fails.
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("expected");
        const QStringList abc = {"A", "B", "C"};
        QTest::newRow("refresh stands on the first record") << abc << "" << "A";
        QTest::newRow("next steps forward") << abc << "next next" << "C";
        QTest::newRow("next past the last reaches EOF") << abc << "last next" << "EOF";
        QTest::newRow("next at EOF fails") << abc << "last next !next" << "EOF";
        QTest::newRow("previous before the first reaches BOF") << abc << "previous" << "BOF";
        QTest::newRow("previous at BOF fails") << abc << "previous !previous" << "BOF";
        QTest::newRow("next from BOF is the first") << abc << "previous next" << "A";
        QTest::newRow("previous from EOF is the last") << abc << "last next previous" << "C";
        QTest::newRow("first and last") << abc << "last first" << "A";
        QTest::newRow("one record: next reaches EOF") << QStringList{"A"} << "next" << "EOF";
        QTest::newRow("empty: first fails") << QStringList{} << "!first" << "none";
        QTest::newRow("empty: last fails") << QStringList{} << "!last" << "none";
        QTest::newRow("empty: next fails") << QStringList{} << "!next" << "none";
        QTest::newRow("empty: previous fails") << QStringList{} << "!previous" << "none";
    }
    void moves()
    {
        QFETCH(QStringList, titles);
        QFETCH(QString, steps);
        QFETCH(QString, expected);
        Collection c(titles);
        DataSource* s = c.source();
        // Only an empty set is both BOF and EOF right after a refresh; a set with rows stands on
        // its first record.
        QCOMPARE(s->bof() && s->eof(), titles.isEmpty());
        for (QString step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const bool mustFail = step.startsWith(QLatin1Char('!'));
            step.remove(QLatin1Char('!'));
            const QString before = where(*s);
            bool failed = false;
            try {
                if (step == QLatin1String("first")) s->moveFirst();
                else if (step == QLatin1String("last")) s->moveLast();
                else if (step == QLatin1String("next")) s->moveNext();
                else if (step == QLatin1String("previous")) s->movePrevious();
            } catch (const DbError& e) {
                // Every failing move must throw NoCurrentRecord, not some other code.
                QCOMPARE(e.code(), int(DbError::NoCurrentRecord));
                failed = true;
            }
            QCOMPARE(failed, mustFail);
            // A failed move must leave the position exactly where it was.
            if (failed)
                QCOMPARE(where(*s), before);
        }
        QCOMPARE(where(*s), expected);
    }

    void fieldsByPositionAndName()
    {
        Collection c;
        // A bare table name selects all of its 12 columns in schema order.
        DataSource* s = c.source(QStringLiteral("音楽コレクション"));
        QCOMPARE(s->fieldCount(), 12);
        QCOMPARE(s->fieldName(0), QStringLiteral("アルバムID"));
        QCOMPARE(s->field(1).toString(), QStringLiteral("A"));
        QCOMPARE(s->field(QStringLiteral("タイトル")).toString(), QStringLiteral("A"));
        // An unknown field name throws rather than returning a null value.
        QVERIFY_THROWS_EXCEPTION(DbError, s->field(QStringLiteral("ない")));
        s->moveLast();
        s->moveNext();
        QVERIFY_THROWS_EXCEPTION(DbError, s->field(0)); // no current record at EOF
    }

    // A stored added record is the last of the set until the next refresh,
    // even when it does not match the query; the position returns to the
    // record that was current before AddNew.
    void addedRecordStaysLastUntilRefresh()
    {
        Collection c;
        // The added record has a NULL title, so it does not match this query.
        DataSource* s = c.source(Albums + QStringLiteral("AND タイトル IS NOT NULL"));
        s->moveNext();
        s->addNew();
        s->update();
        QCOMPARE(s->count(), 4);
        // After update the source goes back to B, which was current before addNew.
        QCOMPARE(where(*s), QStringLiteral("B"));
        s->moveLast();
        QVERIFY(s->field(1).isNull());
        // The new record's number is beyond the three existing albums.
        QVERIFY(s->field(0).toLongLong() > 3);
        s->refresh();
        QCOMPARE(s->count(), 3);
        // After refresh the set drops the non-matching record, but the file still holds four
        // albums.
        QCOMPARE(c.stored().size(), 4);
    }

    void addNewWithFields()
    {
        Collection c(QStringList{});
        DataSource* s = c.source(QStringLiteral("収録曲"));
        s->addNew();
        // Field 1 of 収録曲 is アルバムID; the text "7" is stored as the integer 7.
        s->setField(1, QStringLiteral("7"));
        // Field 2 keeps the text "---" as given.
        s->setField(2, QStringLiteral("---"));
        s->update();
        s->moveLast();
        QCOMPARE(s->field(1), QVariant(qint64(7))); // typed digits reach an INTEGER column as a number
        QCOMPARE(s->field(2).toString(), QStringLiteral("---"));
        // Field 0 is the ID the engine assigned.
        QVERIFY(s->field(0).toLongLong() > 0);
    }

    // After Delete the position rests on the deleted record: next goes to the
    // record after it, or to EOF when it was the last.
    void deleteThenNext_data()
    {
        QTest::addColumn<int>("at");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("afterNext");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("first") << 0 << QStringList{"A", "B", "C"} << "B" << QStringList{"B", "C"};
        QTest::newRow("middle") << 1 << QStringList{"A", "B", "C"} << "C" << QStringList{"A", "C"};
        QTest::newRow("last") << 2 << QStringList{"A", "B", "C"} << "EOF" << QStringList{"A", "B"};
        // Deleting the only record leaves an empty set, so next reaches no record and where()
        // reports none.
        QTest::newRow("only") << 0 << QStringList{"A"} << "none" << QStringList{};
    }
    void deleteThenNext()
    {
        QFETCH(int, at);
        QFETCH(QStringList, titles);
        QFETCH(QString, afterNext);
        QFETCH(QStringList, left);
        Collection c(titles);
        DataSource* s = c.source();
        // moveTo takes a 0-based record index.
        s->moveTo(at);
        s->deleteCurrent();
        QVERIFY(!s->hasCurrent());
        // The deleted record is still the position but no longer current, so reading a field
        // throws until the next move.
        QVERIFY_THROWS_EXCEPTION(DbError, s->field(0));
        s->moveNext();
        QCOMPARE(where(*s), afterNext);
        QCOMPARE(c.stored(), left);
    }

    void deleteThenPreviousGoesBack()
    {
        Collection c;
        DataSource* s = c.source();
        s->moveTo(1);
        s->deleteCurrent();
        // Going back from the deleted B reaches A, the record before it.
        s->movePrevious();
        QCOMPARE(where(*s), QStringLiteral("A"));
    }

    void pendingEditsAreStoredBeforeTheRecordChanges_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("move") << "move";
        QTest::newRow("add") << "add";
        QTest::newRow("refresh") << "refresh";
        QTest::newRow("save") << "save";
    }
    void pendingEditsAreStoredBeforeTheRecordChanges()
    {
        QFETCH(QString, operation);
        Collection c;
        DataSource* s = c.source();
        QLineEdit title;
        new db::FieldBinding(&title, s, QStringLiteral("タイトル"));
        // reloadBoundFields fills the box from the current record, so the text typed next is a
        // pending edit of A.
        s->reloadBoundFields();
        QCOMPARE(title.text(), QStringLiteral("A"));
        // Quotes, a percent sign and a backslash show that the value is stored verbatim.
        title.setText(QStringLiteral("It's 100% \\ 'quoted'"));
        if (operation == QLatin1String("move")) s->moveNext();
        else if (operation == QLatin1String("add")) s->addNew();
        else if (operation == QLatin1String("refresh")) s->refresh();
        else s->saveBoundFields();
        // Each of the four operations stores the pending text before it changes the record.
        QCOMPARE(c.stored().first(), QStringLiteral("It's 100% \\ 'quoted'"));
    }

    // A value the column cannot take fails the store and with it the move;
    // the box keeps what was typed and the record what was stored.
    void failedStoreStopsTheMove()
    {
        Collection c;
        DataSource* s = c.source();
        QLineEdit count;
        new db::FieldBinding(&count, s, QStringLiteral("収録曲数"));
        // No reload was done, yet the typed text is still a pending edit of the current record A.
        count.setText(QStringLiteral("abc"));
        // The track count column refuses text, so the store fails and with it the move.
        QVERIFY_THROWS_EXCEPTION(DbError, s->moveNext());
        QCOMPARE(where(*s), QStringLiteral("A"));
        QCOMPARE(count.text(), QStringLiteral("abc"));
        QCOMPARE(c.stored(QStringLiteral("SELECT 収録曲数 FROM 音楽コレクション WHERE アルバムID = 1")), QStringList{"<null>"});
        // addNew and deleteCurrent store pending edits first, so both fail the same way and the
        // file keeps three albums.
        QVERIFY_THROWS_EXCEPTION(DbError, s->addNew());
        QVERIFY_THROWS_EXCEPTION(DbError, s->deleteCurrent());
        QCOMPARE(c.stored().size(), 3);

        count.setText(QStringLiteral("１２")); // full-width digits are a number too
        s->moveNext();
        QCOMPARE(where(*s), QStringLiteral("B"));
        // The full-width "１２" is stored with integer type, as typeof shows.
        QCOMPARE(c.stored(QStringLiteral("SELECT typeof(収録曲数) || ':' || 収録曲数 FROM 音楽コレクション WHERE アルバムID = 1")),
                 QStringList{"integer:12"});
    }

    // After a failed store the next one takes what the controls show then:
    // typing the stored value back is enough, without 取消.
    void failedStoreLeavesNothingStuck()
    {
        Collection c;
        DataSource* s = c.source();
        QLineEdit count;
        new db::FieldBinding(&count, s, QStringLiteral("収録曲数"));
        count.setText(QStringLiteral("10"));
        s->saveBoundFields();
        count.setText(QStringLiteral("abc"));
        // The failed store leaves "abc" pending only as long as the box shows it.
        QVERIFY_THROWS_EXCEPTION(DbError, s->saveBoundFields());
        count.setText(QStringLiteral("10"));
        // With the stored value typed back, the save succeeds and the move that follows is free.
        s->saveBoundFields();
        s->moveNext();
        QCOMPARE(where(*s), QStringLiteral("B"));
        count.setText(QStringLiteral("abc"));
        QVERIFY_THROWS_EXCEPTION(DbError, s->moveNext());
        count.setText(QStringLiteral("7"));
        s->moveNext();
        // Trace: A took 10, B took 7 after its failed move, and C was never edited, so it shows
        // "-".
        QCOMPARE(c.stored(QStringLiteral("SELECT ifnull(収録曲数, '-') FROM 音楽コレクション ORDER BY アルバムID")),
                 (QStringList{"10", "7", "-"}));
    }

    // Another program deleted the record meanwhile: the edit is not stored,
    // and that is a failure, never a success.
    void editOfARecordDeletedElsewhereFails()
    {
        Collection c;
        DataSource* s = c.source();
        QLineEdit title;
        new db::FieldBinding(&title, s, QStringLiteral("タイトル"));
        s->reloadBoundFields();
        // The deletion goes through another connection, so the source still holds A as its current
        // record.
        c.folder.exec(QStringLiteral("DELETE FROM 音楽コレクション WHERE タイトル = 'A'"));
        title.setText(QStringLiteral("changed"));
        try {
            s->saveBoundFields();
            QFAIL("an edit of a deleted record was taken as stored");
        } catch (const DbError& e) {
            // Finding no row to update is reported as RecordDeleted, not as a success.
            QCOMPARE(e.code(), int(DbError::RecordDeleted));
        }
        QCOMPARE(c.stored(), (QStringList{"B", "C"}));
    }

    // Closing stores every value the file takes and names the others.
    void storeWhatFitsNamesTheRest()
    {
        Collection c;
        DataSource* s = c.source(QStringLiteral("SELECT アルバムID,タイトル,アーティスト名,収録曲数,購入価格 FROM 音楽コレクション "));
        QLineEdit title, artist, count, price;
        new db::FieldBinding(&title, s, QStringLiteral("タイトル"));
        new db::FieldBinding(&artist, s, QStringLiteral("アーティスト名"));
        new db::FieldBinding(&count, s, QStringLiteral("収録曲数"));
        new db::FieldBinding(&price, s, QStringLiteral("購入価格"));
        s->reloadBoundFields();
        title.setText(QStringLiteral("新しい題"));
        artist.setText(QStringLiteral("新しい歌手"));
        count.setText(QStringLiteral("12曲"));
        price.setText(QStringLiteral("３０００"));
        // The list names only the field whose value was refused: "12曲" is no number, while the
        // full-width "３０００" is stored as 3000.
        QCOMPARE(s->saveBoundFieldsWhatFits(), QStringList{QStringLiteral("収録曲数")});
        // The refused track count stays NULL in the file while the other three fields are stored.
        QCOMPARE(c.stored(QStringLiteral("SELECT タイトル || '/' || アーティスト名 || '/' || ifnull(収録曲数, '-') || '/' || 購入価格 "
                                         "FROM 音楽コレクション WHERE アルバムID = 1")),
                 QStringList{QStringLiteral("新しい題/新しい歌手/-/3000")});
        // A second call finds nothing pending, so the refused value is not kept waiting.
        QCOMPARE(s->saveBoundFieldsWhatFits(), QStringList()); // nothing left pending
    }

    // Text typed while no record is shown goes with the record added next.
    void addNewTakesTextTypedWithoutARecord()
    {
        Collection c({"A"});
        DataSource* s = c.source();
        QLineEdit title;
        new db::FieldBinding(&title, s, QStringLiteral("タイトル"));
        // Deleting the only album leaves no current record.
        s->deleteCurrent();
        QVERIFY(!s->hasCurrent());
        title.setText(QStringLiteral("次の一枚"));
        s->addNew();
        // addNew keeps the text typed while no record was current instead of clearing the box.
        QCOMPARE(title.text(), QStringLiteral("次の一枚"));
        s->update();
        QCOMPARE(c.stored(), QStringList{QStringLiteral("次の一枚")});
        // The set holds only the new record, since the deleted A is gone.
        QCOMPARE(s->count(), 1);
    }

    // Deleting while a record is being added drops that record and nothing else.
    void deleteWhileAddingDropsOnlyTheNewRecord()
    {
        Collection c;
        DataSource* s = c.source();
        s->moveNext();
        s->addNew();
        s->setField(1, QStringLiteral("new"));
        // Deleting while adding cancels the add and leaves Add mode.
        s->deleteCurrent();
        QCOMPARE(s->editMode(), DataSource::EditMode::None);
        // The position returns to B, which was current before addNew, and the file is unchanged.
        QCOMPARE(where(*s), QStringLiteral("B"));
        QCOMPARE(c.stored(), (QStringList{"A", "B", "C"}));
    }

    // A rollback after the rows were read again inside the same transaction
    // reads them once more instead of patching positions that moved.
    void rollbackAfterARefreshReadsTheRowsAgain()
    {
        Collection c;
        DataSource* s = c.source();
        auto database = s->database();
        {
            db::Transaction tx(*database);
            s->moveFirst();
            s->deleteCurrent();
            // Refreshing inside the transaction reads a set without A, so its row positions shift.
            s->refresh();
            s->moveLast();
            s->addNew();
            s->setField(1, QStringLiteral("D"));
            s->update();
        } // rolled back
        QStringList shown;
        for (int r = 0; r < s->count(); ++r)
            shown << s->value(r, 1).toString();
        // The set shows A, B and C again, matching the file.
        QCOMPARE(shown, (QStringList{"A", "B", "C"}));
        QCOMPARE(c.stored(), (QStringList{"A", "B", "C"}));
    }

    void reloadDropsEdits()
    {
        Collection c;
        DataSource* s = c.source();
        QLineEdit title;
        new db::FieldBinding(&title, s, QStringLiteral("タイトル"));
        s->reloadBoundFields();
        title.setText(QStringLiteral("changed"));
        // The second reload puts the stored A back into the box, dropping the typed text.
        s->reloadBoundFields();
        QCOMPARE(title.text(), QStringLiteral("A"));
        s->moveNext();
        // Nothing is pending after the reload, so moving stores nothing and A stays.
        QCOMPARE(c.stored().first(), QStringLiteral("A"));
    }

    void clearingATextStoresNull()
    {
        Collection c;
        DataSource* s = c.source();
        QLineEdit title;
        new db::FieldBinding(&title, s, QStringLiteral("タイトル"));
        s->reloadBoundFields();
        // An empty box stores NULL, not an empty text.
        title.clear();
        s->saveBoundFields();
        QCOMPARE(c.stored().first(), QStringLiteral("<null>"));
    }

    void onlySingleTableQueriesAreUpdatable_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("updatable");
        QTest::newRow("table name") << "音楽コレクション" << true;
        QTest::newRow("select star") << "SELECT * FROM 音楽コレクション WHERE 0 <= アルバムID " << true;
        // Qualified column names, mixed-case keywords and an ORDER BY still leave a single-table
        // query that can be written.
        QTest::newRow("qualified columns") << "Select 音楽コレクション.アルバムID, 音楽コレクション.タイトル From 音楽コレクション Order By タイトル DESC" << true;
        QTest::newRow("distinct") << "SELECT DISTINCT 音楽コレクション.ジャンル FROM 音楽コレクション WHERE 0 <= アルバムID " << false;
        QTest::newRow("comma join") << "SELECT 音楽コレクション.タイトル, 収録曲.曲順 FROM 音楽コレクション, 収録曲 WHERE 収録曲.アルバムID = 音楽コレクション.アルバムID" << false;
        QTest::newRow("inner join") << "SELECT 収録曲.曲順 FROM 音楽コレクション INNER JOIN 収録曲 ON 収録曲.アルバムID = 音楽コレクション.アルバムID" << false;
        QTest::newRow("aggregate") << "SELECT COUNT(日付ID) AS 合計 FROM 視聴日" << false;
    }
    void onlySingleTableQueriesAreUpdatable()
    {
        QFETCH(QString, sql);
        QFETCH(bool, updatable);
        Collection c;
        DataSource* s = c.source(sql);
        QCOMPARE(s->isUpdatable(), updatable);
        // Only a set with a current record is checked, since edit needs one.
        if (!updatable && s->hasCurrent()) {
            try {
                s->edit();
                QFAIL("edited a record that cannot be written");
            } catch (const DbError& e) {
                // Editing a query that cannot be written throws NotUpdatable.
                QCOMPARE(e.code(), int(DbError::NotUpdatable));
            }
        }
    }

    void parametersAreBound()
    {
        Collection c({"Guns N' Roses", "100%", "A"});
        // The apostrophe is bound as data, so it needs no quoting in the SQL.
        DataSource* s = c.source(QStringLiteral("SELECT アルバムID,タイトル FROM 音楽コレクション WHERE タイトル = ? OR タイトル LIKE ?"),
                                 {QStringLiteral("Guns N' Roses"), QStringLiteral("100\\%")});
        // Only the exact-title match is found, so the count is 1.
        QCOMPARE(s->count(), 1);
        QCOMPARE(s->field(1).toString(), QStringLiteral("Guns N' Roses"));
    }

    void failedRefreshKeepsTheRecords()
    {
        Collection c;
        DataSource* s = c.source();
        s->setRecordSource(QStringLiteral("SELECT nothing FROM nowhere"));
        // The query fails, so refresh throws.
        QVERIFY_THROWS_EXCEPTION(DbError, s->refresh());
        QCOMPARE(s->count(), 3);
        // The failed refresh keeps the three rows it held, and the position stays on A.
        QCOMPARE(where(*s), QStringLiteral("A"));
    }

    // A source that lets go of its rows before reading holds none after a
    // failed read and tells its views so; a refresh over unchanged tables
    // still keeps the rows without reading or letting go.
    void releasingSourceAfterFailedRead()
    {
        Collection c;
        DataSource* s = c.source();
        s->setReleaseBeforeRead(true);
        const quint64 version = s->rowSetSerial();
        s->refresh();
        // An unchanged serial shows that the rows were kept without being read again, even with
        // release before read set.
        QCOMPARE(s->rowSetSerial(), version);
        QCOMPARE(s->count(), 3);
        QSignalSpy refreshed(s, &DataSource::refreshed);
        s->setRecordSource(QStringLiteral("SELECT nothing FROM nowhere"));
        QVERIFY_THROWS_EXCEPTION(DbError, s->refresh());
        // The failed read still emits refreshed once, so views learn that the rows are gone.
        QCOMPARE(refreshed.count(), 1);
        QCOMPARE(s->count(), 0);
        QVERIFY(!s->hasCurrent());
        // An index beyond the empty set gives a null value instead of throwing.
        QVERIFY(s->value(0, 0).isNull());
        s->setRecordSource(Albums);
        s->refresh();
        QCOMPARE(s->count(), 3);
        QCOMPARE(where(*s), QStringLiteral("A"));
    }

    // Two sources share one connection: a transaction covers both, and a
    // rollback takes the added rows out of both sets again.
    void rollbackTakesAddedRowsOutOfTheSets()
    {
        Collection c;
        DataSource* albums = c.source();
        DataSource* tracks = c.source(QStringLiteral("収録曲"));
        // Both sources use one connection, so one transaction covers the writes of both.
        QCOMPARE(albums->database().get(), tracks->database().get());
        {
            db::Transaction tx(*albums->database());
            albums->addNew();
            albums->update();
            tracks->addNew();
            tracks->setField(QStringLiteral("アルバムID"), QStringLiteral("not a number"));
            // The track's album number is refused, so its update throws while the album add
            // already went to the file.
            QVERIFY_THROWS_EXCEPTION(DbError, tracks->update());
        }
        // The rolled-back album also leaves the album source's set, so its count is 3 and its last
        // record is C again.
        QCOMPARE(albums->count(), 3);
        QCOMPARE(c.stored().size(), 3);
        albums->moveLast();
        QCOMPARE(where(*albums), QStringLiteral("C"));
    }

    // A refresh keeps the rows it holds only when nothing can have changed
    // them: a write by another source of the file, by another connection or
    // by the source itself, other values, a view defined anew, or rows read
    // inside a transaction that was then rolled back all make it read again.
    void rerunReadsWhatChanged_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("kept");
        const QString ordered = Albums + QStringLiteral("ORDER BY タイトル");
        const QString byTitle = QStringLiteral("SELECT アルバムID,タイトル FROM 音楽コレクション WHERE タイトル = ? ");
        const QString view = QStringLiteral("SELECT アルバムID,タイトル FROM 題名 ORDER BY タイトル");
        QTest::newRow("nothing written keeps the rows") << ordered << "" << QStringList{"A", "B", "C"} << true;
        QTest::newRow("added by another source of the file") << ordered << "other source adds 0"
                                                               << QStringList{"0", "A", "B", "C"} << false;
        QTest::newRow("table emptied through the shared connection")
            << ordered << "shared connection empties" << QStringList{} << false;
        QTest::newRow("added by another connection") << ordered << "other connection adds 0"
                                                     << QStringList{"0", "A", "B", "C"} << false;
        QTest::newRow("changed by another connection") << ordered << "other connection renames B"
                                                       << QStringList{"A", "C", "Z"} << false;
        QTest::newRow("added through the source itself") << ordered << "source adds 0"
                                                         << QStringList{"0", "A", "B", "C"} << false;
        QTest::newRow("other values") << byTitle << "values B" << QStringList{"B"} << false;
        QTest::newRow("view defined anew by the shared connection")
            << view << "view without A" << QStringList{"B", "C"} << false;
        // The album added inside the rolled-back transaction is gone, so the rows match the start
        // but must still be read again.
        QTest::newRow("read inside a transaction rolled back") << ordered << "read in rolled back transaction"
                                                               << QStringList{"A", "B", "C"} << false;
    }

    void rerunReadsWhatChanged()
    {
        QFETCH(QString, sql);
        QFETCH(QString, action);
        QFETCH(QStringList, expected);
        QFETCH(bool, kept);

        Collection c;
        auto shared = db::ConnectionPool::acquire(c.folder.dbPath(), QString());
        // The view is created before the source is made, so the last row can define it anew.
        shared->exec(QStringLiteral("CREATE VIEW 題名 AS SELECT アルバムID,タイトル FROM 音楽コレクション"));
        // Only the byTitle query has a placeholder; binding "A" first lets "values B" change the
        // values later.
        DataSource* s = c.source(sql, sql.contains(QLatin1Char('?')) ? QVariantList{QStringLiteral("A")} : QVariantList{});
        s->moveLast();
        // The serial is taken after moveLast, so moves alone do not count as a change.
        const quint64 before = s->rowSetSerial();

        if (action == "other source adds 0") {
            DataSource* other = c.source(QStringLiteral("音楽コレクション"));
            other->addNew();
            other->setField(QStringLiteral("タイトル"), QStringLiteral("0"));
            other->update();
        } else if (action == "shared connection empties") {
            // This source is new but uses the shared connection, so its DELETE is a write on the
            // same connection.
            c.source()->database()->exec(QStringLiteral("DELETE FROM 音楽コレクション"));
        } else if (action == "other connection adds 0") {
            test::addAlbum(c.folder, QStringLiteral("0"));
        } else if (action == "other connection renames B") {
            c.folder.open()->exec(QStringLiteral("UPDATE 音楽コレクション SET タイトル = 'Z' WHERE タイトル = 'B'"));
        } else if (action == "source adds 0") {
            s->addNew();
            s->setField(1, QStringLiteral("0"));
            s->update();
        } else if (action == "values B") {
            s->setRecordSource(sql, {QStringLiteral("B")});
        } else if (action == "view without A") {
            shared->exec(QStringLiteral("DROP VIEW 題名"));
            shared->exec(QStringLiteral(
                "CREATE VIEW 題名 AS SELECT アルバムID,タイトル FROM 音楽コレクション WHERE タイトル <> 'A'"));
        } else if (action == "read in rolled back transaction") {
            db::Transaction tx(*shared);
            // The album is added through the shared connection inside the transaction, so the
            // refresh below already sees it: 4 rows.
            test::Collection(*shared).album(QStringLiteral("0")).add();
            s->refresh();
            QCOMPARE(s->count(), 4);
        }

        s->refresh();
        QStringList shown;
        for (int r = 0; r < s->count(); ++r)
            shown << s->value(r, 1).toString();
        QCOMPARE(shown, expected);
        // An unchanged serial means the rows were kept; a new serial means they were read again.
        QCOMPARE(s->rowSetSerial() == before, kept);
        // Whether read or kept, a refresh stands on the first record.
        QCOMPARE(where(*s), expected.isEmpty() ? QStringLiteral("none") : expected.first());
    }

    // A result that depends on the clock or on chance is read at every
    // refresh, though no table changed.
    void clockAndChanceAreReadAgain_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariantList>("params");
        QTest::newRow("date() without arguments") << QStringLiteral("date()") << QVariantList{};
        QTest::newRow("time() without arguments") << QStringLiteral("time()") << QVariantList{};
        QTest::newRow("datetime ( ) with spaces") << QStringLiteral("datetime ( )") << QVariantList{};
        QTest::newRow("JULIANDAY() in capitals") << QStringLiteral("JULIANDAY()") << QVariantList{};
        QTest::newRow("'NOW' in capitals in the text") << QStringLiteral("date('NOW')") << QVariantList{};
        // Here the clock word arrives only as a bound value, so the parameters are considered as
        // well as the text.
        QTest::newRow("'Now' as a bound value") << QStringLiteral("datetime(?)")
                                                << QVariantList{QStringLiteral("Now")};
        QTest::newRow("random()") << QStringLiteral("random()") << QVariantList{};
        QTest::newRow("CURRENT_TIMESTAMP") << QStringLiteral("CURRENT_TIMESTAMP") << QVariantList{};
    }

    void clockAndChanceAreReadAgain()
    {
        QFETCH(QString, column);
        QFETCH(QVariantList, params);
        Collection c;
        DataSource* s = c.source(QStringLiteral("SELECT アルバムID, %1 FROM 音楽コレクション").arg(column), params);
        const quint64 before = s->rowSetSerial();
        s->refresh();
        // A new serial shows that each of these forms makes the refresh read again, whatever the
        // letter case, spacing or place of the clock word.
        QVERIFY(s->rowSetSerial() != before);

        // The same query without the clock keeps its rows.
        DataSource* plain = c.source(QStringLiteral("SELECT アルバムID, 'date' FROM 音楽コレクション"));
        const quint64 kept = plain->rowSetSerial();
        plain->refresh();
        QCOMPARE(plain->rowSetSerial(), kept);
    }

    // Kept rows still go through what a refresh does: pending edits are
    // stored first, and the bound controls show the first record again.
    void keptRowsRefreshLikeARead()
    {
        Collection c;
        DataSource* s = c.source(Albums + QStringLiteral("ORDER BY タイトル"));
        QWidget window;
        auto* title = new QLineEdit(&window);
        new db::FieldBinding(title, s, QStringLiteral("タイトル"));
        int refreshed = 0;
        connect(s, &DataSource::refreshed, s, [&] { ++refreshed; });
        s->refresh();
        // The refresh inside source() ran before the connection was made, so this is the first
        // refreshed signal counted.
        QCOMPARE(refreshed, 1);
        s->moveLast();
        title->setText(QStringLiteral("D"));
        // Rows ordered by title are A, B and C; the last, C, is edited to D.
        s->refresh(); // stores the edit, which is a write: the rows are read
        // The file is read in album order, so C's slot now shows D.
        QCOMPARE(c.stored(), (QStringList{"A", "B", "D"}));
        s->moveLast();
        QCOMPARE(title->text(), QStringLiteral("D"));
        const quint64 version = s->rowSetSerial();
        s->refresh();
        QCOMPARE(s->rowSetSerial(), version);
        // The kept-rows refresh still emits refreshed, bringing the count to 3.
        QCOMPARE(refreshed, 3);
        // The kept-rows refresh also puts the bound box back on the first record.
        QCOMPARE(title->text(), QStringLiteral("A"));
        QCOMPARE(s->editMode(), DataSource::EditMode::None);
    }

    // A source that orders its rows itself gives the order of the engine's
    // ORDER BY: NULL first, numbers by value (an integer and a real alike),
    // texts in their column's collation (NOCASE folds A-Z only, whatever the
    // script), blobs last; rows equal in every key as the engine's sorter
    // leaves them.
    void orderAsTheEngine_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("NOCASE text: Latin, kana, kanji, full-width") << QStringList{"n"};
        QTest::newRow("BINARY text: the bytes of the UTF-8") << QStringList{"b"};
        QTest::newRow("values of every kind, NULL first") << QStringList{"x"};
        QTest::newRow("dates") << QStringList{"d"};
        QTest::newRow("number then dates then text, with ties") << QStringList{"k", "d", "n"};
        QTest::newRow("ties in every key keep the order read") << QStringList{"k"};
    }

    void orderAsTheEngine()
    {
        QFETCH(QStringList, keys);
        test::TempProgramFolder folder;
        auto d = folder.open();
        // k is INTEGER, n folds Latin case, b compares bytes, x takes any kind of value and d
        // holds dates, so each key tests another rule.
        d->exec(QStringLiteral("CREATE TABLE t (k INTEGER, n TEXT COLLATE NOCASE, b TEXT, x, d DATE)"));
        const QVariantList rows[] = {
            {2, "abc", "abc", 3, "2001-05-03"},
            {1, "ABC", "ABC", 2.5, "1999-11-27"},
            {2, "Abd", "Abd", QVariant(), QVariant()},
            {1, "_x", "_x", "abc", "1999-11-27"},
            {3, "[y", "[y", QByteArray("\x00\xff", 2), "2000-01-01"},
            {2, "Zeta", "Zeta", 2, "1999-11-27"},
            {1, "zeta", "zeta", 2.0, "1999-11-27"},
            {3, "あいう", "あいう", -1, "1999-02-01"},
            {2, "アイウ", "アイウ", "ABC", "2001-05-03"},
            {1, "愛", "愛", 1e18, QVariant()},
            {3, "Ｚ", "Ｚ", QByteArray("\x00", 1), "1999-11-27"},
            {2, "É", "É", qint64(1000000000000000001), "1999-11-27"},
            {1, "é", "é", -2.5, "2001-05-03"},
            {QVariant(), QVariant(), QVariant(), QVariant(), "1999-11-27"},
            {2, "", "", "", "1999-11-27"},
            {2, "abc", "ABC", 3, "2001-05-03"},
            {1, "ab", "ab", 3, "1999-11-27"},
            // Alike in the first seven bytes, numbers beyond 2^61, a NUL inside a text.
            {2, "abcdefgHz", "abcdefgHz", 3e18, "2001-05-03 10:00"},
            {1, "ABCDEFGha", "ABCDEFGha", qint64(-4000000000000000000), "2001-05-03 09:00"},
            {3, QString::fromUtf8("ab\0z", 4), QString::fromUtf8("ab\0z", 4), qint64(4000000000000000000), "2001-05"},
            {2, QString::fromUtf8("ab\0a", 4), QString::fromUtf8("ab\0a", 4), -3e18, "2001-05-03 10:00"},
        };
        for (const QVariantList& r : rows)
            d->exec(QStringLiteral("INSERT INTO t VALUES (?, ?, ?, ?, ?)"), r);
        // rowid is selected, so rows that tie in every key must also come back in the engine's
        // order of rowid, not just in any order.
        const QString select = QStringLiteral("SELECT rowid AS id, k, n, b, x, d FROM t");

        const QList<QVariantList> engine =
            folder.query(select + QStringLiteral(" ORDER BY ") + keys.join(QLatin1Char(',')));
        QObject owner;
        auto* s = new DataSource(&owner);
        s->setDatabaseName(folder.dbPath());
        s->setConnect(QStringLiteral(";PWD="));
        s->setReadOnly(true);
        s->setRecordSource(select);
        // With setOrder, the read-only source sorts its held rows itself by these keys.
        s->setOrder(keys);
        s->refresh();
        const QList<QVariantList> program = test::heldRows(*s);
        // Every held row, its id included, must match the engine's result row for row.
        QCOMPARE(program, engine);
    }

    // Two sources showing the same query over the same unchanged file hold
    // one set: the second reads nothing. A write in between, or a source
    // that writes through its rows, reads again.
    void sameReadIsShared()
    {
        Collection c;
        QObject owner;
        auto showing = [&] {
            auto* s = new DataSource(&owner);
            s->setDatabaseName(c.folder.dbPath());
            s->setConnect(QStringLiteral(";PWD="));
            s->setReadOnly(true);
            s->setRecordSource(Albums);
            s->refresh();
            return s;
        };
        DataSource* first = showing();
        int selects = 0;
        // The authorizer counts each SELECT the engine prepares on the first source's connection.
        sqlite3_set_authorizer(
            first->database()->handle(),
            [](void* n, int action, const char*, const char*, const char*, const char*) {
                if (action == SQLITE_SELECT)
                    ++*static_cast<int*>(n);
                return SQLITE_OK;
            },
            &selects);
        DataSource* second = showing();
        // The second source reuses the first one's set, so nothing is prepared.
        QCOMPARE(selects, 0);
        QCOMPARE(second->count(), 3);
        QCOMPARE(second->value(2, 1).toString(), QStringLiteral("C"));
        // The shared set still gets its own serial in each source.
        QVERIFY(second->rowSetSerial() != first->rowSetSerial());

        // The album is added through another connection, so the next refresh must read again.
        test::addAlbum(c.folder, QStringLiteral("D"));
        second->refresh();
        QCOMPARE(selects, 1);
        QCOMPARE(second->count(), 4);
        QCOMPARE(first->count(), 3); // until it refreshes itself
        first->refresh();
        // first takes the set that second has just read, so no SELECT is counted.
        QCOMPARE(selects, 1);
        QCOMPARE(first->value(3, 1).toString(), QStringLiteral("D"));

        // Updatable: reads its own rows (after asking the engine whether it
        // can write through them, which prepares selects of its own).
        DataSource* writer = c.source();
        QCOMPARE_GT(selects, 1);
        writer->moveLast();
        writer->edit();
        writer->setField(1, QStringLiteral("E"));
        writer->update();
        // The writer's update does not reach the set that second holds, which still shows D.
        QCOMPARE(second->value(3, 1).toString(), QStringLiteral("D"));
        // The callback points at selects, a local variable, so it is removed before the function
        // returns.
        sqlite3_set_authorizer(first->database()->handle(), nullptr, nullptr);
    }

    void sourcesOfAProtectedFile()
    {
        test::TempProgramFolder folder(QStringLiteral("鍵"));
        QObject owner;
        auto* s = new DataSource(&owner);
        s->setDatabaseName(folder.dbPath());
        s->setConnect(QStringLiteral(";PWD=wrong"));
        s->setRecordSource(QStringLiteral("音楽コレクション"));
        // The wrong password fails at refresh, since opening the file happens when the rows are
        // read.
        QVERIFY_THROWS_EXCEPTION(DbError, s->refresh());
        s->setConnect(QStringLiteral(";pwd=鍵"));
        s->refresh();
        // With the right password given under the lower-case key, the empty table opens both BOF
        // and EOF.
        QVERIFY(s->bof() && s->eof());
    }
};

NUPIA_TEST_MAIN(Test_datasource)
#include "tst_datasource.moc"
