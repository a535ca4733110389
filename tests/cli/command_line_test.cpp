// What every command owes a script, whatever goes wrong: an option never
// takes another option as its value, a --config folder that is not there is
// refused rather than made, a malformed HOST stops a backup before its
// archive, --json always gives one document, and an answer that cannot be
// written is a failure. Also the password typed at a real pseudo-terminal
// (no echo, its modes back after a SIGINT), list's SHA-256 from the
// history, and trust against a real FTPS server whose certificate changed.
#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

#include <csignal>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "cli_fixture.h"
#include "job/job_endings.h"
#include "platform/run_lock.h"
#include "settings/Criptografar.h"
#include "settings/setting_keys.h"
#include "settings/settings_snapshot.h"
#include "support/ftp_server.h"
#include "support/qt_print.h"
#include "support/secret_service.h"

namespace {

// Locked writes the same ini as Base. What sets it apart is the RunLock the test body takes, so a
// new value here may need work in the test as well as in settingsFor.
enum class Ini { Base, NoPrimary, BadHost, PlainHost, Locked };

// One failing command line and what it must answer. The exit code and the reason are checked in
// both the --json and the plain run, the outcome only in the JSON.
struct FailureCase {
    const char* name;
    Ini ini;
    QStringList arguments;
    int exitCode;
    const char* outcome;  // "resultado"
    // Compared as UTF-8, with "motivo" and with the raw bytes of standard error, so accents and
    // case must match the program's text exactly.
    const char* reason;   // a part of "motivo"
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure;
// without it the message would show a dump of the struct's bytes.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandLineTest : public CliTest {
protected:
    // Writes one source file and an ini that lists it. NoPrimary replaces iniBase altogether,
    // where the others build on it and add at most an [FTP] section.
    void settingsFor(Ini ini) {
        writeBytes(sources.filePath("a.txt"), "dados");
        // Port 99999 is above 65535, the highest a TCP port can be, so this HOST is malformed
        // whatever the name before it. PlainHost is well formed but names no scheme, which is what
        // the trust row needs.
        const QByteArray ftp = ini == Ini::BadHost
                                   ? "[FTP]\r\nSALVA_FTP=S\r\nHOST=ftp://h:99999\r\n"
                               : ini == Ini::PlainHost ? "[FTP]\r\nHOST=127.0.0.1:21\r\n"
                                                       : "";
        settingsWith(ini == Ini::NoPrimary ? QByteArray("[GERAL]\r\nNOME_DO_ARQUIVO=2\r\n")
                                           : iniBase() + ftp,
                     {sources.filePath("a.txt")});
    }

    // An archive of the settings' sources, made by a backup.
    QString backedUp() {
        settingsFor(Ini::Base);
        const CliRun made = run({"backup"});
        // EXPECT and not ASSERT: the ASSERT macros return without a value, which does not compile
        // in a function that returns a QString.
        EXPECT_EQ(made.exitCode, 0) << made.errors.toStdString();
        return primary.filePath(namesIn(primary.path()).value(0));
    }

    QString ini() const { return settings.filePath("Quorvel.ini"); }
};

class JsonOnFailure : public CommandLineTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(JsonOnFailure, GivesOneDocumentWithTheSameExitCode) {
    const FailureCase& c = GetParam();
    settingsFor(c.ini);
    // Held by the test process until the test ends, so both runs below meet it. The optional
    // leaves the lock untaken in the other rows.
    std::optional<RunLock> running;
    if (c.ini == Ini::Locked) running.emplace(settings.path());

    // Putting --json last tests two things at once. {"history", "-n"} becomes "history -n --json",
    // where -n must not swallow --json, while the plain run has -n with nothing after it. The
    // restore row with --to works the same way.
    const CliRun json = run(c.arguments + QStringList{"--json"});
    const CliRun plain = run(c.arguments);

