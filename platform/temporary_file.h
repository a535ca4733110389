// A file written under a name of its own beside its final place, and renamed
// into that place only once it is whole: what the settings, the history, the
// secondary copy and restored files use so that nobody ever sees a half-written
// file under a final name, and nothing is written through a link that stands
// there (the rename replaces the link itself; its target is never touched).
//
// The temporary name is "<prefix><random><suffix>", made with O_EXCL and
// O_NOFOLLOW, so an existing file or link of that name is never opened. A
// file that is not renamed into place is removed when the object goes. Any
// thread; failures raise Error with the system's reason.
#pragma once

#include <QByteArray>

#include <sys/types.h>

// Closes a descriptor on every path.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and raises Error for a failed close: a delayed write error shows here.
    void closeChecked();

private:
    int fd_;
};

class TemporaryFile {
public:
    TemporaryFile(const QByteArray& prefix, const QByteArray& suffix, mode_t mode);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    FileDescriptor& file() { return file_; }
    const QByteArray& path() const { return path_; }

    // Flushes the content to disk, closes the file and renames it over
    // `target`, then makes the rename durable.
    void commitTo(const QByteArray& target);
    // Renames whatever stands under the temporary name now over `target`
    // (another writer may have renamed its own file over the reserved name),
    // then makes the rename durable.
    void renameTo(const QByteArray& target);

private:
    QByteArray path_;
    FileDescriptor file_;
    bool renamed_ = false;
};

// The folder part of `path` ("." for a bare name).
QByteArray folderOf(const QByteArray& path);

// Makes a rename in `folder` durable; a folder that refuses is not an error,
// since the new content is in place already.
void syncFolder(const QByteArray& folder);
