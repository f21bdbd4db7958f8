// The hand-off between a source and the controls bound to it: edits the
// controls hold are stored before the record changes, and the controls
// reload what the source shows.
#include "db/DataSource.h"

namespace nupia::db {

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
