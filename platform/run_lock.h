// One job at a time per settings folder, the window's and the command line's
// together: a flock on ".quorvel-job.lock" in the settings folder, held only
// while a job runs. A backup holds it exclusive; a restore holds it shared,
// so that restores run together while no backup (and its retention, which
// may remove archives a restore reads) runs beside them. The kernel drops it
// with the process, so a crash never blocks the next job. The window's
// single-instance guard is another lock: a command line beside the window is
// refused only while a job of the same folder runs.
//
// It lies below the backup job and the restore, which both take it.
#pragma once

#include <QString>

class RunLock {
public:
    enum class Mode { Exclusive, Shared };

    // Tries to take the lock of the folder `settingsDir` at once.
    explicit RunLock(const QString& settingsDir, Mode mode = Mode::Exclusive);
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    bool held() const { return fd_ >= 0; }
    // Not taken because another job holds it (rather than a file that
    // could not be opened).
    bool busy() const { return busy_; }
    // Why it was not taken: another job runs, or the file could not be opened.
    const QString& refusal() const { return refusal_; }

    static constexpr char kFileName[] = ".quorvel-job.lock";

private:
    int fd_ = -1;
    bool busy_ = false;
    QString refusal_;
};
