// quorvel-cli list, files and restore as a script runs them: archives made by
// a real backup, kept in the primary folder, the secondary one and on a real
// FTP server; hostile and damaged archives; the exit codes and the JSON.
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>

#include "cli_fixture.h"
#include "history/history.h"
#include "job/job_endings.h"
#include "settings/Criptografar.h"
#include "support/ftp_server.h"
#include "support/qt_print.h"

namespace {

class RestoreCliTest : public CliTest {
protected:
    // A backup of `a.txt` and `pasta/b.txt` made by the command line; the
    // archive's name.
    QString backUp(const QByteArray& extraBasico = {}, const QByteArray& extraSections = {}) {
        writeBytes(sources.filePath("a.txt"), "primeiro arquivo");
        QDir(sources.path()).mkpath("pasta");
        writeBytes(sources.filePath("pasta/b.txt"), large);
        settingsWith(iniBase(extraBasico) + extraSections,
                     {sources.filePath("a.txt"), sources.filePath("pasta")});
        const CliRun backup = run({"backup"});
        EXPECT_EQ(backup.exitCode, 0) << backup.errors.toStdString();
        return namesIn(primary.path()).value(0);
    }
    // Where an entry of the sources lands under `target`.
    QString restored(const QString& target, const QString& source) const {
        return target + sources.filePath(source);
    }
    QString target() const { return scratch.filePath("destino"); }

