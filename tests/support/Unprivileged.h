#pragma once

// Refusals of what the user may not read can only be seen by a user that is
// refused: root reads every file. Run as root (as CI runs), a test program
// that checks them runs again, whole, as the user "nobody", in a home of its
// own, and ends with that run's status.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nupia::test {

// Call first in main, before any thread runs. Returns -1 when the program
// already runs as another user than root: it then goes on with its tests.
// `prepare` gets the home of the second run, to copy there what that user
// could not reach where it is (the source tree may lie in root's home).
inline int rerunUnprivileged(char** argv, const std::function<void(const QString& home)>& prepare = {})
{
    if (::geteuid() != 0)
        return -1;
    const passwd* nobody = ::getpwnam("nobody");
    const uid_t uid = nobody ? nobody->pw_uid : 65534;
    const gid_t gid = nobody ? nobody->pw_gid : 65534;
    QByteArray home = "/tmp/nupia-unprivileged-XXXXXX";
    if (!::mkdtemp(home.data()))
        return 1;
    const QString homePath = QFile::decodeName(home);
    if (prepare)
        prepare(homePath);
    // Everything prepared becomes the other user's, so it can write there.
    const auto own = [&](const QString& path) {
        return ::chown(QFile::encodeName(path).constData(), uid, gid) == 0;
    };
    bool owned = own(homePath);
    QDir dir(homePath);
    for (const QString& entry : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        owned = own(dir.filePath(entry)) && owned;
    const pid_t pid = owned ? ::fork() : -1;
    if (pid == 0) {
        ::setenv("HOME", home.constData(), 1);
        ::setenv("TMPDIR", home.constData(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("XDG_CACHE_HOME");
        if (::chdir(home.constData()) != 0 || ::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0
            || ::geteuid() == 0 || ::setuid(0) == 0)
            ::_exit(126);
        // The program by its link, not its path: the folder it lies in may
        // be closed to this user.
        ::execv("/proc/self/exe", argv);
        ::_exit(127);
    }
    int status = 0;
    while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    QDir(homePath).removeRecursively();
    if (pid < 0)
        return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace nupia::test
