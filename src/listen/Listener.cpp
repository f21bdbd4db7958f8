/*
 * Follows the MPRIS media players on one D-Bus connection and turns what they report into journal
 * lines. Each player is kept by its unique bus name, with its own Judge and its own single-shot
 * timer. Bus signals and async property replies are routed by sender to that player and passed to
 * its judge through apply. schedule then sets the player's timer from the judge's next look. A
 * judge's heard callback comes back to heard, which drops a play another player already reported
 * at the same moment and queues the line; flush writes the queue in order and retries on a timer
 * while the journal refuses. start must run first: it claims the listener's bus name and only then
 * connects the signals and adopts players already present.
 */
#include "listen/Listener.h"

#include "listen/Journal.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDateTime>
#include <cstdio>

namespace nupia::listen {

namespace {

const QString PlayerPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString PlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString RootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// Two players showing one track begun within this of each other are one play.
constexpr qint64 SameMomentMs = 5000;

// Properties come over the bus wrapped in a QDBusVariant. Only that one layer is peeled; any other
// value is returned as it is.
QVariant unwrap(QVariant v)
{
    if (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    return v;
}

// A map still held as a QDBusArgument is checked to be a map before qdbus_cast, so a mistyped
// value gives an empty map instead of a failed cast.
QVariantMap mapOf(const QVariant& v)
{
    const QVariant u = unwrap(v);
    if (u.userType() == qMetaTypeId<QDBusArgument>()) {
        const QDBusArgument arg = u.value<QDBusArgument>();
        if (arg.currentType() != QDBusArgument::MapType)
            return {};
        return qdbus_cast<QVariantMap>(arg);
    }
    return u.toMap();
}

// xesam:artist is a list of strings, so lists are joined: ["A", "B"] gives "A, B". An array still
// held as a QDBusArgument is cast the same way. Any other type gives empty text.
QString textOf(const QVariant& v)
{
    const QVariant u = unwrap(v);
    if (u.userType() == QMetaType::QStringList)
        return u.toStringList().join(QStringLiteral(", "));
    if (u.userType() == qMetaTypeId<QDBusArgument>()) {
        const QDBusArgument arg = u.value<QDBusArgument>();
        if (arg.currentType() == QDBusArgument::ArrayType)
            return qdbus_cast<QStringList>(arg).join(QStringLiteral(", "));
        return {};
    }
    if (u.userType() == QMetaType::QString)
        return u.toString();
    return {};
}

// Players send the length as different integer or floating types, so all are taken through double.
// The 1e15 bound keeps the cast to qint64 in range, and plausibleLength then gives -1 for more
// than a day.
qint64 lengthOf(const QVariant& v)
{
    const QVariant u = unwrap(v);
    bool ok = false;
    switch (u.userType()) {
    case QMetaType::LongLong: case QMetaType::Int: case QMetaType::UInt: case QMetaType::ULongLong:
    case QMetaType::Double: {
        const double d = u.toDouble(&ok);
        return ok && d > 0 && d < 1e15 ? plausibleLength(qint64(d)) : -1;
    }
    default:
        return -1;
    }
}

} // namespace

// The track id may come as an object path or as text. It is cut to LongestName but not simplified,
// so it compares as sent between updates.
Track trackFromMetadata(const QVariantMap& m)
{
    Track t;
    const QVariant id = unwrap(m.value(QStringLiteral("mpris:trackid")));
    t.id = id.userType() == qMetaTypeId<QDBusObjectPath>() ? id.value<QDBusObjectPath>().path() : textOf(id);
    t.id = t.id.left(LongestName);
    t.title = readableName(textOf(m.value(QStringLiteral("xesam:title"))));
    t.artist = readableName(textOf(m.value(QStringLiteral("xesam:artist"))));
    // The album artist stands in when the track artist is empty.
    if (t.artist.isEmpty())
        t.artist = readableName(textOf(m.value(QStringLiteral("xesam:albumArtist"))));
    t.album = readableName(textOf(m.value(QStringLiteral("xesam:album"))));
    const QString url = textOf(m.value(QStringLiteral("xesam:url")));
    // A URL longer than 4096 characters is dropped whole rather than cut.
    t.url = url.size() <= 4096 ? url : QString();
    t.lengthUs = lengthOf(m.value(QStringLiteral("mpris:length")));
    return t;
}

// A single-shot look timer means each schedule call sets exactly one next wake-up for this player.
struct Listener::Player {
    QString owner;
    QStringList names;
    Judge judge;
    QTimer look;
    explicit Player(std::function<void(const Play&)> heard) : judge(std::move(heard)) { look.setSingleShot(true); }
};

Listener::Listener(const QDBusConnection& bus, const QString& journal, QObject* parent)
    : QObject(parent), m_bus(bus), m_journal(journal)
{
    // Now.ms counts from construction. The retry timer is only started by a failed flush.
    m_clock.start();
    m_retry.setInterval(RetryMs);
    connect(&m_retry, &QTimer::timeout, this, &Listener::flush);
}

Listener::~Listener() = default;

Judge::Now Listener::now() const
{
    // A test clock set by setClock replaces both readings.
    return m_now ? m_now() : Judge::Now{m_clock.elapsed(), QDateTime::currentMSecsSinceEpoch()};
}

void Listener::look()
{
    for (auto& p : m_players)
        if (p->judge.playing())
            askPosition(p->owner);
}

// With DontQueueService and DontAllowReplacement, a second instance gets false at once instead of
// waiting in line for the name.
bool Listener::start()
{
    auto* dbus = m_bus.interface();
    if (!dbus)
        return false;
    const auto reply = dbus->registerService(QString::fromLatin1(ListenerName), QDBusConnectionInterface::DontQueueService,
                                             QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered)
        return false;
    m_bus.registerObject(QString::fromLatin1(ListenerPath), this, QDBusConnection::ExportScriptableSlots);
    m_bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"), QStringLiteral("org.freedesktop.DBus.Local"),
                  QStringLiteral("Disconnected"), this, SLOT(disconnected()));
    m_bus.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                  QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
                  SLOT(nameOwnerChanged(QString, QString, QString)));
    // These two matches have no sender, so they catch every process on the player path; the slots
    // ignore senders that are not known players.
    m_bus.connect(QString(), PlayerPath, PropertiesInterface, QStringLiteral("PropertiesChanged"), this,
                  SLOT(propertiesChanged(QDBusMessage)));
    m_bus.connect(QString(), PlayerPath, PlayerInterface, QStringLiteral("Seeked"), this, SLOT(seekedSignal(QDBusMessage)));
    // Listing comes after connecting, so a player that appears in between is seen by one path or
    // both. addName takes a known owner twice without harm.
    const QStringList names = dbus->registeredServiceNames().value();
    for (const QString& name : names)
        if (name.startsWith(QLatin1String(MprisPrefix))) {
            const QString owner = dbus->serviceOwner(name).value();
            if (!owner.isEmpty())
                addName(name, owner);
        }
    return true;
}

