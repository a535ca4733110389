// Where the archives are and one restore as the faces start it: the primary
// and secondary folders, and real FTP and SFTP servers whose archive is
// downloaded, read back by the real reader and restored.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <zip.h>

#include "history/history.h"
#include "restore/archive_places.h"
#include "restore/restore_run.h"
#include "support/destination_servers.h"
#include "support/ftp_server.h"
#include "support/program_folder.h"
#include "support/qt_print.h"
#include "support/ssh_server.h"
#include "support/test_files.h"
#include "upload/any_destination.h"

namespace {

// An archive of one entry "dados/a.txt", AES-256 when a password is given.
void writeArchive(const QString& path, const QByteArray& content, const QByteArray& password = {}) {
    int error = 0;
    zip_t* archive =
        zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // ASSERT_* returns from this helper alone, so the calling test goes on after a failure here.
    // The macros also need the function to return void.
    ASSERT_NE(archive, nullptr);
    // The last argument, 0, leaves the bytes with the caller: libzip keeps a pointer to them and
    // reads them during zip_close, so `content` must stay alive until then.
    zip_source_t* source =
        zip_source_buffer(archive, content.constData(), zip_uint64_t(content.size()), 0);
    const zip_int64_t index = zip_file_add(archive, "dados/a.txt", source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0);
    // Encryption is set through the entry's index, so the entry has to be added first. An empty
    // password leaves it plain.
    if (!password.isEmpty()) {
        ASSERT_EQ(zip_file_set_encryption(archive, zip_uint64_t(index), ZIP_EM_AES_256,
                                          password.constData()),
                  0);
    }
    // The archive reaches the disk here; the calls above just queue the entry and its encryption.
    ASSERT_EQ(zip_close(archive), 0);
}

// Moves a file's modification time `days` back from now. Call it after the file's last write,
// since writing sets the time to the present again.
void age(const QString& path, int days) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // setFileTime needs an open file, hence the ReadWrite open above, which does not truncate the
    // content.
    file.setFileTime(QDateTime::currentDateTime().addDays(-days),
                     QFileDevice::FileModificationTime);
}

// Gives each test its own empty folders and settings that point at two of them. `target` receives
// restored files and `work` holds what must not count as a place, such as the history file.
class ArchivePlacesTest : public ::testing::Test {
protected:
    ArchivePlacesTest() {
        settings.primary = primary.path();
        settings.secondary = secondary.path();
    }
    // Turns a listing into "place:name" strings in the listing's own order, so one comparison
    // checks the place, the name and the sorting together.
    QStringList names(const ArchiveListing& listing) const {
        QStringList result;
        for (const ArchiveCopy& copy : listing.copies)
            result << placeName(copy.place) + ':' + copy.name;
        return result;
    }

    ProgramFolderForTest programFolder;  // the archive reader for the read-back
    QTemporaryDir primary, secondary, target, work;
    SettingsSnapshot settings;
};

// Newest first in each place; a link named like an archive and other files
// are not archives.
TEST_F(ArchivePlacesTest, ListsEachPlaceNewestFirst) {
    writeArchive(primary.filePath("Backup_Seg.zip"), "1");
    writeArchive(primary.filePath("Backup_Ter.zip"), "2");
    // The two primary archives are written moments apart. Two days of difference make the expected
    // order, Ter before Seg, independent of the clock's resolution.
    age(primary.filePath("Backup_Seg.zip"), 2);
    writeArchive(secondary.filePath("Backup_Seg.zip"), "1");
    writeBytes(primary.filePath("notas.zip"), "x");
    QFile::link(primary.filePath("Backup_Ter.zip"), primary.filePath("Backup_Link.zip"));
    const ArchiveListing listing = listArchives(settings);
    // Order by age holds within a place, not across places: the secondary Seg was just written and
    // is newer than the primary one aged two days, yet it comes last. The same name in two places
    // gives two lines.
    EXPECT_EQ(names(listing), QStringList({"principal:Backup_Ter.zip", "principal:Backup_Seg.zip",
                                           "secundario:Backup_Seg.zip"}));
    EXPECT_TRUE(listing.problems.isEmpty());
}

