#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <vector>

#include <QFile>
#include <QFileInfo>

#include "platform/pipe.h"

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
    // The child's descriptor `target` becomes a copy of this process's `fd`.
    void redirect(int fd, int target) { posix_spawn_file_actions_adddup2(&actions_, fd, target); }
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

// 0, or the error number of the write that failed.
int writeAll(int fd, const QByteArray& bytes) {
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t wrote = write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (wrote < 0 && errno != EINTR) return errno;
        if (wrote > 0) done += wrote;
    }
    return 0;
}

// Reads `fd` to its end (or to its first error) while `stop` answers false;
// false when a stop cut it short. The 100 ms poll period notices a stop.
bool readToEnd(int fd, QByteArray& bytes, const std::function<bool()>& stop) {
    char buffer[16384];
    pollfd readable{fd, POLLIN, 0};
    while (!stop()) {
        if (poll(&readable, 1, 100) <= 0) continue;
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return true;
        bytes.append(buffer, got);
    }
    return false;
}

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

void recordEnd(int status, Process::Ending& ending) {
    if (WIFEXITED(status)) ending.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) ending.signal = WTERMSIG(status);
}

// Sleeps until the child ends or `stop` answers true; false for a stop. The
// child's pidfd wakes the poll at its end, the 100 ms period notices a stop.
bool waitOrStop(pid_t child, const std::function<bool()>& stop) {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    pollfd ended{pidfd, POLLIN, 0};
    bool stopped = false;
    while (!(stopped = stop())) {
        siginfo_t info{};
        if (waitid(P_PID, child, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child)
            break;
        if (pidfd >= 0)
            poll(&ended, 1, 100);
        else
            poll(nullptr, 0, 100);
    }
    if (pidfd >= 0) close(pidfd);
    return !stopped;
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
    if (!waitOrStop(child, [&cancel] { return cancel.load(); })) {
        kill(-child, SIGKILL);
        ending.cancelled = true;
    }
    recordEnd(waitFor(child), ending);
    return ending;
}

Collected runCollecting(const QString& programPath, const QStringList& arguments,
                        const QByteArray& input, const std::atomic<bool>& cancel,
                        std::optional<std::chrono::milliseconds> limit) {
    Collected run;
    Pipe in, out;
    run.startError = in.error() ? in.error() : out.error();
    // The input waits in the pipe's buffer, which the kernel may have made as
    // small as a page for a user with many pipes: a write past it would block.
    if (!run.startError && input.size() > fcntl(in.writing(), F_GETPIPE_SZ))
        run.startError = EMSGSIZE;
    if (!run.startError) run.startError = writeAll(in.writing(), input);
    if (run.startError) return run;
    in.closeWriting();

    SpawnSetup setup({}, false);
    setup.redirect(in.reading(), STDIN_FILENO);
    setup.redirect(out.writing(), STDOUT_FILENO);
    std::vector<QByteArray> argv{QFile::encodeName(programPath)};
    for (const QString& argument : arguments) argv.push_back(QFile::encodeName(argument));
    pid_t child = 0;
    run.startError = setup.spawn(argv, child);
    if (run.startError) return run;
    run.ending.started = true;
    in.closeReading();
    out.closeWriting();  // so that the read below ends when the child's copy closes
    const auto started = std::chrono::steady_clock::now();
    const auto stop = [&] {
        return cancel || (limit && std::chrono::steady_clock::now() - started >= *limit);
    };
    // A child that closed its output may still be running: it gets the same limit.
    if (!readToEnd(out.reading(), run.output, stop) || !waitOrStop(child, stop)) {
        kill(child, SIGKILL);
        run.ending.cancelled = cancel;
        run.ending.timedOut = !cancel;
    }
    recordEnd(waitFor(child), run.ending);
    return run;
}

}  // namespace Process
