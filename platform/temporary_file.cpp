/*
 * Creates a file under a random name, then renames it over the target or, failing that, unlinks it
 * in the destructor; renamed_ decides which. commitTo() depends on its order: fsync, checked
 * close, rename, folder sync, so the content is flushed before the target name refers to it.
 */
#include "platform/temporary_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <QRandomGenerator>

#include "platform/atomic_file.h"
#include "platform/error.h"

namespace {

[[noreturn]] void raiseErrno() {
    throw Error(AtomicFile::systemReason(errno));
}

// Opens a file of a name no other file has and sets `path` to it.
int createUnique(const QByteArray& prefix, const QByteArray& suffix, mode_t mode,
                 QByteArray& path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = prefix + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + suffix;
        const int fd =
            ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        if (errno != EEXIST) raiseErrno();
    }
    // Reached only after 100 taken names, so the error raised is EEXIST.
    raiseErrno();
}

}  // namespace

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

void FileDescriptor::closeChecked() {
    const int fd = fd_;
    // Cleared before closing, so the destructor does not close the same number again when this
    // raises.
    fd_ = -1;
    if (::close(fd) != 0) raiseErrno();
}

// path_ must stay declared before file_: createUnique() fills it while file_ is being initialised.
TemporaryFile::TemporaryFile(const QByteArray& prefix, const QByteArray& suffix, mode_t mode)
    : file_(createUnique(prefix, suffix, mode, path_)) {}

TemporaryFile::~TemporaryFile() {
    if (!renamed_) ::unlink(path_.constData());
}

void TemporaryFile::commitTo(const QByteArray& target) {
    if (::fsync(file_.get()) != 0) raiseErrno();
    file_.closeChecked();
    renameTo(target);
}

void TemporaryFile::renameTo(const QByteArray& target) {
    if (::rename(path_.constData(), target.constData()) != 0) raiseErrno();
    renamed_ = true;
    syncFolder(folderOf(target));
}

QByteArray folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

void syncFolder(const QByteArray& folder) {
    const FileDescriptor dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}
