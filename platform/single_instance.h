// One instance per user session and per set of program files, by two
// exclusive flocks: one on a lock file named after the guard in the user's
// runtime folder (private to the user: without one, as when XDG_RUNTIME_DIR
// is unset and Qt finds no folder of the user's own, there is no session lock,
// since a lock file in a folder that every user writes could be taken first by
// another user), and one on an open descriptor of the folder that stands for
// the program's files (AppPaths::instanceLockDir: the program folder of a
// portable copy, the user's configuration home for an installed one). The
// second holds whatever the environment of a second start (another
// XDG_RUNTIME_DIR, or none), since both starts then write the same files; it
// creates no file there. The kernel drops the locks with the
// process, so a crash never blocks the next start.
#pragma once

#include <QString>

class SingleInstance {
public:
    // Tries to take the guard `name` and the lock of `filesFolder`;
    // isFirst() tells whether both were taken. A lock that cannot be taken
    // for any reason counts as another instance running.
    SingleInstance(const QString& name, const QString& filesFolder);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    bool isFirst() const { return (sessionLock_ >= 0 || !hasSessionLock_) && folderLock_ >= 0; }

    // The lock file's folder: the user's runtime folder; empty when there is none.
    static QString lockDir();

private:
    bool hasSessionLock_ = true;
    int sessionLock_ = -1;
    int folderLock_ = -1;
};