    EXPECT_EQ(json.exitCode, c.exitCode) << json.errors.toStdString();
    EXPECT_EQ(plain.exitCode, c.exitCode) << plain.errors.toStdString();
    QJsonParseError error;
    // fromJson reports an error when anything but white space follows the first document, so a
    // second document or a stray line of text on standard output fails the check below.
    const QJsonObject answer = QJsonDocument::fromJson(json.output, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.output.toStdString();
    EXPECT_EQ(answer["resultado"].toString(), QLatin1String(c.outcome));
    EXPECT_TRUE(answer["motivo"].toString().contains(QString::fromUtf8(c.reason)))
        << answer["motivo"].toString().toStdString();
    EXPECT_TRUE(plain.errors.contains(c.reason)) << plain.errors.toStdString();
    // Holds for both runs together, and for the backup rows it shows that the refusal came before
    // an archive was left in the primary folder.
    EXPECT_TRUE(namesIn(primary.path()).isEmpty()) << "nothing is archived";
}

INSTANTIATE_TEST_SUITE_P(
    Cli, JsonOnFailure,
    ::testing::Values(
        FailureCase{"history_n_without_value",
                    Ini::Base,
                    {"history", "-n"},
                    2,
                    "uso",
                    "A opção -n precisa de um valor"},
        FailureCase{"restore_to_at_the_end",
                    Ini::Base,
                    {"restore", "x.zip", "--to"},
                    2,
                    "uso",
                    "uso: quorvel-cli restore"},
        FailureCase{"unknown_option",
                    Ini::Base,
                    {"list", "--todos"},
                    2,
                    "uso",
                    "Opção desconhecida: --todos"},
        FailureCase{"unknown_command", Ini::Base, {"restaurar"}, 2, "uso", "Comando desconhecido"},
        FailureCase{"files_of_a_missing_archive",
                    Ini::Base,
                    {"files", "sumiu.zip"},
                    1,
                    "falhou",
                    "Arquivo não encontrado: sumiu.zip"},
        FailureCase{"restore_of_a_missing_archive",
                    Ini::Base,
                    {"restore", "sumiu.zip"},
                    1,
                    "falhou",
                    "Arquivo não encontrado: sumiu.zip"},
        FailureCase{"backup_without_primary_folder",
                    Ini::NoPrimary,
                    {"backup"},
                    2,
                    "uso",
                    "Caminho Principal"},
        FailureCase{"backup_with_malformed_host",
                    Ini::BadHost,
                    {"backup"},
                    2,
                    "uso",
                    "Endereço do servidor inválido (HOST)"},
        FailureCase{"backup_while_another_runs",
                    Ini::Locked,
                    {"backup"},
                    10,
                    "outro_em_andamento",
                    "Outro backup"},
        FailureCase{"trust_of_a_server_without_tls",
                    Ini::PlainHost,
                    {"trust"},
                    2,
                    "uso",
                    "não usa TLS nem SSH"},
        FailureCase{"trust_without_host",
                    Ini::Base,
                    {"trust"},
                    2,
                    "uso",
                    "Endereço do servidor inválido (HOST)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A command's usage error is its own row of the general usage: its words
// and, below them, what it does as --help says it.
TEST_F(CommandLineTest, AUsageErrorShowsTheCommandsOwnRowOfTheGeneralUsage) {
    settingsFor(Ini::Base);
    const CliRun help = run({"--help"});
    ASSERT_EQ(help.exitCode, ExitCode::kSuccess);
    for (const char* name : {"backup", "list", "files", "restore", "verify", "history", "schedule",
                             "password", "trust"}) {
        // No command knows --nada, so each one should stop at its arguments and show its usage
        // before doing any work.
        const CliRun refused = run({name, "--nada"});
        EXPECT_EQ(refused.exitCode, ExitCode::kUsage) << name;
        // The space after the name ends it, so a command whose name merely begins with this one
        // cannot match in its place.
        const qsizetype usage =
            refused.errors.indexOf(QByteArray("uso: quorvel-cli ") + name + ' ');
        ASSERT_GE(usage, 0) << name << ": " << refused.errors.toStdString();
        const QByteArray does = refused.errors.mid(usage).split('\n').value(1).trimmed();
        EXPECT_FALSE(does.isEmpty()) << name;
        // The description must end its line in --help and have at least three spaces before it, so
        // a longer or reworded sentence there does not pass.
        EXPECT_TRUE(help.output.contains("   " + does + '\n')) << name << ": " << does.data();
        EXPECT_TRUE(help.output.contains("\n  " + QByteArray(name) + ' ')) << name;
    }
}

TEST_F(CommandLineTest, AnOptionNeverTakesAnotherOptionAsItsValue) {
    const QString archive = backedUp();
    // Where the folder would appear if --to took "--json" as a relative path.
    const QString cwdJson = QDir::current().filePath("--json");
    const CliRun restore = run({"restore", archive, "--to", "--json"});
    EXPECT_EQ(restore.exitCode, ExitCode::kUsage) << restore.errors.toStdString();
    EXPECT_TRUE(restore.errors.contains("A opção --to precisa de um valor"));
    EXPECT_TRUE(restore.errors.contains("uso: quorvel-cli restore"));
    EXPECT_FALSE(QFileInfo::exists(cwdJson)) << "a folder named --json was made";
    // Refused as a value, --json still counts as an option: the usage error is also given as a
    // JSON document.
    EXPECT_EQ(QJsonDocument::fromJson(restore.output).object()["resultado"].toString(), "uso");

    EXPECT_EQ(run({"history", "-n", "--json"}).exitCode, ExitCode::kUsage);
    // runBare, because the test supplies --config itself; here the option is followed by another
    // option where its folder should be.
    const CliRun config = runBare({"--config", "--json", "list"});
    EXPECT_EQ(config.exitCode, ExitCode::kUsage);
    EXPECT_TRUE(config.errors.contains("uso: quorvel-cli")) << config.errors.toStdString();
    // A value that merely starts with one dash is still a value.
    const CliRun single = run({"restore", archive, "--to", scratch.filePath("-alvo")});
    EXPECT_EQ(single.exitCode, 0) << single.errors.toStdString();
    // Restore rebuilds the absolute source path below the target, so the two paths are simply
    // joined: the target, then "/.../a.txt".
    EXPECT_TRUE(QFileInfo::exists(scratch.filePath("-alvo") + sources.filePath("a.txt")));
}

// Every command, password included: a --config folder that is not there is
// refused, and nothing makes it.
TEST_F(CommandLineTest, AMissingConfigFolderIsRefusedByEveryCommand) {
    // The two ways a --config path can fail to be a folder: nothing has that name, or an ordinary
    // file has it.
    const QString missing = scratch.filePath("nao-existe");
    const QString file = scratch.filePath("um-arquivo");
    writeBytes(file, "não é pasta");
    const QList<QStringList> commands = {{"backup"},
                                         {"list"},
                                         {"files", "a.zip"},
                                         {"restore", "a.zip"},
                                         {"verify", "a.zip"},
                                         {"history"},
                                         {"schedule"},
                                         {"password", "ftp"},
                                         {"trust"},
                                         {"list", "--json"},
                                         {"password", "--remove"}};
    for (const QString& folder : {missing, file}) {
        for (const QStringList& command : commands) {
            SCOPED_TRACE((folder + ' ' + command.join(' ')).toStdString());
            // The input is a password that would be accepted, so when "password ftp" is refused
            // the folder is the reason and not an empty line.
            const CliRun result = runBare(QStringList{"--config", folder} + command, "s3nh@\n");
            EXPECT_EQ(result.exitCode, ExitCode::kUsage);
            EXPECT_TRUE(
                result.errors.contains("A pasta de configurações não existe: " + folder.toUtf8()))
                << result.errors.toStdString();
            // Checked after each command, not once at the end, so the trace names the command that
            // made the folder or wrote to the file.
            EXPECT_FALSE(QFileInfo(missing).exists());
            EXPECT_EQ(readBytes(file), "não é pasta");
        }
    }
}

// Standard output on a full device: the write fails, and so does the command.
TEST_F(CommandLineTest, AnAnswerThatCannotBeWrittenFailsTheCommand) {
    // Gives the history a run and the primary folder an archive, so that history, list and files
    // have something to write.
    backedUp();
    const struct {
        QStringList arguments;
        int exitCode;
    } cases[] = {
        {{"history", "--json"}, ExitCode::kFailure},
        {{"history"}, ExitCode::kFailure},
        {{"list", "--json"}, ExitCode::kFailure},
        {{"files", namesIn(primary.path()).value(0)}, ExitCode::kFailure},
        {{"schedule"}, ExitCode::kFailure},
        {{"list", "--todos", "--json"}, ExitCode::kUsage},  // already a failure: it keeps its code
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        ChildProcess child;
        // After -c and its script, sh takes the next argument as $0 and the rest as "$@", so the
        // program gets its arguments unsplit. Because of exec the program replaces the shell, and
        // the exit code read below is its own. Writes to /dev/full fail with ENOSPC.
        ASSERT_TRUE(child.start("/bin/sh",
                                QStringList{"-c", R"(exec "$0" "$@" > /dev/full)", cliProgram(),
                                            "--config", settings.path()} +
                                    c.arguments,
                                scratch.filePath("stderr")));
        child.readAll(60000);
        EXPECT_EQ(child.waitForExit(60000), c.exitCode);
        // Standard error goes to a file of its own, so the message can still be read when standard
        // output takes nothing.
        EXPECT_TRUE(child.errorText().contains("Não foi possível escrever a saída"))
            << child.errorText().toStdString();
    }
}

// Lower-case hexadecimal, as toHex writes it; the comparisons with the command's "sha256" are
// exact text.
QString sha256Of(const QString& path) {
    return QString::fromLatin1(
        QCryptographicHash::hash(readBytes(path), QCryptographicHash::Sha256).toHex());
}

// The sum the history recorded goes with the archive of that name and size:
// the secondary copy has it, a same-named file of another size does not,
// nor an archive no run made.
TEST_F(CommandLineTest, ListGivesTheSha256TheHistoryRecorded) {
    writeBytes(sources.filePath("a.txt"), QByteArray(20000, 'q'));
    settingsWith(iniBase("DESTINO_SECUNDARIO=" + secondary.path().toUtf8() + "\r\n"),
                 {sources.filePath("a.txt")});
    ASSERT_EQ(run({"backup"}).exitCode, 0);
    const QString name = namesIn(primary.path()).value(0);
    const QString sum = sha256Of(primary.filePath(name));
    // One byte more under the same name: 20000 equal bytes in the source do not matter here, only
    // that the copy's size no longer equals the recorded one.
    writeBytes(secondary.filePath(name), readBytes(primary.filePath(name)) + "x");
    // An archive of another day that no run of this history made.
    const QString other = name == u"Backup_Dom.zip" ? "Backup_Seg.zip" : "Backup_Dom.zip";
    // Same bytes and same size, so only the name tells this copy from the recorded archive; a
    // match by size alone would wrongly give it the sum.
    ASSERT_TRUE(QFile::copy(primary.filePath(name), primary.filePath(other)));

    const CliRun list = run({"list", "--json"});
    ASSERT_EQ(list.exitCode, 0) << list.errors.toStdString();
    // Keyed by place and name, because the same archive name occurs in both folders.
    QMap<QString, QJsonValue> sums;
    for (const QJsonValue& copy : QJsonDocument::fromJson(list.output).array())
        sums[copy["local"].toString() + '/' + copy["arquivo"].toString()] = copy["sha256"];
    // Two in the primary folder and one in the secondary. The count matters for the null checks
    // below: value() of an absent key is also a null QJsonValue, so a copy left out of the list
    // could pass them.
    ASSERT_EQ(sums.size(), 3) << list.output.toStdString();
    EXPECT_EQ(sums.value("principal/" + name).toString(), sum);
    // The member has to be present and null. A missing "sha256" would be read as undefined, for
    // which isNull() is false.
    EXPECT_TRUE(sums.value("secundario/" + name).isNull()) << "another size, another file";
    EXPECT_TRUE(sums.value("principal/" + other).isNull());

    // With the extra byte gone the size agrees again, and the secondary copy should get the
    // recorded sum back.
    writeBytes(secondary.filePath(name), readBytes(primary.filePath(name)));
    ASSERT_TRUE(QFile::remove(primary.filePath(other)));
    const QJsonArray again = QJsonDocument::fromJson(run({"list", "--json"}).output).array();
    for (const QJsonValue& copy : again)
        EXPECT_EQ(copy["sha256"].toString(), sum) << copy["local"].toString().toStdString();
}

// The password command from a pipe: an empty line is refused and changes
// nothing; only --remove removes.
TEST_F(CommandLineTest, AnEmptyPasswordLineIsRefusedAndOnlyRemoveRemoves) {
    const NoSessionBus noKeyring;  // the password goes to the file, to be read back
    settingsWith("[FTP]\r\nHOST=ftp.exemplo\r\n", {});
    ASSERT_EQ(run({"password", "ftp"}, "s3nh@\n").exitCode, 0);
    const QByteArray stored = readBytes(ini());
    // The line break that ended the input is not part of the password: the stored value is that of
    // "s3nh@" alone.
    ASSERT_TRUE(stored.contains("SENHA=" + storedPassword("s3nh@").toUtf8()));

    // A bare line feed, a Windows line ending, whose carriage return must not count as a password
    // of one character, and an input that ends before any line.
    for (const QByteArray& input : {QByteArray("\n"), QByteArray("\r\n"), QByteArray()}) {
        const CliRun refused = run({"password", "ftp"}, input);
        EXPECT_EQ(refused.exitCode, ExitCode::kUsage);
        EXPECT_TRUE(refused.errors.contains("password ftp --remove"))
            << refused.errors.toStdString();
        // The whole file is compared, not just SENHA, so a rewrite that touched another setting
        // would show too.
        EXPECT_EQ(readBytes(ini()), stored);
    }
    EXPECT_EQ(run({"password", "archive", "--remove", "extra"}).exitCode, ExitCode::kUsage);
    EXPECT_EQ(run({"password", "ftp", "--remove"}).exitCode, 0);
    // A null QString equals an empty one, so the check asks only that no text is left.
    EXPECT_EQ(settingText(ini(), *keyOfControl(u"SENHA")), QString());
}

// quorvel-cli on a real pseudo-terminal: the child's stdin, stdout and stderr.
class Terminal {
public:
    // argv is complete before the fork, so the child has only execv and _exit left to call. Its
    // pointers lead into the arrays held by bytes, which must stay alive and unchanged until then,
    // and execv needs the null pointer at the end.
    explicit Terminal(const QStringList& arguments) {
        QList<QByteArray> bytes;
        for (const QString& argument : arguments) bytes << QFile::encodeName(argument);
        std::vector<char*> argv;
        for (QByteArray& argument : bytes) argv.push_back(argument.data());
        argv.push_back(nullptr);
        // Opens the pseudo-terminal and forks in one step; the child gets it as its controlling
        // terminal and as descriptors 0, 1 and 2. The null arguments leave the device name unasked
        // and the modes and window size at their defaults. A failure gives -1, which started()
        // reports.
        pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~Terminal() {
        // Only a child not yet reaped is killed and waited for. Once status_ is set the system may
        // have given the same pid to another process, so it must not be signalled.
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
    }
    // A copy would own the same pid and descriptor, and both destructors would kill and close
    // them.
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // What the terminal shows until `text` appears, or the time runs out, or the child ends.
    QByteArray readUntil(const QByteArray& text, int timeoutMs = 30000) {
        // Each pass counts as 50 ms even when poll returns at once, so 30000 allows 600 passes and
        // is an upper limit, not a measured time. shown_ is kept between calls: text that an
        // earlier call already read ends the loop before it starts.
        for (int waited = 0; !shown_.contains(text) && waited < timeoutMs; waited += 50) {
            pollfd ready{master_, POLLIN, 0};
            // Covers both a quiet 50 ms and an interrupted poll; either way the loop tries again
            // until its passes run out.
            if (::poll(&ready, 1, 50) <= 0) continue;
            char buffer[512];
            const ssize_t got = ::read(master_, buffer, sizeof buffer);
            if (got <= 0) break;  // EIO: the child closed its side
            shown_.append(buffer, got);
        }
        // All the output since the child started, not just what this call read, so a search of the
        // result also covers the prompt and what came before it.
        return shown_;
    }
    void type(const QByteArray& text) {
        // Bytes written to the master side arrive as if typed; in line mode the child's read
        // returns only after a "\n". A failed ASSERT leaves this function but not the test that
        // called it.
        ASSERT_EQ(::write(master_, text.constData(), size_t(text.size())), text.size());
    }
    // On Linux both ends of a pseudo-terminal share one set of modes, so the master end shows what
    // the child set. It stays open after the child exits, which lets the tests check that echo
    // came back.
    bool echoes() const {
        termios modes{};
        return ::tcgetattr(master_, &modes) == 0 && (modes.c_lflag & ECHO);
    }
    // The wait status once the child ends.
    std::optional<int> wait() {
        // WNOHANG keeps a child that hangs from hanging the test: after 1500 passes of 20 ms the
        // result is still empty. The status is kept because a child can be reaped only once; a
        // second call returns it at once.
        for (int waited = 0; !status_ && waited < 30000; waited += 20) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_)
                status_ = status;
            else
                ::usleep(20000);
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    int master_ = -1;
    QByteArray shown_;
    // The raw waitpid status, to be read with WIFEXITED and its kin. Empty means the child has not
    // been reaped, which the destructor relies on.
    std::optional<int> status_;
};

TEST_F(CommandLineTest, APasswordTypedAtATerminalIsPromptedForAndNotEchoed) {
    const NoSessionBus noKeyring;
    settingsWith("[FTP]\r\nHOST=ftp.exemplo\r\n", {});
    const struct {
        const char* which;
        const char* prompt;
        const char* key;
    } cases[] = {{"ftp", "Senha do servidor: ", "SENHA"},
                 {"archive", "Senha do arquivo: ", "SENHA_ARQUIVO"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.which);
        Terminal terminal({cliProgram(), "--config", settings.path(), "password", c.which});
        ASSERT_TRUE(terminal.started());
        // Waiting for the prompt first gives the echo check its meaning: echo must already be off
        // when the user is invited to type, or the first characters could show.
        ASSERT_TRUE(terminal.readUntil(c.prompt).contains(c.prompt));
        EXPECT_FALSE(terminal.echoes()) << "echo is on while the password is typed";
        // The space in it shows that the whole line is taken as the password, not its first word.
        terminal.type("segredo visivel\n");
        const QByteArray shown = terminal.readUntil("Senha guardada");
        EXPECT_FALSE(shown.contains("segredo")) << shown.toStdString();
        const std::optional<int> status = terminal.wait();
        // WEXITSTATUS means something only for a child that exited by itself, so that is settled
        // first.
        ASSERT_TRUE(status && WIFEXITED(*status)) << shown.toStdString();
        EXPECT_EQ(WEXITSTATUS(*status), 0) << shown.toStdString();
        EXPECT_TRUE(terminal.echoes()) << "echo stays off after the command";
        EXPECT_EQ(settingText(ini(), *keyOfControl(QString::fromLatin1(c.key))), "segredo visivel");
    }
}

TEST_F(CommandLineTest, AnEmptyLineOrAnInterruptAtTheTerminalChangesNothing) {
    const NoSessionBus noKeyring;
    // A password is already stored, so both clearing it and replacing it would change the file.
    settingsWith("[FTP]\r\nHOST=ftp.exemplo\r\nSENHA=" + storedPassword("antiga").toUtf8() + "\r\n",
                 {});
    const QByteArray before = readBytes(ini());
    {
        Terminal terminal({cliProgram(), "--config", settings.path(), "password", "ftp"});
        ASSERT_TRUE(terminal.readUntil("Senha do servidor: ").contains("Senha do servidor: "));
        terminal.type("\n");
        const QByteArray shown = terminal.readUntil("--remove");
        const std::optional<int> status = terminal.wait();
        ASSERT_TRUE(status && WIFEXITED(*status)) << shown.toStdString();
        EXPECT_EQ(WEXITSTATUS(*status), ExitCode::kUsage);
        EXPECT_TRUE(terminal.echoes());
    }
    {
        Terminal terminal({cliProgram(), "--config", settings.path(), "password", "ftp"});
        ASSERT_TRUE(terminal.readUntil("Senha do servidor: ").contains("Senha do servidor: "));
        // With no line break the terminal keeps these characters to itself, and the child is still
        // waiting for its line when the signal comes.
        terminal.type("meio digit");
        ASSERT_FALSE(terminal.echoes());
        ::kill(terminal.pid(), SIGINT);
        const std::optional<int> status = terminal.wait();
        ASSERT_TRUE(status);
        // The child must die of the signal itself after putting the modes back. An ordinary exit,
        // even with code 130 as shells report an interrupt, would not pass WIFSIGNALED.
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT) << *status;
        EXPECT_TRUE(terminal.echoes()) << "the interrupt left echo off";
    }
    // Covers both visits to the terminal: neither the empty line nor the half-typed password
    // altered a byte.
    EXPECT_EQ(readBytes(ini()), before);
}

class TrustCliTest : public CommandLineTest {
protected:
    // Hides the settingsFor(Ini) of the base class within this one. The caller chooses
    // CHAVE_SERVIDOR, so the settings can hold a key other than the one the server presents.
    void settingsFor(const FtpServer& server, const QString& storedKey) {
        writeBytes(sources.filePath("a.txt"), "dados");
        settingsWith(iniBase() + "[FTP]\r\nSALVA_FTP=S\r\nHOST=" + server.hostField().toUtf8() +
                         "\r\nUSUARIO=writer\r\nSENHA=" +
                         storedPassword(FtpServer::kWriterPassword).toUtf8() +
                         "\r\nCHAVE_SERVIDOR=" + storedKey.toUtf8() + "\r\n",
                     {sources.filePath("a.txt")});
    }
    // Reads the ini afresh on each call, since it is the child process that changes it.
    QString storedKey() const { return settingText(ini(), kServerKeySetting); }
    // Looks at the first upload only. Output that is not JSON or has no "envios" ends in an empty
    // string, because QJsonArray::at gives an undefined value when out of range, so the comparison
    // fails without a crash.
    QString uploadOutcome(const CliRun& backup) const {
        const QJsonArray uploads =
            QJsonDocument::fromJson(backup.output).object().value("envios").toArray();
        return uploads.at(0).toObject().value("resultado").toString();
    }
};

// A renewed self-signed certificate stops the upload; trust shows both keys,
// stores nothing without --yes, and with it the upload goes through again.
TEST_F(TrustCliTest, AChangedKeyIsShownAndAcceptedOnlyWithYes) {
    FtpServer server(FtpServer::Mode::Normal, FtpServer::Security::Tls);
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    const QString oldPin = server.keyPin();
    server.restart();
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    // The rest of the test depends on the restart giving the server a new key; with the same one,
    // the backup below would have nothing to refuse.
    ASSERT_NE(server.keyPin(), oldPin);
    settingsFor(server, oldPin);

    const CliRun refused = run({"backup", "--json"});
    EXPECT_EQ(refused.exitCode, ExitCode::kCopyOrUpload) << refused.errors.toStdString();
    EXPECT_EQ(uploadOutcome(refused), "identidade_mudou");

    // Taken after the backup, so the comparison further down concerns the trust command alone.
    const QByteArray before = readBytes(ini());
    const CliRun shown = run({"trust", "--json"});
    // Showing the keys counts as success even though nothing was accepted; a script has to read
    // "resultado" to learn that.
    EXPECT_EQ(shown.exitCode, 0) << shown.errors.toStdString();
    const QJsonObject keys = QJsonDocument::fromJson(shown.output).object();
    EXPECT_EQ(keys["chave_guardada"].toString(), oldPin);
    EXPECT_EQ(keys["chave_apresentada"].toString(), server.keyPin());
    EXPECT_EQ(keys["resultado"].toString(), "nao_aceita");
    // The hint goes to standard error, which leaves standard output a single JSON document.
    EXPECT_TRUE(shown.errors.contains("quorvel-cli trust --yes")) << shown.errors.toStdString();
    EXPECT_EQ(readBytes(ini()), before);

    const CliRun text = run({"trust"});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_TRUE(text.output.contains(oldPin.toUtf8()) &&
                text.output.contains(server.keyPin().toUtf8()))
        << text.output.toStdString();
    // By now a backup has been refused and trust has run twice, and the server has no login on
    // record: the key is compared before the password is sent.
    EXPECT_TRUE(server.logins().isEmpty()) << "trust sent a password";

    const CliRun accepted = run({"trust", "--yes"});
    EXPECT_EQ(accepted.exitCode, 0) << accepted.errors.toStdString();
    // Compared with the server's current key, so --yes must have stored the key presented and not
    // merely dropped the old one.
    EXPECT_EQ(storedKey(), server.keyPin());
    const CliRun sent = run({"backup", "--json"});
    EXPECT_EQ(sent.exitCode, 0) << sent.errors.toStdString();
    EXPECT_EQ(uploadOutcome(sent), "sucesso");
}

TEST_F(TrustCliTest, AServerThatCannotBeReachedGivesOneAndStoresNothing) {
    writeBytes(sources.filePath("a.txt"), "dados");
    // The closed port makes the connection fail, and "abc" is there only to be recognised again at
    // the end.
    settingsWith(iniBase() + "[FTP]\r\nSALVA_FTP=S\r\nHOST=ftps://127.0.0.1:" +
                     QByteArray::number(FtpServer::closedPort()) + "\r\nCHAVE_SERVIDOR=abc\r\n",
                 {});
    // Even with --yes given in advance there is nothing to accept: no server presented a key, so
    // the stored one must stay.
    const CliRun result = run({"trust", "--yes", "--json"});
    EXPECT_EQ(result.exitCode, ExitCode::kFailure) << result.errors.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(result.output).object()["resultado"].toString(), "falhou");
    EXPECT_TRUE(result.errors.contains("Não foi possível alcançar o servidor"));
    EXPECT_EQ(storedKey(), "abc");
}

}  // namespace
