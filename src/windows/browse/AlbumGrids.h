#pragma once

#include "db/bound/RecordSetModel.h"

#include <QObject>
#include <QPoint>
#include <QVariantList>

#include <initializer_list>

class QWidget;

namespace nupia {

namespace db {
class DataSource;
class DBGrid;
} // namespace db

// The browse windows' lists only show: no edits, no rows added or deleted.
void showOnly(db::DBGrid* grid, db::DataSource* source, const QList<db::GridColumn>& columns);

// Lists the rows of the album in SEL_ID (its dates, its tracks) that the query
// gives, SEL_ID bound as its one value. A failed read leaves the list as it
// was: the window still opens.
void listSelectedAlbum(db::DataSource* source, const QString& query);

// Tells when the owner moves a grid's current cell to another row or column,
// after the grid has moved its source there. The grid also moves its cursor
// when a new list arrives; that is no choice of the owner's, so the window
// pauses the watcher while it refreshes.
class CellMoves : public QObject {
    Q_OBJECT
public:
    explicit CellMoves(db::DBGrid* grid);
    void pause();
    void resume(); // the cell the grid stands on now is no move
    // Refreshes the source without taking the new list's cursor for a move.
    void refreshQuietly(db::DataSource* source);

signals:
    void moved();

private:
    void check();
    db::DBGrid* m_grid;
    QPoint m_cell{-1, -1};
    bool m_paused = false;
};

// What the two search windows do alike. A result grid and a one-row
// selection grid show the same five album columns and only show; the album
// the owner moves to in the result is shown in the selection, and the
// selection's album is the one handed on in SEL_ID.
class AlbumSearch : public QObject {
    Q_OBJECT
public:
    AlbumSearch(QWidget* window, db::DBGrid* result, db::DataSource* list, db::DBGrid* selectionGrid,
                db::DataSource* selection);

    // Every album with an ID, as 全データ表示 lists them.
    static const QString AllAlbums;

    // Reads the result again; the new list's cursor is no choice of the
    // owner's and leaves the selection as it is. Throws when the read fails.
    void refresh();
    // Lists what the query gives (values bound, never pasted); a failed read
    // is reported and the list stays as it was.
    void show(const QString& query, const QVariantList& values = {});
    // The result grid's field under a header click, from its fixed columns
    // only; empty for none.
    QString sortField(int column) const;
    // SEL_ID from the album the selection shows; false when it shows none.
    bool takeSelected();

    // A search window's closing steps: the windows it opened close with it,
    // and no album stays selected.
    static void closeWith(std::initializer_list<const char*> windows);

private:
    void select();
    QWidget* m_window;
    db::DBGrid* m_result;
    db::DataSource* m_list;
    db::DataSource* m_selection;
    CellMoves* m_moves = nullptr;
};

} // namespace nupia
