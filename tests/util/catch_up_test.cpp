/*
 * Checks the decision whether a scheduled run was missed and should be made up now. Each row gives
 * the slot texts, the current moment and the start of the last run; the test turns the texts into
 * local times under the Berlin zone and compares the answer with the expected flag. The rows cover
 * the day's order of slots, runs close to a slot, unusable slot texts and the two clock changes.
 */
#include <gtest/gtest.h>

#include "support/time_zone.h"
#include "util/catch_up.h"

namespace {

// "2026-12-14T09:00:00+01:00": a moment, on the clock of Berlin.
QDateTime at(const char* text) {
    // The conversion uses the zone in force at the call, so the zone object must exist before a
    // text is converted.
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toLocalTime();
}

// Times stay as text here and become dates only inside the loop.
struct Case {
    const char* name;
    SlotTexts slotTexts;
    const char* now;
    const char* lastRunStart;  // nullptr: no run in the history
    bool due;
};

const SlotTexts kMorning{"08:30:00", "00:00:00", "00:00:00", "00:00:00"};
// The later slot stands first and a blank one lies between, so the latest passed slot can't be
// found by position.
const SlotTexts kMorningAndNoon{"12:00:00", "", "08:30:00", "00:00:00"};

TEST(CatchUpTest, MakesUpTheLatestSlotOfTodayWithoutARunSinceIt) {
    const TimeZoneForTest zone("Europe/Berlin");
    // The latest slot passed today decides. At 13:00 that is 12:00, so a run at 09:00 leaves it
    // due; at 11:00 it is 08:30, which a run at 08:31 covers. 07:45 at offset zero is 08:45 in
    // Berlin, also after 08:30. On 29 March 02:30 doesn't exist, and a run at 03:00 counts for it.
    // On 25 October 02:30 comes twice, and a run at the first one is enough.
    const Case cases[] = {
        {"slot passed, empty history", kMorning, "2026-12-14T09:00:00+01:00", nullptr, true},
        {"slot passed, last run the day before", kMorning, "2026-12-14T09:00:00+01:00",
         "2026-12-13T08:30:00+01:00", true},
        {"run a second before the slot does not count", kMorning, "2026-12-14T09:00:00+01:00",
         "2026-12-14T08:29:59+01:00", true},
        {"run at the slot", kMorning, "2026-12-14T09:00:00+01:00", "2026-12-14T08:30:00+01:00",
         false},
        {"a manual run after the slot", kMorning, "2026-12-14T18:00:00+01:00",
         "2026-12-14T10:00:00+01:00", false},
        {"today's slot still to come: yesterday's is not made up", kMorning,
         "2026-12-14T08:00:00+01:00", "2026-12-12T08:30:00+01:00", false},
        {"two slots missed, the later one has no run", kMorningAndNoon, "2026-12-14T13:00:00+01:00",
         "2026-12-14T09:00:00+01:00", true},
        {"the later slot has its run", kMorningAndNoon, "2026-12-14T13:00:00+01:00",
         "2026-12-14T12:00:01+01:00", false},
        {"only the slot that has come counts", kMorningAndNoon, "2026-12-14T11:00:00+01:00",
         "2026-12-14T08:31:00+01:00", false},
        {"no usable slot",
         {"00:00:00", "", "8:30", "25:00:00"},
         "2026-12-14T23:00:00+01:00",
         nullptr,
         false},
        {"a run recorded with another offset compares as a moment", kMorning,
         "2026-12-14T09:00:00+01:00", "2026-12-14T07:45:00+00:00", false},
        {"slot in the skipped hour, the run at the jump",
         {"02:30:00", "", "", ""},
         "2026-03-29T03:10:00+02:00",
         "2026-03-29T03:00:00+02:00",
         false},
        {"slot in the skipped hour, no run",
         {"02:30:00", "", "", ""},
         "2026-03-29T03:10:00+02:00",
         "2026-03-28T02:30:00+01:00",
         true},
        {"slot in the repeated hour, run at its first occurrence",
         {"02:30:00", "", "", ""},
         "2026-10-25T02:40:00+01:00",
         "2026-10-25T02:30:00+02:00",
         false},
    };
    for (const Case& c : cases) {
        const std::optional<QDateTime> lastRun =
            c.lastRunStart ? std::optional(at(c.lastRunStart)) : std::nullopt;
        EXPECT_EQ(catchUpDue(at(c.now), c.slotTexts, lastRun), c.due) << c.name;
    }
}

}  // namespace
