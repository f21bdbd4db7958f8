// nupia-listen: records the tracks heard on the desktop's players into the
// journal of the program folder it lies in (or --folder). Started with the
// desktop session; one runs per session, a second ends at once.
#include "listen/Journal.h"
#include "listen/Listener.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &c, 1);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString folder = QCoreApplication::applicationDirPath();
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--folder"));
    if (at > 0 && at + 1 < args.size())
        folder = args.at(at + 1);
    if (!QFileInfo(folder).isDir()) {
        std::fprintf(stderr, "nupia-listen: the program folder %s is missing.\n", qPrintable(folder));
        return 1;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "nupia-listen: no session bus.\n");
        return 1;
    }
    nupia::listen::Listener listener(bus, nupia::listen::journalPath(folder));
    if (!listener.start()) {
        std::fprintf(stderr, "nupia-listen: already running.\n");
        return 0;
    }
    QObject::connect(&listener, &nupia::listen::Listener::busGone, &app, [] { QCoreApplication::exit(0); });
    QObject::connect(&listener, &nupia::listen::Listener::quitAsked, &app, [] { QCoreApplication::exit(0); });

    // A log-out's TERM ends the loop, so plays kept in memory are named.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
        auto* n = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(n, &QSocketNotifier::activated, &app, [] { QCoreApplication::exit(0); });
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
    }
    const int rc = app.exec();
    if (listener.pendingPlays() > 0)
        std::fprintf(stderr, "nupia-listen: %lld plays could not be written to the journal.\n",
                     static_cast<long long>(listener.pendingPlays()));
    return rc;
}
