/*
 * Decides when a run should start by itself and what the tray icon shows. tick() emits a start for
 * each slot that fires, then looks for a missed slot after a gap, then for a schedule gone silent.
 * Whoever handles a start takes the run with claimRun() and must later call runNotStarted() or
 * runEnded(), or every later claim is refused. The icon is worked out afresh from the running
 * flag, the silence alarm and the last outcome.
 */
#include "job/unattended_driver.h"

#include "history/history.h"
#include "platform/app_paths.h"
#include "platform/error.h"
#include "platform/hand_over.h"
#include "settings/setting_keys.h"
#include "util/catch_up.h"
#include "util/silence_alarm.h"

namespace {

// The schedule's part of the snapshot: reading it asks no keyring.
SettingsSnapshot readSchedule(const QString& iniPath) {
    const auto text = [&iniPath](QStringView control) {
        return settingText(iniPath, *keyOfControl(control));
    };
    // Only the schedule's fields are filled; the others keep their defaults, and settingsChanged()
    // replaces the whole snapshot with this one.
    SettingsSnapshot settings;
    settings.scheduleOn = settingIsYes(text(u"cxRadioGroup1"), *keyOfControl(u"cxRadioGroup1"));
    settings.catchUp = settingIsYes(text(u"RECUPERAR"), *keyOfControl(u"RECUPERAR"));
    settings.slotTexts = {text(u"HORA_AGENDADA1"), text(u"HORA_AGENDADA2"), text(u"HORA_AGENDADA3"),
                          text(u"HORA_AGENDADA4")};
    return settings;
}

// The newest run's start, read afresh: a run of the command line counts too.
// A history that cannot be read holds no run (the missed slot is made up),
// and says why.
std::pair<std::optional<QDateTime>, QString> newestRunStart(const QString& historyPath) {
    try {
        const HistoryView view = RunHistory(historyPath).read(1);
        if (!view.runs.isEmpty()) return {view.runs.first().start, {}};
    } catch (const Error& error) {
        return {std::nullopt, error.message()};
    }
    return {std::nullopt, {}};
}

}  // namespace

TrayState trayStateOf(bool running, bool silenceFailing, std::optional<BackupOutcome> lastOutcome) {
    // The order is the priority: a run in progress hides a failure, and a silent schedule shows
    // Failure even when the last outcome was Success.
    if (running) return TrayState::Running;
    if (silenceFailing) return TrayState::Failure;
    if (!lastOutcome || *lastOutcome == BackupOutcome::Success) return TrayState::Normal;
    if (*lastOutcome == BackupOutcome::Partial) return TrayState::Warning;
    return TrayState::Failure;
}

UnattendedDriver::UnattendedDriver(QObject* parent) : QObject(parent) {}

void UnattendedDriver::setSettings(const SettingsSnapshot& settings) {
    settings_ = settings;
}

void UnattendedDriver::settingsChanged() {
    setSettings(readSchedule(AppPaths::settingsFile(QStringLiteral("Quorvel.ini"))));
}

void UnattendedDriver::tick(const QDateTime& now) {
    const QList<int> firings =
        scheduler_.firingSlots(now, settings_.scheduleOn, settings_.slotTexts);
    for (const int slot : firings) emit start(RunTrigger::Scheduled, slot);
    // Asked after firingSlots(), the call that tells the scheduler about this tick.
    if (scheduler_.lastTickAfterGap()) catchUpIfDue(now);
    checkSilence(now);
}

void UnattendedDriver::catchUpIfDue(const QDateTime& now) {
    if (!settings_.scheduleOn || !settings_.catchUp || catchUpPending_) return;
    catchUpPending_ = true;
    // The thread gets copies of the path and the slot texts, as settings_ may change meanwhile.
    // Assigning joins the previous thread, which has handed over its result by the time
    // catchUpPending_ is false again.
    reader_ = std::jthread([this, now, path = RunHistory().path(), times = settings_.slotTexts] {
        // The history is read while this capture is built, on the reader's thread; the body runs
        // later, and judges by the time of the request.
        postHandedOver(this, [this, now, times, found = newestRunStart(path)] {
            catchUpPending_ = false;
            if (!found.second.isEmpty()) emit historyProblem(found.second);
            if (catchUpDue(now, times, found.first)) emit start(RunTrigger::CatchUp, 0);
        });
    });
}

bool UnattendedDriver::claimRun() {
    if (running_) return false;
    running_ = true;
    showTrayState();
    return true;
}

void UnattendedDriver::runNotStarted() {
    running_ = false;
    showTrayState();
}

void UnattendedDriver::runEnded(BackupOutcome outcome, const QDateTime& end) {
    running_ = false;
    lastOutcome_ = outcome;
    // Other outcomes leave the last success alone, so the silence goes on counting from it. The
    // alarm's own flag changes at the next tick.
    if (outcome == BackupOutcome::Success) lastSuccessEnd_ = end;
    showTrayState();
}

void UnattendedDriver::historyRead(const HistoryView& view) {
    if (view.lastSuccess) lastSuccessEnd_ = view.lastSuccess->end;
    historyStart_ = view.oldestStart;
    // Filled once: neither a run that ended here nor an earlier read is overwritten by a later
    // one.
    if (!lastOutcome_ && !view.runs.isEmpty()) lastOutcome_ = view.runs.first().outcome;
    showTrayState();
}

// With the schedule on and no success for two days, the icon turns to failure
// and a notification says so once a day, until a run succeeds.
void UnattendedDriver::checkSilence(const QDateTime& now) {
    // Without a known success the silence is measured from the oldest record; with neither there
    // is nothing to measure from and no alarm.
    const std::optional<QDateTime> since = lastSuccessEnd_ ? lastSuccessEnd_ : historyStart_;
    if (!since) return;
    const SilenceAlarm alarm =
        silenceAlarm(now, settings_.scheduleOn, settings_.slotTexts, *since, silenceNotified_);
    if (alarm.failing != silenceFailing_) {
        silenceFailing_ = alarm.failing;
        showTrayState();
    }
    if (!alarm.notifyNow) return;
    silenceNotified_ = now;
    emit notify(alarm.text);
}

void UnattendedDriver::showTrayState() {
    trayState_ = trayStateOf(running_, silenceFailing_, lastOutcome_);
    emit trayStateChanged(trayState_);
}
