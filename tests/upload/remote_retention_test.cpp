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
    EXPECT_EQ(restorePointsBeyondNewest(c.names, c.keep, QString::fromUtf8(c.sent), QStringList()),
              c.beyond);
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

struct PointsCase {
    const char* name;
    QStringList names;
    const char* sent;
    int keep;
    std::optional<QStringList> needed;  // by the kept points, from the local catalogues
    QStringList beyond;
};

class RemoteRestorePointsTest : public testing::TestWithParam<PointsCase> {};

TEST_P(RemoteRestorePointsTest, RemovesOnlyWhatNoKeptPointNeeds) {
    const PointsCase& c = GetParam();
    EXPECT_EQ(restorePointsBeyondNewest(c.names, c.keep, QString::fromUtf8(c.sent), c.needed),
              c.beyond);
}

const QString kFull = "Backup_01012025100000.zip";
const QString kDif1 = "Backup_02012025100000_dif.zip";
const QString kDif2 = "Backup_03012025100000_dif.zip";
const QString kInc1 = "Backup_02012025100000_inc.zip";
const QString kInc2 = "Backup_03012025100000_inc.zip";
const QString kFull2 = "Backup_04012025100000.zip";
const QString kInc3 = "Backup_05012025100000_inc.zip";

INSTANTIATE_TEST_SUITE_P(
    Chains, RemoteRestorePointsTest,
    testing::Values(PointsCase{"differentials_keep_their_full_run",
                               {kFull, kDif1, kDif2},
                               "Backup_03012025100000_dif.zip",
                               1,
                               QStringList{kDif2, kFull},
                               {kDif1}},
                    PointsCase{"incrementals_keep_their_chain",
                               {kFull, kInc1, kInc2},
                               "Backup_03012025100000_inc.zip",
                               1,
                               QStringList{kInc2, kInc1, kFull},
                               {}},
                    // Dated by the name, day first: the later full run frees the chain before it.
                    PointsCase{"two_full_runs_with_incrementals_between",
                               {kInc3, kFull2, kInc2, kInc1, kFull},
                               "Backup_05012025100000_inc.zip",
                               2,
                               QStringList{kInc3, kFull2},
                               {kInc2, kInc1, kFull}},
                    PointsCase{"a_needed_name_the_server_lacks_changes_nothing",
                               {kFull, kFull2, kInc3},
                               "Backup_05012025100000_inc.zip",
                               1,
                               QStringList{kInc3, kInc2, kFull2},
                               {kFull}},
                    PointsCase{"when_the_needs_cannot_be_told_none_goes",
                               {kFull, kInc1, kInc2},
                               "Backup_03012025100000_inc.zip",
                               1,
                               std::nullopt,
                               {}},
                    PointsCase{"a_suffix_without_the_time_is_not_the_programs",
                               {"Backup_1012025_inc.zip", kFull, kFull2},
                               "Backup_04012025100000.zip",
                               1,
                               QStringList{kFull2},
                               {kFull}},
                    PointsCase{"zero_keeps_all",
                               {kFull, kInc1},
                               "Backup_02012025100000_inc.zip",
                               0,
                               QStringList{},
                               {}}),
    [](const testing::TestParamInfo<PointsCase>& info) { return std::string(info.param.name); });

}  // namespace