// A name is looked up in the primary folder first; a path is taken as given.
TEST_F(ArchivePlacesTest, FindsANameInThePrimaryFolderFirstAndAPathAsGiven) {
    writeArchive(primary.filePath("Backup_Seg.zip"), "1");
    writeArchive(secondary.filePath("Backup_Seg.zip"), "1");
    writeArchive(secondary.filePath("Backup_Qua.zip"), "1");
    QStringList problems;
    EXPECT_EQ(findArchive("Backup_Seg.zip", settings, problems)->place, ArchivePlace::Primary);
    // Absent from the primary folder, this name falls through to the secondary one.
    EXPECT_EQ(findArchive("Backup_Qua.zip", settings, problems)->place, ArchivePlace::Secondary);
    // The primary folder holds a file of the same name, so getting the secondary path back shows
    // that a full path is not looked up again by its file name.
    EXPECT_EQ(findArchive(secondary.filePath("Backup_Seg.zip"), settings, problems)->path,
              secondary.filePath("Backup_Seg.zip"));
    EXPECT_FALSE(findArchive("Backup_Sex.zip", settings, problems));
    EXPECT_FALSE(findArchive(work.filePath("nada.zip"), settings, problems));
}

// A server that refuses the login is a problem of the listing; the local
// places are still listed.
TEST_F(ArchivePlacesTest, AServerThatFailsIsAProblemOfTheListingOnly) {
    writeArchive(primary.filePath("Backup_Seg.zip"), "1");
    settings.sendsToServer = true;
    // The host field carries the address and the port in one string, "address:port".
    settings.host = QStringLiteral("127.0.0.1:%1").arg(FtpServer::closedPort());
    settings.user = FtpServer::kReader;
    const ArchiveListing listing = listArchives(settings);
    EXPECT_EQ(names(listing), QStringList({"principal:Backup_Seg.zip"}));
    // The size is asserted, not just expected, because the next line indexes the list.
    ASSERT_EQ(listing.problems.size(), 1);
    EXPECT_TRUE(listing.problems[0].startsWith("remoto: ")) << listing.problems[0].toStdString();
}

// Adds a server as the third place. The local folders stay empty, so the archive on the server is
// the one copy a listing can return.
class RemoteRestoreTest : public ArchivePlacesTest {
protected:
    // Puts the archive on the server's folder and names it in the settings.
    ArchiveCopy onServer(const QString& folder, const QString& host, const QString& user,
                         const QString& password, const QByteArray& archivePassword = {}) {
        // `folder` is the server's folder on this same disk, so the archive is written there
        // directly and no upload is involved.
        writeArchive(folder + "/Backup_Seg.zip", content, archivePassword);
        // The file must exist before its mode is changed. ReadOther lets a process outside the
        // file's owner and group open it.
        QFile::setPermissions(folder + "/Backup_Seg.zip",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        settings.sendsToServer = true;
        settings.host = host;
        settings.user = user;
        settings.password = password;
        const ArchiveListing listing = listArchives(settings);
        // These checks are EXPECT_* because ASSERT_* cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(listing.problems.isEmpty()) << listing.problems.join(' ').toStdString();
        EXPECT_EQ(names(listing), QStringList({"remoto:Backup_Seg.zip"}));
        // value(0) gives a default ArchiveCopy when the listing is empty, where indexing would run
        // out of range.
        return listing.copies.value(0);
    }
    // Runs one restore into `target` with the settings that onServer or the test has filled in, so
    // it has to come after them. The history goes to a file in `work`, which a test can open
    // again, and the cancel flag stays false throughout.
    RestoreReport restore(const ArchiveCopy& copy, const QByteArray& archivePassword) {
        RestoreRequest request;
        request.target = target.path();
        request.password = archivePassword;
        RunHistory history(work.filePath("historico.jsonl"));
        const std::atomic<bool> never{false};
        return runRestore(copy, request, settings, history, never);
    }
    // The entry name is the one writeArchive uses; the two have to change together.
    QString restoredFile() const { return target.filePath("dados/a.txt"); }

    // The line is 22 bytes in UTF-8, as "ú" takes two, so the content is 22 * 5000 = 110000 bytes.
    const QByteArray content = QByteArray("conteúdo do servidor\n").repeated(5000);
};

TEST_F(RemoteRestoreTest, AnArchiveOnlyOnTheFtpServerIsDownloadedOnceAndRestored) {
    FtpServer server;
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    const ArchiveCopy copy = onServer(server.root(), server.hostField(), FtpServer::kReader,
                                      FtpServer::kReaderPassword, "s3nh@");
    // The listed size is that of the archive file on the server, not the 110000 bytes of its
    // entry.
    EXPECT_EQ(copy.bytes, QFileInfo(server.root() + "/Backup_Seg.zip").size());
    const RestoreReport report = restore(copy, "s3nh@");
    EXPECT_EQ(report.outcome, RestoreOutcome::Done) << report.reason.toStdString();
    EXPECT_EQ(readBytes(restoredFile()), content);
    EXPECT_TRUE(namesIn(primary.path()).isEmpty()) << "the download is removed";
    // A new RunHistory on the same path reads what the restore left on disk. One line is expected,
    // and its place is Remote even though the data came through a local download.
    const QList<RestoreRecord> lines = RunHistory(work.filePath("historico.jsonl")).read().restores;
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].place, ArchivePlace::Remote);
}

