// The archive's name for each scheme of "Salvar Arquivo Como".
#include <gtest/gtest.h>

#include "backup/archive_name.h"
#include "support/qt_print.h"

namespace {

// Checks the file name a backup gets from the chosen scheme and a moment passed in, which keeps
// the results independent of the clock. This moment has one-digit day, month, hour, minute and
// second, so any missing zero shows.
const QDateTime kTuesdayMorning(QDate(2024, 3, 5), QTime(9, 7, 3));

struct NameCase {
    const char* description;
    int scheme;  // -1: no item selected
    QDateTime now;
    QString name;
};

void PrintTo(const NameCase& testCase, std::ostream* os) {
    *os << testCase.description;
}

class ArchiveNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ArchiveNameTest, TheArchiveIsNamedByTheChosenScheme) {
    EXPECT_EQ(backupFileName(GetParam().scheme, GetParam().now), GetParam().name);
}

// Scheme 0 leaves the day unpadded but pads the month: 5, 03, 2024 gives 5032024. Scheme 1 pads
// the day too and adds the time 090703. With nothing selected, -1 gives the same weekday name as
// scheme 2.
INSTANTIATE_TEST_SUITE_P(
    Schemes, ArchiveNameTest,
    ::testing::Values(NameCase{"date, one-digit day", 0, kTuesdayMorning, "Backup_5032024.zip"},
                      NameCase{"date, two-digit day", 0,
                               QDateTime(QDate(2023, 11, 15), QTime(23, 1, 2)),
                               "Backup_15112023.zip"},
                      NameCase{"date and time", 1, kTuesdayMorning, "Backup_05032024090703.zip"},
                      NameCase{"weekday", 2, kTuesdayMorning, "Backup_Ter.zip"},
                      NameCase{"weekday, Saturday", 2, QDateTime(QDate(2024, 3, 9), QTime(10, 0)),
                               QStringLiteral("Backup_Sáb.zip")},
                      NameCase{"no item selected", -1, kTuesdayMorning, "Backup_Ter.zip"}),
    [](const auto& info) { return std::to_string(info.index); });

}  // namespace
