// The installed program. `cmake --install` of this build into a temporary
// prefix lays it out as a Linux desktop program; a copy whose prefix is
// read-only, or writable, keeps its files in $XDG_CONFIG_HOME/Quorvel, made
// by the first write, and writes nothing under the prefix. The programs run are the installed ones,
// offscreen: Quorvel itself, for what its start does, and the probe installed beside it, for a
// change of one field (tests/install/install_probe.cpp).
//
// access() lets root write anywhere, so as root the installed programs run as
// the user nobody (setpriv); otherwise the prefix loses its write bits.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QSize>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <sys/stat.h>
#include <unistd.h>

#include "settings/IniFile.h"
#include "support/qt_print.h"
#include "support/test_files.h"

namespace {

constexpr uid_t kNobody = 65534;
constexpr int kWaitMs = 60000;

struct Ran {
    int exitCode = -1;
    QString output;  // standard output
    QString errors;  // standard error
};

Ran run(const QString& program, const QStringList& arguments,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(kWaitMs)) return {-1, {}, program + " did not end"};
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return {code, QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Every entry below `folder` with its type, mode, size and change time: any
// file written, made, removed or touched changes it.
QStringList snapshotOf(const QString& folder) {
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info {};
        ::lstat(QFile::encodeName(path).constData(), &info);
        entries << QStringLiteral("%1 %2 %3 %4.%5")
                       .arg(path)
                       .arg(info.st_mode, 0, 8)
                       .arg(info.st_size)
                       .arg(info.st_ctim.tv_sec)
                       .arg(info.st_ctim.tv_nsec);
    }
    entries.sort();
    return entries;
}

// The width and height a PNG file's header gives.
QSize pngSize(const QString& path) {
    const QByteArray header = readBytes(path).left(24);
    if (!header.startsWith("\x89PNG") || header.size() < 24) return {};
    auto big = [&](int at) { return qFromBigEndian<quint32>(header.constData() + at); };
    return QSize(int(big(16)), int(big(20)));
}

class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        // Other users (nobody) pass through to the prefix and their homes.
        QFile::setPermissions(root.path(), QFile::permissions(root.path()) | QFile::ExeOther |
                                               QFile::ReadOther | QFile::ExeGroup);
        const Ran installed = run(QStringLiteral(CMAKE_COMMAND_PATH),
                                  {"--install", QUORVEL_BUILD_DIR, "--prefix", prefix});
        ASSERT_EQ(installed.exitCode, 0) << installed.errors.toStdString();
        const Ran probe = run(
            QStringLiteral(CMAKE_COMMAND_PATH),
            {"--install", QUORVEL_BUILD_DIR, "--prefix", prefix, "--component", "install_probe"});
        ASSERT_EQ(probe.exitCode, 0) << probe.errors.toStdString();
    }
    void TearDown() override {
        run("/bin/chmod", {"-R", "u+w", root.path()});  // so that it can be removed
    }

    // The environment of a user whose folders lie in <root>/<name> (given to
    // nobody when the programs run as nobody): an empty XDG_CONFIG_HOME, its
    // own runtime folder, no display, no session bus.
    QProcessEnvironment userEnvironment(const QString& name) const {
        const QString home = root.filePath(name);
        for (const char* folder : {"", "/config", "/runtime", "/cache"}) {
            QDir().mkpath(home + folder);
            if (!asUser.isEmpty())
                ::chown(QFile::encodeName(home + folder).constData(), kNobody, kNobody);
        }
        QFile::setPermissions(home + "/runtime",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* unset : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
            environment.remove(unset);
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("HOME", home);
        environment.insert("XDG_CONFIG_HOME", home + "/config");
        environment.insert("XDG_RUNTIME_DIR", home + "/runtime");
        environment.insert("XDG_CACHE_HOME", home + "/cache");
        return environment;
    }

    // Leaves the prefix read-only for the programs the test runs (see the top).
    // Empty when done, else why not.
    QString makePrefixReadOnly() {
        if (run("/bin/chmod", {"-R", "a-w", prefix}).exitCode != 0) return "chmod failed";
        if (::geteuid() == 0) {
            asUser = QStandardPaths::findExecutable("setpriv");
            if (asUser.isEmpty())
                return "running as root, and no setpriv (util-linux) to run as nobody";
            asUserArguments = {"--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        } else if (::access(QFile::encodeName(bin()).constData(), W_OK) == 0) {
            return "this user writes into a folder without write bits";
        }
        return {};
    }

    // `program` run as the prefix's user (see makePrefixReadOnly).
    std::pair<QString, QStringList> asPrefixUser(const QString& program) const {
        if (asUser.isEmpty()) return {program, {}};
        return {asUser, asUserArguments + QStringList{program}};
    }

    QString bin() const { return prefix + "/bin"; }
    QString smbModule() const { return prefix + "/lib/quorvel/libquorvel_smb.so"; }

    // The installed quorvel-cli with a settings folder whose Quorvel.ini is
    // `ini`, run with the loader's report of every library it starts
    // ("calling init: <path>") on standard error.
    Ran runCli(const QStringList& arguments, const QByteArray& ini) {
        const QString settings = root.filePath("cli-settings");
        QDir().mkpath(settings);
        writeBytes(settings + "/Quorvel.ini", ini);
        QProcessEnvironment environment = userEnvironment("cli");
        environment.insert("LD_DEBUG", "libs");
        return run(bin() + "/quorvel-cli", QStringList{"--config", settings} + arguments,
                   environment);
    }

    QTemporaryDir root;
    QString prefix = root.filePath("prefix");
    QString asUser;  // empty: the test's own user
    QStringList asUserArguments;
};

TEST_F(InstallTest, LaysOutTheProgramAsALinuxDesktopProgram) {
    EXPECT_TRUE(QFileInfo(bin() + "/Quorvel").isExecutable());
    EXPECT_TRUE(QFileInfo(prefix + "/lib/quorvel/libzip32.so").isFile());
    EXPECT_TRUE(QFileInfo(prefix + "/lib/quorvel/quorvel-verify").isExecutable());
    EXPECT_TRUE(QFileInfo(smbModule()).isFile());
    const QString entry = prefix + "/share/applications/quorvel.desktop";
    const Ran validated = run("desktop-file-validate", {entry});
    EXPECT_EQ(validated.exitCode, 0) << validated.errors.toStdString();
    EXPECT_EQ(validated.output + validated.errors, QString());
    const QByteArray text = readBytes(entry);
    for (const char* line :
         {"\nExec=Quorvel\n", "\nIcon=quorvel\n", "\nCategories=Utility;Archiving;\n"})
        EXPECT_TRUE(text.contains(line)) << line;

    const QString icons = prefix + "/share/icons/hicolor/";
    EXPECT_TRUE(readBytes(icons + "scalable/apps/quorvel.svg").contains("<svg"));
    for (int size : {48, 64, 128, 256})
        EXPECT_EQ(pngSize(icons + QStringLiteral("%1x%1/apps/quorvel.png").arg(size)),
                  QSize(size, size));

    // No path of the build is left for the loader to search.
    for (const QString& file :
         {bin() + "/Quorvel", prefix + "/lib/quorvel/libzip32.so",
          prefix + "/lib/quorvel/quorvel-verify", smbModule(), bin() + "/quorvel_install_probe"}) {
        const Ran dynamic = run("readelf", {"-d", file});
        ASSERT_EQ(dynamic.exitCode, 0) << dynamic.errors.toStdString();
        EXPECT_FALSE(dynamic.output.contains("RPATH") || dynamic.output.contains("RUNPATH"))
            << file.toStdString() << dynamic.output.toStdString();
    }
}

// Two users of one read-only installed copy: the first runs Quorvel itself,
// which finds its library in ../lib/quorvel and writes nothing at start; the
// second, while the first runs, starts (the copy's instance lock is each
// user's own) and changes a field, which lands in its own configuration folder.
TEST_F(InstallTest, AReadOnlyPrefixKeepsTheSettingsInTheConfigurationFolder) {
    const QString notReadOnly = makePrefixReadOnly();
    if (!notReadOnly.isEmpty()) GTEST_SKIP() << notReadOnly.toStdString();
    const QStringList prefixBefore = snapshotOf(prefix);

    QProcess first;
    first.setProcessEnvironment(userEnvironment("first"));
    first.setProcessChannelMode(QProcess::MergedChannels);
    const auto [program, arguments] = asPrefixUser(bin() + "/Quorvel");
    first.start(program, arguments);
    ASSERT_TRUE(first.waitForStarted(kWaitMs));
    const QString library = prefix + "/lib/quorvel/libzip32.so";
    const QString maps = QStringLiteral("/proc/%1/maps").arg(first.processId());
    for (int waited = 0; !readBytes(maps).contains(QFile::encodeName(library)); waited += 50) {
        ASSERT_EQ(first.state(), QProcess::Running) << first.readAll().toStdString();
        ASSERT_LT(waited, kWaitMs) << "Quorvel never mapped " << library.toStdString();
        QThread::msleep(50);
    }

    const auto [probeProgram, probeArguments] = asPrefixUser(bin() + "/quorvel_install_probe");
    QProcess second;
    second.setProcessEnvironment(userEnvironment("second"));
    second.start(probeProgram, probeArguments);
    ASSERT_TRUE(second.waitForFinished(kWaitMs));
    const QString output = QString::fromUtf8(second.readAllStandardOutput());
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    const QString folder = root.filePath("second/config/Quorvel");
    EXPECT_EQ(output,
              "sobre: " + folder + "\n");  // and no box, "Programa já em execução." or other
    EXPECT_EQ(IniFile(folder + "/Quorvel.ini").ReadString("FTP", "HOST", "<ausente>"),
              "ftp.exemplo.com.br");
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder + "/Quorvel.ini"), 0600u);
    EXPECT_EQ(QFileInfo(folder + "/Quorvel.ini").ownerId(),
              ::geteuid() == 0 ? kNobody : ::geteuid());

    EXPECT_EQ(first.state(), QProcess::Running) << first.readAll().toStdString();
    EXPECT_TRUE(namesIn(root.filePath("first/config")).isEmpty());
    first.terminate();
    EXPECT_TRUE(first.waitForFinished(kWaitMs));
    EXPECT_EQ(snapshotOf(prefix), prefixBefore);
}

