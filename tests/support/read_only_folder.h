// Makes a folder read-only for this process, as an installed program's folder
// is for its user: access(W_OK) on it fails and nothing can be made in it.
// Root, which mode bits do not stop, gets the folder marked immutable (the
// file system's flag, as `chattr +i` sets it); any other user takes its write
// bits. Undone when destroyed. skipReason() tells when neither worked (a file
// system without the flag).
#pragma once

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

class ReadOnlyFolderForTest {
public:
    explicit ReadOnlyFolderForTest(const QString& folder) : folder_(QFile::encodeName(folder)) {
        if (::geteuid() == 0) {
            immutable_ = setImmutable(true);
            return;
        }
        struct stat info {};
        if (::stat(folder_.constData(), &info) != 0) return;
        mode_ = info.st_mode & 07777;
        ::chmod(folder_.constData(), *mode_ & ~0222);
    }
    ~ReadOnlyFolderForTest() {
        if (immutable_) setImmutable(false);
        if (mode_) ::chmod(folder_.constData(), *mode_);
    }
    ReadOnlyFolderForTest(const ReadOnlyFolderForTest&) = delete;
    ReadOnlyFolderForTest& operator=(const ReadOnlyFolderForTest&) = delete;

    // Empty when access() now refuses to write into the folder; else why not.
    QString skipReason() const {
        if (::access(folder_.constData(), W_OK) != 0) return {};
        return QStringLiteral("could not make %1 read-only for this process (%2)")
            .arg(QFile::decodeName(folder_),
                 ::geteuid() == 0 ? QStringLiteral("no immutable flag on this file system")
                                  : QStringLiteral("the user writes despite the mode bits"));
    }

private:
    bool setImmutable(bool on) const {
        const int fd = ::open(folder_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }

    QByteArray folder_;
    bool immutable_ = false;
    std::optional<mode_t> mode_;
};
