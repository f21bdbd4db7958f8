/*
 * Exercises the data-bound widgets against a temporary database: a grid over a track query, date
 * formatting and parsing in the record model, a lookup combo, a navigator and a masked edit box.
 * Most grid tests build a TrackGrid. It fills album 5 with three tracks and points a refreshed
 * DataSource at the track query with 5 as its parameter. It then binds two columns to a DBGrid
 * that allows update, add and delete, and attaches a QAbstractItemModelTester so every model
 * change is checked as it happens. Edits enter through the record model's setData. stored() reads
 * the table back through its own connection, so assertions see what reached the file rather than
 * what the grid shows.
 */
#include "db/DataSource.h"
#include "db/bound/DBCombo.h"
#include "db/bound/DBGrid.h"
#include "db/bound/DataNavigator.h"
#include "db/bound/FieldBinding.h"
#include "db/bound/MaskEdBox.h"
#include "support/Collection.h"
#include "support/TestSupport.h"
#include "support/Texts.h"

#include <QAbstractItemModelTester>
#include <QDate>
#include <QLineEdit>
#include <QToolButton>

using namespace nupia;
using db::DataSource;
using db::DbError;

namespace {

// The single placeholder is bound to the album number in TrackGrid, so only that album's tracks
// become rows.
const QString Tracks = QStringLiteral("SELECT 収録曲.アルバムID,収録曲.曲順,収録曲.収録曲,収録曲.コメント FROM 収録曲 WHERE アルバムID = ? ");

// Members are destroyed in reverse order, so the window, which parents the source, grid and
// tester, goes before folder and its file.
struct TrackGrid {
    TrackGrid()
    {
        test::Collection c(folder);
        // Track orders are given as text; the third one, 10, is the row the first grid test
        // expects at index 2.
        for (const char* order : {"1", "2", "10"})
            c.track(5, QString::fromUtf8(order), QStringLiteral("曲") + QString::fromUtf8(order));
        source = new DataSource(&window);
        source->setDatabaseName(folder.dbPath());
        // refresh reads the rows and stands on the first record before the grid is attached to the
        // source.
        source->setRecordSource(Tracks, {5});
        source->refresh();
        grid = new db::DBGrid(&window);
        // Column 0 shows the 曲順 field and column 1 the 収録曲 field; the empty third element means no
        // display format, unlike "Long Date" in dateCellEditing.
        grid->setDataSource(source, {{QStringLiteral("曲順"), QStringLiteral("曲順"), {}},
                                     {QStringLiteral("収録曲"), QStringLiteral("収録曲"), {}}});
        grid->setAllowUpdate(true);
        grid->setAllowAddNew(true);
        grid->setAllowDelete(true);
        // With QtTest reporting, any inconsistent row or data signal from the model fails the
        // running test at once.
        tester = new QAbstractItemModelTester(grid->recordModel(), QAbstractItemModelTester::FailureReportingMode::QtTest,
                                              &window);
        window.resize(400, 300);
        grid->resize(400, 300);
        window.show();
    }
    // Each row reads as album, order and title joined by colons, with a NULL title shown as empty,
    // in ID order; the first track reads "5:1:曲1".
    QStringList stored()
    {
        auto d = folder.open();
        db::Statement st(d->handle(), QStringLiteral("SELECT アルバムID || ':' || 曲順 || ':' || ifnull(収録曲, '') FROM 収録曲 ORDER BY ID"));
        QStringList out;
        while (st.step())
            out << st.value(0).toString();
        return out;
    }
    // A failing QVERIFY here returns from edit only; the test is already marked failed but carries
    // on to its next check.
    void edit(int row, int column, const QString& text)
    {
        QVERIFY(grid->recordModel()->setData(grid->recordModel()->index(row, column), text, Qt::EditRole));
    }
    test::TempProgramFolder folder;
    QWidget window;
    DataSource* source;
    db::DBGrid* grid;
    QAbstractItemModelTester* tester;
};

} // namespace

