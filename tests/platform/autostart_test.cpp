/*
 * Exercises the login autostart entry from end to end: its path, its exact text, its removal and
 * the cases in which it is refused. The fixture points XDG_CONFIG_HOME at a temporary folder, so
 * enable(), disable() and isEnabled() work on a file there and the user's real configuration stays
 * untouched. Each entry that is written is compared as text and then handed to
 * desktop-file-validate where that tool is installed.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "platform/autostart.h"
#include "platform/error.h"
#include "support/environment.h"
#include "support/qt_print.h"
#include "support/test_files.h"

namespace {

class AutostartTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(config.isValid()); }

    // desktop-file-validate's complaints about the entry; empty when it passes
    // or when the tool is not installed.
    static QString validatorComplaints(const QString& entry) {
        const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
        if (validator.isEmpty()) return {};
        QProcess process;
        process.start(validator, {entry});
        // A hang yields a text rather than an empty string, so the callers' comparison with
        // QString() fails instead of passing.
        if (!process.waitForFinished(10000)) return QStringLiteral("validator did not end");
        const QString output =
            QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
        // A zero exit code is not enough: output with "error:" in it is also returned, while mere
        // warnings or hints pass.
        return process.exitCode() == 0 && !output.contains(QLatin1String("error:")) ? QString()
                                                                                    : output;
    }

    // Must stay the first member: xdg and entry are initialised from its path, and the folder is
    // removed after both are gone.
    QTemporaryDir config;
    EnvironmentVariableForTest xdg{"XDG_CONFIG_HOME", config.path().toUtf8()};
    QString entry = config.filePath("autostart/quorvel.desktop");
};

TEST_F(AutostartTest, EnablingWritesTheEntryAndDisablingRemovesIt) {
    EXPECT_EQ(Autostart::entryPath(), entry);
    EXPECT_FALSE(Autostart::isEnabled());

    Autostart::enable(QStringLiteral("/opt/quorvel/Quorvel"));
    EXPECT_TRUE(Autostart::isEnabled());
    EXPECT_EQ(readBytes(entry),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Quorvel Backup\n"
              "Exec=/opt/quorvel/Quorvel --bandeja\n"
              "Terminal=false\n"
              "X-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(validatorComplaints(entry), QString());
    // The folder holds the entry alone, so no temporary file from the writing may stay beside it.
    EXPECT_EQ(namesIn(config.filePath("autostart")), QStringList{"quorvel.desktop"});

    Autostart::disable();
    EXPECT_FALSE(Autostart::isEnabled());
    EXPECT_NO_THROW(Autostart::disable());
}

TEST_F(AutostartTest, TheExecutableIsQuotedWhenItHoldsReservedCharacters) {
    // Two layers of escaping add up in a quoted path. Quoting turns $ into \$ and the file's
    // string escaping doubles that backslash, giving \\$; a single backslash becomes two, then
    // four. A percent sign is doubled without needing quotes, and non-ASCII letters need neither.
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/my apps/Quorvel", R"(Exec="/opt/my apps/Quorvel" --bandeja)"},
        {"/opt/$HOME/Quorvel", R"(Exec="/opt/\\$HOME/Quorvel" --bandeja)"},
        {"/opt/a\\b/Quorvel", R"(Exec="/opt/a\\\\b/Quorvel" --bandeja)"},
        {"/opt/\"q\"/Quorvel", R"(Exec="/opt/\\"q\\"/Quorvel" --bandeja)"},
        {"/opt/100%/Quorvel", R"(Exec=/opt/100%%/Quorvel --bandeja)"},
        {"/opt/ação/Quorvel", "Exec=/opt/ação/Quorvel --bandeja"},
    };
    for (const auto& [executable, line] : cases) {
        Autostart::enable(QString::fromUtf8(executable));
        const QByteArray text = readBytes(entry);
        // The added line feed pins the end of the line, so trailing text after --bandeja would
        // fail.
        EXPECT_TRUE(text.contains(QByteArray(line) + '\n')) << executable << "\n" << text.data();
        EXPECT_EQ(validatorComplaints(entry), QString()) << executable;
    }
}

TEST_F(AutostartTest, WithoutAnAbsoluteConfigHomeTheEntryGoesToDotConfig) {
    QTemporaryDir home;
    const EnvironmentVariableForTest homeVariable("HOME", home.path().toUtf8());
    // Unset, empty and relative values count alike as no configuration folder, which leaves
    // .config under HOME.
    for (const std::optional<QByteArray>& value :
         {std::optional<QByteArray>(), std::optional<QByteArray>(""),
          std::optional<QByteArray>("relative/config")}) {
        const EnvironmentVariableForTest configHome("XDG_CONFIG_HOME", value);
        EXPECT_EQ(Autostart::entryPath(), home.filePath(".config/autostart/quorvel.desktop"));
    }
}

TEST_F(AutostartTest, NeverWritesThroughALinkNorForARelativeExecutable) {
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath("other.desktop");
    writeBytes(target, "kept");
    ASSERT_TRUE(QDir().mkpath(config.filePath("autostart")));
    ASSERT_TRUE(QFile::link(target, entry));
    EXPECT_THROW(Autostart::enable(QStringLiteral("/opt/quorvel/Quorvel")), Error);
    EXPECT_EQ(readBytes(target), "kept");
    EXPECT_TRUE(Autostart::isEnabled());

    Autostart::disable();
    // exists() follows links and is false for a dangling one, so isSymLink() is needed to prove
    // that the link itself went.
    EXPECT_FALSE(QFileInfo::exists(entry) || QFileInfo(entry).isSymLink());
    EXPECT_EQ(readBytes(target), "kept");
    EXPECT_THROW(Autostart::enable(QStringLiteral("Quorvel")), Error);
    // A line feed in the path would end the Exec line early and start a line of its own in the
    // entry.
    EXPECT_THROW(Autostart::enable(QStringLiteral("/opt/a\nb/Quorvel")), Error);
    EXPECT_FALSE(Autostart::isEnabled());
}

}  // namespace
