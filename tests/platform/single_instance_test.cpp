/*
 * Checks a guard that tells whether a program is the first instance running. Two things can refuse
 * a start: a guard of the same name in the same runtime folder, or one on the same program folder.
 * The tests vary one while keeping the other apart, by switching XDG_RUNTIME_DIR or passing
 * another program folder. A guard holds its claim while the object lives, so scopes and
 * declaration order are part of each test.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

#include "platform/single_instance.h"
#include "support/environment.h"

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtimeA.isValid() && runtimeB.isValid() && programFolder.isValid() &&
                    otherProgramFolder.isValid());
        oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        useRuntime(runtimeA);
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", oldRuntime); }

    static void useRuntime(const QTemporaryDir& folder) {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder.path()));
    }

    QByteArray oldRuntime;
    QTemporaryDir runtimeA;
    QTemporaryDir runtimeB;
    QTemporaryDir programFolder;
    QTemporaryDir otherProgramFolder;
    const QString name = QStringLiteral("QuorvelTestGuard");
};

TEST_F(SingleInstanceTest, SecondGuardOfTheSameNameIsRefusedUntilTheFirstEnds) {
    {
        SingleInstance first(name, programFolder.path());
        ASSERT_TRUE(first.isFirst());
        // A different program folder leaves the shared name as the reason for the refusal.
        SingleInstance second(name, otherProgramFolder.path());
        EXPECT_FALSE(second.isFirst());
        // Uses the folder that the refused guard was given while that guard still lives, so a
        // refused start must not keep hold of it.
        SingleInstance other(name + "-other", otherProgramFolder.path());
        EXPECT_TRUE(other.isFirst());
    }
    SingleInstance again(name, programFolder.path());
    EXPECT_TRUE(again.isFirst());
}

// Another runtime folder (another session, or an environment without one)
// does not let a second instance write the same program folder's files.
TEST_F(SingleInstanceTest, ASecondStartOnTheSameProgramFolderIsRefusedWhateverItsRuntimeFolder) {
    SingleInstance first(name, programFolder.path());
    ASSERT_TRUE(first.isFirst());
    // In the new runtime folder the name is free, so the refusals below rest on the program folder
    // alone.
    useRuntime(runtimeB);
    ASSERT_EQ(SingleInstance::lockDir(), runtimeB.path());
    SingleInstance sameFolder(name, programFolder.path());
    EXPECT_FALSE(sameFolder.isFirst());
    const QString link = runtimeB.filePath("link to the program folder");
    ASSERT_TRUE(QFile::link(programFolder.path(), link));
    SingleInstance throughALink(name, link);
    EXPECT_FALSE(throughALink.isFirst());
    // Same name, still in the second runtime folder: the refused guards must have left the name
    // free there.
    SingleInstance otherFolder(name, otherProgramFolder.path());
    EXPECT_TRUE(otherFolder.isFirst());
}

TEST_F(SingleInstanceTest, AProgramFolderThatCannotBeOpenedCountsAsARunningInstance) {
    SingleInstance missing(name, programFolder.filePath("gone"));
    EXPECT_FALSE(missing.isFirst());
    // The refused guard is still alive here, so failing to open its folder must also have released
    // the name.
    SingleInstance afterwards(name, programFolder.path());
    EXPECT_TRUE(afterwards.isFirst());
}

// Without a runtime folder of the user's own, the guard takes no lock file in
// a folder that every user writes (another user could take its name first):
// the program folder's lock alone keeps a second start out.
TEST_F(SingleInstanceTest, WithoutARuntimeFolderNoSharedFolderHoldsTheLock) {
    const EnvironmentVariableForTest noRuntime("XDG_RUNTIME_DIR", std::nullopt);
    const QString folder = SingleInstance::lockDir();
    // An empty result means no lock folder at all, which is allowed; one that is returned must
    // belong to this user and be closed to writing by others.
    if (!folder.isEmpty()) {
        const QFileInfo info(folder);
        EXPECT_EQ(info.ownerId(), geteuid()) << folder.toStdString();
        EXPECT_EQ(info.permissions() & (QFile::WriteGroup | QFile::WriteOther), 0)
            << folder.toStdString();
    }
    SingleInstance first(name, programFolder.path());
    ASSERT_TRUE(first.isFirst());
    SingleInstance second(name, programFolder.path());
    EXPECT_FALSE(second.isFirst());
}

}  // namespace
