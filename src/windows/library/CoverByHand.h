#pragma once

#include "windows/library/CoverView.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace nupia::db {
class Database;
}

namespace nupia::library {

// The owner's own covers for an album: an image file, the clipboard's
// picture, a drop, or none. The picture is prepared off the window's thread
// (a wait state meanwhile) and stored in one transaction on the windows'
// connection with the cover file attached; a picture that cannot be a cover
// is named in a message and nothing is stored.
class CoverByHand : public QObject {
    Q_OBJECT
public:
    using Connection = std::function<std::shared_ptr<db::Database>()>;
    CoverByHand(QWidget* window, Connection connection);

    void chooseFile(qint64 album);
    void paste(qint64 album);
    void drop(qint64 album, const DroppedCover& cover);
    void remove(qint64 album);
    bool busy() const { return m_busy; }

    using FileChooser = std::function<QString(QWidget* parent)>;
    static void setFileChooser(FileChooser chooser); // an empty one: the file dialog

    // The windows' connection with the cover file attached (created when
    // create is true); false when there is none. Throws DbError.
    static bool attach(db::Database& db, bool create);

signals:
    void busyChanged(bool busy);
    void changed(qint64 album);

private:
    struct Prepared;
    void take(qint64 album, const DroppedCover& cover, const QString& dropOrigin);
    void prepare(qint64 album, const QString& origin, std::function<Prepared()> work);
    void finish(qint64 album, const QString& origin, const Prepared& result);
    void setBusy(bool busy);

    QWidget* m_window;
    Connection m_connection;
    bool m_busy = false;
};

} // namespace nupia::library
