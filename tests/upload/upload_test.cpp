// Uploads end to end: the queue and its worker against a real FTP server on
// 127.0.0.1, with the job and its face played by a recording view: the steps, the
// failures of each phase, the time limits, the queue and the shutdown.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <thread>

#include "support/ftp_server.h"
#include "upload_fixture.h"

namespace {

using namespace std::chrono_literals;

const QStringList kRetryLabels = {QStringLiteral("Tentando novamente (1/3)…"),
                                  QStringLiteral("Tentando novamente (2/3)…"),
                                  QStringLiteral("Tentando novamente (3/3)…")};
constexpr int kUploadTimeoutMs = 30000;

class FtpUploadTest : public UploadTest {
protected:
    void SetUp() override {
        UploadTest::SetUp();
        passwords_ << FtpServer::kWriterPassword << FtpServer::kReaderPassword;
        useServer(server_);
    }

    void useServer(const FtpServer& server, const char* user = FtpServer::kWriter,
                   const char* password = FtpServer::kWriterPassword) {
        ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
        useAccount(server.hostField(), QString::fromUtf8(user), QString::fromUtf8(password));
    }

    FtpServer server_;
};

TEST_F(FtpUploadTest, StoresTheArchiveUnderItsBareNameReplacingAnOlderFileAndShowsEachStep) {
    const QString name = QStringLiteral("Backup_Sáb.zip");
    const QByteArray archive = randomBytes(3 * 1024 * 1024 + 5, 1);
    writeBytes(QDir(server_.root()).filePath(name), randomBytes(4 * 1024 * 1024, 2));

    queue_.enqueue(makeArchive(name, archive), name, true);
    ASSERT_TRUE(waitForUploads());

    EXPECT_TRUE(readBytes(QDir(server_.root()).filePath(name)) == archive);
    EXPECT_EQ(QDir(server_.root()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    ASSERT_EQ(view_.statuses.size(), 4);
    const QList<ShownStatus> expected = {
        {"Conectado com o Servidor", UploadStep::Connected, false},
        {"Iniciando Transferencia...", UploadStep::Transferring, false},
        {kTransferring, UploadStep::Transferring, false},
        {kSuccess, UploadStep::Sent, false},
    };
    for (int i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(view_.statuses[i].text, expected[i].text);
        EXPECT_EQ(view_.statuses[i].step, expected[i].step);
        EXPECT_EQ(view_.statuses[i].tabsEnabled, expected[i].tabsEnabled);
    }
    EXPECT_EQ(view_.label, kSuccess);
    EXPECT_EQ(view_.step, UploadStep::Sent);
    EXPECT_TRUE(view_.messages.isEmpty()) << view_.messages.join('\n').toStdString();
    EXPECT_EQ(view_.calls.first(), "uploadStarted");
    EXPECT_EQ(view_.calls.last(), "uploadsDone");
    EXPECT_TRUE(view_.tabsEnabled);
    ASSERT_FALSE(view_.progress.isEmpty());
    EXPECT_EQ(view_.progress.last(),
              std::make_pair(qint64(archive.size()), qint64(archive.size())));
}

struct ConnectionCase {
    const char* name;
    const char* password;  // nullptr: the writer's
    enum Host { Server, Unresolvable, Empty, Blank, ClosedPort } host;
    bool retried;  // a transient failure, tried three more times
};

class ConnectionFailureTest : public FtpUploadTest,
                              public testing::WithParamInterface<ConnectionCase> {};

TEST_P(ConnectionFailureTest, ShowsTheConnectionBoxAndLeavesTheLabel) {
    const ConnectionCase& c = GetParam();
    if (c.password) view_.fields.password = QString::fromUtf8(c.password);
    switch (c.host) {
        case ConnectionCase::Server:
            break;
        case ConnectionCase::Unresolvable:
            view_.fields.host = QStringLiteral("backup-server.invalid");
            break;
        case ConnectionCase::Empty:
            view_.fields.host.clear();
            break;
        case ConnectionCase::Blank:
            view_.fields.host = QStringLiteral(" \t ");
            break;
        case ConnectionCase::ClosedPort:
            view_.fields.host = QStringLiteral("127.0.0.1:%1").arg(FtpServer::closedPort());
            break;
    }

    uploadSmallArchive("Backup_1.zip");

    EXPECT_EQ(view_.messages, QStringList{kConnectionFailure});
    EXPECT_EQ(statusTexts(), c.retried ? kRetryLabels : QStringList());
    EXPECT_EQ(view_.label, c.retried ? kRetryLabels.last() : QString());
    QStringList expectedCalls = {"uploadStarted", "connectionValues"};
    if (c.retried)
        expectedCalls << "uploadStatus"
                      << "uploadStatus"
                      << "uploadStatus";
    expectedCalls << "uploadFinished"
                  << "uploadFailed"
                  << "uploadsDone";
    EXPECT_EQ(view_.calls, expectedCalls);
    EXPECT_TRUE(QDir(server_.root()).isEmpty());
    ASSERT_EQ(view_.reports.size(), 1);
    EXPECT_EQ(view_.reports[0].outcome, UploadOutcome::Failed);
    EXPECT_EQ(view_.reports[0].attempts.size(), c.retried ? 4 : 1);
    EXPECT_FALSE(view_.reports[0].attempts.contains(QString()));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ConnectionFailureTest,
    testing::Values(
        ConnectionCase{"wrong_password", "not the password", ConnectionCase::Server, false},
        ConnectionCase{"unresolvable_host", nullptr, ConnectionCase::Unresolvable, false},
        ConnectionCase{"empty_host", nullptr, ConnectionCase::Empty, false},
        ConnectionCase{"blank_host", nullptr, ConnectionCase::Blank, false},
        ConnectionCase{"nothing_listening", nullptr, ConnectionCase::ClosedPort, true}),
    [](const testing::TestParamInfo<ConnectionCase>& info) {
        return std::string(info.param.name);
    });

// The point's needs come from the catalogues, which take seconds at scale:
// they are read on the upload's worker, and what they say is what is sent.
TEST_F(FtpUploadTest, ReadsThePointsNeedsOnItsWorkerAndSendsTheChainFirst) {
    const QString base = makeArchive("Backup_20240304090000.zip", randomBytes(2000, 4));
    std::atomic<bool> readOnUiThread{true};
    view_.fields.readNeeds = [&] {
        readOnUiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        PointNeeds needs;
        needs.chain = {{"Backup_20240304090000.zip", base}, {"Backup_20240303090000.zip", {}}};
        return needs;
    };
    const QString name = QStringLiteral("Backup_20240305090000_inc.zip");
    queue_.enqueue(makeArchive(name, randomBytes(3000, 5)), name, true);
    ASSERT_TRUE(waitForUploads());

    EXPECT_FALSE(readOnUiThread);
    ASSERT_EQ(view_.reports.size(), 1);
    EXPECT_EQ(view_.reports[0].chainSent, QStringList{"Backup_20240304090000.zip"});
    // The second needed archive is nowhere: the point cannot be whole there.
    EXPECT_EQ(view_.reports[0].outcome, UploadOutcome::Failed);
    ASSERT_EQ(view_.messages.size(), 1);
    EXPECT_TRUE(view_.messages[0].contains("Backup_20240303090000.zip"))
        << view_.messages[0].toStdString();
    EXPECT_FALSE(QFile::exists(QDir(server_.root()).filePath(name)));
}

struct StoreCase {
    const char* name;
    bool readOnlyUser;
    enum Archive { Written, Missing, EmptyPath } archive;
    const char* messageHolds;
};

class StoreFailureTest : public FtpUploadTest, public testing::WithParamInterface<StoreCase> {};

TEST_P(StoreFailureTest, ShowsTheFailuresTextAndLeavesTransferringInGreen) {
    const StoreCase& c = GetParam();
    if (c.readOnlyUser) useServer(server_, FtpServer::kReader, FtpServer::kReaderPassword);
    QString path = makeArchive("Backup_2.zip", randomBytes(64 * 1024, 3));
    if (c.archive == StoreCase::Missing) path = archives_.filePath("Backup_gone.zip");
    if (c.archive == StoreCase::EmptyPath) path.clear();

    queue_.enqueue(path, "Backup_2.zip", true);
    ASSERT_TRUE(waitForUploads());

    ASSERT_EQ(view_.messages.size(), 1);
    EXPECT_TRUE(view_.messages.first().contains(QString::fromUtf8(c.messageHolds)))
        << view_.messages.first().toStdString();
    EXPECT_EQ(statusTexts(), QStringList({"Conectado com o Servidor", "Iniciando Transferencia...",
                                          kTransferring}));
    EXPECT_EQ(view_.label, kTransferring);
    EXPECT_EQ(view_.step, UploadStep::Transferring);
    EXPECT_EQ(view_.calls.last(), "uploadsDone");
    EXPECT_FALSE(QFile::exists(QDir(server_.root()).filePath("Backup_2.zip")));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, StoreFailureTest,
    testing::Values(StoreCase{"user_without_write_permission", true, StoreCase::Written, "550"},
                    StoreCase{"archive_missing", false, StoreCase::Missing, "Backup_gone.zip"},
                    StoreCase{"no_archive_yet", false, StoreCase::EmptyPath, "Cannot open file"}),
    [](const testing::TestParamInfo<StoreCase>& info) { return std::string(info.param.name); });

// A time-out is tried once more, not three times: a silent server holds the
// upload for two limits and the first wait.
TEST_F(FtpUploadTest, ServerThatStaysSilentFailsTheConnectionAfterOneRetry) {
    TimeLimitsForTest limits(shortLimits());
    FtpServer silent(FtpServer::Mode::Silent);
    useServer(silent);

    uploadSmallArchive("Backup_3.zip");

    EXPECT_EQ(view_.messages, QStringList{kConnectionFailure});
    EXPECT_EQ(statusTexts(), QStringList{kRetryLabels.first()});
    ASSERT_EQ(view_.reports.size(), 1);
    EXPECT_EQ(view_.reports[0].attempts.size(), 2);
}

TEST_F(FtpUploadTest, ServerThatStaysSilentAfterLoginFailsTheStoreAfterOneRetry) {
    TimeLimitsForTest limits(shortLimits());
    FtpServer silent(FtpServer::Mode::SilentAfterLogin);
    useServer(silent);

    uploadSmallArchive("Backup_4.zip");

    ASSERT_EQ(view_.messages.size(), 1);
    EXPECT_TRUE(view_.messages.first().contains("timeout", Qt::CaseInsensitive))
        << view_.messages.first().toStdString();
    EXPECT_EQ(view_.label, kTransferring);
    ASSERT_EQ(view_.reports.size(), 1);
    EXPECT_EQ(view_.reports[0].attempts.size(), 2);
}

// How the FTP fields name the login: the password as typed, the user name
// and the host without blanks at the ends, or a login written into the host.
struct LoginCase {
    const char* name;
    const char* user;
    const char* password;
    const char* host;    // ADDRESS stands for "127.0.0.1:port"
    const char* secret;  // what must appear in no text
};

class LoginTest : public FtpUploadTest, public testing::WithParamInterface<LoginCase> {};

TEST_P(LoginTest, LogsInAndStoresTheArchiveWithoutShowingThePassword) {
    const LoginCase& c = GetParam();
    const QString address = QStringLiteral("127.0.0.1:%1").arg(server_.port());
    const QString host = QString::fromUtf8(c.host).replace(QStringLiteral("ADDRESS"), address);
    useAccount(host, QString::fromUtf8(c.user), QString::fromUtf8(c.password));
    passwords_ << QString::fromUtf8(c.secret);
    const QByteArray archive = randomBytes(1000, 4);

    queue_.enqueue(makeArchive("Backup_5.zip", archive), "Backup_5.zip", true);
    ASSERT_TRUE(waitForUploads());

    EXPECT_TRUE(view_.messages.isEmpty()) << view_.messages.join('\n').toStdString();
    EXPECT_TRUE(readBytes(QDir(server_.root()).filePath("Backup_5.zip")) == archive);
    ASSERT_EQ(view_.reports.size(), 1);
    EXPECT_EQ(view_.reports[0].outcome, UploadOutcome::Success);
    EXPECT_FALSE(view_.reports[0].destination.contains(QString::fromUtf8(c.secret)))
        << view_.reports[0].destination.toStdString();
    EXPECT_TRUE(view_.reports[0].destination.endsWith(address + "/Backup_5.zip"));
}

INSTANTIATE_TEST_SUITE_P(
    Logins, LoginTest,
    testing::Values(LoginCase{"password_with_blanks_at_the_ends", "  blanks\t", " pw ",
                              "  ADDRESS ", " pw "},
                    LoginCase{"login_in_the_host", "", "", "writer:w pass 1@ADDRESS", "w pass 1"},
                    LoginCase{"login_in_an_ftp_url_percent_encoded", "", "",
                              "ftp://writer:w%20pass%201@ADDRESS", "w%20pass%201"},
                    LoginCase{"login_in_the_host_wins_over_the_fields", FtpServer::kReader,
                              FtpServer::kReaderPassword, "writer:w pass 1@ADDRESS", "w pass 1"}),
    [](const testing::TestParamInfo<LoginCase>& info) { return std::string(info.param.name); });

// A host field with a password that does not work: no text of the upload
// shows that password, whichever step fails.
struct LeakCase {
    const char* name;
    const char* host;  // PORT stands for the FTP server's port, CLOSED for a closed one
};

class HostPasswordTest : public FtpUploadTest, public testing::WithParamInterface<LeakCase> {};

TEST_P(HostPasswordTest, NoTextOfAFailedUploadHoldsThePasswordOfTheHost) {
    TimeLimitsForTest limits(shortLimits());
    const QString secret = QStringLiteral("s3cr:et@9");
    const QString host =
        QString::fromUtf8(GetParam().host)
            .replace(QStringLiteral("PORT"), QString::number(server_.port()))
            .replace(QStringLiteral("CLOSED"), QString::number(FtpServer::closedPort()))
            .replace(QStringLiteral("SECRET"), secret);
    useAccount(host, QString(), QString());
    passwords_ << secret << QStringLiteral("s3cr") << QString(QUrl::toPercentEncoding(secret));

    uploadSmallArchive("Backup_9.zip");

    ASSERT_EQ(view_.reports.size(), 1);
    const UploadReport& report = view_.reports[0];
    EXPECT_NE(report.outcome, UploadOutcome::Success);
    EXPECT_FALSE(report.attempts.isEmpty());
    EXPECT_EQ(view_.messages.size(), 1);
    EXPECT_TRUE(report.destination.endsWith("/Backup_9.zip")) << report.destination.toStdString();
    // The checks of the fixture's TearDown: the report, the boxes and the log.
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, HostPasswordTest,
    testing::Values(LeakCase{"refused_by_the_server", "writer:SECRET@127.0.0.1:PORT"},
                    LeakCase{"refused_in_a_url", "ftp://writer:SECRET@127.0.0.1:PORT"},
                    LeakCase{"nothing_listening", "writer:SECRET@127.0.0.1:CLOSED"},
                    LeakCase{"invalid_port", "ftp://writer:SECRET@127.0.0.1:99999"},
                    LeakCase{"port_not_a_number", "writer:SECRET@127.0.0.1:ftp"},
                    LeakCase{"unknown_scheme", "gopher://writer:SECRET@127.0.0.1"},
                    LeakCase{"unclosed_bracket", "writer:SECRET@[::1"},
                    LeakCase{"no_host", "ftps://writer:SECRET@"},
                    LeakCase{"unresolvable_host", "sftp://writer:SECRET@backup.invalid"}),
    [](const testing::TestParamInfo<LeakCase>& info) { return std::string(info.param.name); });

TEST_F(FtpUploadTest, SecondUploadWaitsItsTurnAndTheTabsComeBackOnlyAfterIt) {
    const QByteArray first = randomBytes(8 * 1024 * 1024, 5);
    const QByteArray second = randomBytes(2000, 6);

    queue_.enqueue(makeArchive("Backup_Seg.zip", first), "Backup_Seg.zip", true);
    queue_.enqueue(makeArchive("Backup_Ter.zip", second), "Backup_Ter.zip", true);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view_.count("uploadFailed") > 0 || statusTexts().count(kSuccess) == 2; },
        kUploadTimeoutMs));
    ASSERT_TRUE(waitForUploads());

