/*
 * Starts real shell scripts through ExecutaEAguarda and judges the call by the files they leave.
 * The fixture makes a folder with a blank in its name and moves the current folder to its parent;
 * a test writes a script there, runs it, then reads back its working folder, its end mark and its
 * arguments. Paths that must not start anything are checked by the returned false and, in one
 * test, by the absence of the end mark.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <thread>

#include "util/funcoes.h"

namespace {

// A folder with a blank in its name, holding the programs a test starts.
class ExecutaEAguardaTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        folder = temp.path() + "/pre backup";
        ASSERT_TRUE(QDir().mkpath(folder));
        // Tests start programs from elsewhere, so the working folder must be set.
        ASSERT_TRUE(QDir::setCurrent(temp.path()));
    }

    // The file is closed before it is used, since Linux refuses to execute a file still open for
    // writing. Without runBit the owner may only read and write it.
    QString writeProgram(const QString& name, const QByteArray& text, bool runBit) {
        QFile file(folder + "/" + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner;
        if (runBit) mode |= QFile::ExeOwner;
        file.setPermissions(mode);
        return file.fileName();
    }

    // The marker text keeps a file that was never written apart from an empty one.
    QByteArray read(const QString& name) {
        QFile file(folder + "/" + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Writes its folder, waits, then marks its end and its argument.
    static QByteArray recorder(const char* firstLine) {
        // An empty firstLine leaves the script without a shebang. The sleep opens a gap of 0.3 s,
        // so a call that returned early would find no ended.txt. args.txt holds the argument count
        // and the first argument: "0|" for none, "1|x" for one.
        return QByteArray(firstLine) +
               "pwd > where.txt\n"
               "sleep 0.3\n"
               "echo ended > ended.txt\n"
               "printf '%s|%s' \"$#\" \"$1\" > args.txt\n";
    }

    QTemporaryDir temp;
    QString folder;
};

TEST_F(ExecutaEAguardaTest, EmptyPathStartsNothing) {
    EXPECT_FALSE(ExecutaEAguarda(QString(), QString(), 5));
    EXPECT_FALSE(ExecutaEAguarda(QString(), QStringLiteral("x"), 5));
}

TEST_F(ExecutaEAguardaTest, ScriptsRunInTheirFolderAndTheCallReturnsAfterTheyEnd) {
    struct Case {
        const char* name;
        const char* firstLine;
        bool runBit;
    };
    // The kernel doesn't run a script by itself when the run bit or the shebang is missing, so the
    // last two cases work only if a shell is given the file.
    const Case cases[] = {
        {"with shebang.sh", "#!/bin/sh\n", true},
        {"no run bit.bat", "", false},
        {"run bit without shebang.sh", "", true},
    };
    for (const Case& c : cases) {
        // A mark left by the previous case would make the check below pass without this script
        // having ended.
        QFile::remove(folder + "/ended.txt");
        const QString program = writeProgram(c.name, recorder(c.firstLine), c.runBit);
        EXPECT_TRUE(ExecutaEAguarda(program, QString(), 5)) << c.name;
        EXPECT_EQ(read("ended.txt"), "ended\n") << c.name;
        EXPECT_EQ(read("where.txt"), QFile::encodeName(folder) + "\n") << c.name;
        EXPECT_EQ(read("args.txt"), "0|") << c.name;
    }
}

TEST_F(ExecutaEAguardaTest, ParametersArePassedAsOneArgument) {
    const QString program = writeProgram("p.sh", recorder("#!/bin/sh\n"), true);
    // The double blank and the quotes would change or split if the text passed through a command
    // line; the count of 1 shows they didn't.
    EXPECT_TRUE(ExecutaEAguarda(program, QStringLiteral("a b  \"c\""), 5));
    EXPECT_EQ(read("args.txt"), "1|a b  \"c\"");
}

TEST_F(ExecutaEAguardaTest, APathHoldingArgumentsIsNotSplit) {
    writeProgram("prog", recorder("#!/bin/sh\n"), true);
    // "prog" exists, so splitting the path at a blank would start it and leave ended.txt.
    EXPECT_FALSE(ExecutaEAguarda(folder + "/prog --now", QString(), 5));
    EXPECT_FALSE(ExecutaEAguarda(QStringLiteral("/bin/echo hello"), QString(), 5));
    EXPECT_EQ(read("ended.txt"), "<missing>");
}

TEST_F(ExecutaEAguardaTest, MissingProgramOrAFolderIsNotStarted) {
    EXPECT_FALSE(ExecutaEAguarda(folder + "/absent.sh", QString(), 5));
    EXPECT_FALSE(ExecutaEAguarda(folder, QString(), 5));
}

TEST_F(ExecutaEAguardaTest, ARelativePathIsTakenFromTheCurrentFolder) {
    writeProgram("rel.sh", recorder(""), false);
    // The path counts from the parent folder, yet the script must run one level deeper, in its own
    // folder.
    EXPECT_TRUE(ExecutaEAguarda(QStringLiteral("pre backup/rel.sh"), QString(), 5));
    EXPECT_EQ(read("where.txt"), QFile::encodeName(folder) + "\n");
}

TEST_F(ExecutaEAguardaTest, RunsFromAWorkerThread) {
    const QString program = writeProgram("w.sh", recorder(""), false);
    bool started = false;
    // The thread has no Qt event loop, so the wait can't depend on one. The join comes before
    // started is read.
    std::thread worker([&] { started = ExecutaEAguarda(program, QStringLiteral("x"), 5); });
    worker.join();
    EXPECT_TRUE(started);
    EXPECT_EQ(read("args.txt"), "1|x");
}

}  // namespace
