#include "platform/process.h"

#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <vector>

#include <QFile>
#include <QFileInfo>

extern char** environ;

namespace {

// Owns the spawn attributes and file actions for one start.
class SpawnSetup {
public:
    SpawnSetup(const QByteArray& workingDir, bool ownGroup) {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
        if (!workingDir.isEmpty())
            posix_spawn_file_actions_addchdir_np(&actions_, workingDir.constData());
        // The child starts with no blocked signal and SIGPIPE at its default:
        // this process may block signals in a worker thread or ignore SIGPIPE
        // for its network code, and both would be inherited.
        sigset_t none, pipe;
        sigemptyset(&none);
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        posix_spawnattr_setsigmask(&attributes_, &none);
        posix_spawnattr_setsigdefault(&attributes_, &pipe);
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        if (ownGroup) flags |= POSIX_SPAWN_SETPGROUP;  // group id = the child's id
        posix_spawnattr_setflags(&attributes_, flags);
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes_);
        posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // Starts argv[0] with `argv`; 0 and the child's id, or the error number.
    int spawn(const std::vector<QByteArray>& argv, pid_t& child) const {
        std::vector<char*> pointers;
        for (const QByteArray& arg : argv) pointers.push_back(const_cast<char*>(arg.constData()));
        pointers.push_back(nullptr);
        return posix_spawn(&child, pointers[0], &actions_, &attributes_, pointers.data(), environ);
    }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

// A regular file that nobody may execute: run by the shell, as a script.
bool lacksRunBit(const QByteArray& path) {
    struct stat info {};
    return stat(path.constData(), &info) == 0 && S_ISREG(info.st_mode) &&
           (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0;
}

int waitFor(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Sleeps until the child ends or `cancel` turns true; the child's pidfd wakes
// the poll at its end, the 100 ms period notices a cancel.
void waitOrCancel(pid_t child, const std::atomic<bool>& cancel) {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    pollfd ended{pidfd, POLLIN, 0};
    while (!cancel) {
        siginfo_t info{};
        if (waitid(P_PID, child, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child)
            break;
        if (pidfd >= 0)
            poll(&ended, 1, 100);
        else
            poll(nullptr, 0, 100);
    }
    if (pidfd >= 0) close(pidfd);
}

// Starts the program as runAndWait describes; 0 or the error number.
int start(const QString& programPath, const QString& argument, bool ownGroup, pid_t& child) {
    const QFileInfo program(programPath);
    const QByteArray path = QFile::encodeName(program.absoluteFilePath());
    const SpawnSetup setup(QFile::encodeName(program.absolutePath()), ownGroup);

    std::vector<QByteArray> argv{path};
    if (!argument.isEmpty()) argv.push_back(argument.toUtf8());
    std::vector<QByteArray> viaShell{QByteArrayLiteral("/bin/sh")};
    viaShell.insert(viaShell.end(), argv.begin(), argv.end());

    int error = lacksRunBit(path) ? ENOEXEC : setup.spawn(argv, child);
    if (error == ENOEXEC) error = setup.spawn(viaShell, child);
    return error;
}

}  // namespace

namespace Process {

bool runAndWait(const QString& programPath, const QString& argument) {
    pid_t child = 0;
    if (programPath.isEmpty() || start(programPath, argument, false, child) != 0) return false;
    waitFor(child);
    return true;
}

Ending runInGroup(const QString& programPath, const QString& argument,
                  const std::atomic<bool>& cancel) {
    Ending ending;
    pid_t child = 0;
    if (programPath.isEmpty() || start(programPath, argument, true, child) != 0) return ending;
    ending.started = true;
    waitOrCancel(child, cancel);
    if (cancel) {
        kill(-child, SIGKILL);
        ending.cancelled = true;
    }
    const int status = waitFor(child);
    if (WIFEXITED(status)) ending.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) ending.signal = WTERMSIG(status);
    return ending;
}

}  // namespace Process
