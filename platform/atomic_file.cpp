#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <QFile>
#include <QRandomGenerator>

#include "platform/error.h"

namespace {

[[noreturn]] void raiseErrno() {
    throw Error(AtomicFile::systemReason(errno));
}

// Closes a descriptor on every path.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and reports a failed close: a delayed write error shows here.
    void closeChecked() {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) raiseErrno();
    }

private:
    int fd_;
};

// A new, uniquely named file beside the target; removed on destruction unless
// it was renamed into place.
class TemporaryFile {
public:
    TemporaryFile(const QByteArray& target, mode_t mode)
        : file_(createUnique(target, mode, name_)) {}
    ~TemporaryFile() {
        if (!renamed_) ::unlink(name_.constData());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    Descriptor& file() { return file_; }
    void renameTo(const QByteArray& target) {
        if (::rename(name_.constData(), target.constData()) != 0) raiseErrno();
        renamed_ = true;
    }

private:
    // Opens a file of a name no other file has (O_EXCL), sets `name` to it.
    static int createUnique(const QByteArray& target, mode_t mode, QByteArray& name) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            name =
                target + ".tmp-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fd >= 0) return fd;
            if (errno != EEXIST) raiseErrno();
        }
        raiseErrno();
    }
    QByteArray name_;
    Descriptor file_;
    bool renamed_ = false;
};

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

// The file a symbolic link points to, so that the link itself survives.
QByteArray followLink(const QByteArray& path) {
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    char resolved[PATH_MAX];
    return ::realpath(path.constData(), resolved) ? QByteArray(resolved) : path;
}

QByteArray folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// Makes the rename itself durable. The new content is in place already, so a
// folder that refuses to be synced is not reported as a failed write.
void syncFolder(const QByteArray& folder) {
    const Descriptor dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}

}  // namespace

namespace AtomicFile {

void replace(const QString& path, const QByteArray& bytes, mode_t newFileMode) {
    const QByteArray target = followLink(QFile::encodeName(path));
    struct stat old {};
    const bool exists = ::stat(target.constData(), &old) == 0;

    TemporaryFile temporary(target, exists ? (old.st_mode & 07777) : newFileMode);
    // The umask may have cut the mode of the existing file; put it back whole.
    if (exists && ::fchmod(temporary.file().get(), old.st_mode & 07777) != 0) raiseErrno();
    writeAll(temporary.file().get(), bytes);
    if (::fsync(temporary.file().get()) != 0) raiseErrno();
    temporary.file().closeChecked();
    temporary.renameTo(target);
    syncFolder(folderOf(target));
}

std::optional<QByteArray> readIfExists(const QString& path) {
    const Descriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT) return std::nullopt;
        raiseErrno();
    }
    QByteArray content;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) raiseErrno();
        if (got == 0) return content;
        content.append(buffer, got);
    }
}

QString systemReason(int errorNumber) {
    char buffer[256];
    return QString::fromLocal8Bit(strerror_r(errorNumber, buffer, sizeof buffer));
}

}  // namespace AtomicFile
