// The settings folder: the program folder while it is writable (portable),
// else the user's configuration folder (installed), made only by a write.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <optional>

#include "platform/app_paths.h"
#include "platform/error.h"
#include "support/environment.h"
#include "support/qt_print.h"
#include "support/read_only_folder.h"
#include "support/test_files.h"

namespace {

class AppPathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(program.isValid() && home.isValid());
        AppPaths::setProgramDirForTests(program.path());
    }
    void TearDown() override { AppPaths::setProgramDirForTests({}); }

    QTemporaryDir program;
    QTemporaryDir home;
    EnvironmentVariableForTest homeVariable{"HOME", home.path().toUtf8()};
    EnvironmentVariableForTest configVariable{"XDG_CONFIG_HOME", std::nullopt};
};

TEST_F(AppPathsTest, AWritableProgramFolderKeepsTheFilesBesideTheProgram) {
    EXPECT_EQ(AppPaths::settingsDir(), program.path());
    EXPECT_EQ(AppPaths::settingsFile("Quorvel.ini"), program.filePath("Quorvel.ini"));
    EXPECT_EQ(AppPaths::instanceLockDir(), program.path());
    AppPaths::makeSettingsDir();
    EXPECT_TRUE(namesIn(home.path()).isEmpty());
}

// A copy laid out as the install lays it out (bin/ with lib/quorvel beside)
// is an installed one even where it may write, as root may: its files never
// land beside the programs. The same folder without lib/quorvel stays portable.
TEST_F(AppPathsTest, AnInstalledLayoutKeepsTheFilesInTheConfigurationFolder) {
    const QString bin = program.filePath("bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    AppPaths::setProgramDirForTests(bin);
    EXPECT_EQ(AppPaths::settingsDir(), bin);
    ASSERT_TRUE(QDir().mkpath(program.filePath("lib/quorvel")));
    EXPECT_EQ(AppPaths::settingsDir(), home.filePath(".config/Quorvel"));
    AppPaths::setProgramDirForTests("/usr/bin");
    EXPECT_EQ(AppPaths::settingsDir(), home.filePath(".config/Quorvel"));
}

struct ConfigCase {
    const char* name;
    std::optional<QByteArray> xdgConfigHome;  // "<home>" stands for the test's home
    const char* settingsDir;                  // below the test's home
};

class InstalledCopyTest : public AppPathsTest, public ::testing::WithParamInterface<ConfigCase> {};

// A read-only program folder: the files go to $XDG_CONFIG_HOME/Quorvel, made
// (with every missing folder above it, mode 0700) by the first write only.
TEST_P(InstalledCopyTest, KeepsTheFilesInTheConfigurationFolder) {
    const ConfigCase& c = GetParam();
    std::optional<QByteArray> xdg = c.xdgConfigHome;
    if (xdg) xdg->replace("<home>", home.path().toUtf8());
    const EnvironmentVariableForTest configHome("XDG_CONFIG_HOME", xdg);
    const ReadOnlyFolderForTest readOnly(program.path());
    if (!readOnly.skipReason().isEmpty()) GTEST_SKIP() << readOnly.skipReason().toStdString();

    const QString expected = home.filePath(c.settingsDir);
    EXPECT_EQ(AppPaths::settingsDir(), expected);
    EXPECT_EQ(AppPaths::settingsFile("arquivos.ini"), expected + "/arquivos.ini");
    // The lock's folder exists before any write: the configuration home, or
    // the home when even that is missing.
    EXPECT_EQ(AppPaths::instanceLockDir(), home.path());
    EXPECT_TRUE(namesIn(home.path()).isEmpty());

    AppPaths::makeSettingsDir();
    for (QString level = expected; level != home.path(); level = QFileInfo(level).path())
        EXPECT_EQ(modeOf(level), 0700u) << level.toStdString();
    AppPaths::makeSettingsDir();  // exists: nothing to do
    EXPECT_TRUE(namesIn(expected).isEmpty());
    EXPECT_EQ(AppPaths::instanceLockDir(),
              xdg && xdg->startsWith('/') ? QString::fromUtf8(*xdg) : home.filePath(".config"));
}

INSTANTIATE_TEST_SUITE_P(
    ConfigurationHomes, InstalledCopyTest,
    ::testing::Values(ConfigCase{"unset", std::nullopt, ".config/Quorvel"},
                      ConfigCase{"set", QByteArray("<home>/conf"), "conf/Quorvel"},
                      ConfigCase{"deep", QByteArray("<home>/a/b"), "a/b/Quorvel"},
                      // The XDG rules ignore a relative path.
                      ConfigCase{"relative", QByteArray("conf"), ".config/Quorvel"}),
    [](const auto& info) { return std::string(info.param.name); });

// The message AppPaths::makeSettingsDir() raises, or "nothing raised".
QString makeSettingsDirRaises() {
    try {
        AppPaths::makeSettingsDir();
    } catch (const Error& error) {
        return error.message();
    }
    return QStringLiteral("nothing raised");
}

TEST_F(AppPathsTest, WhatStandsInTheSettingsFolderPlaceIsReported) {
    const ReadOnlyFolderForTest readOnly(program.path());
    if (!readOnly.skipReason().isEmpty()) GTEST_SKIP() << readOnly.skipReason().toStdString();
    const QString folder = home.filePath(".config/Quorvel");
    writeBytes(home.filePath(".config"), "a file");
    EXPECT_EQ(makeSettingsDirRaises(), folder + ": Not a directory");
    QFile::remove(home.filePath(".config"));
    ASSERT_TRUE(QDir(home.path()).mkpath(".config"));
    writeBytes(folder, "a file");
    EXPECT_EQ(makeSettingsDirRaises(), folder + ": not a folder");
}

}  // namespace
