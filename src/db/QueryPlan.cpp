#include "db/QueryPlan.h"

#include <QRegularExpression>

namespace nupia::db {

QString quotedIdentifier(const QString& identifier)
{
    return QLatin1Char('"') + QString(identifier).replace(QLatin1Char('"'), QLatin1String("\"\""))
         + QLatin1Char('"');
}

// A table name reads the whole table. A SELECT from one table, without
// DISTINCT, joins, grouping or computed columns, is updatable: the table's
// rowid is read in front of the listed columns.
QueryPlan QueryPlan::of(const QString& source)
{
    QueryPlan plan;
    const QString text = source.trimmed();
    static const QRegularExpression bareName(QStringLiteral("^[^\\s;]+$"));
    if (bareName.match(text).hasMatch() && !text.startsWith(QLatin1String("select"), Qt::CaseInsensitive)) {
        plan.table = text;
        plan.selectList = QStringLiteral("*");
        plan.sql = QStringLiteral("SELECT rowid, * FROM %1").arg(quotedIdentifier(text));
        plan.updatable = true;
        return plan;
    }
    plan.sql = source;
    static const QRegularExpression select(
        QStringLiteral("^\\s*SELECT\\s+(.*?)\\s+FROM\\s+([^\\s,;()]+)(.*)$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const auto m = select.match(source);
    if (!m.hasMatch())
        return plan;
    const QString list = m.captured(1);
    const QString rest = m.captured(3);
    static const QRegularExpression notSimple(
        QStringLiteral("^\\s*(DISTINCT|TOP)\\b|\\("), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tail(QStringLiteral("\\b(WHERE|ORDER|LIMIT)\\b.*$"),
                                         QRegularExpression::CaseInsensitiveOption
                                             | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression joinOrGroup(QStringLiteral("\\b(JOIN|GROUP|UNION)\\b"),
                                                QRegularExpression::CaseInsensitiveOption);
    // Between the table and WHERE/ORDER/LIMIT there must be nothing: no second
    // table, no alias.
    QString fromPart = rest;
    fromPart.remove(tail);
    if (notSimple.match(list).hasMatch() || joinOrGroup.match(rest).hasMatch() || !fromPart.trimmed().isEmpty())
        return plan;
    plan.table = m.captured(2);
    plan.selectList = list;
    plan.sql = source;
    plan.sql.insert(m.capturedStart(1), plan.table + QStringLiteral(".rowid, "));
    plan.updatable = true;
    return plan;
}

} // namespace nupia::db