// The SMB destination's module, and libsmbclient with it, is loaded from
// lib/quorvel by a command that reaches an SMB share, and by no other.
// (Nothing listens on port 1: the listing fails at once, once loaded.)
TEST_F(InstallTest, OnlyACommandThatReachesAnSmbShareLoadsLibsmbclient) {
    const Ran history = runCli({"history"}, {});
    EXPECT_EQ(history.exitCode, 0) << history.errors.toStdString();
    EXPECT_TRUE(history.errors.contains("calling init: ")) << history.errors.toStdString();
    EXPECT_FALSE(history.errors.contains("libsmbclient")) << history.errors.toStdString();
    EXPECT_FALSE(history.errors.contains("libquorvel_smb")) << history.errors.toStdString();

    const Ran ftp = runCli({"list"}, "[FTP]\r\nSALVA_FTP=S\r\nHOST=ftp://127.0.0.1:1/pc1\r\n");
    EXPECT_TRUE(ftp.errors.contains("remoto: ")) << ftp.errors.toStdString();
    EXPECT_FALSE(ftp.errors.contains("libsmbclient")) << ftp.errors.toStdString();

    const Ran smb =
        runCli({"list"}, "[FTP]\r\nSALVA_FTP=S\r\nHOST=smb://127.0.0.1:1/share/pc1\r\n");
    EXPECT_TRUE(smb.errors.contains("calling init: " + smbModule())) << smb.errors.toStdString();
    EXPECT_TRUE(smb.errors.contains("/libsmbclient.so")) << smb.errors.toStdString();
    EXPECT_TRUE(smb.errors.contains("remoto: Cannot open \"//127.0.0.1:1/share/pc1\""))
        << smb.errors.toStdString();
}