// The read-back of the download finds the wrong password: nothing is written.
TEST_F(RemoteRestoreTest, AWrongPasswordForARemoteArchiveWritesNothing) {
    FtpServer server;
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    const ArchiveCopy copy = onServer(server.root(), server.hostField(), FtpServer::kReader,
                                      FtpServer::kReaderPassword, "s3nh@");
    // The archive was encrypted with another password, so the download itself succeeds and the
    // failure comes afterwards. Both the target and the primary folder must end up empty.
    const RestoreReport report = restore(copy, "outra");
    EXPECT_EQ(report.outcome, RestoreOutcome::WrongPassword);
    EXPECT_EQ(report.reason, QStringLiteral("Senha do Arquivo Incorreta!"));
    EXPECT_TRUE(namesIn(target.path()).isEmpty());
    EXPECT_TRUE(namesIn(primary.path()).isEmpty());
}

TEST_F(RemoteRestoreTest, AnArchiveOnlyOnTheSftpServerIsRestored) {
    SshServer server;
    // A server that cannot run here skips the test instead of failing it.
    if (!server.skipReason().isEmpty()) GTEST_SKIP() << server.skipReason().toStdString();
    const ArchiveCopy copy =
        onServer(server.home(), server.hostField(), server.user(), server.password());
    // Neither onServer nor this call gets a password, so this covers the plain archive, where the
    // FTP tests use an encrypted one.
    const RestoreReport report = restore(copy, {});
    EXPECT_EQ(report.outcome, RestoreOutcome::Done) << report.reason.toStdString();
    EXPECT_EQ(readBytes(restoredFile()), content);
}

// The WebDAV, S3 and SMB destinations: an archive that only the folder of
// the host field holds is listed, downloaded and restored, with its password.
class DestinationRestoreTest : public RemoteRestoreTest,
                               public testing::WithParamInterface<DestinationKind> {};

// Runs once for each destination kind. The archive gets there through the program's own upload
// class, and then the listing and the restore have to find it from the settings alone.
TEST_P(DestinationRestoreTest, AnArchiveOnlyInTheDestinationsFolderIsRestored) {
    const std::unique_ptr<DestinationServer> server = startDestinationServer(GetParam());
    if (!server->skipReason().isEmpty()) GTEST_SKIP() << server->skipReason().toStdString();
    const QString local = work.filePath("Backup_Seg.zip");
    writeArchive(local, content, "s3nh@");
    AnyDestination destination;
    destination.Host = server->hostField("pc1");
    destination.Username = server->user();
    destination.Password = server->password();
    // The fields are filled before connect, and put needs the connection.
    destination.connect();
    destination.put(local, "Backup_Seg.zip");
    // With the local file gone, the restore can get the data from the server alone.
    QFile::remove(local);
    settings.sendsToServer = true;
    // The same "pc1" as in the upload: with another one the listing would look in a different
    // folder.
    settings.host = server->hostField("pc1");
    settings.user = server->user();
    settings.password = server->password();

    const ArchiveListing listing = listArchives(settings);
    EXPECT_TRUE(listing.problems.isEmpty()) << listing.problems.join(' ').toStdString();
    // Asserted because copies[0] is read next.
    ASSERT_EQ(names(listing), QStringList({"remoto:Backup_Seg.zip"}));
    const RestoreReport report = restore(listing.copies[0], "s3nh@");
    EXPECT_EQ(report.outcome, RestoreOutcome::Done) << report.reason.toStdString();
    EXPECT_EQ(readBytes(restoredFile()), content);
    EXPECT_TRUE(namesIn(primary.path()).isEmpty()) << "the download is removed";
}

INSTANTIATE_TEST_SUITE_P(Servers, DestinationRestoreTest, testing::ValuesIn(allDestinationKinds()),
                         [](const testing::TestParamInfo<DestinationKind>& info) {
                             // GoogleTest accepts letters, digits and underscores in these names,
                             // and they must differ from one another.
                             return destinationKindName(info.param);
                         });

}  // namespace
