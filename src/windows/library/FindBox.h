#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;

namespace nupia::db {
class Database;
class FindIndex;
} // namespace nupia::db

namespace nupia::library {

class LibraryAlbums;

// The library's find box: each key narrows the grid through the find index.
// The index is built on a thread of its own when the window opens; until it
// is ready the box says so and keeps what is typed, which is applied then.
class FindBox : public QObject {
    Q_OBJECT
public:
    using Connection = std::function<std::shared_ptr<db::Database>()>;
    FindBox(QLineEdit* box, QLabel* status, LibraryAlbums* albums, Connection windows, QObject* parent);
    ~FindBox() override;

    // The windows' connection is watched for saves from now on; the build
    // reads through a connection of its own.
    void start(const QString& collectionPath, const QString& password);
    bool ready() const { return bool(m_index); }
    // After saves: the index brought up to date, and the grid narrowed again.
    void refresh();

signals:
    void narrowed();

private:
    void apply();

    QLineEdit* m_box;
    QLabel* m_status;
    LibraryAlbums* m_albums;
    Connection m_windows;
    std::shared_ptr<db::FindIndex> m_index;
    std::shared_ptr<std::atomic_bool> m_cancel;
};

} // namespace nupia::library
