#include <gtest/gtest.h>

#include "upload/remote_retention.h"

namespace {

struct RetentionCase {
    const char* name;
    QStringList names;
    const char* sent;  // the archive just sent
    int keep;
    QStringList beyond;
};

class RemoteRetentionTest : public testing::TestWithParam<RetentionCase> {};

TEST_P(RemoteRetentionTest, RemovesTheOldestDatedArchivesOnly) {
    const RetentionCase& c = GetParam();
    EXPECT_EQ(archivesBeyondNewest(c.names, c.keep, QString::fromUtf8(c.sent)), c.beyond);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RemoteRetentionTest,
    testing::Values(
        RetentionCase{"zero_keeps_all",
                      {"Backup_1122024.zip", "Backup_2122024.zip"},
                      "Backup_2122024.zip",
                      0,
                      {}},
        RetentionCase{"fewer_than_kept", {"Backup_1122024.zip"}, "Backup_1122024.zip", 2, {}},
        // The day comes first, so "9..." sorts after "3..." as text but is older.
        RetentionCase{"newest_by_date_not_by_text",
                      {"Backup_9122024.zip", "Backup_3012025.zip", "Backup_10122024.zip"},
                      "Backup_3012025.zip",
                      1,
                      {"Backup_10122024.zip", "Backup_9122024.zip"}},
        RetentionCase{
            "date_and_time_scheme",
            {"Backup_05032024083000.zip", "Backup_05032024173000.zip", "Backup_04032024235959.zip"},
            "Backup_05032024173000.zip",
            1,
            {"Backup_05032024083000.zip", "Backup_04032024235959.zip"}},
        RetentionCase{"weekdays_and_other_files_stay",
                      {"Backup_Seg.zip", "Backup_Sáb.zip", "notas.zip", "Backup_1122024.zip.part",
                       ".Backup_1122024.zip.part", "Backup_31022024.zip", "Backup_1122024.zip",
                       "Backup_2122024.zip"},
                      "Backup_2122024.zip",
                      1,
                      {"Backup_1122024.zip"}},
        RetentionCase{"a_later_name_neither_counts_nor_goes",
                      {"Backup_01012030.zip", "Backup_2012025.zip", "Backup_1012025.zip",
                       "Backup_3012025.zip"},
                      "Backup_3012025.zip",
                      2,
                      {"Backup_1012025.zip"}},
        RetentionCase{"clock_set_back_keeps_the_archive_just_sent",
                      {"Backup_5012025.zip", "Backup_4012025.zip", "Backup_3012025.zip"},
                      "Backup_3012025.zip",
                      1,
                      {}},
        RetentionCase{"the_archive_just_sent_counts_when_the_listing_misses_it",
                      {"Backup_2012025.zip", "Backup_1012025.zip"},
                      "Backup_3012025.zip",
                      2,
                      {"Backup_1012025.zip"}},
        RetentionCase{"an_undated_archive_just_sent_removes_nothing",
                      {"Backup_2012025.zip", "Backup_1012025.zip", "Backup_Seg.zip"},
                      "Backup_Seg.zip",
                      1,
                      {}}),
    [](const testing::TestParamInfo<RetentionCase>& info) { return std::string(info.param.name); });

}  // namespace
