// The three transports against real servers on 127.0.0.1 (pyftpdlib for FTP
// and FTPS, OpenSSH for SFTP): for each outcome, what the server holds after
// it, what the window shows and what the report says; and the first-use
// trust of a server's key.
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <atomic>
#include <memory>
#include <thread>

#include "support/ftp_server.h"
#include "support/ssh_server.h"
#include "support/test_authority.h"
#include "upload/server_trust.h"
#include "upload_fixture.h"

namespace {

using namespace std::chrono_literals;

const QString kName = QStringLiteral("Backup_14122026.zip");
// Counts retries, not attempts: with three retries allowed, a transfer that keeps failing makes
// four attempts, as the midway failure over SFTP expects below.
const QString kRetryLabel = QStringLiteral("Tentando novamente (1/3)…");
const QString kIdentityChanged = QStringLiteral("A Identidade do Servidor Mudou! Envio Cancelado.");

// Remote::start prepares the server for FailsMidway and, over FTP, for ResetThenSuccess.
// WrongPassword, RefusedStore and the SFTP reset are arranged by the test itself, so a new value
// may need work in both places.
enum class Outcome { Success, WrongPassword, RefusedStore, FailsMidway, ResetThenSuccess };

// A server of one transport, made for one case.
struct Remote {
    // start() sets exactly one of the two pointers. The accessors test one and use the other
    // unchecked, so a Remote not made by start() must not be asked for anything but its
    // skipReason().
    std::unique_ptr<FtpServer> ftp;
    std::unique_ptr<SshServer> ssh;

    static Remote start(Transport transport, Outcome outcome) {
        Remote remote;
        if (transport == Transport::Sftp) {
            SshServer::Options options;
            // The archive sent in this case has 1 MiB, 16 times this limit, so the store begins
            // and cannot finish.
            if (outcome == Outcome::FailsMidway) options.fileSizeLimit = 64 * 1024;
            remote.ssh = std::make_unique<SshServer>(options);
            return remote;
        }
        FtpServer::Mode mode = FtpServer::Mode::Normal;
        if (outcome == Outcome::FailsMidway) mode = FtpServer::Mode::FailMidway;
        if (outcome == Outcome::ResetThenSuccess) mode = FtpServer::Mode::ResetOnce;
        remote.ftp = std::make_unique<FtpServer>(mode, transport == Transport::Ftps
                                                           ? FtpServer::Security::Tls
                                                           : FtpServer::Security::Plain);
        return remote;
    }

