#pragma once

#include "db/Database.h"
#include "db/QueryPlan.h"
#include "db/RowStore.h"

#include <QObject>
#include <QStringList>
#include <QVariant>
#include <memory>

namespace nupia::db {

// Something that shows fields of a data source's current record and may hold
// edits the user has not stored yet: a bound text box, a bound lookup list,
// the row a grid is editing.
class BoundEditor {
public:
    virtual ~BoundEditor() = default;
    // Last chance to adjust values before they are collected for a store.
    virtual void prepareStore() {}
    // Appends (field name, value) for every value changed since the last reload.
    virtual void collectEdits(QList<QPair<QString, QVariant>>& edits) const = 0;
    // Shows the current record again, dropping edits.
    virtual void reload() = 0;
};

// A data source: a database file, a connect text and a record source (a table
// name or a SELECT, with bound parameters), and the record set it produces.
//
// Refresh reads the whole result at once into a packed row store and finishes
// the statement, so no read stays pending between two events. When nothing
// can have changed the result since the source last read it (same query, same
// values, no write to the file by this connection or any other since), Refresh
// keeps the rows it holds and only does what a refresh does to the position
// and the bound editors. A source over a
// single table (a table name, or a SELECT from one table without DISTINCT,
// joins or aggregates) is updatable: it also reads each row's rowid and writes
// through it; every write is committed when the call returns unless the caller
// holds a Transaction.
//
// Moves, AddNew and Delete follow DAO: BOF/EOF, an added record appended at
// the end until the next Refresh, Delete leaving the position on the deleted
// record. Before the current record changes, pending edits of bound editors
// are stored; when that store fails the operation fails.
class DataSource : public QObject {
    Q_OBJECT
public:
    enum class EditMode { None, Edit, Add };

    explicit DataSource(QObject* parent = nullptr);
    ~DataSource() override;

    void setDatabaseName(const QString& path) { m_databaseName = path; }
    QString databaseName() const { return m_databaseName; }
    void setConnect(const QString& connect) { m_connect = connect; }
    QString connect() const { return m_connect; }
    void setRecordSource(const QString& source, const QVariantList& params = {});
    QString recordSource() const { return m_recordSource; }
    void setExclusive(bool on) { m_exclusive = on; }
    void setReadOnly(bool on) { m_readOnly = on; }
    // For a set too large to hold twice (a million joined rows): a refresh
    // that reads lets go of the rows held before the read starts, so the old
    // and the new set are never in memory together. A failed read then
    // leaves the source without rows; the caller shows what it can instead.
    void setReleaseBeforeRead(bool on) { m_releaseBeforeRead = on; }
    // Fields by which the source orders its rows itself after each read, as
    // the engine's ORDER BY over them would (each in its column's collation,
    // NULL first, ties as read). For a large set read without ORDER BY: the
    // engine's sorter would hold a second copy of every row, in memory since
    // temporary storage never goes to disk unencrypted. Empty: as read.
    void setOrder(const QStringList& fields) { m_order = fields; }
    // For a record source that pairs each row of one table with the row of
    // another whose INTEGER PRIMARY KEY equals the row's field `key`, and
    // does nothing else (no values, no further condition): each table is read
    // once and the pairs made in memory, the second table's values held once
    // however many rows show them. A new order of rows read so is sorted from
    // the rows held, without reading the file again while it is unchanged.
    void setJoinedByKey(const QString& key) { m_joinKey = key; }

    // The open database, opened on first use; let go with close().
    std::shared_ptr<Database> database();
    void close();

    void refresh();

    // Held while several sources are refreshed as one step (a window's lookup
    // lists after a move): the engine is asked once per connection whether
    // another connection has written, not once per source. Writes of this
    // connection are still seen at once; another program's write that lands
    // during the step shows at the next step, as one landing just after it.
    class OneLook {
    public:
        OneLook();
        ~OneLook();
        OneLook(const OneLook&) = delete;
        OneLook& operator=(const OneLook&) = delete;
    };

    // --- record set ---
    bool bof() const;
    bool eof() const;
    bool hasCurrent() const;
    int position() const { return m_pos; } // -1 before the first; count() after the last
    int count() const { return m_rows->size(); }
    bool isUpdatable() const { return m_updatable && !m_readOnly; }
    EditMode editMode() const { return m_mode; }

    void moveFirst();
    void moveLast();
    void moveNext();
    void movePrevious();
    void moveTo(int row);
    // Steps that never end before the first or after the last record, as the
    // windows step after a delete and on their arrow buttons.
    void moveNextOrLast();
    void movePreviousOrFirst();

    void addNew();
    void edit();
    void update();
    void cancelUpdate();
    void deleteCurrent();