Listener::Player* Listener::playerOf(const QString& owner)
{
    for (auto& p : m_players)
        if (p->owner == owner)
            return p.get();
    return nullptr;
}

void Listener::nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner)
{
    if (!name.startsWith(QLatin1String(MprisPrefix)))
        return;
    // A hand-over that has both owners set removes the old player's name and then adds the new
    // one.
    if (!oldOwner.isEmpty())
        removeName(name);
    if (!newOwner.isEmpty())
        addName(name, newOwner);
}

void Listener::addName(const QString& name, const QString& owner)
{
    // A second well-known name of a known owner only joins its names.
    if (Player* p = playerOf(owner)) {
        if (!p->names.contains(name))
            p->names.append(name);
        return;
    }
    // Past MostPlayers a new owner is not followed.
    if (int(m_players.size()) >= MostPlayers)
        return;
    auto player = std::make_unique<Player>([this, owner](const Play& play) { heard(play, owner); });
    player->owner = owner;
    player->names = {name};
    // The bus name without the prefix, cut at its first dot, is the first player name:
    // "org.mpris.MediaPlayer2.foo.instance2" gives "foo". The Identity reply may replace it.
    // sizeof counts the array's terminating zero, hence the minus one.
    player->judge.setPlayer(readableName(name.mid(int(sizeof MprisPrefix) - 1).section(QLatin1Char('.'), 0, 0)));
    // Callbacks capture the owner rather than the Player, so a late timeout finds nothing once the
    // player is gone.
    connect(&player->look, &QTimer::timeout, this, [this, owner] { askPosition(owner); });
    // The reference stays valid after push_back because the Player lives behind its unique_ptr.
    Player& p = *player;
    m_players.push_back(std::move(player));
    readAll(p);
}