// Without a module it can load, a command that reaches an SMB share says
// so, naming where it looked or what the loader said, and fails as a server
// it cannot read; the program itself runs on.
TEST_F(InstallTest, AnSmbShareWithoutItsModuleFailsNamingTheModule) {
    struct Case {
        const char* name;
        QByteArray module;  // the file in its place; empty: none
        QString said;
    };
    // The loader's own reason follows the path; its words are glibc's.
    const QString unavailable = "remoto: O envio por SMB não está disponível: o módulo ";
    const QList<Case> cases{
        {"missing",
         {},
         unavailable + "libquorvel_smb.so não está em nenhuma de " + bin() + ", " + prefix +
             "/lib/quorvel.\n"},
        {"not_a_library", "not a library",
         unavailable + smbModule() + " não pôde ser carregado (" + smbModule() + ": "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(smbModule());
        if (!c.module.isEmpty()) writeBytes(smbModule(), c.module);
        const Ran smb =
            runCli({"list"}, "[FTP]\r\nSALVA_FTP=S\r\nHOST=smb://127.0.0.1:1/share/pc1\r\n");
        EXPECT_EQ(smb.exitCode, 1);
        EXPECT_TRUE(smb.errors.contains(c.said)) << smb.errors.toStdString();
    }
}

// The systemd user units, read by systemd itself as a user's manager would:
// the timer always (it loads its service too); the service on its own, which
// also checks that ExecStart names an executable, once the prefix holds
// quorvel-cli. Any complaint, even one systemd only warns about (an unknown
// key), fails.
TEST_F(InstallTest, InstallsSystemdUserUnitsThatSystemdAccepts) {
    const QString units = prefix + "/lib/systemd/user/";
    const QByteArray service = readBytes(units + "quorvel-backup.service");
    const QByteArray timer = readBytes(units + "quorvel-backup.timer");
    EXPECT_TRUE(service.contains("\nType=oneshot\n")) << service.toStdString();
    EXPECT_TRUE(service.contains(("\nExecStart=" + bin() + "/quorvel-cli backup\n").toUtf8()))
        << service.toStdString();
    for (const char* line :
         {"\nPersistent=true\n", "\nUnit=quorvel-backup.service\n", "\nWantedBy=timers.target\n"})
        EXPECT_TRUE(timer.contains(line)) << line;

    const QString analyze = QStandardPaths::findExecutable("systemd-analyze");
    if (analyze.isEmpty())
        GTEST_SKIP() << "no systemd-analyze (Debian package systemd): the units were not verified";
    const bool haveCli = QFileInfo(bin() + "/quorvel-cli").isExecutable();
    QStringList files{units + "quorvel-backup.timer"};
    if (haveCli) files << units + "quorvel-backup.service";
    const Ran verified =
        run(analyze, QStringList{"verify", "--user"} + files, userEnvironment("user"));
    EXPECT_EQ(verified.exitCode, 0) << verified.errors.toStdString();
    EXPECT_EQ(verified.output + verified.errors, QString());
    if (!haveCli)
        GTEST_SKIP() << "the timer verified; the service was not, as " << bin().toStdString()
                     << " holds no quorvel-cli for its ExecStart";
}

// An installed layout is never portable, even where it may write (root
// writes anywhere): the files go to the user's configuration folder, never
// beside the programs.
TEST_F(InstallTest, AWritablePrefixStillKeepsTheFilesInTheConfigurationFolder) {
    const Ran probe = run(bin() + "/quorvel_install_probe", {}, userEnvironment("user"));
    EXPECT_EQ(probe.exitCode, 0) << probe.errors.toStdString();
    const QString folder = root.filePath("user/config/Quorvel");
    EXPECT_EQ(probe.output, "sobre: " + folder + "\n");
    EXPECT_EQ(IniFile(folder + "/Quorvel.ini").ReadString("FTP", "HOST", "<ausente>"),
              "ftp.exemplo.com.br");
    EXPECT_FALSE(QFileInfo::exists(bin() + "/Quorvel.ini"));
}

}  // namespace
