/*
 * Takes an advisory flock on a file in the settings folder without waiting, and keeps its
 * descriptor open while the object lives, since closing it gives the lock back.
 */
#include "platform/run_lock.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/atomic_file.h"

RunLock::RunLock(const QString& settingsDir, Mode mode) {
    const QByteArray path = QFile::encodeName(settingsDir + QLatin1Char('/') + kFileName);
    fd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        refusal_ = AtomicFile::systemReason(errno);
        return;
    }
    if (::flock(fd_, (mode == Mode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0) return;
    // Both uses of errno come before close(), which may overwrite it.
    busy_ = errno == EWOULDBLOCK;
    refusal_ = busy_ ? QStringLiteral("another job of this settings folder is running")
                     : AtomicFile::systemReason(errno);
    ::close(fd_);
    fd_ = -1;
}

RunLock::~RunLock() {
    if (fd_ >= 0) ::close(fd_);
}
