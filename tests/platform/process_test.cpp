// Running a helper program with its input handed over and its output
// collected: real programs of the system, no shell between.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

#include "platform/process.h"
#include "support/qt_print.h"

namespace {

const std::atomic<bool> kNeverCancelled{false};

struct CollectCase {
    const char* name;
    QString program;
    QStringList arguments;
    QByteArray input;
    QByteArray output;
    std::optional<int> exitCode;
    std::optional<int> signal;
};

class Collecting : public ::testing::TestWithParam<CollectCase> {};

TEST_P(Collecting, HandsOverTheInputAndCollectsTheOutput) {
    const CollectCase& c = GetParam();
    const Process::Collected run =
        Process::runCollecting(c.program, c.arguments, c.input, kNeverCancelled);
    ASSERT_TRUE(run.ending.started) << strerror(run.startError);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.ending.exitCode, c.exitCode);
    EXPECT_EQ(run.ending.signal, c.signal);
}

const QByteArray kMoreThanAPipe(300000, 'x');

INSTANTIATE_TEST_SUITE_P(
    Process, Collecting,
    ::testing::Values(
        CollectCase{"input_back", "/bin/cat", {}, "segredo\n", "segredo\n", 0, {}},
        CollectCase{"no_input", "/bin/cat", {}, {}, {}, 0, {}},
        // No shell splits or expands the arguments.
        CollectCase{
            "arguments_whole", "/bin/echo", {"a b", "$HOME", "*"}, {}, "a b $HOME *\n", 0, {}},
        // More output than a pipe holds: the output is read while it is written.
        CollectCase{"output_past_a_pipe",
                    "/usr/bin/head",
                    {"-c", "300000", "/dev/zero"},
                    {},
                    QByteArray(300000, '\0'),
                    0,
                    {}},
        CollectCase{"exit_code", "/bin/sh", {"-c", "printf parcial; exit 3"}, {}, "parcial", 3, {}},
        CollectCase{"killed", "/bin/sh", {"-c", "kill -KILL $$"}, {}, {}, {}, SIGKILL}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Process, AMissingProgramIsNotStarted) {
    const QTemporaryDir folder;
    const Process::Collected run = Process::runCollecting(folder.filePath("ausente"), {},
                                                          QByteArrayLiteral("x"), kNeverCancelled);
    EXPECT_FALSE(run.ending.started);
    EXPECT_EQ(run.startError, ENOENT);
}

// The input waits in the pipe before the start; one larger than the pipe
// would block the caller, so nothing starts.
TEST(Process, AnInputLargerThanThePipeStartsNothing) {
    const Process::Collected run =
        Process::runCollecting("/bin/cat", {}, kMoreThanAPipe, kNeverCancelled);
    EXPECT_FALSE(run.ending.started);
    EXPECT_EQ(run.startError, EMSGSIZE);
}

// A cancel kills a program that would run for minutes, and what it wrote
// before is kept.
TEST(Process, ACancelKillsTheProgramAndReturns) {
    std::atomic<bool> cancel{false};
    std::jthread canceller([&cancel] {
        QThread::msleep(300);
        cancel = true;
    });
    QElapsedTimer clock;
    clock.start();
    const Process::Collected run =
        Process::runCollecting("/bin/sh", {"-c", "echo começou; exec sleep 600"}, {}, cancel);
    EXPECT_LT(clock.elapsed(), 60000);
    EXPECT_TRUE(run.ending.cancelled);
    EXPECT_EQ(run.ending.signal, SIGKILL);
    EXPECT_EQ(run.output, "começou\n");
}

// A program that outlives its time limit is killed, whether it keeps its
// output open or closed it and goes on running.
class TimeLimit : public ::testing::TestWithParam<const char*> {};

TEST_P(TimeLimit, KillsAProgramThatOutlivesIt) {
    const Process::Collected run = Process::runCollecting(
        "/bin/sh", {"-c", GetParam()}, {}, kNeverCancelled, std::chrono::milliseconds(300));
    EXPECT_TRUE(run.ending.timedOut);
    EXPECT_FALSE(run.ending.cancelled);
    EXPECT_EQ(run.ending.signal, SIGKILL);
    EXPECT_EQ(run.output, "começou\n");
}

INSTANTIATE_TEST_SUITE_P(Process, TimeLimit,
                         ::testing::Values("echo começou; exec sleep 600",
                                           "echo começou; exec >&-; exec sleep 600"));

TEST(Process, AProgramWithinItsTimeLimitEndsAsItWould) {
    const Process::Collected run = Process::runCollecting(
        "/bin/sh", {"-c", "printf pronto"}, {}, kNeverCancelled, std::chrono::seconds(60));
    EXPECT_FALSE(run.ending.timedOut);
    EXPECT_EQ(run.ending.exitCode, 0);
    EXPECT_EQ(run.output, "pronto");
}

}  // namespace
