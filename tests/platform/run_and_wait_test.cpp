// Starting a program and waiting for it to end (Process::runAndWait, behind
// ExecutaEAguarda): its folder, its one argument, a path never split into
// words, scripts without a run bit or "#!".
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <thread>

#include "platform/process.h"
#include "support/test_files.h"

namespace {

// A folder with a blank in its name, holding the programs a test starts.
class RunAndWaitTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        folder = temp.path() + "/pre backup";
        ASSERT_TRUE(QDir().mkpath(folder));
        // Tests start programs from elsewhere, so the working folder must be set.
        ASSERT_TRUE(QDir::setCurrent(temp.path()));
    }

    QString writeProgram(const QString& name, const QByteArray& text, bool runBit) {
        QFile file(folder + "/" + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        // Closed before anything runs it: Linux refuses to execute a file that is still open for
        // writing.
        file.close();
        // Sets the exact mode, without a run bit unless asked, so the result does not depend on
        // the umask.
        QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner;
        if (runBit) mode |= QFile::ExeOwner;
        file.setPermissions(mode);
        return file.fileName();
    }

    QByteArray read(const QString& name) { return readBytes(folder + "/" + name); }

    // Writes its folder, waits, then marks its end and its argument.
    static QByteArray recorder(const char* firstLine) {
        // The output names are relative, so finding the files in the program's folder proves where
        // it ran. The pause leaves ended.txt missing if the call returns too early, and args.txt
        // holds the argument count and the first argument.
        return QByteArray(firstLine) +
               "pwd > where.txt\n"
               "sleep 0.3\n"
               "echo ended > ended.txt\n"
               "printf '%s|%s' \"$#\" \"$1\" > args.txt\n";
    }

    QTemporaryDir temp;
    QString folder;
};

TEST_F(RunAndWaitTest, EmptyPathStartsNothing) {
    EXPECT_FALSE(Process::runAndWait(QString(), QString()));
    EXPECT_FALSE(Process::runAndWait(QString(), QStringLiteral("x")));
}

TEST_F(RunAndWaitTest, ScriptsRunInTheirFolderAndTheCallReturnsAfterTheyEnd) {
    struct Case {
        const char* name;
        const char* firstLine;
        bool runBit;
    };
    // The last two cases have no "#!" line, which the system needs to run a script directly; the
    // .bat one lacks the run bit as well, and both must still run.
    const Case cases[] = {
        {"with shebang.sh", "#!/bin/sh\n", true},
        {"no run bit.bat", "", false},
        {"run bit without shebang.sh", "", true},
    };
    for (const Case& c : cases) {
        // A mark left by the previous case would hide a call that returns before its script ends.
        QFile::remove(folder + "/ended.txt");
        const QString program = writeProgram(c.name, recorder(c.firstLine), c.runBit);
        EXPECT_TRUE(Process::runAndWait(program, QString())) << c.name;
        EXPECT_EQ(read("ended.txt"), "ended\n") << c.name;
        EXPECT_EQ(read("where.txt"), QFile::encodeName(folder) + "\n") << c.name;
        // Empty parameters mean no argument at all; passing an empty string would give "1|".
        EXPECT_EQ(read("args.txt"), "0|") << c.name;
    }
}

TEST_F(RunAndWaitTest, ParametersArePassedAsOneArgument) {
    const QString program = writeProgram("p.sh", recorder("#!/bin/sh\n"), true);
    EXPECT_TRUE(Process::runAndWait(program, QStringLiteral("a b  \"c\"")));
    // The count of 1 shows that blanks did not split the text, and the double blank and the quotes
    // arrive unchanged.
    EXPECT_EQ(read("args.txt"), "1|a b  \"c\"");
}

TEST_F(RunAndWaitTest, APathHoldingArgumentsIsNotSplit) {
    // The program exists under the part before the blank, so splitting the path would start it and
    // leave ended.txt behind.
    writeProgram("prog", recorder("#!/bin/sh\n"), true);
    EXPECT_FALSE(Process::runAndWait(folder + "/prog --now", QString()));
    EXPECT_FALSE(Process::runAndWait(QStringLiteral("/bin/echo hello"), QString()));
    EXPECT_EQ(read("ended.txt"), "<missing>");
}

TEST_F(RunAndWaitTest, MissingProgramOrAFolderIsNotStarted) {
    EXPECT_FALSE(Process::runAndWait(folder + "/absent.sh", QString()));
    // A folder carries run bits too, so that permission alone must not make it count as a program.
    EXPECT_FALSE(Process::runAndWait(folder, QString()));
}

TEST_F(RunAndWaitTest, ARelativePathIsTakenFromTheCurrentFolder) {
    writeProgram("rel.sh", recorder(""), false);
    // The path is resolved against the current folder, which SetUp() made the parent, while the
    // script still runs in its own folder. Resolving it after the change of folder would look for
    // it one level too deep.
    EXPECT_TRUE(Process::runAndWait(QStringLiteral("pre backup/rel.sh"), QString()));
    EXPECT_EQ(read("where.txt"), QFile::encodeName(folder) + "\n");
}

TEST_F(RunAndWaitTest, RunsFromAWorkerThread) {
    const QString program = writeProgram("w.sh", recorder(""), false);
    bool started = false;
    std::thread worker([&] { started = Process::runAndWait(program, QStringLiteral("x")); });
    // join() orders the worker's write to started before the read below, so a plain bool is
    // enough.
    worker.join();
    EXPECT_TRUE(started);
    EXPECT_EQ(read("args.txt"), "1|x");
}

}  // namespace
