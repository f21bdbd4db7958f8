#pragma once

#include "windows/Form.h"

#include <QImage>

#include <array>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

namespace nupia {

namespace db {
class Database;
}
namespace library {
class CoverByHand;
class CoverView;
class FindBox;
class LibraryAlbums;
class Thumbnails;
} // namespace library

// ライブラリ: every album as its cover, in one of the collection's orders,
// narrowed as the owner types; the selected album's cover large with its
// facts beside the grid, its cover chosen by hand there; Enter or a double
// click hands the album to 音楽コレクション登録.
class CD_LIBRARY : public Form {
    Q_OBJECT
public:
    CD_LIBRARY();
    ~CD_LIBRARY() override;

    QLabel* Label1;      // 検索
    QLineEdit* Text1;    // the find box
    QLabel* Label2;      // 並べ替え
    QComboBox* Combo1;   // the order
    QListView* List1;    // the grid
    library::CoverView* Image1; // the selected album's cover
    QPushButton* Command1; // 画像を選ぶ...
    QPushButton* Command2; // 貼り付け
    QPushButton* Command3; // ジャケットを外す
    QLabel* Label3;      // what the window is busy with
    QLabel* Label4;      // whether the find box is ready
    std::array<QLabel*, 9> Facts{}; // values beside their captions

    library::LibraryAlbums* albums() const { return m_albums; }
    library::Thumbnails* thumbnails() const { return m_thumbs; }
    qint64 selectedAlbum() const;

    // The thumbnail cache's bound (the window's largest holding).
    static constexpr qint64 ThumbnailBudget = 64ll * 1024 * 1024;

protected:
    void load() override;
    void unload() override;
    void activated() override;

private:
    void readAlbums();
    void Combo1_Change();
    void List1_CurrentChanged();
    void List1_Activated();
    void showFacts(qint64 id);
    void showLargeCover(qint64 id);
    void requestVisible();
    void narrowed();
    void selectAlbum(qint64 id);
    void setBusy(bool busy);
    void coverChanged(qint64 id);
    std::shared_ptr<db::Database> connection();

    std::shared_ptr<db::Database> m_db;
    library::LibraryAlbums* m_albums = nullptr;
    library::Thumbnails* m_thumbs = nullptr;
    library::FindBox* m_find = nullptr;
    library::CoverByHand* m_covers = nullptr;
    QString m_readStamp;
    qint64 m_selected = 0;
    qint64 m_coverShown = -1; // the album whose large cover is decoded or shown
    bool m_handedOver = false;
    bool m_findStarted = false;
};

} // namespace nupia
