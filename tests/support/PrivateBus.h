#pragma once

// A session bus of the test's own (dbus-daemon started here, killed at the
// end), and a player on it that the test drives: the MPRIS interfaces with
// the values the test sets, their changes sent as a player sends them.
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QVariantMap>

namespace nupia::test {

class PrivateBus {
public:
    PrivateBus()
    {
        m_daemon.setProgram(QStringLiteral("dbus-daemon"));
        m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        m_daemon.start();
        if (!m_daemon.waitForStarted(10'000))
            return;
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(10'000)) {
        }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        m_daemon.kill();
        m_daemon.waitForFinished(10'000);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    QString address() const { return m_address; }
    // A connection of its own, as another process would have.
    QDBusConnection connect(const QString& name) const
    {
        // Qt keeps connections by name: a name of this bus alone.
        return QDBusConnection::connectToBus(m_address, name + QLatin1Char('@') + m_address);
    }
    void stop()
    {
        m_daemon.kill();
        m_daemon.waitForFinished(10'000);
    }

private:
    QProcess m_daemon;
    QString m_address;
};

class FakeRoot : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(QString Identity READ identity)
public:
    explicit FakeRoot(QObject* parent, QString identity) : QDBusAbstractAdaptor(parent), m_identity(std::move(identity)) {}
    QString identity() const { return m_identity; }

private:
    QString m_identity;
};

class FakePlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus MEMBER status)
    Q_PROPERTY(QString LoopStatus MEMBER loop)
    Q_PROPERTY(double Rate MEMBER rate)
    Q_PROPERTY(QVariantMap Metadata MEMBER metadata)
    Q_PROPERTY(qlonglong Position MEMBER position)
public:
    explicit FakePlayerAdaptor(QObject* parent) : QDBusAbstractAdaptor(parent) {}
    QString status = QStringLiteral("Stopped");
    QString loop = QStringLiteral("None");
    double rate = 1.0;
    QVariantMap metadata;
    qlonglong position = 0;
signals:
    void Seeked(qlonglong position);
};

// A player with its own connection to the bus, under one or more names.
class FakePlayer : public QObject {
public:
    FakePlayer(const PrivateBus& bus, const QString& connection, const QString& identity = QStringLiteral("Fake Player"))
        : m_bus(bus.connect(connection)), m_player(new FakePlayerAdaptor(this))
    {
        new FakeRoot(this, identity);
        m_bus.registerObject(QStringLiteral("/org/mpris/MediaPlayer2"), this);
    }
    ~FakePlayer() override { QDBusConnection::disconnectFromBus(m_bus.name()); }

    bool takeName(const QString& suffix)
    {
        m_names << QStringLiteral("org.mpris.MediaPlayer2.") + suffix;
        return m_bus.registerService(m_names.last());
    }
    // Gives up every name, as a player that quits.
    void leave()
    {
        for (const QString& name : std::as_const(m_names))
            m_bus.unregisterService(name);
        m_names.clear();
    }

    static QVariantMap track(const QString& title, qint64 lengthUs, const QString& album = QStringLiteral("Album"))
    {
        QVariantMap m{{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(QStringLiteral("/t/1")))},
                      {QStringLiteral("xesam:title"), title},
                      {QStringLiteral("xesam:artist"), QStringList{QStringLiteral("Artist")}},
                      {QStringLiteral("xesam:album"), album},
                      {QStringLiteral("xesam:url"), QStringLiteral("file:///music/") + title + QStringLiteral(".flac")}};
        if (lengthUs != 0)
            m.insert(QStringLiteral("mpris:length"), lengthUs);
        return m;
    }

    // Each setter sends one PropertiesChanged, as players do.
    void setMetadata(const QVariantMap& m) { m_player->metadata = m; changed(QStringLiteral("Metadata"), m); }
    void setStatus(const QString& s) { m_player->status = s; changed(QStringLiteral("PlaybackStatus"), s); }
    void setRate(double r) { m_player->rate = r; changed(QStringLiteral("Rate"), r); }
    // Where the player is when asked; no signal (players send none).
    void setPosition(qint64 us) { m_player->position = us; }
    void seek(qint64 us)
    {
        m_player->position = us;
        emit m_player->Seeked(us);
    }

private:
    void changed(const QString& name, const QVariant& value)
    {
        auto signal = QDBusMessage::createSignal(QStringLiteral("/org/mpris/MediaPlayer2"),
                                                 QStringLiteral("org.freedesktop.DBus.Properties"),
                                                 QStringLiteral("PropertiesChanged"));
        signal << QStringLiteral("org.mpris.MediaPlayer2.Player") << QVariantMap{{name, value}} << QStringList();
        m_bus.send(signal);
    }

    QDBusConnection m_bus;
    FakePlayerAdaptor* m_player;
    QStringList m_names;
};

} // namespace nupia::test
