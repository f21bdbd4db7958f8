/*
 * Window that turns the play listener's autostart on or off, lists the MPRIS players now on the
 * session bus, and shows the newest plays waiting in the journal, with a button to bring them in.
 * load sets the checkbox, starts watching the program folder and the journal, and asks for players
 * and plays. Each folder or file change restarts a 200 ms single-shot timer. When it fires, the
 * journal watch is renewed and the plays are reread. Player names are requested without waiting,
 * and again whenever a bus name with the MPRIS prefix changes owner.
 */
#include "windows/import/CD_SAISEI.h"

#include "listen/Autostart.h"
#include "listen/Journal.h"
#include "listen/Listener.h"
#include "state/AppState.h"
#include "windows/Messages.h"
#include "windows/import/BringInPlays.h"

#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDateTime>
#include <QDir>
#include <QFileSystemWatcher>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

namespace nupia {

namespace {

// The listener program sits in APP_DIR. Both the autostart entry and the immediate start use this
// one path.
QString listenerProgram() { return QDir(ZEBOKAMA::APP_DIR).filePath(QStringLiteral("nupia-listen")); }

} // namespace

CD_SAISEI::CD_SAISEI() : Form(QStringLiteral("CD_SAISEI"))
{
    setWindowTitle(QStringLiteral("再生の記録"));
    setClientTwips(9000, 7400);

    Check1 = place(new QCheckBox(QStringLiteral("再生を記録する"), this), "Check1", 120, 120, 4000, 300);
    Check1->setAccessibleName(QStringLiteral("再生を記録する"));
    auto* about = label("Label1",
                        QStringLiteral("このコンピューターのプレーヤーで聴いた曲を記録し、次にヌーピアを起動したときに視聴日として取り込みます。"
                                       "取り込むまで、記録はプログラムのフォルダーの普通のファイル（%1）にあり、"
                                       "データベースにパスワードがあっても暗号化されません。")
                            .arg(listen::journalName()),
                        120, 480, 8760, 900);
    about->setWordWrap(true);
    label("Label2", QStringLiteral("今見えているプレーヤー"), 120, 1440, 4000, 300);
    List1 = place(new QListWidget(this), "List1", 120, 1740, 8760, 900);
    List1->setAccessibleName(QStringLiteral("今見えているプレーヤー"));
    label("Label3", QStringLiteral("最近記録した再生"), 120, 2760, 4000, 300);
    // Five columns, one for each of the five cells showPlays fills per row.
    Grid1 = place(new QTableWidget(0, 5, this), "Grid1", 120, 3060, 8760, 3300);
    Grid1->setAccessibleName(QStringLiteral("最近記録した再生"));
    Grid1->setHorizontalHeaderLabels({QStringLiteral("時刻"), QStringLiteral("アーティスト"), QStringLiteral("アルバム"),
                                      QStringLiteral("曲"), QStringLiteral("プレーヤー")});
    Grid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid1->verticalHeader()->hide();
    Label4 = label("Label4", QString(), 120, 6540, 5000, 300);
    Label4->setAccessibleName(QStringLiteral("取り込みを待つ再生"));
    Command1 = button("Command1", QStringLiteral("今すぐ取り込む"), 5280, 6480, 1800, 360);
    Command2 = button("Command2", QStringLiteral("閉じる"), 7440, 6960, 1440, 360);

    connect(Check1, &QCheckBox::clicked, this, &CD_SAISEI::Check1_Click);
    connect(Command1, &QPushButton::clicked, this, &CD_SAISEI::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &QWidget::close);

    // The listener appends to the journal and an import rewrites it: the
    // window follows both, and the players coming and going, while it is open.
    m_watch = new QFileSystemWatcher(this);
    m_journalChanged = new QTimer(this);
    m_journalChanged->setSingleShot(true);
    // Each change restarts the timer, so writes less than 200 ms apart lead to a single reread.
    m_journalChanged->setInterval(200);
    connect(m_watch, &QFileSystemWatcher::fileChanged, m_journalChanged, qOverload<>(&QTimer::start));
    connect(m_watch, &QFileSystemWatcher::directoryChanged, m_journalChanged, qOverload<>(&QTimer::start));
    connect(m_journalChanged, &QTimer::timeout, this, [this] {
        watchJournal();
        showPlays();
    });
    // This subscribes to owner changes of every name on the session bus, and busNamesChanged picks
    // out the players. This connect overload takes the slot as a signature string, hence SLOT.
    QDBusConnection::sessionBus().connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                          QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
                                          SLOT(busNamesChanged(QString, QString, QString)));
}

void CD_SAISEI::watchJournal()
{
    // A journal made or replaced since is watched anew; the folder tells when.
    const QString journal = listen::journalPath(ZEBOKAMA::APP_DIR);
    // A watch on a file ends when that file is removed or replaced. The folder stays watched so
    // that a new journal is noticed.
    if (m_watch->directories().isEmpty())
        m_watch->addPath(ZEBOKAMA::APP_DIR);
    // Only an existing journal can be watched, and the check on files() keeps it from being added
    // twice.
    if (QFile::exists(journal) && !m_watch->files().contains(journal))
        m_watch->addPath(journal);
}

