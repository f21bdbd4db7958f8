/*
 * Lets the owner set or remove an album's cover by hand, from a chosen file, the clipboard or a
 * drop. Each entry point refuses while busy or for an album ID of zero or less, then goes through
 * take into prepare, which runs the decoding closure on the thread pool. finish, back on the
 * window's thread, stores the result in one transaction or shows why it could not. A successful
 * store or removal emits changed.
 */
#include "windows/library/CoverByHand.h"

#include "covers/CoverStore.h"
#include "db/Database.h"
#include "state/AppState.h"
#include "windows/Messages.h"
#include "windows/library/OffThread.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QWidget>

#include <optional>

namespace nupia::library {

namespace {

// One chooser shared by every instance in the process; setFileChooser replaces it, and while it is
// empty chooseFile falls back to the file dialog.
CoverByHand::FileChooser& chooser()
{
    static CoverByHand::FileChooser c;
    return c;
}

QString chooseWithDialog(QWidget* parent)
{
    return QFileDialog::getOpenFileName(
        parent, QStringLiteral("ジャケットにする画像"), QString(),
        QStringLiteral("画像 (*.jpg *.jpeg *.png *.webp *.gif *.bmp);;すべてのファイル (*)"));
}

QString fileOrigin(const QString& path)
{
    return QStringLiteral("手動: ") + QFileInfo(path).fileName();
}

} // namespace

struct CoverByHand::Prepared {
    std::optional<covers::CoverImages> images;
    QString error;
};

CoverByHand::CoverByHand(QWidget* window, Connection connection)
    : QObject(window), m_window(window), m_connection(std::move(connection))
{
}

void CoverByHand::setFileChooser(FileChooser c)
{
    chooser() = std::move(c);
}

bool CoverByHand::attach(db::Database& db, bool create)
{
    if (covers::coversAttached(db))
        return true;
    return covers::attachCovers(db, ZEBOKAMA::DB_NAME, ZEBOKAMA::DB_PAS, create);
}

void CoverByHand::chooseFile(qint64 album)
{
    // While a preparation runs m_busy is set, so a second request is dropped rather than queued;
    // album IDs of zero or less name no album.
    if (m_busy || album <= 0)
        return;
    const QString path = chooser() ? chooser()(m_window) : chooseWithDialog(m_window);
    if (path.isEmpty())
        return;
    // A non-empty path always takes the file branch in take, so the empty origin passed here is
    // never used.
    take(album, DroppedCover{path, {}, {}}, {});
}

void CoverByHand::paste(qint64 album)
{
    if (m_busy || album <= 0)
        return;
    const DroppedCover c = CoverView::fromMime(QApplication::clipboard()->mimeData());
    // fromMime leaves all three parts empty when the clipboard holds no local file, no decoded
    // image and no image bytes.
    if (c.path.isEmpty() && c.image.isNull() && c.bytes.isEmpty()) {
        msg::exclamation(m_window, QStringLiteral("クリップボードに画像がありません。"), msg::Error);
        return;
    }
    take(album, c, QStringLiteral("貼り付け"));
}

void CoverByHand::drop(qint64 album, const DroppedCover& cover)
{
    if (m_busy || album <= 0)
        return;
    take(album, cover, QStringLiteral("手動: ドロップ"));
}

// A file is named by its own name; a picture without a file by how it came.
void CoverByHand::take(qint64 album, const DroppedCover& c, const QString& dataOrigin)
{
    if (!c.path.isEmpty()) {
        const QString path = c.path;
        // Each closure captures its own copy of the path, image or bytes, because it runs on
        // another thread after the caller's DroppedCover may be gone.
        prepare(album, fileOrigin(path), [path] {
            Prepared p;
            p.images = covers::prepareCoverFile(path, &p.error);
            return p;
        });
    } else if (!c.image.isNull()) {
        const QImage image = c.image;
        prepare(album, dataOrigin, [image] {
            Prepared p;
            p.images = covers::prepareCoverImage(image, &p.error);
            return p;
        });
    } else {
        const QByteArray bytes = c.bytes;
        prepare(album, dataOrigin, [bytes] {
            Prepared p;
            p.images = covers::prepareCover(bytes, &p.error);
            return p;
        });
    }
}

void CoverByHand::prepare(qint64 album, const QString& origin, std::function<Prepared()> work)
{
    setBusy(true);
    auto* watcher = new QFutureWatcher<Prepared>(this);
    // Busy is cleared before finish runs, so a picture that is rejected or fails to store still
    // ends the wait state; the watcher is a child of this object and goes with it.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, album, origin] {
        watcher->deleteLater();
        setBusy(false);
        finish(album, origin, watcher->result());
    });
    watcher->setFuture(offThread<Prepared>(std::move(work)));
}

void CoverByHand::finish(qint64 album, const QString& origin, const Prepared& result)
{
    // An empty images optional means the preparation rejected the picture: its error text is shown
    // and nothing is stored.
    if (!result.images) {
        msg::exclamation(m_window,
                         msg::lines({QStringLiteral("この画像はジャケットにできません。"), result.error}), msg::Error);
        return;
    }
    try {
        std::shared_ptr<db::Database> db = m_connection();
        attach(*db, true); // outside the transaction: ATTACH fails inside one
        db::Transaction tx(*db);
        covers::storeCover(*db, album, *result.images, origin, true);
        tx.commit();
    } catch (const db::DbError& e) {
        msg::exclamation(m_window, msg::lines({QStringLiteral("ジャケットを保存できませんでした。"), e.message()}),
                         msg::Error);
        return;
    }
    emit changed(album);
}

void CoverByHand::remove(qint64 album)
{
    if (m_busy || album <= 0)
        return;
    // Any answer but Yes leaves the cover in place.
    if (msg::show(m_window, QStringLiteral("ジャケットを外しますか？"), msg::Title, msg::Icon::Question,
                  QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    try {
        std::shared_ptr<db::Database> db = m_connection();
        if (!attach(*db, false))
            return; // no cover file: no cover to take away
        db::Transaction tx(*db);
        covers::removeCover(*db, album);
        tx.commit();
    } catch (const db::DbError& e) {
        msg::exclamation(m_window, msg::lines({QStringLiteral("ジャケットを外せませんでした。"), e.message()}),
                         msg::Error);
        return;
    }
    emit changed(album);
}

void CoverByHand::setBusy(bool busy)
{
    // The flag is set before the signal, so a handler that calls busy() sees the new state.
    m_busy = busy;
    emit busyChanged(busy);
}

} // namespace nupia::library