    // Random bytes: the archive is mostly this entry's data.
    const QByteArray large = [] {
        QByteArray bytes(200000, Qt::Uninitialized);
        QRandomGenerator generator(7);
        for (char& byte : bytes) byte = char(generator.generate());
        return bytes;
    }();
};

QByteArray ftpSection(const FtpServer& server) {
    return "[FTP]\r\nSALVA_FTP=S\r\nHOST=" + server.hostField().toUtf8() +
           "\r\nUSUARIO=writer\r\nSENHA=" + storedPassword(FtpServer::kWriterPassword).toUtf8() +
           "\r\n";
}

// Every place lists the archive; once the local copies are gone, the server's
// is downloaded, read back and restored, and the history records it.
TEST_F(RestoreCliTest, ListsEveryCopyAndRestoresTheOneOnlyTheServerHas) {
    FtpServer server;
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    const QString name =
        backUp("DESTINO_SECUNDARIO=" + secondary.path().toUtf8() + "\r\n", ftpSection(server));
    ASSERT_FALSE(name.isEmpty());

    const CliRun list = run({"list", "--json"});
    EXPECT_EQ(list.exitCode, 0) << list.errors.toStdString();
    QStringList places;
    for (const QJsonValue& copy : QJsonDocument::fromJson(list.output).array()) {
        const QJsonObject object = copy.toObject();
        EXPECT_EQ(object["arquivo"].toString(), name);
        EXPECT_EQ(object["tipo"].toString(), QStringLiteral("completo"));
        EXPECT_TRUE(object["base"].isNull());
        EXPECT_EQ(object["bytes"].toInteger(), QFileInfo(primary.filePath(name)).size());
        EXPECT_TRUE(QDateTime::fromString(object["data"].toString(), Qt::ISODate).isValid());
        places << object["local"].toString();
    }
    EXPECT_EQ(places, QStringList({"principal", "secundario", "remoto"}));

    QFile::remove(primary.filePath(name));
    QFile::remove(secondary.filePath(name));
    const CliRun restore = run({"restore", name, "--to", target(), "--json"});
    EXPECT_EQ(restore.exitCode, 0) << restore.errors.toStdString();
    EXPECT_EQ(readBytes(restored(target(), "a.txt")), "primeiro arquivo");
    EXPECT_EQ(readBytes(restored(target(), "pasta/b.txt")), large);
    const QJsonObject report = QJsonDocument::fromJson(restore.output).object();
    EXPECT_EQ(report["local"].toString(), QStringLiteral("remoto"));
    EXPECT_EQ(report["resultado"].toString(), QStringLiteral("sucesso"));
    EXPECT_TRUE(namesIn(primary.path()).isEmpty())
        << namesIn(primary.path()).join(' ').toStdString();  // no download left

    const QList<RestoreRecord> restores =
        RunHistory(settings.filePath("historico.jsonl")).read().restores;
    ASSERT_EQ(restores.size(), 1);
    EXPECT_EQ(restores[0].place, ArchivePlace::Remote);
    EXPECT_EQ(restores[0].outcome, RestoreOutcome::Done);
}

// One bit flipped in the server's copy (an entry's mode in the central
// directory: every CRC still holds) is found by the sum recorded when the
// archive was made: restore and verify refuse it, naming both sums, and
// nothing is written.
TEST_F(RestoreCliTest, AServerCopyWithAChangedBitIsRefusedBeforeAnythingIsRead) {
    FtpServer server;
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    const QString name = backUp({}, ftpSection(server));
    ASSERT_FALSE(name.isEmpty());
    const QString remote = server.root() + "/" + name;
    QByteArray bytes = readBytes(remote);
    const qsizetype central = bytes.lastIndexOf(QByteArray("PK\x01\x02", 4));
    ASSERT_GT(central, 0);
    bytes[central + 41] = char(bytes[central + 41] ^ 0x20);  // the high byte of its Unix mode
    writeBytes(remote, bytes);
    QFile::remove(primary.filePath(name));

    for (const QStringList& command :
         {QStringList{"restore", name, "--to", target()}, QStringList{"verify", name}}) {
        const CliRun refused = run(command);
        EXPECT_EQ(refused.exitCode, ExitCode::kFailure) << refused.errors.toStdString();
        EXPECT_TRUE(refused.errors.contains("SHA-256 registrado")) << refused.errors.toStdString();
    }
    EXPECT_TRUE(namesIn(target()).isEmpty());
}

TEST_F(RestoreCliTest, FilesListsTheEntriesWithTheirKinds) {
    const QString name = backUp();
    const CliRun files = run({"files", name, "--json"});
    EXPECT_EQ(files.exitCode, 0) << files.errors.toStdString();
    QMap<QString, QJsonObject> byName;
    for (const QJsonValue& entry : QJsonDocument::fromJson(files.output).array())
        byName[entry.toObject()["nome"].toString()] = entry.toObject();
    const QString file = sources.filePath("pasta/b.txt").mid(1);
    ASSERT_TRUE(byName.contains(file)) << byName.keys().join(' ').toStdString();
    EXPECT_EQ(byName[file]["tipo"].toString(), QStringLiteral("arquivo"));
    EXPECT_EQ(byName[file]["bytes"].toInteger(), 200000);
    const QString folder = sources.filePath("pasta").mid(1) + '/';
    ASSERT_TRUE(byName.contains(folder)) << byName.keys().join(' ').toStdString();
    EXPECT_EQ(byName[folder]["tipo"].toString(), QStringLiteral("pasta"));
}

// A path restores only what is under it, and an existing file follows the rule.
TEST_F(RestoreCliTest, OnePathAndEachRuleForAnExistingFile) {
    const QString name = backUp();
    const QString b = restored(target(), "pasta/b.txt");
    ASSERT_EQ(run({"restore", name, sources.filePath("pasta"), "--to", target()}).exitCode, 0);
    EXPECT_EQ(readBytes(b), large);
    EXPECT_FALSE(QFileInfo::exists(restored(target(), "a.txt")));

    writeBytes(b, "mudado");
    ASSERT_EQ(run({"restore", name, sources.filePath("pasta/b.txt"), "--to", target()}).exitCode,
              0);
    EXPECT_EQ(readBytes(b), "mudado");  // --skip, the default
    ASSERT_EQ(
        run({"restore", name, sources.filePath("pasta/b.txt"), "--to", target(), "--keep-both"})
            .exitCode,
        0);
    EXPECT_EQ(readBytes(b), "mudado");
    const QStringList beside = namesIn(QFileInfo(b).path());
    ASSERT_EQ(beside.size(), 2) << beside.join(' ').toStdString();
    EXPECT_TRUE(
        beside.filter(QRegularExpression(R"(^b \(restaurado \d{4}-\d\d-\d\d \d{6}\)\.txt$)"))
            .size() == 1)
        << beside.join(' ').toStdString();
    ASSERT_EQ(
        run({"restore", name, sources.filePath("pasta/b.txt"), "--to", target(), "--overwrite"})
            .exitCode,
        0);
    EXPECT_EQ(readBytes(b), large);
}

// Python's zipfile writes the archives a hostile sender would.
void writeWithPython(const QString& path, const QString& entries) {
    const QString script = QStringLiteral(
                               "import sys, zipfile\n"
                               "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                               "    for name in %1: z.writestr(name, b'conteudo')\n")
                               .arg(entries);
    ASSERT_EQ(QProcess::execute("python3", {"-c", script, path}), 0);
}

struct RestoreExit {
    const char* name;
    const char* entries;  // a Python list of names; nullptr: the backup's archive
    QStringList extra;    // arguments after ARCHIVE
    QByteArray input;
    int exitCode;
};

void PrintTo(const RestoreExit& c, std::ostream* os) {
    *os << c.name;
}

class RestoreExitCodes : public RestoreCliTest,
                         public ::testing::WithParamInterface<RestoreExit> {};

TEST_P(RestoreExitCodes, TellWhatBecameOfTheRestore) {
    const RestoreExit& c = GetParam();
    QString archive = backUp("SENHA_ARQUIVO=" + storedPassword("s3nh@").toUtf8() + "\r\n");
    if (c.entries) {
        archive = scratch.filePath("hostil.zip");
        writeWithPython(archive, QString::fromUtf8(c.entries));
    }
    const CliRun result = run(QStringList{"restore", archive, "--to", target()} + c.extra, c.input);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.errors.toStdString();
    EXPECT_TRUE(namesIn(scratch.path()).filter("fora").isEmpty());
    if (c.exitCode == ExitCode::kPassword || c.exitCode == ExitCode::kUsage) {
        EXPECT_TRUE(namesIn(target()).isEmpty()) << "nothing written";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, RestoreExitCodes,
    ::testing::Values(
        RestoreExit{"configured_password", nullptr, {}, {}, 0},
        RestoreExit{"password_on_stdin", nullptr, {"--password-stdin"}, "s3nh@\n", 0},
        RestoreExit{"wrong_password", nullptr, {"--password-stdin"}, "outra\n", 12},
        RestoreExit{"path_not_in_the_archive", nullptr, {"/nao/existe"}, {}, 1},
        RestoreExit{"two_rules", nullptr, {"--skip", "--overwrite"}, {}, 2},
        RestoreExit{"unknown_option", nullptr, {"--tudo"}, {}, 2},
        RestoreExit{
            "hostile_entries_refused", "['ok.txt', '../fora.txt', '/tmp/fora.txt']", {}, {}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RestoreCliTest, AnArchiveNobodyHasIsAFailure) {
    settingsWith(iniBase(), {});
    EXPECT_EQ(run({"restore", "Backup_Nenhum.zip", "--to", target()}).exitCode, ExitCode::kFailure);
    EXPECT_EQ(run({"files", "Backup_Nenhum.zip"}).exitCode, ExitCode::kFailure);
}

// A byte changed in an entry's data: its file never appears under its name,
// and the restore is partial, as its history line says.
TEST_F(RestoreCliTest, DamagedDataLeavesNoFileUnderItsName) {
    const QString name = backUp();
    QByteArray bytes = readBytes(primary.filePath(name));
    const qsizetype middle = bytes.indexOf(large.mid(100000, 32));
    ASSERT_GT(middle, 0);
    bytes[middle] = char(bytes[middle] ^ 0x5A);
    writeBytes(scratch.filePath("danificado.zip"), bytes);
    const CliRun result = run({"restore", scratch.filePath("danificado.zip"), "--to", target()});
    EXPECT_EQ(result.exitCode, ExitCode::kPartial) << result.errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(restored(target(), "pasta/b.txt")));
    EXPECT_TRUE(namesIn(QFileInfo(restored(target(), "pasta/b.txt")).path()).isEmpty());
}

}  // namespace
