#include "db/QueryPlan.h"

#include "db/Database.h"

#include <QRegularExpression>
#include <sqlcipher/sqlite3.h>

namespace nupia::db {

namespace {

// A statement that may not prepare: the engine's refusal is an answer here.
sqlite3_stmt* tryPrepare(sqlite3* db, const QString& sql)
{
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return nullptr;
    }
    return st;
}

// The one table of the main file every column comes from; empty when a
// column is computed or the columns come from more than one table.
QString originTable(sqlite3_stmt* st)
{
    QString table;
    const int columns = sqlite3_column_count(st);
    for (int c = 0; c < columns; ++c) {
        const char* name = sqlite3_column_table_name(st, c);
        const char* database = sqlite3_column_database_name(st, c);
        if (!name || !database || qstrcmp(database, "main") != 0)
            return {};
        const QString t = QString::fromUtf8(name);
        if (!table.isEmpty() && table.compare(t, Qt::CaseInsensitive) != 0)
            return {};
        table = t;
    }
    return table;
}

// Whether the statement's program gives one row per row of its table: the
// opcodes that fold rows together belong to aggregates and grouping.
bool foldsRows(sqlite3* db, const QString& sql)
{
    sqlite3_stmt* st = tryPrepare(db, QStringLiteral("EXPLAIN ") + sql);
    if (!st)
        return true;
    bool folds = false;
    while (!folds && sqlite3_step(st) == SQLITE_ROW) {
        const auto* op = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        folds = op && (qstrncmp(op, "Agg", 3) == 0 || qstrcmp(op, "Compare") == 0);
    }
    sqlite3_finalize(st);
    return folds;
}

} // namespace

QString quotedIdentifier(const QString& identifier)
{
    return QLatin1Char('"') + QString(identifier).replace(QLatin1Char('"'), QLatin1String("\"\""))
         + QLatin1Char('"');
}

QueryPlan QueryPlan::of(sqlite3* db, const QString& source)
{
    QueryPlan plan;
    plan.sql = source;
    const QString text = source.trimmed();
    static const QRegularExpression bareName(QStringLiteral("^[^\\s;]+$"));
    if (bareName.match(text).hasMatch() && !text.startsWith(QLatin1String("select"), Qt::CaseInsensitive)) {
        plan.table = text;
        plan.sql = QStringLiteral("SELECT rowid, * FROM %1").arg(quotedIdentifier(text));
        plan.updatable = true;
        return plan;
    }

    // The source as it stands: what its columns are made of.
    Statement asGiven(db, source);
    const QString table = originTable(asGiven.handle());
    static const QRegularExpression selectWord(QStringLiteral("^\\s*SELECT\\s"),
                                               QRegularExpression::CaseInsensitiveOption);
    const auto m = selectWord.match(source);
    if (table.isEmpty() || !sqlite3_stmt_readonly(asGiven.handle()) || !m.hasMatch())
        return plan;

    // The same with the rowid first: the engine refuses it where a row of
    // the result is not one row of one table it can name.
    QString withRowid = source;
    withRowid.insert(m.capturedEnd(), QStringLiteral("rowid, "));
    sqlite3_stmt* st = tryPrepare(db, withRowid);
    if (!st)
        return plan;
    const bool sameTable = sqlite3_column_count(st) == sqlite3_column_count(asGiven.handle()) + 1
                           && originTable(st).compare(table, Qt::CaseInsensitive) == 0;
    sqlite3_finalize(st);
    if (!sameTable || foldsRows(db, withRowid))
        return plan;
    plan.table = table;
    plan.sql = withRowid;
    plan.updatable = true;
    return plan;
}

} // namespace nupia::db
