// Reading a source's rows: the stamp that tells whether the rows held still
// show the file, the rows shared between sources, and the read itself.
#include "db/DataSource.h"

#include "db/KeyJoin.h"

#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <sqlcipher/sqlite3.h>

namespace nupia::db {

namespace {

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

// What the engine said at the last look of an OneLook held now.
struct Look {
    quint64 connection = 0;
    qint64 ownChanges = -1;
    qint64 dataVersion = 0;
    qint64 schemaVersion = 0;
};
int g_looksHeld = 0;
Look g_look;

quint64 nextRowSetSerial()
{
    static std::atomic<quint64> versions{0};
    return ++versions;
}

} // namespace

void DataSource::refresh()
{
    saveBoundFields();
    if (!rowsAreCurrent() && !sortHeldRows()) {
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
DataSource::OneLook::OneLook()
{
    if (g_looksHeld++ == 0)
        g_look = Look();
}

DataSource::OneLook::~OneLook()
{
    --g_looksHeld;
}

DataSource::ReadStamp DataSource::stampNow()
{
    ReadStamp s;
    Database& database = db();
    if (database.inTransaction() || !sqlite3_get_autocommit(database.handle())
        || dependsOnMoreThanTables(m_recordSource, m_params))
        return s;
    s.connection = database.connectionId();
    s.ownChanges = sqlite3_total_changes(database.handle());
    if (g_looksHeld > 0 && g_look.connection == s.connection && g_look.ownChanges == s.ownChanges) {
        s.dataVersion = g_look.dataVersion;
        s.schemaVersion = g_look.schemaVersion;
    } else {
        s.dataVersion = pragmaValue(database, "PRAGMA data_version");
        s.schemaVersion = pragmaValue(database, "PRAGMA schema_version");
        if (g_looksHeld > 0)
            g_look = {s.connection, s.ownChanges, s.dataVersion, s.schemaVersion};
    }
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

// Rows joined in memory are put in a new order from the order they were read
// in, as a read with that order would give them, while nothing was written
// since they were read.
bool DataSource::sortHeldRows()
{
    if (!m_stamp.valid || !m_rows->isJoined())
        return false;
    ReadStamp now = stampNow();
    const QStringList order = now.order;
    now.order = m_stamp.order;
    if (!now.sameRead(m_stamp))
        return false;
    Statement st(db().handle(), m_plan.sql);
    const std::vector<SortKey> keys = sortKeys(st, m_rowidColumns, m_names);
    ownRows().sort(keys);
    now.order = order;
    ++m_readCount;
    rowsChanged();
    m_stamp = now;
    shareRows();
    return true;
}

void DataSource::rowsChanged()
{
    m_rowSetSerial = nextRowSetSerial();
}

void DataSource::releaseRows()
{
    m_stamp = ReadStamp();
    m_rows = std::make_shared<RowStore>();
    ++m_readCount;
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
        // Rows read to be written through are never handed on.
        if (!r.stamp.sameRead(stamp) || (r.plan.updatable && !m_readOnly))
            continue;
        if (auto rows = r.rows.lock()) {
            m_plan = r.plan;
            m_planStamp = stamp;
            m_updatable = r.plan.updatable;
            m_rowidColumns = r.hidden;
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
    reads.push_back({m_stamp, m_rows, m_plan, m_rowidColumns, m_names, m_declTypes, m_origins});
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
    if (stamp.valid && takeSharedRows(stamp)) {
        ++m_readCount;
        rowsChanged();
        m_stamp = stamp;
        return;
    }
    // The plan asks the engine, so it is made again only for a new text or
    // after the file's tables were defined anew.
    const bool planKept = stamp.valid && m_planStamp.valid && m_planStamp.connection == stamp.connection
                          && m_planStamp.schemaVersion == stamp.schemaVersion && m_planStamp.source == stamp.source;
    const QueryPlan plan = planKept ? m_plan : QueryPlan::of(db().handle(), m_recordSource);
    // Only rows no source writes through are shared: a write would copy them.
    const bool showOnly = !plan.updatable || m_readOnly;
    Statement st(db().handle(), plan.sql);
    st.bindAll(m_params);
    const int hidden = plan.updatable ? 1 : 0;
    std::shared_ptr<RowStore> rows;
    if (!m_joinKey.isEmpty() && m_params.isEmpty() && !plan.updatable)
        rows = readKeyJoin(st.handle(), m_joinKey);
    if (!rows) {
        rows = std::make_shared<RowStore>();
        rows->setColumnCount(st.columnCount());
        while (st.step())
            rows->appendFrom(st.handle(), 0);
        rows->squeeze();
    }

    QStringList names, types, origins;
    for (int c = hidden; c < st.columnCount(); ++c) {
        names << st.columnName(c);
        types << st.columnDeclType(c);
        origins << st.columnOrigin(c);
    }
    if (!m_order.isEmpty())
        rows->sort(sortKeys(st, hidden, names));
    m_plan = plan;
    m_planStamp = stamp;
    m_updatable = plan.updatable;
    m_rowidColumns = hidden;
    m_rows = std::move(rows);
    m_names = names;
    m_declTypes = types;
    m_origins = origins;
    ++m_readCount;
    rowsChanged();
    m_stamp = stamp;
    if (showOnly)
        shareRows();
}

} // namespace nupia::db