class Test_bound_controls : public QObject {
    Q_OBJECT
private slots:
    void gridShowsTheRowsAndFollowsTheSource()
    {
        TrackGrid g;
        auto* model = g.grid->recordModel();
        QCOMPARE(model->rowCount(), 4); // three tracks and the empty row for a new one
        QCOMPARE(model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("曲順"));
        QCOMPARE(model->index(2, 1).data().toString(), QStringLiteral("曲10"));
        QCOMPARE(g.grid->dataField(1), QStringLiteral("収録曲"));
        // Moving the source moves the grid's current row, and moving the grid's current index
        // moves the source, so the two stay in step both ways.
        g.source->moveLast();
        QCOMPARE(g.grid->currentIndex().row(), 2);
        g.grid->setCurrentIndex(model->index(1, 0));
        QCOMPARE(g.source->position(), 1);
    }

    // Cell edits wait in the row until the row is left, then are stored.
    void leavingAnEditedRowStoresIt()
    {
        TrackGrid g;
        auto* model = g.grid->recordModel();
        int hooks = 0;
        // The hook counts stores of the row; it must fire once when row 0 is left, not once per
        // cell edit.
        connect(g.grid, &db::DBGrid::rowAboutToBeStored, [&] { ++hooks; });
        g.grid->setCurrentIndex(model->index(0, 1));
        g.edit(0, 1, QStringLiteral("Don't \"stop\""));
        QCOMPARE(model->index(0, 1).data().toString(), QStringLiteral("Don't \"stop\""));
        // Until the row is left, the file still holds the old title even though the model already
        // shows the new one.
        QCOMPARE(g.stored().first(), QStringLiteral("5:1:曲1"));
        g.grid->setCurrentIndex(model->index(1, 1));
        QCOMPARE(hooks, 1);
        QCOMPARE(g.stored().first(), QStringLiteral("5:1:Don't \"stop\""));
        // After the store succeeds, the source follows the grid to row 1.
        QCOMPARE(g.source->position(), 1);
    }

    void aRowThatCannotBeStoredKeepsTheGridOnIt()
    {
        TrackGrid g;
        auto* model = g.grid->recordModel();
        QStringList errors;
        connect(g.grid, &db::DBGrid::errorRaised, [&](const QString& m) { errors << m; });
        auto* albumId = new QLineEdit(&g.window);
        // The line edit binds the source's アルバムID field, so a text placed in it goes into the same
        // store as the grid's cell edit.
        new db::FieldBinding(albumId, g.source, QStringLiteral("アルバムID"));
        // The box is filled from the current record, so it holds 5 until the hook changes it.
        g.source->reloadBoundFields();
        // The hook runs just before the row is written, so "x" reaches アルバムID, which takes no
        // text, and the whole store fails.
        connect(g.grid, &db::DBGrid::rowAboutToBeStored, [&] { albumId->setText(QStringLiteral("x")); });
        g.grid->setCurrentIndex(model->index(0, 1));
        g.edit(0, 1, QStringLiteral("new"));
        g.grid->setCurrentIndex(model->index(2, 1));
        QCOMPARE(errors.size(), 1);
        // The failed store cancels the move: the grid stays on row 0, and the source does not
        // reach row 2.
        QCOMPARE(g.grid->currentIndex().row(), 0);
        QCOMPARE(g.source->position(), 0);
        QCOMPARE(model->index(0, 1).data().toString(), QStringLiteral("new")); // the typed value stays shown
    }

    // A read-only source refuses what its grid would allow.
    void gridOfAReadOnlySourceStoresNothing()
    {
        TrackGrid g;
        g.source->setReadOnly(true);
        const auto* model = g.grid->recordModel();
        // Once the source is read-only, the model reports cells as not editable even though the
        // grid was set to allow updates.
        QVERIFY(!(model->flags(model->index(0, 1)) & Qt::ItemIsEditable));
        QVERIFY(!g.grid->recordModel()->setData(model->index(0, 1), QStringLiteral("x"), Qt::EditRole));
        // Row 3 is the empty row for a new record; it refuses input as well.
        QVERIFY(!g.grid->recordModel()->setData(model->index(3, 1), QStringLiteral("x"), Qt::EditRole));
        // moveNext would store any pending edit, so the file being unchanged afterwards shows that
        // nothing was pending.
        g.source->moveNext();
        QCOMPARE(g.stored(), (QStringList{QStringLiteral("5:1:曲1"), QStringLiteral("5:2:曲2"), QStringLiteral("5:10:曲10")}));
    }

