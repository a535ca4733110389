// The unattended driver's rules as tables, with no window and no
// QApplication: the slots that start runs, catch-up from the history, the
// one-run guard, the tray's state and the silence alarm, all at moments the
// test chooses. The history and Quorvel.ini are real files in a folder of the
// test's own.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "history/history.h"
#include "job/unattended_driver.h"
#include "platform/app_paths.h"
#include "support/event_waits.h"
#include "support/test_files.h"

namespace {

// The silence case expects the text 02/03/2024, which is three days before this day, so moving the
// date breaks that expectation.
const QDate kDay(2024, 3, 5);

// A negative day count reaches back before kDay: at(9, 0, 0, -1) is 09:00 on 4 March.
QDateTime at(int hour, int minute, int second = 0, int days = 0) {
    return QDateTime(kDay.addDays(days), QTime(hour, minute, second));
}

// One start signal as received. Scheduled starts carry the slot's number counted from 1, catch-up
// starts carry 0. The comparison lets EXPECT_EQ check whole lists, so order and duplicates count
// too.
struct Start {
    RunTrigger trigger;
    int slot;
    bool operator==(const Start&) const = default;
};

class DriverTest : public ::testing::Test {
protected:
    // The driver member is already built when this body runs, so the folder is in place for what
    // the cases do, not for the driver's construction. The connections name no receiver object, so
    // each lambda runs inside the emit itself and a case can read the lists without an event loop
    // for signals sent during its own call.
    DriverTest() {
        AppPaths::chooseSettingsDir(folder.path());
        QObject::connect(&driver, &UnattendedDriver::start, [this](RunTrigger trigger, int slot) {
            starts.push_back({trigger, slot});
        });
        QObject::connect(&driver, &UnattendedDriver::notify,
                         [this](const QString& line) { notes << line; });
        QObject::connect(&driver, &UnattendedDriver::historyProblem,
                         [this](const QString& reason) { problems << reason; });
    }
    // This body runs before the members go, so the chosen folder is dropped while it still exists
    // on disk.
    ~DriverTest() override { AppPaths::chooseSettingsDir({}); }

    // Hands the settings straight to the driver without touching Quorvel.ini; fields not named
    // here keep their defaults. The position in times is the slot: the first text is slot 1, the
    // fourth slot 4.
    void schedule(bool on, SlotTexts times, bool catchUp = false) {
        SettingsSnapshot settings;
        settings.scheduleOn = on;
        settings.slotTexts = std::move(times);
        settings.catchUp = catchUp;
        driver.setSettings(settings);
    }

    // The catch-up's decision, once its history read has come back.
    void catchUpIfDue(const QDateTime& now) {
        // The history read ends later, through the event loop, so starts and problems mean nothing
        // until the wait is over. A failed wait leaves only this helper; the case itself goes on.
        driver.catchUpIfDue(now);
        ASSERT_TRUE(waits([this] { return !driver.catchUpPending(); }, 10000));
    }

    // The temporary RunHistory finds its file through the settings folder, so this relies on the
    // constructor having chosen it. The run's start is the moment the cases vary; its end follows
    // 30 seconds later.
    void runInHistory(const QDateTime& start, BackupOutcome outcome) {
        RunRecord run;
        run.start = start;
        run.end = start.addSecs(30);
        run.outcome = outcome;
        RunHistory().append(run);
    }

