#pragma once

#include "listen/Judge.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTimer>
#include <memory>
#include <vector>

class QDBusMessage;
class QDBusPendingCallWatcher;

namespace nupia::listen {

inline constexpr char MprisPrefix[] = "org.mpris.MediaPlayer2.";
inline constexpr char ListenerName[] = "org.nupia.Listen";
inline constexpr char ListenerPath[] = "/org/nupia/Listen";
// The most players followed at once: each costs a judge and a timer.
inline constexpr int MostPlayers = 64;
// The most plays kept in memory while the journal cannot be written.
inline constexpr int MostPending = 10'000;

// A player's Metadata as a track: texts cut, a length that cannot be right
// taken as unknown.
Track trackFromMetadata(const QVariantMap& metadata);

// Follows every MPRIS player on a bus and appends each heard play to the
// journal. A player is known by its unique bus name, so one player under two
// well-known names is one player; two players showing the same track begun
// at the same moment are one play. Sleeps while nothing plays: a player's
// signals wake it, and while one plays, a single timer wakes it when the
// rule could be met.
class Listener : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.nupia.Listen")
public:
    Listener(const QDBusConnection& bus, const QString& journal, QObject* parent = nullptr);
    ~Listener() override;

    // Takes the listener's name on the bus and looks for the players there.
    // False when another listener holds the name.
    bool start();

    int players() const { return int(m_players.size()); }
    // The clock the judges run on (tests set their own).
    void setClock(std::function<Judge::Now()> clock) { m_now = std::move(clock); }
    // Asks every playing player where it is, as its timer would.
    void look();
    // How long a full disk is left before the journal is tried again.
    static constexpr int RetryMs = 10'000;
    void setRetryInterval(int ms) { m_retry.setInterval(ms); }
    qint64 pendingPlays() const { return m_pending.size(); }

signals:
    void written(const nupia::listen::Play& play);
    // The main program asked the listener to end (its tick taken off).
    void quitAsked();
    // A player's event or answer was taken in.
    void applied();
    void busGone();

public slots:
    // On the bus as org.nupia.Listen /org/nupia/Listen Quit.
    Q_SCRIPTABLE void Quit() { emit quitAsked(); }

private slots:
    void nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);
    void propertiesChanged(const QDBusMessage& message);
    void seekedSignal(const QDBusMessage& message);
    void disconnected();

private:
    struct Player;
    Judge::Now now() const;
    Player* playerOf(const QString& owner);
    void addName(const QString& name, const QString& owner);
    void removeName(const QString& name);
    void readAll(Player& p);
    void apply(Player& p, const QVariantMap& properties);
    void askPosition(const QString& owner);
    void schedule(Player& p);
    void heard(const Play& play, const QString& owner);
    void flush();

    QDBusConnection m_bus;
    QString m_journal;
    QElapsedTimer m_clock;
    std::function<Judge::Now()> m_now;
    std::vector<std::unique_ptr<Player>> m_players;
    struct Recent {
        Play play;
        QString owner;
    };
    QList<Recent> m_recent;
    QList<QByteArray> m_pending; // lines the disk did not take yet
    QTimer m_retry;
    bool m_said = false;
};

} // namespace nupia::listen