    int fieldCount() const { return int(m_names.size()); }
    QString fieldName(int i) const { return m_names.value(i); }
    int fieldIndex(const QString& name) const; // -1 when missing
    QVariant field(int i) const;               // throws without a current record
    QVariant field(const QString& name) const;
    void setField(int i, const QVariant& value);
    void setField(const QString& name, const QVariant& value);
    QVariant value(int row, int column) const; // any held row, for views
    std::size_t memoryBytes() const { return m_rows->bytes(); }
    // The held set itself, for a view that reads it as it is (a long lookup
    // list) and may keep it after the source has read anew; a set somebody
    // else holds is copied before the source changes it.
    std::shared_ptr<const RowStore> rows() const { return m_rows; }
    int storeColumn(int field) const { return field + m_rowidColumns; } // of rows()
    // Changes whenever the rows held change (a read, a stored or removed row,
    // a rollback); never the same for two different sets, even of two sources.
    quint64 rowSetSerial() const { return m_rowSetSerial; }

    // --- bound editors ---
    void attach(BoundEditor* editor);
    void detach(BoundEditor* editor);
    void saveBoundFields();
    // For a window that closes: stores every pending edit that the file takes
    // and gives the names of the fields it could not store.
    QStringList saveBoundFieldsWhatFits();
    void reloadBoundFields(); // drops edits; without a record the controls show nothing
    bool hasPendingEdits() const; // bound editors hold unstored changes

signals:
    void refreshed();          // a new set replaced the old one
    void currentChanged();     // bound editors have reloaded
    void rowAboutToBeInserted(int row);
    void rowInserted(int row); // a stored added record at the end
    void rowAboutToBeRemoved(int row);
    void rowRemoved(int row);
    void rowChanged(int row);

private:
    // What a result depends on besides the tables' contents, and the engine's
    // counters that tell whether those contents may have changed.
    struct ReadStamp {
        bool valid = false;
        quint64 connection = 0;
        qint64 dataVersion = 0;   // moves when another connection commits
        qint64 schemaVersion = 0; // moves with a table changed by this one
        qint64 ownChanges = 0;    // rows this connection has written
        QString source;
        QVariantList params;
        QStringList order;
        bool sameRead(const ReadStamp& other) const;
    };
    // Rows another source of the same connection read with the same stamp:
    // two sources over the same query and unchanged tables share one set.
    struct SharedRead {
        ReadStamp stamp;
        std::weak_ptr<const RowStore> rows;
        QueryPlan plan;
        int hidden = 0;
        QStringList names, declTypes, origins;
    };
    static std::vector<SharedRead>& sharedReads();
    bool takeSharedRows(const ReadStamp& stamp);
    void shareRows();
    RowStore& ownRows(); // the held rows, to be changed: copied first while shared
    std::vector<SortKey> sortKeys(const Statement& st, int hidden, const QStringList& names) const;
    ReadStamp stampNow();
    bool rowsAreCurrent();
    bool sortHeldRows();
    void rowsChanged();
    void readRows();
    void releaseRows();
    Database& db();
    int checkedIndex(const QString& name) const;
    void requireUpdatable() const;
    void requireCurrent() const;
    void setPosition(int pos);
    void notifyCurrent();
    QVariant toStorage(int column, const QVariant& value) const;
    QVariantList reread(qint64 rowid);
    qint64 rowidAt(int row) const { return m_rows->value(row, 0).toLongLong(); }
    void registerUndo(std::function<void(DataSource&)> undo);

    QString m_databaseName;
    QString m_connect;
    QString m_recordSource;
    QVariantList m_params;
    bool m_exclusive = false;
    bool m_readOnly = false;
    bool m_releaseBeforeRead = false;
    std::shared_ptr<Database> m_db;

    QueryPlan m_plan;
    ReadStamp m_planStamp; // the read the plan was made for
    bool m_updatable = false;
    int m_rowidColumns = 0; // columns before the fields: 1 when column 0 of the store is the rowid
    QStringList m_order;
    QString m_joinKey;
    std::shared_ptr<const RowStore> m_rows = std::make_shared<RowStore>();
    QStringList m_names;
    QStringList m_declTypes;
    QStringList m_origins;
    int m_pos = -1;
    bool m_onDeleted = false;
    // Reads of the file into this source: an undo step made before a later
    // read no longer matches the rows' positions.
    quint64 m_readCount = 0;
    // The number of the set held now; no other set of any source has had it.
    quint64 m_rowSetSerial = 0;
    ReadStamp m_stamp;

    EditMode m_mode = EditMode::None;
    QVariantList m_buffer;
    QList<bool> m_changed;
    QList<BoundEditor*> m_editors;
};

} // namespace nupia::db