    void theEmptyRowAddsARecord()
    {
        TrackGrid g;
        auto* model = g.grid->recordModel();
        auto* albumId = new QLineEdit(&g.window);
        new db::FieldBinding(albumId, g.source, QStringLiteral("アルバムID"));
        // The hook gives the new record album 5, so it belongs to the album the query shows;
        // without it the record would carry no album.
        connect(g.grid, &db::DBGrid::rowAboutToBeStored, [&] { albumId->setText(QStringLiteral("5")); });
        g.grid->setCurrentIndex(model->index(3, 0));
        g.edit(3, 0, QStringLiteral("11"));
        g.edit(3, 1, QStringLiteral("新しい曲"));
        // Typing into the empty row puts the source into Add mode before anything is stored.
        QCOMPARE(g.source->editMode(), DataSource::EditMode::Add);
        g.source->saveBoundFields();
        QCOMPARE(g.stored().last(), QStringLiteral("5:11:新しい曲"));
        // The stored record keeps row 3, and a fresh empty row follows it, so the count goes from
        // 4 to 5.
        QCOMPARE(model->rowCount(), 5);
        QCOMPARE(model->index(3, 1).data().toString(), QStringLiteral("新しい曲"));
    }

    void deleteKeyRemovesTheSelectedRow_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("currentAfter");
        QTest::newRow("middle row: the next one becomes current") << 1 << 1;
        // Deleting the last of three rows leaves two, so the new last row, index 1, becomes
        // current.
        QTest::newRow("last row: the new last one becomes current") << 2 << 1;
    }
    void deleteKeyRemovesTheSelectedRow()
    {
        QFETCH(int, row);
        QFETCH(int, currentAfter);
        TrackGrid g;
        const QStringList before = g.stored();
        g.grid->selectRecord(row); // a click on the row's record selector
        QVERIFY(g.grid->selectionModel()->isRowSelected(row, {}));
        // Delete acts only on a whole-row selection; the record is removed from the file, and the
        // source and grid both land on currentAfter.
        QTest::keyClick(g.grid, Qt::Key_Delete);
        QStringList expected = before;
        expected.removeAt(row);
        QCOMPARE(g.stored(), expected);
        QCOMPARE(g.source->position(), currentAfter);
        QCOMPARE(g.grid->currentIndex().row(), currentAfter);
    }

    void deleteKeyNeedsARowSelection()
    {
        TrackGrid g;
        g.grid->setCurrentIndex(g.grid->recordModel()->index(1, 1));
        // Selecting just one cell is not a row selection, so Delete must leave all three tracks in
        // place.
        g.grid->selectionModel()->select(g.grid->currentIndex(), QItemSelectionModel::ClearAndSelect);
        QTest::keyClick(g.grid, Qt::Key_Delete);
        QCOMPARE(g.stored().size(), 3);
    }

    void longDateFormat_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("shown");
        // "Long Date" turns ISO text into year, month and day with 年月日 and no leading zeros. Text
        // that is no date passes through unchanged, and null becomes empty.
        QTest::newRow("stored date") << QVariant("1999-11-27") << "1999年11月27日";
        QTest::newRow("single-digit month and day") << QVariant("2001-02-03") << "2001年2月3日";
        QTest::newRow("not a date stays as it is") << QVariant("いつか") << "いつか";
        QTest::newRow("empty") << QVariant() << "";
    }
    void longDateFormat()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, shown);
        QCOMPARE(db::RecordSetModel::formatted(value, QStringLiteral("Long Date")), shown);
    }

    void longDateFormatWhateverTheLocale()
    {
        // The default locale is left at the last one set, Japanese, for the rest of this process.
        for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::Arabic, QLocale::Egypt),
                                      QLocale(QLocale::Japanese, QLocale::Japan)}) {
            QLocale::setDefault(locale);
            // The output is identical under each locale, so the long form does not come from
            // locale settings; both ISO text and a QDate value give it.
            QCOMPARE(db::RecordSetModel::formatted(QVariant("1999-11-27"), QStringLiteral("Long Date")),
                     QStringLiteral("1999年11月27日"));
            QCOMPARE(db::RecordSetModel::formatted(QDate(2001, 2, 3), QStringLiteral("Long Date")), QStringLiteral("2001年2月3日"));
        }
    }

    void dateTyped_data()
    {
        QTest::addColumn<QString>("typed");
        // The expected date is QDate() where parseDate must refuse the text, for example 29
        // February 1999, day 0 or month 13.
        QTest::addColumn<QDate>("date"); // invalid: refused
        QTest::newRow("long form") << "1999年11月27日" << QDate(1999, 11, 27);
        QTest::newRow("long form, leading zeros") << "1999年01月07日" << QDate(1999, 1, 7);
        QTest::newRow("slashes") << "1999/11/27" << QDate(1999, 11, 27);
        QTest::newRow("ISO") << "1999-11-27" << QDate(1999, 11, 27);
        // Full-width digits and slash are accepted, but the Arabic-Indic digits further down are
        // not.
        QTest::newRow("full-width") << "１９９９／１１／２７" << QDate(1999, 11, 27);
        QTest::newRow("blanks around") << "  2000-2-29 " << QDate(2000, 2, 29);
        QTest::newRow("no 29 February") << "1999-02-29" << QDate();
        QTest::newRow("day 0") << "1999/11/0" << QDate();
        QTest::newRow("month 13") << "1999年13月1日" << QDate();
        QTest::newRow("mixed separators") << "1999/11-27" << QDate();
        QTest::newRow("two-digit year") << "99/11/27" << QDate();
        QTest::newRow("long form without 日") << "1999年11月27" << QDate();
        QTest::newRow("English") << "November 27, 1999" << QDate();
        QTest::newRow("other digits") << "١٩٩٩/١١/٢٧" << QDate();
        QTest::newRow("empty") << "" << QDate();
    }
    void dateTyped()
    {
        QFETCH(QString, typed);
        QFETCH(QDate, date);
        QCOMPARE(db::RecordSetModel::parseDate(typed), date);
    }

    // A "Long Date" cell is edited in its long form; a typed date waits as
    // ISO text and is stored so; a text that is no date is refused and
    // nothing waits.
    void dateCellEditing()
    {
        test::TempProgramFolder folder;
        test::Collection c(folder);
        c.listened(1, QStringLiteral("1999-11-27"));
        c.listened(1, QStringLiteral("2000-01-01"));
        QWidget window;
        auto* source = new DataSource(&window);
        source->setDatabaseName(folder.dbPath());
        // The ORDER BY 日付 makes row 0 the 1999-11-27 entry.
        source->setRecordSource(QStringLiteral("SELECT * FROM 視聴日 WHERE アルバムID = ? ORDER BY 日付"), {1});
        source->refresh();
        auto* grid = new db::DBGrid(&window);
        // The third element names the format, so the cell both shows and edits its date in long
        // form.
        grid->setDataSource(source, {{QStringLiteral("日付"), QStringLiteral("日付"), QStringLiteral("Long Date")}});
        grid->setAllowUpdate(true);
        QAbstractItemModelTester tester(grid->recordModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QStringList errors;
        connect(grid, &db::DBGrid::errorRaised, [&](const QString& m) { errors << m; });
        auto* model = grid->recordModel();
        const QModelIndex first = model->index(0, 0);
        QCOMPARE(first.data(Qt::EditRole).toString(), QStringLiteral("1999年11月27日"));

        // 1999 has no 30 February, so setData refuses the text and raises one error naming it.
        QVERIFY(!model->setData(first, QStringLiteral("1999/2/30"), Qt::EditRole));
        QCOMPARE(errors, QStringList{test::invalidDate(QStringLiteral("1999/2/30"))});
        QVERIFY(!model->hasPendingEdits());
        // Typing the day that is already stored, even in another form, is not an edit and returns
        // false.
        QVERIFY(!model->setData(first, QStringLiteral("1999/11/27"), Qt::EditRole)); // the same day: no edit

        QVERIFY(model->setData(first, QStringLiteral("2001/3/4"), Qt::EditRole));
        QCOMPARE(first.data().toString(), QStringLiteral("2001年3月4日"));
        QCOMPARE(first.data(Qt::EditRole).toString(), QStringLiteral("2001年3月4日"));
        // Moving off the row stores the pending date as ISO text, as the check on the file shows.
        source->moveNext();
        // Ordering by ID puts the first inserted row, the one edited, first; the second row keeps
        // 2000-01-01.
        QCOMPARE(folder.scalar(QStringLiteral("SELECT group_concat(日付, ' ') FROM (SELECT 日付 FROM 視聴日 ORDER BY ID)")).toString(),
                 QStringLiteral("2001-03-04 2000-01-01"));
        QCOMPARE(errors.size(), 1);
    }

    // The list grows from the stored rows only, ignores empty values, and
    // keeps the text the user is typing when it is refilled.
    void lookupListFillsFromItsSource()
    {
        test::TempProgramFolder folder;
        test::Collection c(folder);
        // The genre values include a case variant of Rock and a NULL, which must not produce list
        // entries.
        for (const QVariant& v : {QVariant("Rock"), QVariant("rock"), QVariant(), QVariant("ジャズ")})
            c.album().genre(v).add();
        QWidget window;
        auto* rows = new DataSource(&window);
        rows->setDatabaseName(folder.dbPath());
        // DISTINCT over a column that ignores Latin letter case keeps one of Rock and rock, so
        // only two genres remain.
        rows->setRecordSource(QStringLiteral("SELECT DISTINCT 音楽コレクション.ジャンル FROM 音楽コレクション WHERE 0 <= アルバムID "));
        auto* combo = new db::DBCombo(&window);
        combo->setRowSource(rows, QStringLiteral("ジャンル"));
        // The edit text is set before the rows arrive, so the refill on refresh must keep it
        // rather than select an entry.
        combo->setEditText(QStringLiteral("ブルース"));
        rows->refresh();
        QCOMPARE(combo->entries(), (QStringList{"Rock", "ジャズ"}));
        QCOMPARE(combo->currentText(), QStringLiteral("ブルース"));
        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
        QCOMPARE(combo->count(), 2); // typing never adds to the list
    }

    void lookupListStoresItsTextWithTheRecord()
    {
        test::TempProgramFolder folder;
        test::Collection(folder).album().genre(QStringLiteral("Pop")).add();
        QWidget window;
        auto* albums = new DataSource(&window);
        albums->setDatabaseName(folder.dbPath());
        albums->setRecordSource(QStringLiteral("音楽コレクション"));
        auto* combo = new db::DBCombo(&window);
        // bindTo links the combo's text to the album's ジャンル field, so it shows the stored value
        // and saveBoundFields writes what was typed.
        combo->bindTo(albums, QStringLiteral("ジャンル"));
        albums->refresh();
        QCOMPARE(combo->currentText(), QStringLiteral("Pop"));
        combo->setEditText(QStringLiteral("ﾛｯｸ"));
        albums->saveBoundFields();
        // The half-width katakana text reaches the file exactly as typed.
        QCOMPARE(folder.open()->scalar(QStringLiteral("SELECT ジャンル FROM 音楽コレクション")).toString(), QStringLiteral("ﾛｯｸ"));
    }

    void navigatorNeverRestsOutsideTheRecords()
    {
        TrackGrid g;
        // The navigator drives the source through tool buttons found by their object names first,
        // previous, next and last.
        auto* nav = new db::DataNavigator(g.source, QStringLiteral("曲選択"), &g.window);
        auto click = [nav](const char* name) { QTest::mouseClick(nav->findChild<QToolButton*>(QLatin1String(name)), Qt::LeftButton); };
        click("next");
        QCOMPARE(g.source->position(), 1);
        click("last");
        // Unlike moveNext on the source, the next button at the last record keeps it there instead
        // of reaching EOF.
        click("next");
        QCOMPARE(g.source->position(), 2);
        QVERIFY(g.source->hasCurrent());
        click("first");
        // Likewise previous at the first record stays on record 0, so a current record is always
        // kept.
        click("previous");
        QCOMPARE(g.source->position(), 0);
        QVERIFY(g.source->hasCurrent());
    }

    void maskedEditBox()
    {
        db::MaskEdBox box;
        // An empty pattern accepts any text.
        box.setPattern(QString());
        QTest::keyClicks(&box, QStringLiteral("any text"));
        QCOMPARE(box.text(), QStringLiteral("any text"));
        box.clear();
        box.setPattern(QStringLiteral("999"));
        // With pattern "999" the letters are dropped as they are typed, so "12ab3" becomes "123".
        QTest::keyClicks(&box, QStringLiteral("12ab3"));
        QCOMPARE(box.text(), QStringLiteral("123"));
    }
};

NUPIA_TEST_MAIN(Test_bound_controls)
#include "tst_bound_controls.moc"
