#include "windows/library/FindBox.h"

#include "db/Database.h"
#include "db/FindIndex.h"
#include "windows/library/LibraryAlbums.h"
#include "windows/library/OffThread.h"

#include <QFutureWatcher>
#include <QHash>
#include <QLabel>
#include <QLineEdit>

namespace nupia::library {

namespace {

const QString Building = QStringLiteral("検索の準備中です（入力は保たれます）");
const QString Ready = QStringLiteral("タイトル・アーティスト・曲名などで絞り込み");

struct Built {
    std::shared_ptr<db::FindIndex> index;
    QString error;
};

} // namespace

FindBox::FindBox(QLineEdit* box, QLabel* status, LibraryAlbums* albums, Connection windows, QObject* parent)
    : QObject(parent), m_box(box), m_status(status), m_albums(albums), m_windows(std::move(windows)),
      m_cancel(std::make_shared<std::atomic_bool>(false))
{
    m_box->setPlaceholderText(Building);
    m_status->setText(Building);
    connect(m_box, &QLineEdit::textChanged, this, &FindBox::apply);
}

FindBox::~FindBox()
{
    *m_cancel = true; // a build still running stops; its result goes nowhere
}

// Its own connection: the build reads every album and track while the
// window goes on with the shared one.
void FindBox::start(const QString& collectionPath, const QString& password)
{
    m_status->setText(Building);
    auto index = std::make_shared<db::FindIndex>();
    try {
        index->watch(*m_windows());
    } catch (const db::DbError& e) {
        m_status->setText(QStringLiteral("検索の準備ができませんでした: ") + e.message());
        return;
    }
    auto* watcher = new QFutureWatcher<Built>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        const Built built = watcher->result();
        if (!built.index) {
            m_status->setText(QStringLiteral("検索の準備ができませんでした: ") + built.error);
            return;
        }
        m_index = built.index;
        m_box->setPlaceholderText(Ready);
        m_status->clear();
        apply();
    });
    watcher->setFuture(offThread<Built>([index, collectionPath, password, cancel = m_cancel] {
        Built b;
        try {
            db::Database::Options options;
            options.readOnly = true;
            options.oneThread = true;
            db::Database own(collectionPath, password, options);
            index->build(own, cancel.get());
            if (!*cancel)
                b.index = std::move(index);
        } catch (const db::DbError& e) {
            b.error = e.message();
        }
        return b;
    }));
}

void FindBox::refresh()
{
    apply();
}

void FindBox::apply()
{
    if (!m_index)
        return; // kept in the box until the index is ready
    try {
        m_index->refresh(*m_windows()); // one pragma when nothing was saved
    } catch (const db::DbError&) {
        // The index as it was: found from the last state read.
    }
    // Only a list that changed is shown anew: the index becoming ready or a
    // refresh that found nothing new leaves the owner's place in the grid.
    const QString typed = m_box->text();
    if (typed.trimmed().isEmpty()) {
        if (!m_albums->filtered())
            return;
        m_albums->clearFilter();
    } else {
        if (!m_albums->setFound(m_index->find(typed)))
            return;
    }
    emit narrowed();
}

} // namespace nupia::library