void Listener::removeName(const QString& name)
{
    for (auto it = m_players.begin(); it != m_players.end(); ++it) {
        Player& p = **it;
        // A player is ended only when its last well-known name goes.
        if (!p.names.removeOne(name) || !p.names.isEmpty())
            continue;
        // gone lets the judge still report a play that met the rule by now, before the Player and
        // its timer are destroyed.
        p.judge.gone(now());
        m_players.erase(it);
        // The loop stops here because erase made the iterator invalid.
        return;
    }
}

void Listener::readAll(Player& p)
{
    const QString owner = p.owner;
    auto identity = QDBusMessage::createMethodCall(owner, PlayerPath, PropertiesInterface, QStringLiteral("Get"));
    identity << RootInterface << QStringLiteral("Identity");
    // Both replies may come after the player has left, so each reply looks the player up by owner
    // again.
    auto* i = new QDBusPendingCallWatcher(m_bus.asyncCall(identity), this);
    connect(i, &QDBusPendingCallWatcher::finished, this, [this, owner](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        Player* p = playerOf(owner);
        if (!p || reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return;
        const QString name = readableName(textOf(reply.arguments().constFirst()));
        if (!name.isEmpty())
            p->judge.setPlayer(name);
    });
    auto getAll = QDBusMessage::createMethodCall(owner, PlayerPath, PropertiesInterface, QStringLiteral("GetAll"));
    getAll << PlayerInterface;
    auto* w = new QDBusPendingCallWatcher(m_bus.asyncCall(getAll), this);
    connect(w, &QDBusPendingCallWatcher::finished, this, [this, owner](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        Player* p = playerOf(owner);
        if (!p)
            return;
        // A failed GetAll still emits applied, so a waiting caller is told the answer arrived.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            emit applied();
            return;
        }
        apply(*p, mapOf(reply.arguments().constFirst()));
    });
}

void Listener::apply(Player& p, const QVariantMap& properties)
{
    const Judge::Now at = now();
    // Metadata first: a status or position that comes with it is the new
    // track's.
    const auto meta = properties.constFind(QStringLiteral("Metadata"));
    if (meta != properties.cend())
        p.judge.track(at, trackFromMetadata(mapOf(*meta)));
    const auto rate = properties.constFind(QStringLiteral("Rate"));
    if (rate != properties.cend()) {
        bool ok = false;
        const double r = unwrap(*rate).toDouble(&ok);
        // A Rate that cannot be read counts as normal speed.
        p.judge.rate(at, ok ? r : 1.0);
    }
    const auto status = properties.constFind(QStringLiteral("PlaybackStatus"));
    if (status != properties.cend()) {
        const QString s = textOf(*status);
        // Any status text other than Playing or Paused counts as stopped.
        p.judge.status(at, s == QLatin1String("Playing")  ? Judge::Status::Playing
                           : s == QLatin1String("Paused") ? Judge::Status::Paused
                                                          : Judge::Status::Stopped);
    }
    const auto position = properties.constFind(QStringLiteral("Position"));
    if (position != properties.cend()) {
        bool ok = false;
        const qint64 us = unwrap(*position).toLongLong(&ok);
        if (ok)
            p.judge.position(at, us);
    }
    // Every change can move when the rule is met, so the timer is set again after each apply.
    schedule(p);
    emit applied();
}

