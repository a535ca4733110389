// quorvel-cli against real archives and a real FTP server: each exit code
// from a real situation, and the JSON a script reads.
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include "cli_fixture.h"
#include "job/job_endings.h"
#include "platform/run_lock.h"
#include "settings/Criptografar.h"
#include "support/environment.h"
#include "support/ftp_server.h"
#include "support/qt_print.h"

namespace {

// The flags shape the settings of one run independently of each other; the last two members are
// what a script then sees.
struct ExitCase {
    const char* name;
    bool primarySet;
    bool listEmpty;
    bool sourceMissing;
    bool secondaryMissing;
    int exitCode;
    const char* outcome;  // "resultado" of the JSON
};

// GoogleTest finds this by the type's namespace; without it a failure would print the struct's raw
// bytes.
void PrintTo(const ExitCase& c, std::ostream* os) {
    *os << c.name;
}

class BackupExitCodes : public CliTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(BackupExitCodes, TellWhatBecameOfTheBackup) {
    const ExitCase& c = GetParam();
    writeBytes(sources.filePath("a.txt"), "dados");
    const QByteArray secondaryLine =
        "DESTINO_SECUNDARIO=" +
        (c.secondaryMissing ? secondary.filePath("nao-existe") : secondary.path()).toUtf8() +
        "\r\n";
    // Both forms put the secondary folder in the [BASICO] section, and the second leaves out just
    // the primary one, so the refusal can be laid to that alone.
    const QByteArray ini =
        c.primarySet ? iniBase(secondaryLine)
                     : "[BASICO]\r\n" + secondaryLine + "[GERAL]\r\nNOME_DO_ARQUIVO=2\r\n";
    // For the empty-list case the list file is still written, with no lines. The missing-source
    // case names a real file as well, so there is something to archive and the result is partial.
    QStringList list;
    if (!c.listEmpty) list << sources.filePath("a.txt");
    if (c.sourceMissing) list << sources.filePath("sumiu.txt");
    settingsWith(ini, list);