void CD_SAISEI::busNamesChanged(const QString& name, const QString&, const QString&)
{
    // Only names with the MPRIS prefix cause a new ListNames query. The old and new owners are
    // ignored.
    if (name.startsWith(QString::fromLatin1(listen::MprisPrefix)))
        askPlayers();
}

void CD_SAISEI::load()
{
    Check1->setChecked(listen::autostartOn());
    watchJournal();
    refresh();
}

void CD_SAISEI::refresh()
{
    askPlayers();
    showPlays();
}

// On: the entry for the next log-ins, and the listener now (a second one
// ends at once). Off: the entry goes and the running listener is asked to end.
void CD_SAISEI::Check1_Click(bool on)
{
    QString error;
    // On failure the box goes back to its earlier state, so it still shows the real setting.
    if (!listen::setAutostart(on, listenerProgram(), &error)) {
        Check1->setChecked(!on);
        msg::exclamation(this, QStringLiteral("自動起動の設定を変えられません: %1").arg(error), msg::Error);
        return;
    }
    if (on) {
        // Started detached, the listener keeps running after this program exits.
        if (!QProcess::startDetached(listenerProgram(), {}))
            msg::exclamation(this, QStringLiteral("記録のプログラム %1 を起動できません。次のログインから記録します。")
                                       .arg(QDir::toNativeSeparators(listenerProgram())),
                             msg::Error);
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    // With no bus there is nobody to ask, so turning off only removes the entry. The Quit call
    // does not wait for a reply.
    if (bus.isConnected())
        bus.asyncCall(QDBusMessage::createMethodCall(QString::fromLatin1(listen::ListenerName),
                                                     QString::fromLatin1(listen::ListenerPath),
                                                     QStringLiteral("org.nupia.Listen"), QStringLiteral("Quit")));
}

void CD_SAISEI::Command1_Click()
{
    // Off until the callback runs, so a second import cannot start while one is under way. The
    // callback then rereads the journal that the import changed.
    Command1->setEnabled(false);
    bringInRecordedPlays(this, [this] {
        Command1->setEnabled(true);
        showPlays();
    });
}

// The bus is asked without waiting: the window answers while it replies.
void CD_SAISEI::askPlayers()
{
    // Cleared at once so old names do not linger while the reply is pending. Several queries can
    // overlap, so each reply clears the list again.
    List1->clear();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        List1->addItem(QStringLiteral("（セッションバスがありません）"));
        return;
    }
    auto call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                               QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
    auto* w = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(w, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        // deleteLater rather than delete, because the watcher is still inside this signal.
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        // An error reply has no arguments. value(0) then gives an empty list, and the placeholder
        // below is shown.
        const QStringList names = reply.arguments().value(0).toStringList();
        const QString prefix = QString::fromLatin1(listen::MprisPrefix);
        List1->clear();
        for (const QString& name : names)
            if (name.startsWith(prefix) && List1->count() < listen::MostPlayers)
                List1->addItem(listen::readableName(name.mid(prefix.size())));
        if (List1->count() == 0)
            List1->addItem(QStringLiteral("（プレーヤーは見えません）"));
    });
}

void CD_SAISEI::showPlays()
{
    // Entries with a non-empty fault are neither counted as waiting nor shown.
    const QList<listen::Entry> entries = listen::readJournal(listen::journalPath(ZEBOKAMA::APP_DIR));
    qint64 waiting = 0;
    // The pointers stay valid because entries is const and lives until the end of this method.
    QList<const listen::Entry*> shown;
    for (const listen::Entry& e : entries)
        if (e.fault.isEmpty()) {
            ++waiting;
            shown.append(&e);
        }
    // Only the last PlaysShown fault-free entries are shown. With 120 waiting and PlaysShown 50,
    // from is 70, so 50 rows show indices 119 down to 70.
    const qsizetype from = std::max<qsizetype>(0, shown.size() - PlaysShown);
    Grid1->setRowCount(int(shown.size() - from));
    int row = 0;
    // The newest first.
    for (qsizetype i = shown.size() - 1; i >= from; --i, ++row) {
        const listen::Entry& e = *shown[i];
        const QStringList cells{QDateTime::fromSecsSinceEpoch(e.utc).toString(QStringLiteral("yyyy/MM/dd HH:mm")),
                                e.play.track.artist, e.play.track.album, e.play.track.title, e.play.player};
        for (int c = 0; c < cells.size(); ++c)
            Grid1->setItem(row, c, new QTableWidgetItem(cells[c]));
    }
    Label4->setText(QStringLiteral("取り込みを待つ再生: %1 件").arg(waiting));
    // Bringing in is offered only when at least one fault-free play waits.
    Command1->setEnabled(waiting > 0);
}

} // namespace nupia