void Listener::askPosition(const QString& owner)
{
    // Position is asked for when the timer fires, since it is not signalled as it advances.
    auto get = QDBusMessage::createMethodCall(owner, PlayerPath, PropertiesInterface, QStringLiteral("Get"));
    get << PlayerInterface << QStringLiteral("Position");
    auto* w = new QDBusPendingCallWatcher(m_bus.asyncCall(get), this);
    connect(w, &QDBusPendingCallWatcher::finished, this, [this, owner](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        Player* p = playerOf(owner);
        if (!p)
            return;
        const QDBusMessage reply = w->reply();
        bool ok = false;
        const qint64 us = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
            ? unwrap(reply.arguments().constFirst()).toLongLong(&ok)
            : 0;
        // A player that cannot tell its position is judged by its status
        // and rate alone.
        if (ok)
            p->judge.position(now(), us);
        // Rescheduling happens even when the reply failed, so a player keeps being looked at while
        // it plays.
        schedule(*p);
        emit applied();
    });
}

// The one-hour cap keeps the value within QTimer's int range. Example: needed 120 s, heard 30 s,
// rate 1 gives 90000 ms.
void Listener::schedule(Player& p)
{
    const qint64 ms = p.judge.nextLookMs(now());
    if (ms < 0) {
        p.look.stop();
        return;
    }
    p.look.start(int(std::min<qint64>(ms, 3'600'000)));
}

void Listener::propertiesChanged(const QDBusMessage& message)
{
    Player* p = playerOf(message.service());
    const QList<QVariant> args = message.arguments();
    // The first argument is the interface name and the second the changed properties; the list of
    // invalidated properties is not read.
    if (!p || args.size() < 2 || args.at(0).toString() != PlayerInterface)
        return;
    apply(*p, mapOf(args.at(1)));
}

void Listener::seekedSignal(const QDBusMessage& message)
{
    Player* p = playerOf(message.service());
    if (!p || message.arguments().isEmpty())
        return;
    bool ok = false;
    // Seeked carries the new position in microseconds.
    const qint64 us = message.arguments().constFirst().toLongLong(&ok);
    if (!ok)
        return;
    p->judge.seeked(now(), us);
    schedule(*p);
    emit applied();
}

void Listener::disconnected() { emit busGone(); }

void Listener::heard(const Play& play, const QString& owner)
{
    // Entries whose play began more than an hour before this one are pruned before comparing.
    const qint64 stale = play.startUtcMs - 3'600'000;
    m_recent.removeIf([stale](const Recent& r) { return r.play.startUtcMs < stale; });
    // A play by another owner with the same artist, album and title, begun within SameMomentMs, is
    // the same play shown twice. It is dropped: no line and no written signal. Plays from the same
    // owner are never merged.
    for (const Recent& r : std::as_const(m_recent))
        if (r.owner != owner && r.play.track.artist == play.track.artist && r.play.track.album == play.track.album
            && r.play.track.title == play.track.title && qAbs(r.play.startUtcMs - play.startUtcMs) <= SameMomentMs)
            return;
    // The comparison list keeps at most 64 plays, oldest dropped first.
    if (m_recent.size() >= 64)
        m_recent.removeFirst();
    m_recent.append({play, owner});
    // A disk full for days: the oldest plays kept go first, so memory stays
    // bounded (a play a line of well under 2 KiB).
    if (m_pending.size() >= MostPending) {
        m_pending.removeFirst();
        std::fprintf(stderr, "nupia-listen: more than %d plays wait for the disk; the oldest is dropped.\n", MostPending);
    }
    m_pending.append(journalLine(play, newPlayId(play.startUtcMs)));
    flush();
    // written is emitted even when the line is still waiting in memory.
    emit written(play);
}

void Listener::flush()
{
    // Lines go out in order; the first failure keeps that line and all after it for the retry.
    while (!m_pending.isEmpty()) {
        QString error;
        if (!appendLine(m_journal, m_pending.constFirst(), &error)) {
            std::fprintf(stderr, "nupia-listen: the journal %s cannot be written (%s); %lld plays are kept in memory and written when it can.\n",
                         qPrintable(m_journal), qPrintable(error), static_cast<long long>(m_pending.size()));
            // m_said makes the recovery message appear only after a failure was reported.
            m_said = true;
            m_retry.start();
            return;
        }
        m_pending.removeFirst();
    }
    if (m_said)
        std::fprintf(stderr, "nupia-listen: the journal takes plays again.\n");
    m_said = false;
    m_retry.stop();
}

} // namespace nupia::listen
