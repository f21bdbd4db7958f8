#pragma once

#include "windows/Form.h"

#include <QStringList>

class QAction;
class QMenuBar;

namespace nupia {
namespace db {
class DataSource;
class DBGrid;
} // namespace db

// Every listening date of the collection with its album's details, in one
// grid that fills the window, sortable by genre or by any column.
class CD_ALLCICYO : public Form {
    Q_OBJECT
public:
    CD_ALLCICYO();

    QMenuBar* MenuBar;
    QAction* JAN_SORT;
    QAction* ALL_DATE_HELP;
    QAction* END_ALL_DATE;
    db::DBGrid* DBGrid1;
    db::DataSource* Data1;

protected:
    void load() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void sortByGenre();
    void sortBy(int column);
    void orderBy(const QStringList& keys);
    void fitGrid();

    QStringList m_order; // of the list shown
};

} // namespace nupia