    // Only the SSH server can give a reason to skip. An FTP server that did not start has to be
    // caught through isRunning().
    QString skipReason() const { return ssh ? ssh->skipReason() : QString(); }
    QString folder() const { return ftp ? ftp->root() : ssh->home(); }
    QString host() const { return ftp ? ftp->hostField() : ssh->hostField(); }
    QString user() const { return ftp ? QString(FtpServer::kWriter) : ssh->user(); }
    QString password() const { return ftp ? QString(FtpServer::kWriterPassword) : ssh->password(); }
    // Asked of the server at each call, so after a restart it gives the new key; a test that needs
    // the old one must keep a copy.
    QString keyPin() const { return ftp ? ftp->keyPin() : ssh->keyFingerprint(); }
    QString file(const QString& name) const { return QDir(folder()).filePath(name); }
    // Hidden files are listed because the temporary name begins with a dot: without that filter a
    // leftover would go unnoticed. The order by name lets a test compare with a sorted list.
    QStringList files() const {
        return QDir(folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
};

// Drops the SFTP session once, as soon as the temporary file on the server has grown.
class SessionDropper {
public:
    // The thread holds the server by reference, so the server must outlive this object; the path
    // is copied into the lambda.
    SessionDropper(SshServer& server, QString partFile)
        : thread_([this, &server, partFile] {
              while (!stop_) {
                  // QFileInfo gives size 0 for a file that does not exist, so the loop also waits
                  // for the upload to create it. The return after the drop leaves the next attempt
                  // undisturbed.
                  if (QFileInfo(partFile).size() >= 256 * 1024) {
                      server.dropSessions();
                      return;
                  }
                  std::this_thread::sleep_for(1ms);
              }
          }) {}
    // The flag ends the loop when the file never reached 256 KiB; without it join() would wait
    // forever. A thread destroyed while still joinable would terminate the program.
    ~SessionDropper() {
        stop_ = true;
        thread_.join();
    }

private:
    // Declared before thread_, because members are initialised in this order and the thread reads
    // the flag as soon as it starts.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct TransportCase {
    // Borrowed, not owned: the characters must live as long as the registered tests, which
    // allCases() sees to.
    const char* name;
    Transport transport;
    Outcome outcome;
};

class TransportTest : public UploadTest, public testing::WithParamInterface<TransportCase> {};

// Each case puts an earlier archive on the server under the same name, sends one through the
// queue, then compares the server's folder, the window and the report with what the outcome calls
// for.
TEST_P(TransportTest, ServerHoldsTheEarlierOrTheNewArchiveWholeAndTheReportTellsWhich) {
    const TransportCase& c = GetParam();
    Remote remote = Remote::start(c.transport, c.outcome);
    if (!remote.skipReason().isEmpty()) GTEST_SKIP() << remote.skipReason().toStdString();
    // The message is evaluated only when the check fails, which needs a non-null ftp, so an SFTP
    // case never follows the null pointer.
    ASSERT_TRUE(!remote.ftp || remote.ftp->isRunning()) << remote.ftp->error().toStdString();
    // The two archives differ in size and seed, so a truncated or mixed file equals neither of
    // them.
    const QByteArray earlier = randomBytes(300 * 1024, 1);
    // Over FTP the server resets by its own mode, and 1 MiB is enough. Over SFTP a thread has to
    // see the file pass 256 KiB and cut the session before the transfer ends, hence 64 MiB.
    const bool longTransfer =
        c.transport == Transport::Sftp && c.outcome == Outcome::ResetThenSuccess;
    const QByteArray archive = randomBytes(longTransfer ? 64 << 20 : 1 << 20, 2);
    writeBytes(remote.file(kName), earlier);
    useAccount(remote.host(), remote.user(), remote.password());
    if (c.outcome == Outcome::WrongPassword) view_.fields.password = QStringLiteral("not it");
    if (c.outcome == Outcome::RefusedStore) {
        if (remote.ftp) useAccount(remote.host(), FtpServer::kReader, FtpServer::kReaderPassword);
        // Comes after the earlier archive was written, since the test writes straight into this
        // same folder.
        if (remote.ssh) remote.ssh->setHomeWritable(false);
    }
    // Declared after remote, so it is destroyed first and its thread has ended before the server
    // goes. It starts before the upload is queued, to be watching when the temporary file appears.
    std::optional<SessionDropper> dropper;
    if (longTransfer) dropper.emplace(*remote.ssh, remote.file('.' + kName + ".part"));

    queue_.enqueue(makeArchive(kName, archive), kName, true);
    ASSERT_TRUE(waitForUploads());

    const bool sent = c.outcome == Outcome::Success || c.outcome == Outcome::ResetThenSuccess;
    // Compared inside EXPECT_TRUE, so a mismatch does not print up to 64 MiB of bytes.
    EXPECT_TRUE(readBytes(remote.file(kName)) == (sent ? archive : earlier));
    EXPECT_EQ(remote.files(), QStringList{kName}) << "a temporary file was left";
    // One upload gives one report, however many attempts it took.
    ASSERT_EQ(view_.reports.size(), 1);
    const UploadReport& report = view_.reports[0];
    EXPECT_EQ(report.outcome, sent ? UploadOutcome::Success : UploadOutcome::Failed);
    EXPECT_EQ(report.destination, remote.host() + '/' + kName);
    // The size of the archive to send, reported also when the upload failed, not the bytes that
    // arrived.
    EXPECT_EQ(report.bytes, archive.size());
    EXPECT_EQ(report.archive, archives_.filePath(kName));
    switch (c.outcome) {
        case Outcome::Success:
            EXPECT_EQ(view_.label, kSuccess);
            EXPECT_EQ(view_.step, UploadStep::Sent);
            EXPECT_TRUE(view_.messages.isEmpty()) << view_.messages.join('\n').toStdString();
            // The list has one entry for each attempt, holding the reason it failed. An empty
            // entry is the attempt that succeeded, so this is one success and not an empty list.
            EXPECT_EQ(report.attempts, QStringList{QString()});
            break;
        case Outcome::ResetThenSuccess:
            EXPECT_EQ(view_.label, kSuccess);
            EXPECT_TRUE(view_.messages.isEmpty()) << view_.messages.join('\n').toStdString();
            EXPECT_TRUE(statusTexts().contains(kRetryLabel));
            // Must stop the test if it fails, as both entries are read next: the first has the
            // reason for the reset, the second is empty.
            ASSERT_EQ(report.attempts.size(), 2);
            EXPECT_FALSE(report.attempts[0].isEmpty());
            EXPECT_TRUE(report.attempts[1].isEmpty());
            break;
        case Outcome::WrongPassword:
            EXPECT_EQ(view_.messages, QStringList{kConnectionFailure});
            // The login was refused before any transfer, so no transfer label was left in the
            // window.
            EXPECT_TRUE(view_.label.isEmpty());
            EXPECT_EQ(report.attempts.size(), 1) << "a refused login is not retried";
            break;
        case Outcome::RefusedStore:
        case Outcome::FailsMidway:
            ASSERT_EQ(view_.messages.size(), 1);
            EXPECT_NE(view_.messages[0], kConnectionFailure);
            // The login passed and the store failed, so the window stays at the transfer step,
            // unlike after a wrong password.
            EXPECT_EQ(view_.label, kTransferring);
            EXPECT_EQ(view_.step, UploadStep::Transferring);
            // OpenSSH tells a full disk only as a bare failure, which libcurl
            // cannot tell from a lost session: it is tried again.
            ASSERT_EQ(report.attempts.size(),
                      c.transport == Transport::Sftp && c.outcome == Outcome::FailsMidway ? 4 : 1)
                << report.attempts.join('\n').toStdString();
            // The user is shown the reason of the last attempt, once, even when four attempts
            // failed.
            EXPECT_EQ(view_.messages[0], report.attempts.last());
            if (remote.ftp) {
                // Only FTP has numeric replies to check: 552 when the server runs out of room
                // midway, 550 when the account may not write.
                const QLatin1String code(c.outcome == Outcome::FailsMidway ? "552" : "550");
                EXPECT_TRUE(report.serverReply.startsWith(code))
                    << report.serverReply.toStdString();
                // 552: the server has no room, said in the user's words.
                EXPECT_EQ(view_.messages[0].contains(QStringLiteral("não tem espaço")),
                          c.outcome == Outcome::FailsMidway)
                    << view_.messages[0].toStdString();
            }
            break;
    }
    if (c.transport == Transport::Ftps) {
        const QStringList logins = remote.ftp->logins();
        // Without this check an empty list would satisfy the next one, as 0 equals 0. Both run for
        // every outcome, the refused login included.
        EXPECT_FALSE(logins.isEmpty());
        EXPECT_EQ(logins.count(QStringLiteral("tls")), logins.size()) << "a password went in clear";
    }
}

// Gives 3 transports times 5 outcomes, 15 cases, named like "sftp_store_fails_midway".
std::vector<TransportCase> allCases() {
    const std::pair<Transport, const char*> transports[] = {
        {Transport::Ftp, "ftp"}, {Transport::Ftps, "ftps"}, {Transport::Sftp, "sftp"}};
    const std::pair<Outcome, const char*> outcomes[] = {
        {Outcome::Success, "success"},
        {Outcome::WrongPassword, "wrong_password"},
        {Outcome::RefusedStore, "refused_store"},
        {Outcome::FailsMidway, "store_fails_midway"},
        {Outcome::ResetThenSuccess, "reset_then_success"}};
    static std::vector<std::string> names;  // the cases point into it
    // Room for all 15 names at once. If the vector grew while being filled, its strings would
    // move, and a short one such as "ftp_success" may keep its characters inside itself, leaving
    // the pointer in an earlier case dangling.
    names.reserve(std::size(transports) * std::size(outcomes));
    std::vector<TransportCase> cases;
    for (const auto& [transport, transportName] : transports)
        for (const auto& [outcome, outcomeName] : outcomes) {
            names.push_back(std::string(transportName) + "_" + outcomeName);
            cases.push_back({names.back().c_str(), transport, outcome});
        }
    return cases;
}

// The suffix becomes part of the test's name, which must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, TransportTest, testing::ValuesIn(allCases()),
                         [](const testing::TestParamInfo<TransportCase>& info) {
                             return std::string(info.param.name);
                         });

class FirstUseTest : public UploadTest, public testing::WithParamInterface<Transport> {
protected:
    void upload(const QString& name, const QByteArray& bytes) {
        // Counted before queueing, so the wait is for this upload to end. Waiting for a fixed
        // count of 1 would be met at once by an earlier upload of the same test.
        const int ended = view_.count("uploadsDone");
        queue_.enqueue(makeArchive(name, bytes), name, true);
        ASSERT_TRUE(waitForUploads(ended + 1));
    }
};

// Three uploads share one window: the first stores the key, the second relies on it, and the third
// meets a server with another key.
TEST_P(FirstUseTest, TheFirstKeyIsStoredAndAnotherOneIsRefusedBeforeTheLogin) {
    Remote remote = Remote::start(GetParam(), Outcome::Success);
    if (!remote.skipReason().isEmpty()) GTEST_SKIP() << remote.skipReason().toStdString();
    useAccount(remote.host(), remote.user(), remote.password());
    const QByteArray first = randomBytes(100 * 1024, 3);

    upload(kName, first);
    const QString pin = remote.keyPin();
    // An empty key would let the comparisons below pass without anything having been stored.
    ASSERT_FALSE(pin.isEmpty());
    EXPECT_EQ(view_.fields.serverKey, pin);
    EXPECT_EQ(view_.reports.last().presentedKey, pin);
    EXPECT_EQ(view_.reports.last().pinnedKey, pin);
    EXPECT_EQ(view_.reports.last().outcome, UploadOutcome::Success);

    upload(QStringLiteral("Backup_15122026.zip"), "second");  // the pin holds
    EXPECT_EQ(view_.reports.last().outcome, UploadOutcome::Success);
    // The report names a pinned key only for the upload that stored it; here the key was already
    // stored.
    EXPECT_TRUE(view_.reports.last().pinnedKey.isEmpty());
    EXPECT_EQ(view_.count("storeServerKey"), 1);

    if (remote.ftp) remote.ftp->restart();
    if (remote.ssh) remote.ssh->restart();
    // The rest means nothing unless the restart really changed the key.
    ASSERT_NE(remote.keyPin(), pin);
    // Only the host field follows the restarted server; the stored key stays, so the old pin meets
    // the new key.
    view_.fields.host = remote.host();
    const int loginsBefore = remote.ftp ? int(remote.ftp->logins().size()) : 0;
    upload(kName, randomBytes(100 * 1024, 4));

    // The whole list is compared, so this also shows that the two earlier uploads gave no message.
    EXPECT_EQ(view_.messages, QStringList{kIdentityChanged});
    const UploadReport& report = view_.reports.last();
    EXPECT_EQ(report.outcome, UploadOutcome::IdentityChanged);
    EXPECT_EQ(report.storedKey, pin);
    EXPECT_EQ(report.presentedKey, remote.keyPin());
    EXPECT_EQ(report.attempts.size(), 1) << "a changed identity is not retried";
    EXPECT_EQ(view_.fields.serverKey, pin) << "the stored pin is kept";
    // The third upload used the first one's name, so the first content still being there shows
    // nothing was overwritten.
    EXPECT_TRUE(readBytes(remote.file(kName)) == first);
    if (remote.ftp) {
        EXPECT_EQ(remote.ftp->logins().size(), loginsBefore) << "the password was sent";
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, FirstUseTest,
                         testing::Values(Transport::Ftps, Transport::Sftp),
                         [](const testing::TestParamInfo<Transport>& info) {
                             return std::string(info.param == Transport::Ftps ? "ftps" : "sftp");
                         });

// Borrows upload() from the parameterised fixture, but its test is a TEST_F and has no parameter,
// so GetParam() must not be called in it.
class TrustTest : public FirstUseTest {};

// A server the authorities verified is stored as such, not by its key; a
// self-signed stand-in is refused before the login, naming its key.
TEST_F(TrustTest, AServerTheAuthoritiesVerifiedStaysVerifiedAndASelfSignedOneIsRefusedLater) {
    TestAuthority authority;
    ASSERT_TRUE(authority.ok()) << authority.error().toStdString();
    // Has to come before the first upload: without it the server would count as self-signed and be
    // stored by its key.
    AuthorityForTest trusted(authority.authorityPem());
    FtpServer verified(FtpServer::Mode::Normal, FtpServer::Security::Tls, authority.serverPem());
    ASSERT_TRUE(verified.isRunning()) << verified.error().toStdString();
    useAccount(verified.hostField(), FtpServer::kWriter, FtpServer::kWriterPassword);
    const QByteArray first = randomBytes(10 * 1024, 5);

    upload(kName, first);
    ASSERT_EQ(view_.reports.last().outcome, UploadOutcome::Success);
    EXPECT_EQ(view_.fields.serverKey, kVerifiedBySystem);
    EXPECT_EQ(view_.reports.last().pinnedKey, kVerifiedBySystem);
    EXPECT_EQ(view_.count("storeServerKey"), 1);

    FtpServer selfSigned(FtpServer::Mode::Normal, FtpServer::Security::Tls);
    ASSERT_TRUE(selfSigned.isRunning()) << selfSigned.error().toStdString();
    // Only the address changes. The marker stored by the first upload stays, so a self-signed
    // server answers where a verified one is expected.
    view_.fields.host = selfSigned.hostField();
    upload(kName, randomBytes(10 * 1024, 6));

    const UploadReport& report = view_.reports.last();
    EXPECT_EQ(report.outcome, UploadOutcome::IdentityChanged);
    EXPECT_EQ(report.storedKey, kVerifiedBySystem);
    EXPECT_EQ(report.presentedKey, selfSigned.keyPin());
    EXPECT_TRUE(report.attempts.last().contains(selfSigned.keyPin()));
    EXPECT_EQ(view_.messages, QStringList{kIdentityChanged});
    // This server is new, so an empty list means no login at all, with no earlier count to
    // subtract.
    EXPECT_TRUE(selfSigned.logins().isEmpty()) << "the password was sent";
    EXPECT_TRUE(QDir(selfSigned.root()).isEmpty());
    EXPECT_EQ(view_.fields.serverKey, kVerifiedBySystem);
}

// The temporary files of uploads cut short: old ones of this program's
// naming go at the next upload; a fresh one and any other file stay.
class LeftoverTest : public FirstUseTest {};

TEST_P(LeftoverTest, TheNextUploadRemovesOnlyOldTemporaryFilesOfThisProgram) {
    Remote remote = Remote::start(GetParam(), Outcome::Success);
    if (!remote.skipReason().isEmpty()) GTEST_SKIP() << remote.skipReason().toStdString();
    useAccount(remote.host(), remote.user(), remote.password());
    const QString abandoned = QStringLiteral(".Backup_1012025.zip.part");
    // Each of the other three misses one part of the naming: the "Backup_" prefix, the leading
    // dot, or the ".part" ending. They are as old as the abandoned one, so only their names can
    // save them.
    const QStringList old = {abandoned, ".notas.zip.part", "Backup_2012025.zip.part",
                             ".Backup_3012025.zip"};
    const QStringList fresh = {".Backup_Seg.zip.part"};
    const QDateTime twoHoursAgo = QDateTime::currentDateTimeUtc().addSecs(-2 * 3600);
    for (const QString& name : old + fresh) {
        writeBytes(remote.file(name), "part");
        // Fresh files keep the time of their writing, so age alone tells ".Backup_Seg.zip.part"
        // from the abandoned one.
        if (!old.contains(name)) continue;
        QFile file(remote.file(name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(twoHoursAgo, QFileDevice::FileModificationTime));
    }

    upload(kName, "archive");

    ASSERT_EQ(view_.reports.size(), 1);
    const UploadReport& report = view_.reports[0];
    EXPECT_EQ(report.outcome, UploadOutcome::Success);
    EXPECT_EQ(report.leftoversRemoved, QStringList{abandoned});
    EXPECT_TRUE(report.leftoverFailure.isEmpty()) << report.leftoverFailure.toStdString();
    QStringList expected = old + fresh + QStringList{kName};
    // Four old names and one fresh, less the abandoned one, plus the new archive: five files must
    // remain.
    expected.removeAll(abandoned);
    expected.sort();
    EXPECT_EQ(remote.files(), expected);
}

INSTANTIATE_TEST_SUITE_P(Transports, LeftoverTest, testing::Values(Transport::Ftp, Transport::Sftp),
                         [](const testing::TestParamInfo<Transport>& info) {
                             return std::string(info.param == Transport::Ftp ? "ftp" : "sftp");
                         });

}  // namespace

// Two machines on one account, each with its own folder of the host field:
// the folder is made on the way, and retention counts only its own archives.
class FolderTest : public FirstUseTest {};

// Uploads two archives to a nested folder with room for one, while the login folder above it holds
// archives named the same way.
TEST_P(FolderTest, TheHostsFolderIsMadeAndRetentionStaysInIt) {
    Remote remote = Remote::start(GetParam(), Outcome::Success);
    if (!remote.skipReason().isEmpty()) GTEST_SKIP() << remote.skipReason().toStdString();
    const QString folder = QStringLiteral("escritorio/pc 1");
    // The host field is written as a URL: "%20" is the blank and the "1" after it belongs to the
    // name, so "pc%201" is the folder "pc 1" on disk.
    useAccount(remote.host() + QStringLiteral("/escritorio/pc%201"), remote.user(),
               remote.password());
    // Both carry earlier dates than the uploads, so retention that looked in the login folder
    // would pick them for removal.
    const QStringList others = {"Backup_10122026.zip", "Backup_11122026.zip"};
    for (const QString& name : others) writeBytes(remote.file(name), "another machine's");
    // The first upload leaves one archive, within the limit. The second makes two, so the one of
    // 12122026 goes.
    view_.fields.keepNewest = 1;

    upload(QStringLiteral("Backup_12122026.zip"), "first");
    upload(QStringLiteral("Backup_13122026.zip"), "second");

    ASSERT_EQ(view_.reports.size(), 2);
    EXPECT_EQ(view_.reports[1].outcome, UploadOutcome::Success);
    EXPECT_EQ(view_.reports[1].removed, QStringList{"Backup_12122026.zip"});
    // Hidden files are included, so a temporary file left in the new folder would also fail this.
    EXPECT_EQ(QDir(remote.file(folder)).entryList(QDir::Files | QDir::Hidden),
              QStringList{"Backup_13122026.zip"});
    EXPECT_EQ(readBytes(remote.file(folder + "/Backup_13122026.zip")), "second");
    for (const QString& name : others) EXPECT_EQ(readBytes(remote.file(name)), "another machine's");
}

INSTANTIATE_TEST_SUITE_P(Transports, FolderTest,
                         testing::Values(Transport::Ftp, Transport::Ftps, Transport::Sftp),
                         [](const testing::TestParamInfo<Transport>& info) {
                             return std::string(info.param == Transport::Ftp    ? "ftp"
                                                : info.param == Transport::Ftps ? "ftps"
                                                                                : "sftp");
                         });
