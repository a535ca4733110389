#include "platform/process.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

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
    explicit SpawnSetup(const QByteArray& workingDir) {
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
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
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

void waitFor(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

namespace Process {

bool runAndWait(const QString& programPath, const QString& argument) {
    if (programPath.isEmpty()) return false;
    const QFileInfo program(programPath);
    const QByteArray path = QFile::encodeName(program.absoluteFilePath());
    const SpawnSetup setup(QFile::encodeName(program.absolutePath()));

    std::vector<QByteArray> argv{path};
    if (!argument.isEmpty()) argv.push_back(argument.toUtf8());
    std::vector<QByteArray> viaShell{QByteArrayLiteral("/bin/sh")};
    viaShell.insert(viaShell.end(), argv.begin(), argv.end());

    pid_t child = 0;
    int error = lacksRunBit(path) ? ENOEXEC : setup.spawn(argv, child);
    if (error == ENOEXEC) error = setup.spawn(viaShell, child);
    if (error != 0) return false;
    waitFor(child);
    return true;
}

}  // namespace Process
