// Writes through a source's rowid, and the steps that undo them in the
// held rows when the transaction they were part of rolls back.
#include "db/DataSource.h"

#include <QPointer>
#include <algorithm>

namespace nupia::db {

void DataSource::registerUndo(std::function<void(DataSource&)> undo)
{
    QPointer<DataSource> self(this);
    db().onRollback([self, generation = m_readCount, undo = std::move(undo)] {
        if (!self)
            return;
        self->m_mode = EditMode::None;
        if (self->m_readCount == generation) {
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
    // Every column of a source written through has its origin in the table.
    QStringList columns;
    for (const QString& origin : m_origins)
        columns << quotedIdentifier(origin);
    Statement st(db().handle(), QStringLiteral("SELECT rowid, %2 FROM %1 WHERE rowid = ?")
                                    .arg(quotedIdentifier(m_plan.table), columns.join(QLatin1Char(','))));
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
    m_buffer = m_rows->row(m_pos).mid(m_rowidColumns);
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

} // namespace nupia::db
