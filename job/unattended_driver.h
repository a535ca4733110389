// Unattended operation without a window: what starts a run besides a click
// (a slot's time, a slot missed while the program was not running or the
// machine slept), the one-run-at-a-time guard, the tray icon's state and the
// alarm for a schedule that stopped succeeding. It reads the schedule from a
// SettingsSnapshot and the run history; the face shows what its signals say
// and starts the runs it asks for.
//
// Threads: lives on the face's thread; every call and signal there (the
// catch-up's history read aside, on a thread of its own). tick()
// is the face's timer; the clock is the caller's (platform/clock.h), so the
// rules are tested at any moment.
#pragma once

#include <QDateTime>
#include <QObject>

#include <optional>
#include <thread>

#include "history/history_record.h"
#include "settings/settings_snapshot.h"
#include "util/Scheduler.h"

struct HistoryView;

// The tray icon's picture: a run going on, a schedule silent for two days,
// else the last outcome (none yet reads as normal).
enum class TrayState { Normal, Running, Warning, Failure };
TrayState trayStateOf(bool running, bool silenceFailing, std::optional<BackupOutcome> lastOutcome);

class UnattendedDriver : public QObject {
    Q_OBJECT
public:
    explicit UnattendedDriver(QObject* parent = nullptr);

    // The schedule its rules read: the switch, the slots and catch-up.
    void setSettings(const SettingsSnapshot& settings);
    // Reads them again from the settings folder's Quorvel.ini; the face calls
    // it when a schedule setting changed. No password is read.
    void settingsChanged();

    // One timer tick: each slot that fires starts a run; a tick after a gap
    // (a sleep) catches up; the silence alarm is asked.
    void tick(const QDateTime& now);
    // Starts one catch-up run when the schedule and its catch-up are on and
    // the latest slot of today came with no run since (util/catch_up.h). The
    // history is read on a thread of its own; the decision comes back here.
    void catchUpIfDue(const QDateTime& now);
    // Whether a catch-up decision waits for its history read.
    bool catchUpPending() const { return catchUpPending_; }

    // One run at a time: false while one is in progress (a start request by
    // the button or the schedule is then refused without a message), else the
    // run counts as in progress from now on.
    bool claimRun();
    // The claimed run did not start (refused, failed, an empty list).
    void runNotStarted();
    // The run ended; it no longer counts, also while its result box is open.
    void runEnded(BackupOutcome outcome, const QDateTime& end);
    bool running() const { return running_; }

    // What the history says: the last success, its oldest record, and the
    // newest run's outcome until a run of this program ends.
    void historyRead(const HistoryView& view);

    TrayState trayState() const { return trayState_; }

signals:
    void start(RunTrigger trigger, int slot);
    void trayStateChanged(TrayState state);
    void notify(const QString& line);
    // The history could not be read for the catch-up decision; the reason.
    void historyProblem(const QString& reason);

private:
    void checkSilence(const QDateTime& now);
    void showTrayState();

    SettingsSnapshot settings_;
    Scheduler scheduler_;
    bool running_ = false;  // from the start request to the run's end
    std::optional<BackupOutcome> lastOutcome_;
    std::optional<QDateTime> lastSuccessEnd_;
    std::optional<QDateTime> historyStart_;
    std::optional<QDateTime> silenceNotified_;
    bool silenceFailing_ = false;
    TrayState trayState_ = TrayState::Normal;
    bool catchUpPending_ = false;
    std::jthread reader_;  // last: joined before the rest goes
};