    const CliRun result = run({"backup", "--json"});
    EXPECT_EQ(result.exitCode, c.exitCode) << result.errors.toStdString();
    const QJsonObject json = QJsonDocument::fromJson(result.output).object();
    EXPECT_EQ(json["resultado"].toString(), QLatin1String(c.outcome));
    if (!c.primarySet) return;  // refused before any run: no run's fields
    EXPECT_EQ(json["gatilho"].toString(), QStringLiteral("comando"));
    EXPECT_TRUE(json["envios"].isArray());
}

// Codes are written as numbers, so a changed constant fails here before it reaches scripts. Two
// rows share code 2 and are told apart by their outcome text.
INSTANTIATE_TEST_SUITE_P(
    Cli, BackupExitCodes,
    ::testing::Values(ExitCase{"success", true, false, false, false, 0, "sucesso"},
                      ExitCase{"missing_source", true, false, true, false, 3, "parcial"},
                      ExitCase{"copy_fails", true, false, false, true, 4, "copia_falhou"},
                      ExitCase{"empty_list", true, true, false, false, 2, "lista_vazia"},
                      ExitCase{"no_primary_folder", false, false, false, false, 2, "uso"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliTest, AJobOfTheSameSettingsFolderRunningGivesTen) {
    writeBytes(sources.filePath("a.txt"), "dados");
    settingsWith(iniBase(), {sources.filePath("a.txt")});
    // Held by the test process until the end of the test, so the child meets a lock that belongs
    // to another process.
    const RunLock running(settings.path());
    ASSERT_TRUE(running.held());
    EXPECT_EQ(run({"backup"}).exitCode, ExitCode::kLocked);
    EXPECT_TRUE(namesIn(primary.path()).isEmpty());
}

// A lock file that cannot be opened is a failure to say, not another job.
TEST_F(CliTest, ALockFileThatCannotBeOpenedGivesOneNotTen) {
    writeBytes(sources.filePath("a.txt"), "dados");
    settingsWith(iniBase(), {sources.filePath("a.txt")});
    // A folder at the lock file's path stands in for a file that cannot be opened, without relying
    // on permissions, which root would bypass.
    ASSERT_TRUE(QDir().mkdir(settings.filePath(RunLock::kFileName)));
    const CliRun result = run({"backup"});
    EXPECT_EQ(result.exitCode, ExitCode::kFailure) << result.errors.toStdString();
    EXPECT_TRUE(namesIn(primary.path()).isEmpty());
}

// A copy of the program with no archive library beside it (nor in
// <prefix>/lib/quorvel) cannot archive.
TEST_F(CliTest, NoArchiveLibraryGivesEleven) {
    writeBytes(sources.filePath("a.txt"), "dados");
    settingsWith(iniBase(), {sources.filePath("a.txt")});
    // The scratch folder has no library in it, so the copy finds none beside itself.
    const QString lonely = scratch.filePath("quorvel-cli");
    ASSERT_TRUE(QFile::copy(cliProgram(), lonely));
    QFile::setPermissions(lonely, QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_EQ(run({"backup"}, {}, lonely).exitCode, ExitCode::kMissingTool);
}

TEST_F(CliTest, UnknownCommandsAndOptionsGiveTwo) {
    settingsWith(iniBase(), {});
    // Three kinds of misuse: an unknown command, a misspelt option, and a count that is not a
    // number.
    EXPECT_EQ(run({"restaurar"}).exitCode, ExitCode::kUsage);
    EXPECT_EQ(run({"backup", "--jsno"}).exitCode, ExitCode::kUsage);
    EXPECT_EQ(run({"history", "-n", "muitos"}).exitCode, ExitCode::kUsage);
}

// An encrypted archive read back with the configured password, another one
// given on standard input, and a damaged copy.
TEST_F(CliTest, VerifyTellsASoundArchiveAWrongPasswordAndDamage) {
    writeBytes(sources.filePath("a.txt"), QByteArray(100000, 'a'));
    // The settings hold the password in its stored form, while the calls below give it as typed.
    settingsWith(iniBase("SENHA_ARQUIVO=" + storedPassword("s3nh@").toUtf8() + "\r\n"),
                 {sources.filePath("a.txt")});
    ASSERT_EQ(run({"backup"}).exitCode, 0);
    const QString archive = primary.filePath(namesIn(primary.path()).value(0));
    // A bare file name has no folder, so it must be found through the settings; the next call
    // gives the full path.
    EXPECT_EQ(run({"verify", QFileInfo(archive).fileName()}).exitCode, 0);
    // The line break that ends the input is not part of the password, or this would fail.
    EXPECT_EQ(run({"verify", archive, "--password-stdin"}, "s3nh@\n").exitCode, 0);
    // The configured password is still the right one, so this failure shows that standard input
    // takes precedence over it.
    EXPECT_EQ(run({"verify", archive, "--password-stdin"}, "outra\n").exitCode,
              ExitCode::kPassword);
    QByteArray damaged = readBytes(archive);
    // XOR with a nonzero mask is sure to change the byte and leaves the size as it was. The damage
    // must then be reported as a failure and not as a wrong password.
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x5A);
    writeBytes(scratch.filePath("danificado.zip"), damaged);
    EXPECT_EQ(run({"verify", scratch.filePath("danificado.zip")}).exitCode, ExitCode::kFailure);
}

TEST_F(CliTest, TheArchiveGoesToTheServerAndTheJsonListsTheUpload) {
    FtpServer server;
    // The server must be running before the settings are written, because they take its host
    // field.
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    writeBytes(sources.filePath("a.txt"), "dados");
    settingsWith(iniBase() + "[FTP]\r\nSALVA_FTP=S\r\nHOST=" + server.hostField().toUtf8() +
                     "\r\nUSUARIO=writer\r\nSENHA=" +
                     storedPassword(FtpServer::kWriterPassword).toUtf8() + "\r\n",
                 {sources.filePath("a.txt")});
    const CliRun result = run({"backup", "--json"});
    EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
    const QJsonArray uploads = QJsonDocument::fromJson(result.output).object()["envios"].toArray();
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_EQ(uploads[0].toObject()["resultado"].toString(), QStringLiteral("sucesso"));
    // The run leaves one archive in the primary folder, and its name is also the name on the
    // server. value(0) gives an empty string if there is none, so the comparison fails instead of
    // crashing.
    const QString name = namesIn(primary.path()).value(0);
    EXPECT_EQ(readBytes(server.root() + "/" + name), readBytes(primary.filePath(name)));
    // Plain FTP sends the login readable: said at every run, and in the JSON.
    EXPECT_TRUE(result.errors.contains("vai sem criptografia")) << result.errors.toStdString();
    EXPECT_TRUE(QJsonDocument::fromJson(result.output).object()["sem_criptografia"].toBool());
}

TEST_F(CliTest, HistoryGivesTheNewestLinesAsJson) {
    writeBytes(sources.filePath("a.txt"), "dados");
    settingsWith(iniBase(), {sources.filePath("a.txt")});
    ASSERT_EQ(run({"backup"}).exitCode, 0);
    // A second run with an empty list is refused but still recorded. Asking for one line must
    // return this refusal and not the earlier success, which shows both the order and the limit.
    settingsWith(iniBase(), {});
    ASSERT_EQ(run({"backup"}).exitCode, ExitCode::kUsage);
    const CliRun result = run({"history", "--json", "-n", "1"});
    EXPECT_EQ(result.exitCode, 0);
    const QJsonArray lines = QJsonDocument::fromJson(result.output).array();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].toObject()["resultado"].toString(), QStringLiteral("lista_vazia"));
}

TEST_F(CliTest, ScheduleWritesTheSlotsForTheSystemdTimer) {
    // The middle slot, 00:00:00, means unset: the expected text goes straight from 08:30 to 18:05.
    settingsWith(iniBase() +
                     "[AGENDAMENTO]\r\nHORA1=08:30:00\r\nHORA2=00:00:00\r\n"
                     "HORA3=18:05:00\r\n",
                 {});
    // Sends the drop-in to the scratch folder instead of the configuration of the user running the
    // tests.
    const EnvironmentVariableForTest config("XDG_CONFIG_HOME", QFile::encodeName(scratch.path()));
    EXPECT_EQ(run({"schedule", "--systemd"}).exitCode, 0);
    const QByteArray dropIn =
        readBytes(scratch.filePath("systemd/user/quorvel-backup.timer.d/horarios.conf"));
    // systemd adds up OnCalendar lines, and an empty one clears those before it. Without it the
    // timer's own times would fire besides the configured ones.
    EXPECT_TRUE(
        dropIn.contains("[Timer]\nOnCalendar=\nOnCalendar=*-*-* 08:30:00\n"
                        "OnCalendar=*-*-* 18:05:00\n"))
        << dropIn.toStdString();
    settingsWith(iniBase(), {});
    EXPECT_EQ(run({"schedule", "--systemd"}).exitCode, ExitCode::kUsage);  // no slot at all
}

}  // namespace
