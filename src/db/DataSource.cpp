/*
 * Implements the record-set side of DataSource: opening the database on first use through the
 * connection pool, moving the current position under DAO-style BOF/EOF rules, and reading and
 * buffering field values. Every move first stores the bound editors' pending edits with
 * saveBoundFields, then goes through setPosition, which leaves edit mode, clears the
 * deleted-record flag and makes the editors reload. While AddNew or Edit is active, field values
 * come from the edit buffer; otherwise they come from the held row store, shifted by
 * m_rowidColumns past the hidden rowid column.
 */
#include "db/DataSource.h"

#include "db/ConnectionPool.h"

namespace nupia::db {

namespace {

DbError noCurrentRecord()
{
    return DbError(DbError::NoCurrentRecord, QStringLiteral("カレント レコードがありません。"));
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
    // The connection is kept until close(); without a database name this throws NoDatabase instead
    // of opening anything.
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

// --- position ------------------------------------------------------------------

bool DataSource::bof() const
{
    return m_rows->size() == 0 || m_pos < 0;
}

bool DataSource::eof() const
{
    // While the source rests on a deleted record, eof stays false even at position count(),
    // because the deleted record still counts as the place to step from.
    return m_rows->size() == 0 || (m_pos >= m_rows->size() && !m_onDeleted);
}

bool DataSource::hasCurrent() const
{
    // During AddNew there is a current record whatever the position; otherwise the position must
    // lie inside the rows and not on a deleted record.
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
    // From a deleted record the step is allowed even at eof; e.g. with 3 rows at position 2, the
    // step gives min(3, 3) = 3, after the last.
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
    // From position 0 this gives -1, before the first, and bof() is then true.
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
    // At the last record moveNext lands on count() and moveLast steps back; on an empty set
    // moveNext throws before that.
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
    // Names match without regard to case, and the first match wins.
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
    // For an updatable source, column 0 of the store holds the rowid, so the fields start one
    // column later.
    return m_rows->value(m_pos, i + m_rowidColumns);
}

QVariant DataSource::field(const QString& name) const
{
    return field(checkedIndex(name));
}

QVariant DataSource::value(int row, int column) const
{
    // Unlike field(), an index out of range gives an invalid QVariant instead of throwing, and the
    // edit buffer is not consulted.
    if (row < 0 || row >= m_rows->size() || column < 0 || column >= m_names.size())
        return {};
    return m_rows->value(row, column + m_rowidColumns);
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
    // The declared type matches by substring, so INTEGER and BIGINT qualify. NFKC turns full-width
    // digits into ASCII before parsing: " １２ " gives 12, while "12a" fails and stays text.
    if (m_declTypes.value(column).contains(QLatin1String("INT"), Qt::CaseInsensitive)) {
        bool ok = false;
        const qint64 n = text.normalized(QString::NormalizationForm_KC).trimmed().toLongLong(&ok);
        if (ok)
            return n;
    }
    return text;
}

} // namespace nupia::db