    EXPECT_TRUE(readBytes(QDir(server_.root()).filePath("Backup_Seg.zip")) == first);
    EXPECT_TRUE(readBytes(QDir(server_.root()).filePath("Backup_Ter.zip")) == second);
    EXPECT_TRUE(view_.messages.isEmpty()) << view_.messages.join('\n').toStdString();
    EXPECT_EQ(view_.count("uploadStarted"), 2);
    EXPECT_EQ(view_.count("uploadsDone"), 1);
    EXPECT_EQ(view_.calls.last(), "uploadsDone");
}

// Remote retention after an upload: which dated archives stay on the server.
struct RetentionCase {
    const char* name;
    QStringList onServer;
    const char* sent;
    bool removesOldArchives;  // the run was a full, verified success
    int keep;
    QStringList removed;
};

class RetentionTest : public FtpUploadTest, public testing::WithParamInterface<RetentionCase> {};

TEST_P(RetentionTest, KeepsTheArchiveJustSentAndEveryNameDatedAfterIt) {
    const RetentionCase& c = GetParam();
    const QString sent = QString::fromUtf8(c.sent);
    for (const QString& name : c.onServer) writeBytes(QDir(server_.root()).filePath(name), "old");
    view_.fields.keepNewest = c.keep;

    queue_.enqueue(makeArchive(sent, "new"), sent, c.removesOldArchives);
    ASSERT_TRUE(waitForUploads());

    QStringList expected = c.onServer;
    for (const QString& name : c.removed) expected.removeAll(name);
    if (!expected.contains(sent)) expected << sent;
    expected.sort();
    EXPECT_EQ(QDir(server_.root()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    EXPECT_EQ(readBytes(QDir(server_.root()).filePath(sent)), "new");
    ASSERT_EQ(view_.reports.size(), 1);
    EXPECT_EQ(view_.reports[0].outcome, UploadOutcome::Success);
    EXPECT_EQ(view_.reports[0].removed, c.removed);
    EXPECT_TRUE(view_.reports[0].retentionFailure.isEmpty());
}

const QStringList kOthers = {"Backup_Seg.zip", "notas.txt"};

INSTANTIATE_TEST_SUITE_P(
    Cases, RetentionTest,
    testing::Values(
        RetentionCase{"only_the_newest_stay",
                      kOthers + QStringList{"Backup_9122024.zip", "Backup_15112024.zip",
                                            "Backup_05032024083000.zip", "Backup_2012025.zip"},
                      "Backup_3012025.zip",
                      true,
                      2,
                      {"Backup_9122024.zip", "Backup_15112024.zip", "Backup_05032024083000.zip"}},
        RetentionCase{"a_foreign_later_name_neither_counts_nor_goes",
                      {"Backup_01012030.zip", "Backup_1012025.zip", "Backup_2012025.zip"},
                      "Backup_3012025.zip",
                      true,
                      1,
                      {"Backup_2012025.zip", "Backup_1012025.zip"}},
        RetentionCase{"a_clock_set_back_removes_nothing_newer",
                      {"Backup_5012025.zip", "Backup_4012025.zip", "Backup_2012025.zip",
                       "Backup_1012025.zip"},
                      "Backup_3012025.zip",
                      true,
                      2,
                      {"Backup_1012025.zip"}},
        RetentionCase{"the_earlier_copy_of_the_same_name_is_replaced_not_counted",
                      {"Backup_3012025.zip", "Backup_2012025.zip", "Backup_1012025.zip"},
                      "Backup_3012025.zip",
                      true,
                      2,
                      {"Backup_1012025.zip"}},
        RetentionCase{"a_run_that_was_not_a_full_success_removes_nothing",
                      {"Backup_2012025.zip", "Backup_1012025.zip"},
                      "Backup_3012025.zip",
                      false,
                      1,
                      {}}),
    [](const testing::TestParamInfo<RetentionCase>& info) { return std::string(info.param.name); });

// A failure's box stays open as a modal one would; the report came before
// it, and the next upload runs meanwhile.
struct HeldBoxCase {
    const char* name;
    bool changedKey;  // else nothing listens
};

class HeldBoxTest : public FtpUploadTest, public testing::WithParamInterface<HeldBoxCase> {};

TEST_P(HeldBoxTest, AnOpenFailureBoxHoldsNeitherTheReportNorTheNextUpload) {
    TimeLimitsForTest limits(shortLimits());
    std::optional<FtpServer> tlsServer;
    if (GetParam().changedKey) {
        tlsServer.emplace(FtpServer::Mode::Normal, FtpServer::Security::Tls);
        useServer(*tlsServer);
        view_.fields.serverKey =
            QStringLiteral("sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
    } else {
        view_.fields.host = QStringLiteral("127.0.0.1:%1").arg(FtpServer::closedPort());
    }
    view_.boxOpenUntil = [this] { return view_.reports.size() >= 2; };

    queue_.enqueue(makeArchive("Backup_1.zip", "one"), "Backup_1.zip", true);
    queue_.enqueue(makeArchive("Backup_2.zip", "two"), "Backup_2.zip", true);
    ASSERT_TRUE(waitForUploads());

    EXPECT_FALSE(view_.boxTimedOut) << "the second upload waited for the first box";
    ASSERT_EQ(view_.reports.size(), 2);
    EXPECT_EQ(view_.messages.size(), 2);
    const int firstBox = int(view_.calls.indexOf("uploadFailed"));
    EXPECT_GT(firstBox, view_.calls.indexOf("uploadFinished"));
    EXPECT_EQ(view_.reports[0].outcome,
              GetParam().changedKey ? UploadOutcome::IdentityChanged : UploadOutcome::Failed);
}

INSTANTIATE_TEST_SUITE_P(Failures, HeldBoxTest,
                         testing::Values(HeldBoxCase{"nothing_listening", false},
                                         HeldBoxCase{"changed_key", true}),
                         [](const testing::TestParamInfo<HeldBoxCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(FtpUploadTest, EndingTheProgramAbortsTheRunningUploadAndLeavesTheWindowAlone) {
    FtpServer stalling(FtpServer::Mode::SilentAfterLogin);  // the default limits keep it waiting
    useServer(stalling);
    queue_.enqueue(makeArchive("Backup_6.zip", "data"), "Backup_6.zip", true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view_.label == kTransferring; }, kUploadTimeoutMs));

    EXPECT_TRUE(queue_.shutdown());
    const QStringList callsAtShutdown = view_.calls;
    QTest::qWait(300);

    EXPECT_EQ(view_.calls, callsAtShutdown);
    EXPECT_TRUE(view_.messages.isEmpty());
}

TEST_F(FtpUploadTest, EndingTheProgramCutsTheWaitBeforeARetryShort) {
    RemoteTimeLimits longWaits = quickRetries();
    longWaits.retryWaits = {90s, 90s, 90s};
    TimeLimitsForTest limits(longWaits);
    view_.fields.host = QStringLiteral("127.0.0.1:%1").arg(FtpServer::closedPort());
    queue_.enqueue(makeArchive("Backup_8.zip", "data"), "Backup_8.zip", true);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view_.label == kRetryLabels.first(); }, kUploadTimeoutMs));

    EXPECT_TRUE(queue_.shutdown());  // the worker has ended
    EXPECT_TRUE(view_.messages.isEmpty());
}

TEST_F(FtpUploadTest, EndingTheProgramReleasesAWorkerWaitingForTheWindow) {
    view_.fields.host.clear();
    queue_.enqueue(makeArchive("Backup_7.zip", "data"), "Backup_7.zip", true);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view_.count("connectionValues") == 1; }, kUploadTimeoutMs));
    // The worker now waits for the window to take its report, which the UI
    // thread, busy ending the program, does not do.
    std::this_thread::sleep_for(200ms);

    EXPECT_TRUE(queue_.shutdown());
    QTest::qWait(100);

    EXPECT_TRUE(view_.messages.isEmpty());
    EXPECT_EQ(view_.count("uploadsDone"), 0);
}

}  // namespace
