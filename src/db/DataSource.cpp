#include "db/DataSource.h"

#include "db/ConnectionPool.h"
#include "db/QueryPlan.h"

#include <QPointer>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <sqlcipher/sqlite3.h>

namespace nupia::db {

namespace {

DbError noCurrentRecord()
{
    return DbError(DbError::NoCurrentRecord, QStringLiteral("カレント レコードがありません。"));
}

// A result that can change while the tables stay as they are: it depends on
// the clock, on chance or on the connection's own counters. The date and time
// functions read the clock also when called without arguments.
bool dependsOnMoreThanTables(const QString& sql, const QVariantList& params)
{
    static const QRegularExpression volatileCalls(
        QStringLiteral("random|current_|changes\\s*\\(|last_insert_rowid|now|"
                       "\\b(date|time|datetime|julianday)\\s*\\(\\s*\\)"),
        QRegularExpression::CaseInsensitiveOption);
    if (sql.contains(volatileCalls))
        return true;
    // date(?) with 'now' among the values
    static const QRegularExpression clockCalls(QStringLiteral("(date|time|julianday|strftime)\\s*\\("),
                                               QRegularExpression::CaseInsensitiveOption);
    if (sql.contains(clockCalls))
        for (const QVariant& p : params)
            if (p.typeId() == QMetaType::QString && p.toString().contains(QLatin1String("now"), Qt::CaseInsensitive))
                return true;
    return false;
}

// Equal values of equal types: 1 and "1" bind differently.
bool sameValues(const QVariantList& a, const QVariantList& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (a[i].typeId() != b[i].typeId() || a[i].isNull() != b[i].isNull() || a[i] != b[i])
            return false;
    return true;
}

qint64 pragmaValue(Database& db, const char* pragma)
{
    Statement st(db.handle(), QString::fromLatin1(pragma));
    return st.step() ? sqlite3_column_int64(st.handle(), 0) : -1;
}

quint64 nextRowsVersion()
{
    static std::atomic<quint64> versions{0};
    return ++versions;
}

} // namespace

DataSource::DataSource(QObject* parent) : QObject(parent) {}

DataSource::~DataSource() = default;

void DataSource::setRecordSource(const QString& source, const QVariantList& params)
{
    m_recordSource = source;
    m_params = params;
}

std::shared_ptr<Database> DataSource::database()
{
    if (!m_db) {
        if (m_databaseName.isEmpty())
            throw DbError(DbError::NoDatabase, QStringLiteral("データベースが指定されていません。"));
        Database::Options options;
        options.exclusive = m_exclusive;
        m_db = ConnectionPool::acquire(m_databaseName, passwordFromConnect(m_connect), options);
    }
    return m_db;
}

Database& DataSource::db()
{
    return *database();
}

void DataSource::close()
{
    m_db.reset();
}

void DataSource::refresh()
{
    saveBoundFields();
    if (!rowsAreCurrent()) {
        const bool release = m_releaseBeforeRead && m_rows->size() > 0;
        if (release)
            releaseRows();
        try {
            readRows();
        } catch (...) {
            if (release) {
                // The views still count the rows let go: they learn that none are left.
                m_mode = EditMode::None;
                m_onDeleted = false;
                m_pos = -1;
                emit refreshed();
                notifyCurrent();
            }
            throw;
        }
    }
    m_mode = EditMode::None;
    m_onDeleted = false;
    m_pos = m_rows->size() > 0 ? 0 : -1;
    emit refreshed();
    notifyCurrent();
}

// Taken before a read, so that a write landing between the stamp and the read
// costs one more read later instead of leaving the rows behind the file. No
// stamp inside a transaction: what was read there may yet be rolled back,
// which no counter tells.
DataSource::ReadStamp DataSource::stampNow()
{
    ReadStamp s;
    Database& database = db();
    if (database.inTransaction() || !sqlite3_get_autocommit(database.handle())
        || dependsOnMoreThanTables(m_recordSource, m_params))
        return s;
    s.connection = database.connectionId();
    s.ownChanges = sqlite3_total_changes(database.handle());
    s.dataVersion = pragmaValue(database, "PRAGMA data_version");
    s.schemaVersion = pragmaValue(database, "PRAGMA schema_version");
    s.source = m_recordSource;
    s.params = m_params;
    s.order = m_order;
    s.valid = true;
    return s;
}

bool DataSource::ReadStamp::sameRead(const ReadStamp& other) const
{
    return valid && other.valid && connection == other.connection && ownChanges == other.ownChanges
           && dataVersion == other.dataVersion && schemaVersion == other.schemaVersion && source == other.source
           && sameValues(params, other.params) && order == other.order;
}

bool DataSource::rowsAreCurrent()
{
    if (!m_stamp.valid)
        return false;
    try {
        return stampNow().sameRead(m_stamp);
    } catch (const DbError&) {
        return false; // the read says what is wrong
    }
}

void DataSource::rowsChanged()
{
    m_rowsVersion = nextRowsVersion();
}

void DataSource::releaseRows()
{
    m_stamp = ReadStamp();
    m_rows = std::make_shared<RowStore>();
    ++m_generation;
    rowsChanged();
}

std::vector<DataSource::SharedRead>& DataSource::sharedReads()
{
    static std::vector<SharedRead> reads;
    return reads;
}

bool DataSource::takeSharedRows(const ReadStamp& stamp)
{
    for (const SharedRead& r : sharedReads()) {
        if (!r.stamp.sameRead(stamp))
            continue;
        if (auto rows = r.rows.lock()) {
            m_plan = r.plan;
            m_updatable = r.plan.updatable;
            m_hidden = r.hidden;
            m_rows = std::move(rows);
            m_names = r.names;
            m_declTypes = r.declTypes;
            m_origins = r.origins;
            return true;
        }
    }
    return false;
}

void DataSource::shareRows()
{
    if (!m_stamp.valid)
        return;
    auto& reads = sharedReads();
    reads.erase(std::remove_if(reads.begin(), reads.end(), [](const SharedRead& r) { return r.rows.expired(); }),
                reads.end());
    reads.push_back({m_stamp, m_rows, m_plan, m_hidden, m_names, m_declTypes, m_origins});
}

// A set that others share is copied before it changes; a set held alone is
// taken off the shared list, as it no longer shows what its stamp read.
RowStore& DataSource::ownRows()
{
    if (m_rows.use_count() > 1) {
        m_rows = std::make_shared<RowStore>(m_rows->clone());
    } else {
        auto& reads = sharedReads();
        reads.erase(std::remove_if(reads.begin(), reads.end(),
                                   [this](const SharedRead& r) { return r.rows.lock() == m_rows; }),
                    reads.end());
    }
    // Created without const (make_shared<RowStore>) and held by nobody else.
    return const_cast<RowStore&>(*m_rows);
}

// Each ordering field with the collation its column has in the file, which
// is what the engine's ORDER BY over that column compares with.
std::vector<SortKey> DataSource::sortKeys(const Statement& st, int hidden, const QStringList& names) const
{
    std::vector<SortKey> keys;
    for (const QString& f : m_order) {
        int i = 0;
        while (i < names.size() && names[i].compare(f, Qt::CaseInsensitive) != 0)
            ++i;
        if (i == names.size())
            throw DbError(3265, QStringLiteral("フィールド '%1' はこのコレクションにありません。").arg(f));
        const int c = i + hidden;
        const char* collation = "BINARY";
        const char* table = sqlite3_column_table_name(st.handle(), c);
        const char* origin = sqlite3_column_origin_name(st.handle(), c);
        if (table && origin
            && sqlite3_table_column_metadata(sqlite3_db_handle(st.handle()), sqlite3_column_database_name(st.handle(), c),
                                             table, origin, nullptr, &collation, nullptr, nullptr, nullptr)
                   != SQLITE_OK)
            collation = "BINARY";
        if (sqlite3_stricmp(collation, "NOCASE") == 0)
            keys.push_back({c, Collation::NoCase});
        else if (sqlite3_stricmp(collation, "BINARY") == 0)
            keys.push_back({c, Collation::Binary});
        else
            throw DbError(SQLITE_ERROR,
                          QStringLiteral("照合順序 %1 のフィールド '%2' では並べ替えられません。")
                              .arg(QString::fromUtf8(collation), f));
    }
    return keys;
}

// Runs the record source and keeps its whole result, unless another source
// holds the same result read under the same stamp.
void DataSource::readRows()
{
    m_stamp = ReadStamp();
    const ReadStamp stamp = stampNow();
    const QueryPlan plan = QueryPlan::of(m_recordSource);
    // Only rows no source writes through are shared: a write would copy them.
    const bool showOnly = !plan.updatable || m_readOnly;
    if (stamp.valid && showOnly && takeSharedRows(stamp)) {
        ++m_generation;
        rowsChanged();
        m_stamp = stamp;
        return;
    }
    Statement st(db().handle(), plan.sql);
    st.bindAll(m_params);
    const int hidden = plan.updatable ? 1 : 0;
    auto rows = std::make_shared<RowStore>();
    rows->setColumnCount(st.columnCount());
    while (st.step())
        rows->appendFrom(st.handle(), 0);
    rows->squeeze();

    QStringList names, types, origins;
    for (int c = hidden; c < st.columnCount(); ++c) {
        names << st.columnName(c);
        types << st.columnDeclType(c);
        origins << st.columnOrigin(c);
    }
    if (!m_order.isEmpty())
        rows->sort(sortKeys(st, hidden, names));
    m_plan = plan;
    m_updatable = plan.updatable;
    m_hidden = hidden;
    m_rows = std::move(rows);
    m_names = names;
    m_declTypes = types;
    m_origins = origins;
    ++m_generation;
    rowsChanged();
    m_stamp = stamp;
    if (showOnly)
        shareRows();
}

// --- position ------------------------------------------------------------------

bool DataSource::bof() const
{
    return m_rows->size() == 0 || m_pos < 0;
}

bool DataSource::eof() const
{
    return m_rows->size() == 0 || (m_pos >= m_rows->size() && !m_onDeleted);
}

bool DataSource::hasCurrent() const
{
    return m_mode == EditMode::Add || (!m_onDeleted && m_pos >= 0 && m_pos < m_rows->size());
}

void DataSource::setPosition(int pos)
{
    m_pos = pos;
    m_onDeleted = false;
    m_mode = EditMode::None;
    notifyCurrent();
}

void DataSource::moveFirst()
{
    saveBoundFields();
    if (m_rows->size() == 0)
        throw noCurrentRecord();
    setPosition(0);
}

void DataSource::moveLast()
{
    saveBoundFields();
    if (m_rows->size() == 0)
        throw noCurrentRecord();
    setPosition(m_rows->size() - 1);
}

void DataSource::moveNext()
{
    saveBoundFields();
    if (!m_onDeleted && eof())
        throw noCurrentRecord();
    // After a Delete the position already rests where the next record now is.
    setPosition(std::min(m_onDeleted ? m_pos : m_pos + 1, m_rows->size()));
}

void DataSource::movePrevious()
{
    saveBoundFields();
    if (bof())
        throw noCurrentRecord();
    setPosition(std::max(m_pos - 1, -1));
}

void DataSource::moveTo(int row)
{
    saveBoundFields();
    if (row < 0 || row >= m_rows->size())
        throw noCurrentRecord();
    setPosition(row);
}

void DataSource::moveNextOrLast()
{
    moveNext();
    if (eof())
        moveLast();
}

void DataSource::movePreviousOrFirst()
{
    movePrevious();
    if (bof())
        moveFirst();
}

// --- fields ----------------------------------------------------------------------

int DataSource::fieldIndex(const QString& name) const
{
    for (int i = 0; i < m_names.size(); ++i)
        if (m_names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int DataSource::checkedIndex(const QString& name) const
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw DbError(3265, QStringLiteral("フィールド '%1' はこのコレクションにありません。").arg(name));
    return i;
}

void DataSource::requireCurrent() const
{
    if (!hasCurrent())
        throw noCurrentRecord();
}

void DataSource::requireUpdatable() const
{
    if (!isUpdatable())
        throw DbError(DbError::NotUpdatable, QStringLiteral("このレコードセットは更新できません。"));
}

QVariant DataSource::field(int i) const
{
    requireCurrent();
    if (i < 0 || i >= m_names.size())
        throw DbError(3265, QStringLiteral("フィールド %1 はこのコレクションにありません。").arg(i));
    if (m_mode != EditMode::None)
        return m_buffer.value(i);
    return m_rows->value(m_pos, i + m_hidden);
}

QVariant DataSource::field(const QString& name) const
{
    return field(checkedIndex(name));
}

QVariant DataSource::value(int row, int column) const
{
    if (row < 0 || row >= m_rows->size() || column < 0 || column >= m_names.size())
        return {};
    return m_rows->value(row, column + m_hidden);
}

void DataSource::setField(int i, const QVariant& value)
{
    if (m_mode == EditMode::None)
        throw DbError(3020, QStringLiteral("AddNew または Edit を実行していません。"));
    if (i < 0 || i >= m_names.size())
        throw DbError(3265, QStringLiteral("フィールド %1 はこのコレクションにありません。").arg(i));
    m_buffer[i] = value;
    m_changed[i] = true;
}

void DataSource::setField(const QString& name, const QVariant& value)
{
    setField(checkedIndex(name), value);
}

// Text typed into a field reaches the file as the column can take it: empty
// text as NULL, a whole number typed into an INTEGER column as a number (the
// column's CHECK runs before any conversion of the engine's own), anything
// else unchanged so that the CHECK refuses it.
QVariant DataSource::toStorage(int column, const QVariant& value) const
{
    if (value.typeId() != QMetaType::QString)
        return value;
    const QString text = value.toString();
    if (text.isEmpty())
        return QVariant();
    if (m_declTypes.value(column).contains(QLatin1String("INT"), Qt::CaseInsensitive)) {
        bool ok = false;
        const qint64 n = text.normalized(QString::NormalizationForm_KC).trimmed().toLongLong(&ok);
        if (ok)
            return n;
    }
    return text;
}

// --- writes ------------------------------------------------------------------------

void DataSource::registerUndo(std::function<void(DataSource&)> undo)
{
    QPointer<DataSource> self(this);
    db().onRollback([self, generation = m_generation, undo = std::move(undo)] {
        if (!self)
            return;
        self->m_mode = EditMode::None;
        if (self->m_generation == generation) {
            undo(*self);
        } else {
            // The rows were read again since this write: positions no longer
            // match, so read what the file holds after the rollback.
            try {
                self->readRows();
            } catch (const DbError&) {
            }
            self->m_onDeleted = false;
            self->m_pos = std::min(self->m_pos, self->m_rows->size() - 1);
        }
        self->rowsChanged();
        emit self->refreshed();
        self->notifyCurrent();
    });
}

QVariantList DataSource::reread(qint64 rowid)
{
    const QString table = quotedIdentifier(m_plan.table);
    Statement st(db().handle(),
                 QStringLiteral("SELECT %1.rowid, %2 FROM %1 WHERE %1.rowid = ?").arg(table, m_plan.selectList));
    st.bind(1, rowid);
    QVariantList row;
    if (st.step()) {
        for (int c = 0; c < st.columnCount(); ++c)
            row << st.value(c);
    } else {
        row << rowid << m_buffer;
    }
    return row;
}

void DataSource::edit()
{
    requireUpdatable();
    requireCurrent();
    if (m_mode != EditMode::None)
        return;
    m_buffer = m_rows->row(m_pos).mid(m_hidden);
    m_changed = QList<bool>(m_names.size(), false);
    m_mode = EditMode::Edit;
}

void DataSource::addNew()
{
    requireUpdatable();
    // Text typed while no record is shown belongs to no record yet: it goes
    // with the new one instead of failing the add.
    QList<QPair<QString, QVariant>> carried;
    if (hasCurrent() || m_mode != EditMode::None) {
        saveBoundFields();
    } else {
        for (BoundEditor* e : std::as_const(m_editors))
            e->collectEdits(carried);
    }
    m_buffer = QVariantList(m_names.size());
    m_changed = QList<bool>(m_names.size(), false);
    m_mode = EditMode::Add;
    for (const auto& [name, value] : std::as_const(carried))
        if (fieldIndex(name) >= 0)
            setField(name, value);
    notifyCurrent();
}

void DataSource::cancelUpdate()
{
    m_mode = EditMode::None;
}

void DataSource::update()
{
    if (m_mode == EditMode::None)
        throw DbError(3020, QStringLiteral("AddNew または Edit を実行していません。"));
    QStringList columns;
    QVariantList values;
    for (int i = 0; i < m_names.size(); ++i) {
        if (!m_changed[i])
            continue;
        if (m_origins[i].isEmpty())
            throw DbError(DbError::NotUpdatable, QStringLiteral("フィールド '%1' は更新できません。").arg(m_names[i]));
        columns << quotedIdentifier(m_origins[i]);
        values << toStorage(i, m_buffer[i]);
    }
    const QString table = quotedIdentifier(m_plan.table);
    Database& database = db();

    if (m_mode == EditMode::Edit) {
        if (!columns.isEmpty()) {
            const qint64 rowid = rowidAt(m_pos);
            database.exec(QStringLiteral("UPDATE %1 SET %2 = ? WHERE rowid = ?")
                              .arg(table, columns.join(QStringLiteral(" = ?, "))),
                          values << rowid);
            // The record is gone (deleted by another window or program): the
            // edit was not stored, and saying so is the only honest answer.
            if (database.changes() == 0)
                throw DbError(DbError::RecordDeleted, QStringLiteral("レコードは削除されています。"));
            const int pos = m_pos;
            const QVariantList before = m_rows->row(pos);
            ownRows().replace(pos, reread(rowid));
            registerUndo([pos, before](DataSource& s) { s.ownRows().replace(pos, before); });
            rowsChanged();
            emit rowChanged(pos);
        }
        m_mode = EditMode::None;
        notifyCurrent();
        return;
    }

    if (columns.isEmpty()) {
        database.exec(QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table));
    } else {
        QStringList marks;
        for (int i = 0; i < columns.size(); ++i)
            marks << QStringLiteral("?");
        database.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                          .arg(table, columns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
                      values);
    }
    const QVariantList added = reread(database.lastInsertId());
    const int row = m_rows->size();
    m_mode = EditMode::None;
    emit rowAboutToBeInserted(row);
    ownRows().append(added);
    registerUndo([row](DataSource& s) {
        if (row < s.m_rows->size())
            s.ownRows().remove(row);
        s.m_pos = std::min(s.m_pos, s.m_rows->size());
    });
    rowsChanged();
    emit rowInserted(row);
    notifyCurrent();
}

void DataSource::deleteCurrent()
{
    requireUpdatable();
    if (m_mode == EditMode::Add) {
        // The record being added is not in the file yet: deleting it drops it,
        // and nothing else.
        m_mode = EditMode::None;
        notifyCurrent();
        return;
    }
    saveBoundFields();
    requireCurrent();
    const int pos = m_pos;
    db().exec(QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(quotedIdentifier(m_plan.table)), {rowidAt(pos)});
    const QVariantList before = m_rows->row(pos);
    emit rowAboutToBeRemoved(pos);
    ownRows().remove(pos);
    registerUndo([pos, before](DataSource& s) {
        s.ownRows().insert(pos, before);
        s.m_pos = pos;
        s.m_onDeleted = false;
    });
    m_onDeleted = true;
    rowsChanged();
    emit rowRemoved(pos);
    notifyCurrent();
}

// --- bound editors --------------------------------------------------------------------

void DataSource::attach(BoundEditor* editor)
{
    if (!m_editors.contains(editor))
        m_editors.append(editor);
}

void DataSource::detach(BoundEditor* editor)
{
    m_editors.removeAll(editor);
}

void DataSource::notifyCurrent()
{
    for (BoundEditor* e : std::as_const(m_editors))
        e->reload();
    emit currentChanged();
}

void DataSource::saveBoundFields()
{
    for (BoundEditor* e : std::as_const(m_editors))
        e->prepareStore();
    QList<QPair<QString, QVariant>> edits;
    for (BoundEditor* e : std::as_const(m_editors))
        e->collectEdits(edits);
    if (edits.isEmpty() && m_mode == EditMode::None)
        return;
    const bool startedHere = m_mode == EditMode::None;
    if (startedHere)
        edit();
    for (const auto& [name, value] : std::as_const(edits))
        setField(name, value);
    try {
        update();
    } catch (const DbError&) {
        // The controls still show what was typed; the next store takes what
        // they show then, not this attempt's values.
        if (startedHere)
            m_mode = EditMode::None;
        throw;
    }
}

QStringList DataSource::saveBoundFieldsWhatFits()
{
    try {
        saveBoundFields();
        return {};
    } catch (const DbError&) {
    }
    QList<QPair<QString, QVariant>> edits;
    for (BoundEditor* e : std::as_const(m_editors))
        e->collectEdits(edits);
    const bool adding = m_mode == EditMode::Add;
    if (!adding && !hasCurrent())
        return {};
    const QVariantList addBuffer = m_buffer;
    const QList<bool> addChanged = m_changed;
    // Tries a set of edits on the record: in place, or as the record being added.
    auto store = [&](const QList<QPair<QString, QVariant>>& some) {
        if (adding) {
            m_mode = EditMode::Add;
            m_buffer = addBuffer;
            m_changed = addChanged;
        } else {
            m_mode = EditMode::None;
            edit();
        }
        for (const auto& [name, value] : some)
            setField(name, value);
        update();
    };
    QStringList failed;
    QList<QPair<QString, QVariant>> fitting;
    for (const auto& e : std::as_const(edits)) {
        try {
            if (adding) {
                // A trial insert, taken back at once.
                Transaction trial(db());
                store({e});
            } else {
                store({e});
            }
            fitting << e;
        } catch (const DbError&) {
            failed << e.first;
        }
    }
    if (adding) {
        try {
            store(fitting);
        } catch (const DbError&) {
            failed.clear();
            for (const auto& e : std::as_const(edits))
                failed << e.first;
        }
    }
    m_mode = EditMode::None;
    return failed;
}

bool DataSource::hasPendingEdits() const
{
    QList<QPair<QString, QVariant>> edits;
    for (BoundEditor* e : m_editors)
        e->collectEdits(edits);
    return !edits.isEmpty() || m_mode != EditMode::None;
}

void DataSource::reloadBoundFields()
{
    m_mode = EditMode::None;
    // Without a record the controls show nothing again.
    notifyCurrent();
}

} // namespace nupia::db
