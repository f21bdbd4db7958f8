#pragma once

#include "import/ImportRun.h"
#include "import/LinkSearch.h"
#include "import/Links.h"

#include <QObject>
#include <functional>
#include <memory>

class QLineEdit;
class QListWidget;
class QPushButton;
class QSortFilterProxyModel;
class QTabWidget;
class QTableView;
class QThread;
class QWidget;

namespace nupia {

class AlbumDatesModel;
class UnfoundModel;
class LinksModel;

// The pages of a history's preview beside its summary: what will be added
// per album, the names that found no album (where the owner links them to
// an album of the collection, a new album, or leaves them out), and the
// owner's links (where they take one back). A change of links goes through
// the run, which saves them and plans the history again.
class ListenTables : public QObject {
    Q_OBJECT
public:
    ListenTables(QTabWidget* tabs, import::ImportRun* run, std::function<import::Options()> options);
    ~ListenTables() override;

    // A history's plan fills the pages; a plan of another kind takes them away.
    void show(const import::Plan& plan);
    void clear();
    void setEnabled(bool enabled);

signals:
    // The run plans again after a change of links.
    void started();

private:
    void SaveLinks_Click();
    void UndoLinks_Click();
    void LeaveOut_Click();
    void NewAlbum_Click();
    void ChooseAlbum_Click();
    void AlbumSearch_Change();
    void readAlbums();
    void albumsRead(std::shared_ptr<const import::LinkTargets> albums, const QString& failure);
    QList<int> chosenRows() const; // of the unfound table, in the model's rows
    void changeLinks(const QList<import::Link>& save, const QList<QPair<QString, QString>>& undo);

    QTabWidget* m_tabs;
    import::ImportRun* m_run;
    std::function<import::Options()> m_options;
    QWidget* m_datesPage;
    QWidget* m_unfoundPage;
    QWidget* m_linksPage;
    AlbumDatesModel* m_dates;
    UnfoundModel* m_unfound;
    LinksModel* m_links;
    QTableView* m_datesTable;
    QTableView* m_unfoundTable;
    QTableView* m_linksTable;
    QLineEdit* m_search;
    QListWidget* m_results;
    QPushButton* m_choose;
    // The collection's albums for the search, read on a thread of their own
    // the first time the owner types after a preview.
    std::shared_ptr<const import::LinkTargets> m_albums;
    QThread* m_reader = nullptr;
    bool m_readAgain = true;
};

} // namespace nupia