    QTemporaryDir folder;
    UnattendedDriver driver;
    std::vector<Start> starts;
    QStringList notes, problems;
};

// Ticks a second apart around 10:00 with the schedule given.
struct TickCase {
    // The starts are listed in the order they are expected to arrive.
    const char* name;
    bool on;
    SlotTexts times;
    std::vector<Start> starts;
};

// GoogleTest finds this by argument lookup and prints the case's name in place of its raw bytes.
void PrintTo(const TickCase& c, std::ostream* os) {
    *os << c.name;
}

class DriverTickTest : public DriverTest, public ::testing::WithParamInterface<TickCase> {};

TEST_P(DriverTickTest, TheSlotsThatComeStartOneScheduledRunEach) {
    schedule(GetParam().on, GetParam().times);
    // Adding 57 to 62 seconds to 9:59:00 gives six ticks, 9:59:57 to 10:00:02. The slot is reached
    // at the fourth, and the two after it would reveal a second start for the same slot.
    for (int second = 57; second < 63; ++second) driver.tick(at(9, 59).addSecs(second));
    EXPECT_EQ(starts, GetParam().starts);
}

// Equal times in slots 1 and 4 give two starts, lowest slot first: nothing here claims a run, so
// the one-run guard does not show.
INSTANTIATE_TEST_SUITE_P(
    Slots, DriverTickTest,
    ::testing::Values(
        TickCase{"OneSlot", true, {"", "10:00:00", "", ""}, {{RunTrigger::Scheduled, 2}}},
        TickCase{"TwoEqualSlots",
                 true,
                 {"10:00:00", "", "", "10:00:00"},
                 {{RunTrigger::Scheduled, 1}, {RunTrigger::Scheduled, 4}}},
        TickCase{"SwitchedOff", false, {"10:00:00", "", "", ""}, {}},
        TickCase{"SlotLater", true, {"10:05:00", "", "", ""}, {}},
        TickCase{"MidnightIsUnused", true, {"00:00:00", "", "", ""}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriverTest, TheScheduleIsReadFromTheSettingsFolderWhenItChanges) {
    writeBytes(folder.filePath("Quorvel.ini"), "[AGENDAMENTO]\r\nAGENDAR=S\r\nHORA3=10:00:00\r\n");
    // The driver rereads the file only when told so; HORA3 becomes slot 3. Two ticks one second
    // apart then bracket 10:00:00.
    driver.settingsChanged();
    driver.tick(at(9, 59, 59));
    driver.tick(at(10, 0, 0));
    EXPECT_EQ(starts, (std::vector<Start>{{RunTrigger::Scheduled, 3}}));

    writeBytes(folder.filePath("Quorvel.ini"), "[AGENDAMENTO]\r\nAGENDAR=N\r\nHORA3=10:00:00\r\n");
    driver.settingsChanged();
    // The same pair of ticks a day later, so a silent slot cannot be put down to having fired
    // already that day. The one start counted is the first day's.
    driver.tick(at(9, 59, 59, 1));
    driver.tick(at(10, 0, 0, 1));
    EXPECT_EQ(starts.size(), 1u);
}

// The history's newest run against today's latest slot (08:00), at 11:00.
struct CatchUpCase {
    // Without a newestRun no history is written, so the driver meets a folder that has none.
    const char* name;
    bool on, catchUp;
    std::optional<QDateTime> newestRun;
    bool starts;
};

void PrintTo(const CatchUpCase& c, std::ostream* os) {
    *os << c.name;
}

class DriverCatchUpTest : public DriverTest, public ::testing::WithParamInterface<CatchUpCase> {};

TEST_P(DriverCatchUpTest, AMissedSlotIsMadeUpOnceAtStart) {
    const CatchUpCase& c = GetParam();
    schedule(c.on, {"08:00:00", "", "", ""}, c.catchUp);
    // The outcome is a failure in every row, so only the run's start time can decide. Yesterday's
    // 09:00 lies before today's 08:00 slot and the slot is made up; 08:30 lies after it and counts
    // as an attempt, so nothing starts.
    if (c.newestRun) runInHistory(*c.newestRun, BackupOutcome::NoArchive);
    catchUpIfDue(at(11, 0));
    EXPECT_EQ(starts,
              (c.starts ? std::vector<Start>{{RunTrigger::CatchUp, 0}} : std::vector<Start>{}));
    // A history that does not exist yet is no problem to report, as the row with no run shows.
    EXPECT_TRUE(problems.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    History, DriverCatchUpTest,
    ::testing::Values(CatchUpCase{"NoRunEver", true, true, std::nullopt, true},
                      CatchUpCase{"LastRunYesterday", true, true, at(9, 0, 0, -1), true},
                      CatchUpCase{"AFailedRunSinceTheSlotCounts", true, true, at(8, 30), false},
                      CatchUpCase{"CatchUpOff", true, false, std::nullopt, false},
                      CatchUpCase{"ScheduleOff", false, true, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriverTest, ATickAfterASleepCatchesUpAndFiresNoSkippedSlot) {
    schedule(true, {"08:00:00", "", "", ""}, true);
    // The first tick gives the driver a moment to measure the gap from. The 08:00 slot then falls
    // inside the jump to 11:00 and comes back as a catch-up with slot 0, not as a scheduled start
    // of slot 1.
    driver.tick(at(7, 0));
    driver.tick(at(11, 0));  // four hours later: the machine slept
    // Here tick() itself begins the catch-up, so the case waits for its history read as the helper
    // does.
    ASSERT_TRUE(waits([this] { return !driver.catchUpPending(); }, 10000));
    EXPECT_EQ(starts, (std::vector<Start>{{RunTrigger::CatchUp, 0}}));
}

TEST_F(DriverTest, AnUnreadableHistoryIsSaidAndTheSlotIsMadeUp) {
    // A folder cannot be read as a file even by root, so the read fails under any user.
    ASSERT_TRUE(QDir(folder.path()).mkdir("historico.jsonl"));  // a folder in its place
    schedule(true, {"08:00:00", "", "", ""}, true);
    catchUpIfDue(at(11, 0));
    EXPECT_EQ(problems.size(), 1);
    // With no history to prove a run since 08:00, the driver prefers a run too many to a missed
    // one.
    EXPECT_EQ(starts, (std::vector<Start>{{RunTrigger::CatchUp, 0}}));
}

TEST_F(DriverTest, OneRunAtATimeFromTheClaimToItsEnd) {
    std::vector<TrayState> shown;
    QObject::connect(&driver, &UnattendedDriver::trayStateChanged,
                     [&shown](TrayState state) { shown.push_back(state); });
    // The refused second claim sends no tray state, which is why four states are expected and not
    // five. Giving the claim back with runNotStarted() returns the tray to Normal and frees the
    // next claim; runEnded() frees it too, but the outcome picks the state.
    ASSERT_TRUE(driver.claimRun());
    EXPECT_FALSE(driver.claimRun());  // the second start request
    driver.runNotStarted();
    ASSERT_TRUE(driver.claimRun());
    driver.runEnded(BackupOutcome::Partial, at(10, 1));
    EXPECT_FALSE(driver.running());
    EXPECT_EQ(shown, (std::vector<TrayState>{TrayState::Running, TrayState::Normal,
                                             TrayState::Running, TrayState::Warning}));
}

// The name only goes into a failure message, so unlike the parameterized cases it may hold spaces.
struct TrayCase {
    const char* name;
    bool running, silenceFailing;
    std::optional<BackupOutcome> lastOutcome;
    TrayState state;
};

// The last two rows settle the precedence: silence outranks a success, and a run in progress
// outranks both silence and a failed outcome.
TEST(TrayStateTest, ARunThenTheSilenceThenTheLastOutcome) {
    const TrayCase cases[] = {
        {"nothing yet", false, false, std::nullopt, TrayState::Normal},
        {"a success", false, false, BackupOutcome::Success, TrayState::Normal},
        {"a partial run", false, false, BackupOutcome::Partial, TrayState::Warning},
        {"a failed copy", false, false, BackupOutcome::CopyFailed, TrayState::Failure},
        {"no archive", false, false, BackupOutcome::NoArchive, TrayState::Failure},
        {"a cancel", false, false, BackupOutcome::Cancelled, TrayState::Failure},
        {"silent after a success", false, true, BackupOutcome::Success, TrayState::Failure},
        {"running while silent", true, true, BackupOutcome::NoArchive, TrayState::Running},
    };
    for (const TrayCase& c : cases)
        EXPECT_EQ(trayStateOf(c.running, c.silenceFailing, c.lastOutcome), c.state) << c.name;
}

TEST_F(DriverTest, TwoSilentDaysTurnTheTrayToFailureAndNotifyOnceADay) {
    // From 2 March 09:00 to the first tick on 5 March 10:00 is 73 hours, past the two days. The
    // notice names the day of that last success.
    runInHistory(at(9, 0, 0, -3), BackupOutcome::Success);
    driver.historyRead(RunHistory().read(10));
    // A slot at 23:00 keeps the schedule on while staying clear of every tick below.
    schedule(true, {"23:00:00", "", "", ""});
    driver.tick(at(10, 0));
    // One second later the alarm still holds, but the day's notice has been given, so the list
    // stays at one.
    driver.tick(at(10, 0, 1));
    EXPECT_EQ(driver.trayState(), TrayState::Failure);
    EXPECT_EQ(notes, QStringList{QStringLiteral("Nenhum backup bem-sucedido desde 02/03/2024")});

    driver.tick(at(10, 0, 0, 1));  // a day later (after a gap: no slot fires)
    EXPECT_EQ(notes.size(), 2);

    // The success restarts the silence count, so the tick after it clears the failure and adds no
    // third notice.
    driver.runEnded(BackupOutcome::Success, at(10, 5, 0, 1));
    driver.tick(at(10, 5, 1, 1));
    EXPECT_EQ(driver.trayState(), TrayState::Normal);
    EXPECT_EQ(notes.size(), 2);
}

TEST_F(DriverTest, WithoutAScheduleNoSilenceIsAnAlarm) {
    runInHistory(at(9, 0, 0, -3), BackupOutcome::Success);
    driver.historyRead(RunHistory().read(10));
    // Same history and same tick as the silent case above; only the switched-off schedule differs,
    // so it alone must keep the alarm quiet.
    schedule(false, {"23:00:00", "", "", ""});
    driver.tick(at(10, 0));
    EXPECT_EQ(driver.trayState(), TrayState::Normal);
    EXPECT_TRUE(notes.isEmpty());
}

}  // namespace
