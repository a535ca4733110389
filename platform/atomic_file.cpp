#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QFile>

#include "platform/error.h"
#include "platform/temporary_file.h"

namespace {

[[noreturn]] void raiseErrno() {
    throw Error(AtomicFile::systemReason(errno));
}

// Why something that is not a regular file is refused.
QString refusalReason(mode_t type) {
    if (S_ISLNK(type)) return QStringLiteral("Is a symbolic link");
    if (S_ISDIR(type)) return AtomicFile::systemReason(EISDIR);
    return QStringLiteral("Is not a regular file");
}

void requireRegular(const struct stat& info) {
    if (!S_ISREG(info.st_mode)) throw Error(refusalReason(info.st_mode));
}

// A failed open of the last part: a link (ELOOP) or a socket (ENXIO) is named
// as what it is rather than by the system's less telling text.
[[noreturn]] void raiseOpenFailure(const QByteArray& path) {
    const int openError = errno;
    struct stat info {};
    if ((openError == ELOOP || openError == ENXIO) && ::lstat(path.constData(), &info) == 0 &&
        !S_ISREG(info.st_mode))
        throw Error(refusalReason(info.st_mode));
    throw Error(AtomicFile::systemReason(openError));
}

// The status of the regular file at `path`, nothing when no entry of that
// name exists. The file is not opened for its content (O_PATH): a FIFO does
// not block, a device's driver is not called, a link is looked at, not
// followed.
std::optional<struct stat> regularFileAt(const QByteArray& path) {
    const FileDescriptor entry(::open(path.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (entry.get() < 0) {
        if (errno == ENOENT) return std::nullopt;
        raiseErrno();
    }
    struct stat info {};
    if (::fstat(entry.get(), &info) != 0) raiseErrno();
    requireRegular(info);
    return info;
}

// Gives the new file the old one's owner and group; the call is left out when
// they match already, so that a user rewriting a file of their own never
// needs a right they lack. A file of one's own whose group one is not in (a
// copy root made) takes one's own group: refusing would leave the settings
// unwritable for good.
void keepOwner(int fd, const struct stat& old) {
    struct stat now {};
    if (::fstat(fd, &now) != 0) raiseErrno();
    if (now.st_uid == old.st_uid && now.st_gid == old.st_gid) return;
    if (::fchown(fd, old.st_uid, old.st_gid) == 0) return;
    if (errno == EPERM && now.st_uid == old.st_uid) return;
    raiseErrno();
}

void writeAll(int fd, const QByteArray& bytes) {
    const char* next = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) raiseErrno();
        next += written;
        left -= written;
    }
}

QByteArray readAll(int fd, qint64 sizeHint) {
    QByteArray content;
    content.reserve(qMin(sizeHint, AtomicFile::kMaxReadSize));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) raiseErrno();
        if (got == 0) return content;
        // The file may have grown since fstat: the bound holds all the same.
        if (content.size() + got > AtomicFile::kMaxReadSize)
            throw Error(AtomicFile::systemReason(EFBIG));
        content.append(buffer, got);
    }
}

}  // namespace

namespace AtomicFile {

void replace(const QString& path, const QByteArray& bytes, mode_t mode, ModeRule rule) {
    const QByteArray target = QFile::encodeName(path);
    const std::optional<struct stat> old = regularFileAt(target);
    const bool setMode = old || rule == ModeRule::Always;

    // Private until its owner and mode are set; a new file's mode otherwise
    // comes from the umask as for any file the user creates.
    TemporaryFile temporary(target + ".tmp-", {}, setMode ? 0600 : mode);
    const int fd = temporary.file().get();
    if (old) keepOwner(fd, *old);
    // After fchown, which may clear set-id bits; fchmod also undoes the umask.
    const mode_t finalMode = rule == ModeRule::Always ? mode : old ? old->st_mode & 07777 : mode;
    if (setMode && ::fchmod(fd, finalMode) != 0) raiseErrno();
    writeAll(fd, bytes);
    // Something put in the file's place meanwhile is not replaced either.
    regularFileAt(target);
    temporary.commitTo(target);
}

std::optional<QByteArray> readIfExists(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const FileDescriptor file(
        ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT) return std::nullopt;
        raiseOpenFailure(name);
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) raiseErrno();
    requireRegular(info);
    if (info.st_size > kMaxReadSize) throw Error(systemReason(EFBIG));
    return readAll(file.get(), info.st_size);
}

QString systemReason(int errorNumber) {
    char buffer[256];
    return QString::fromLocal8Bit(strerror_r(errorNumber, buffer, sizeof buffer));
}

}  // namespace AtomicFile
