// One instance per user session: an exclusive flock on a lock file named after
// the guard in the user's runtime folder. The kernel drops the lock with the
// process, so a crash never blocks the next start.
#pragma once

#include <QString>

class SingleInstance {
public:
    // Tries to take the guard `name`; isFirst() tells whether it was taken.
    explicit SingleInstance(const QString& name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    bool isFirst() const { return fd_ >= 0; }

    // The lock file's folder; tests point it at a folder of their own.
    static QString lockDir();

private:
    int fd_ = -1;
};
