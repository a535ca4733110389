// The order of a restore's writes: large files first, largest first, for any
// thread; the others in the archive's order, one stretch per thread, helped
// in once a thread's own is done; every file handed out once, also when the
// threads take at the same time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

#include "restore/write_order.h"

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// Small files named by their place in the archive, large ones among them.
QList<PlannedEntry> filesOf(const QList<qint64>& sizes) {
    QList<PlannedEntry> files;
    for (qsizetype at = 0; at < sizes.size(); ++at) {
        PlannedEntry file;
        file.entry.name = QString::number(at);
        file.entry.bytes = sizes[at];
        files.append(file);
    }
    return files;
}

class WriteOrderTest : public ::testing::TestWithParam<qsizetype> {};

TEST_P(WriteOrderTest, LargeFilesFirstThenEachThreadItsOwnStretchInTheArchivesOrder) {
    const qsizetype threads = GetParam();
    QList<PlannedEntry> files =
        filesOf({10, 3 * kMiB, 20, 30, 5 * kMiB, 40, 50, 60, kMiB, 70, 80, 90, 100});
    WriteOrder order(files, threads);
    QList<qint64> largeTaken;
    std::vector<QStringList> smallTaken(static_cast<size_t>(threads));
    QList<qsizetype> seen;
    for (qsizetype turn = 0;; ++turn) {
        const qsizetype thread = turn % threads;
        const std::optional<qsizetype> at = order.take(thread);
        if (!at) break;
        seen.append(*at);
        const ArchiveEntry& entry = files[*at].entry;
        if (entry.bytes >= kMiB)
            largeTaken.append(entry.bytes);
        else
            smallTaken[size_t(thread)].append(entry.name);
    }
    for (qsizetype thread = 0; thread < threads; ++thread)
        EXPECT_FALSE(order.take(thread)) << thread;
    std::sort(seen.begin(), seen.end());
    QList<qsizetype> every(files.size());
    std::iota(every.begin(), every.end(), 0);
    EXPECT_EQ(seen, every);
    EXPECT_EQ(largeTaken, QList<qint64>({5 * kMiB, 3 * kMiB, kMiB}));
    // Ten small files: thread t starts at 10 t / threads, in the archive's order.
    const QStringList small{"0", "2", "3", "5", "6", "7", "9", "10", "11", "12"};
    for (qsizetype thread = 0; thread < threads; ++thread) {
        ASSERT_FALSE(smallTaken[size_t(thread)].isEmpty()) << thread;
        EXPECT_EQ(smallTaken[size_t(thread)].first(), small[10 * thread / threads]) << thread;
    }
    if (threads == 1) {
        EXPECT_EQ(smallTaken[0], small);
    }
}

INSTANTIATE_TEST_SUITE_P(Order, WriteOrderTest, ::testing::Values(1, 2, 3, 5));

TEST(WriteOrderThreadsTest, EveryFileIsTakenOnceWhenThreadsTakeTogether) {
    QList<qint64> sizes;
    for (int at = 0; at < 20000; ++at) sizes.append(at % 97 == 0 ? 2 * kMiB + at : at % 1000);
    QList<PlannedEntry> files = filesOf(sizes);
    constexpr qsizetype kThreads = 4;
    WriteOrder order(files, kThreads);
    std::vector<std::atomic<int>> taken(size_t(files.size()));
    {
        std::vector<std::jthread> threads;
        for (qsizetype thread = 0; thread < kThreads; ++thread) {
            threads.emplace_back([&, thread] {
                while (const std::optional<qsizetype> at = order.take(thread)) ++taken[size_t(*at)];
            });
        }
    }
    for (size_t at = 0; at < taken.size(); ++at) ASSERT_EQ(taken[at], 1) << at;
}

}  // namespace
