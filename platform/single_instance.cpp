/*
 * Takes up to two exclusive flocks without waiting, first on a file in the runtime folder, then on
 * the folder of program files, and keeps the descriptors until destruction. The second is tried
 * only when the first was taken or there is no runtime folder.
 */
#include "platform/single_instance.h"

#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The descriptor when an exclusive lock on it was taken at once, else -1
// (closed). A descriptor of -1 stays -1.
int lockedOrClosed(int fd) {
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

QString SingleInstance::lockDir() {
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

SingleInstance::SingleInstance(const QString& name, const QString& filesFolder) {
    const QString folder = lockDir();
    hasSessionLock_ = !folder.isEmpty();
    if (hasSessionLock_) {
        const QByteArray lockFile = QFile::encodeName(folder + "/" + name);
        sessionLock_ = lockedOrClosed(
            ::open(lockFile.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (sessionLock_ < 0) return;
    }
    const QByteArray files = QFile::encodeName(filesFolder);
    folderLock_ = lockedOrClosed(::open(files.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Without a runtime folder sessionLock_ is still -1, so a refused folder lock leaves nothing
    // to give back.
    if (folderLock_ >= 0 || sessionLock_ < 0) return;
    ::close(sessionLock_);  // a refused start holds neither lock
    sessionLock_ = -1;
}

SingleInstance::~SingleInstance() {
    if (folderLock_ >= 0) ::close(folderLock_);
    if (sessionLock_ >= 0) ::close(sessionLock_);
}
