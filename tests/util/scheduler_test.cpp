/*
 * Feeds sequences of clock ticks to a Scheduler and checks which slots fire at each one. The
 * scheduler keeps state between calls, so ticks must be given in order to one object, and a result
 * depends on the ticks before it as well as on the current time. The table covers late ticks,
 * sleep, bad slot texts, midnight and clock changes; the last two tests change the switch or the
 * slot texts between ticks.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/time_zone.h"
#include "util/Scheduler.h"

namespace {

// "05 08:30:00.300": day 5 of March 2024, local time. A text with its offset,
// "2026-10-25T02:30:00.500+02:00", names one moment of a day whose clock is
// turned back or forward.
QDateTime at(const char* text) {
    const QString s = QString::fromLatin1(text);
    // The short form has 15 characters and the one with an offset 29, so the length tells them
    // apart.
    if (s.size() > 20) return QDateTime::fromString(s, Qt::ISODateWithMs).toLocalTime();
    // Characters 0 and 1 are the day, and the time starts at index 3, after the blank.
    return QDateTime(QDate(2024, 3, s.left(2).toInt()),
                     QTime::fromString(s.mid(3), QStringLiteral("HH:mm:ss.zzz")));
}

// fires lists slot numbers counted from 1, the position in the array plus one.
struct Tick {
    const char* when;
    QList<int> fires;
};

// The switch and the slot texts stay the same for all ticks of a case.
struct Case {
    const char* name;
    bool switchedOn;
    std::array<QString, 4> slotTexts;
    std::vector<Tick> ticks;
};

const std::array<QString, 4> kSlot1At0830{"08:30:00", "00:00:00", "00:00:00", "00:00:00"};

// 02:30 lies in the hour that Berlin skips in March and repeats in October.
const std::array<QString, 4> kSlot1At0230{"02:30:00", "00:00:00", "00:00:00", "00:00:00"};

// A slot fires when its time lies after the second of the previous tick and not after that of the
// current one: ticks at 08:29:59.700 and 08:30:01.300 fire 08:30:00, though none fell in that
// second. With no previous tick, only the tick's own second counts. A gap of exactly 5 minutes
// still fires; one from 08:24:59.000 to 08:30:00.500 is longer, counts as sleep, and the following
// tick doesn't make the slot up.
TEST(Scheduler, FiresEachSlotOnceAcrossItsTime) {
    // The clock of Berlin turns forward on 29 March 2026 (02:00 becomes 03:00)
    // and back on 25 October 2026 (03:00 becomes 02:00).
    const TimeZoneForTest zone("Europe/Berlin");
    // A slot that has fired stays quiet when its time comes again on the same date, as after the
    // clock is set back or at the second 02:30 on 25 October, and fires again the next day. On 29
    // March the tick after 01:59:59 is 03:00:00, so everything in the skipped hour, 02:00:00 and
    // 02:30:00 included, fires there, while 03:00:01 waits for its own tick. Slots due together
    // come in order of number, not time: slot 2 at 08:30:01 precedes slot 4 at 08:30:00.
    const Case cases[] = {
        {"tick within the second",
         true,
         kSlot1At0830,
         {{"05 08:29:59.300", {}}, {"05 08:30:00.300", {1}}, {"05 08:30:01.300", {}}}},
        {"tick 1.6 s late across the slot",
         true,
         kSlot1At0830,
         {{"05 08:29:59.700", {}}, {"05 08:30:01.300", {1}}}},
        {"two ticks in the same second",
         true,
         kSlot1At0830,
         {{"05 08:29:59.900", {}}, {"05 08:30:00.100", {1}}, {"05 08:30:00.900", {}}}},
        {"first tick of all at the slot's second", true, kSlot1At0830, {{"05 08:30:00.400", {1}}}},
        {"first tick of all after the slot's second",
         true,
         kSlot1At0830,
         {{"05 08:30:01.500", {}}}},
        {"gap of exactly 5 minutes",
         true,
         kSlot1At0830,
         {{"05 08:25:00.500", {}}, {"05 08:30:00.500", {1}}}},
        {"gap of more than 5 minutes: asleep",
         true,
         kSlot1At0830,
         {{"05 08:24:59.000", {}}, {"05 08:30:00.500", {}}, {"05 08:30:01.500", {}}}},
        {"00:00:00 never fires",
         true,
         {"00:00:00", "00:00:00", "00:00:00", "00:00:00"},
         {{"05 23:59:59.500", {}}, {"06 00:00:00.500", {}}}},
        {"blank slots",
         true,
         {"", " ", "\t", "        "},
         {{"05 08:29:59.500", {}}, {"05 08:30:00.500", {}}}},
        {"malformed slots",
         true,
         {"8:30:00", "08:30", "08:30:00 ", " 08:30:00"},
         {{"05 08:29:59.500", {}}, {"05 08:30:00.500", {}}}},
        {"impossible times",
         true,
         {"24:00:00", "08:60:00", "08:30:60", "ab:cd:ef"},
         {{"05 08:29:59.500", {}}, {"05 08:30:00.500", {}}}},
        {"switch off or no item",
         false,
         kSlot1At0830,
         {{"05 08:29:59.500", {}}, {"05 08:30:00.500", {}}}},
        {"equal slots each fire, in order",
         true,
         {"08:30:00", "09:00:00", "08:30:00", "08:30:00"},
         {{"05 08:29:59.500", {}}, {"05 08:30:00.500", {1, 3, 4}}}},
        {"slots in order within one tick",
         true,
         {"00:00:00", "08:30:01", "00:00:00", "08:30:00"},
         {{"05 08:29:59.500", {}}, {"05 08:30:01.500", {2, 4}}}},
        {"midnight wrap",
         true,
         {"00:00:01", "23:59:59", "00:00:00", "00:00:00"},
         {{"05 23:59:58.800", {}}, {"05 23:59:59.900", {2}}, {"06 00:00:01.100", {1}}}},
        {"clock set back across a slot that fired",
         true,
         kSlot1At0830,
         {{"05 08:29:59.500", {}},
          {"05 08:30:00.500", {1}},
          {"05 08:29:50.000", {}},
          {"05 08:29:59.500", {}},
          {"05 08:30:00.500", {}}}},
        {"next day fires again",
         true,
         kSlot1At0830,
         {{"05 08:29:59.500", {}},
          {"05 08:30:00.500", {1}},
          {"06 08:29:59.500", {}},
          {"06 08:30:00.500", {1}}}},
        {"clock set forward by less than 5 minutes across the slot",
         true,
         kSlot1At0830,
         {{"05 08:27:00.000", {}}, {"05 08:31:00.000", {1}}}},
        {"clock turned back: the first 02:30 fires, the second does not",
         true,
         kSlot1At0230,
         {{"2026-10-25T02:29:59.500+02:00", {}},
          {"2026-10-25T02:30:00.500+02:00", {1}},
          {"2026-10-25T02:29:59.500+01:00", {}},
          {"2026-10-25T02:30:00.500+01:00", {}},
          {"2026-10-26T02:29:59.500+01:00", {}},
          {"2026-10-26T02:30:00.500+01:00", {1}}}},
        {"clock turned forward across a slot in the skipped hour",
         true,
         kSlot1At0230,
         {{"2026-03-29T01:59:59.500+01:00", {}},
          {"2026-03-29T03:00:00.500+02:00", {1}},
          {"2026-03-29T03:00:01.500+02:00", {}},
          {"2026-03-30T02:29:59.500+02:00", {}},
          {"2026-03-30T02:30:00.500+02:00", {1}}}},
        {"clock turned forward: a slot after the jump fires at its own time",
         true,
         {"03:00:01", "02:00:00", "00:00:00", "00:00:00"},
         {{"2026-03-29T01:59:59.500+01:00", {}},
          {"2026-03-29T03:00:00.500+02:00", {2}},
          {"2026-03-29T03:00:01.500+02:00", {1}}}},
    };
    for (const Case& c : cases) {
        // A new object for each case, so that no tick or fired slot carries over from the case
        // before.
        Scheduler scheduler_;
        for (const Tick& tick : c.ticks)
            EXPECT_EQ(scheduler_.firingSlots(at(tick.when), c.switchedOn, c.slotTexts), tick.fires)
                << c.name << " at " << tick.when;
    }
}

// 08:30:00 passes between the first two ticks while the switch is off. The third tick covers only
// the time since 08:30:00.500, so switching on doesn't bring the slot back.
TEST(Scheduler, SwitchingOnAfterTheSlotPassedStartsNothing) {
    Scheduler scheduler_;
    EXPECT_EQ(scheduler_.firingSlots(at("05 08:29:59.500"), false, kSlot1At0830), QList<int>{});
    EXPECT_EQ(scheduler_.firingSlots(at("05 08:30:00.500"), false, kSlot1At0830), QList<int>{});
    EXPECT_EQ(scheduler_.firingSlots(at("05 08:30:01.500"), true, kSlot1At0830), QList<int>{});
}

// Having fired today blocks a slot only for the time it fired at. Slot 1 fires at 08:30, is moved
// to 08:31 and fires again the same day; a block by slot number alone would lose the second run.
TEST(Scheduler, ASlotMovedLaterTheSameDayFiresAtItsNewTime) {
    Scheduler scheduler_;
    const std::array<QString, 4> moved{"08:31:00", "00:00:00", "00:00:00", "00:00:00"};
    scheduler_.firingSlots(at("05 08:29:59.500"), true, kSlot1At0830);
    EXPECT_EQ(scheduler_.firingSlots(at("05 08:30:00.500"), true, kSlot1At0830), QList<int>{1});
    // The change arrives one second before the new time, so the edit alone must fire nothing.
    EXPECT_EQ(scheduler_.firingSlots(at("05 08:30:59.500"), true, moved), QList<int>{});
    EXPECT_EQ(scheduler_.firingSlots(at("05 08:31:00.500"), true, moved), QList<int>{1});
}

}  // namespace
