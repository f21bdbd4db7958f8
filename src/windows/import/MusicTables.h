#pragma once

#include "import/ImportPlan.h"

#include <QHash>
#include <QSet>
#include <QObject>
#include <QStringList>

class QLabel;
class QPushButton;
class QStandardItemModel;
class QTabWidget;
class QTableView;
class QWidget;

namespace nupia {

class MusicAlbumsModel;

// The import window's pages for a music folder: アルバム, every album read
// with its tick and, where both readings are possible, its encoding with a
// sample of each; 取り込めないファイル, the refused files and why. The
// owner's ticks and encodings are kept by album (its folder and place in it),
// so that a folder read again keeps them; options() hands them to the plan.
class MusicTables : public QObject {
    Q_OBJECT
public:
    explicit MusicTables(QTabWidget* tabs);
    ~MusicTables() override;

    // Shows a music folder's plan (adding the pages when they are not shown).
    // True when the owner chose for an album otherwise than the plan took it
    // (a folder read anew): plan again with addTo's options.
    bool show(const import::Preview& preview);
    // Another kind of source: the pages go.
    void hide();
    void setEnabled(bool enabled);
    // The owner's ticks and encodings for the folder shown.
    void addTo(import::Options& options) const;

    QWidget* AlbumsPage;
    QTableView* AlbumsTable;
    QPushButton* SelectAll;  // すべて選ぶ
    QPushButton* SelectNone; // すべて外す
    QWidget* RefusedPage;
    QLabel* RefusedLabel;
    QTableView* RefusedTable;

signals:
    // A tick or an encoding changed: the plan should be made again.
    void changed();

private:
    void ticked(qsizetype row, bool on);
    void encodingChosen(qsizetype row, int encoding);
    void tickAll(bool on);
    QString keyOf(qsizetype row) const { return m_keys.value(row); }

    QTabWidget* m_tabs;
    MusicAlbumsModel* m_albums;
    QStandardItemModel* m_refused;
    QStringList m_keys;              // per row: folder and place, what a choice is kept by
    QSet<QString> m_leftOut;         // albums unticked
    QHash<QString, int> m_encodings; // albums read another way
};

} // namespace nupia
