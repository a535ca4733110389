// Uploads end to end: the queue and its worker against a real FTP server on
// 127.0.0.1, with the window played by a recording view: the steps, the
// failures of each phase, the time limits, the queue and the shutdown.
#include <gtest/gtest.h>

#include <QFile>
#include <QTest>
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
    writeFile(QDir(server_.root()).filePath(name), randomBytes(4 * 1024 * 1024, 2));

    queue_.enqueue(makeArchive(name, archive), name);
    ASSERT_TRUE(waitForUploads());

    EXPECT_TRUE(readAll(QDir(server_.root()).filePath(name)) == archive);
    EXPECT_EQ(QDir(server_.root()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    ASSERT_EQ(view_.statuses.size(), 4);
    const QList<ShownStatus> expected = {
        {"Conectado com o Servidor", kGreen, Repaint::LabelAndWindow, false},
        {"Iniciando Transferencia...", std::nullopt, Repaint::LabelAndWindow, false},
        {kTransferring, std::nullopt, Repaint::LabelAndWindow, false},
        {kSuccess, kRed, Repaint::Label, false},
    };
    for (int i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(view_.statuses[i].text, expected[i].text);
        EXPECT_EQ(view_.statuses[i].colour, expected[i].colour);
        EXPECT_EQ(view_.statuses[i].repaint, expected[i].repaint);
        EXPECT_EQ(view_.statuses[i].tabsEnabled, expected[i].tabsEnabled);
    }
    EXPECT_EQ(view_.label, kSuccess);
    EXPECT_EQ(view_.labelColour, kRed);
    EXPECT_TRUE(view_.messages.isEmpty()) << view_.messages.join('\n').toStdString();
    EXPECT_EQ(view_.calls.first(), "disableTabs");
    EXPECT_EQ(view_.calls.last(), "enableTabs");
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
    QStringList expectedCalls = {"disableTabs", "connectionValues"};
    if (c.retried)
        expectedCalls << "showStatus"
                      << "showStatus"
                      << "showStatus";
    expectedCalls << "showMessage"
                  << "uploadFinished"
                  << "enableTabs";
    EXPECT_EQ(view_.calls, expectedCalls);
    EXPECT_TRUE(QDir(server_.root()).isEmpty());
    ASSERT_EQ(view_.reports.size(), 1);
    EXPECT_EQ(view_.reports[0].outcome, UploadReport::Outcome::Failed);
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

    queue_.enqueue(path, "Backup_2.zip");
    ASSERT_TRUE(waitForUploads());

    ASSERT_EQ(view_.messages.size(), 1);
    EXPECT_TRUE(view_.messages.first().contains(QString::fromUtf8(c.messageHolds)))
        << view_.messages.first().toStdString();
    EXPECT_EQ(statusTexts(), QStringList({"Conectado com o Servidor", "Iniciando Transferencia...",
                                          kTransferring}));
    EXPECT_EQ(view_.label, kTransferring);
    EXPECT_EQ(view_.labelColour, kGreen);
    EXPECT_EQ(view_.calls.last(), "enableTabs");
    EXPECT_FALSE(QFile::exists(QDir(server_.root()).filePath("Backup_2.zip")));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, StoreFailureTest,
    testing::Values(StoreCase{"user_without_write_permission", true, StoreCase::Written, "550"},
                    StoreCase{"archive_missing", false, StoreCase::Missing, "Backup_gone.zip"},
                    StoreCase{"no_archive_yet", false, StoreCase::EmptyPath, "Cannot open file"}),
    [](const testing::TestParamInfo<StoreCase>& info) { return std::string(info.param.name); });

TEST_F(FtpUploadTest, ServerThatStaysSilentFailsTheConnectionWithinTheTimeLimit) {
    TimeLimitsForTest limits(shortLimits());
    FtpServer silent(FtpServer::Mode::Silent);
    useServer(silent);

    uploadSmallArchive("Backup_3.zip");

    EXPECT_EQ(view_.messages, QStringList{kConnectionFailure});
    EXPECT_EQ(statusTexts(), kRetryLabels);
}

TEST_F(FtpUploadTest, ServerThatStaysSilentAfterLoginFailsTheStoreWithinTheTimeLimit) {
    TimeLimitsForTest limits(shortLimits());
    FtpServer silent(FtpServer::Mode::SilentAfterLogin);
    useServer(silent);

    uploadSmallArchive("Backup_4.zip");

    ASSERT_EQ(view_.messages.size(), 1);
    EXPECT_TRUE(view_.messages.first().contains("timeout", Qt::CaseInsensitive))
        << view_.messages.first().toStdString();
    EXPECT_EQ(view_.label, kTransferring);
}

TEST_F(FtpUploadTest, SendsUserPasswordAndHostWithoutBlanksAtTheEnds) {
    view_.fields.username = QStringLiteral("  writer\t");
    view_.fields.password = QStringLiteral(" w pass 1 \n");
    view_.fields.host = QStringLiteral("  ") + server_.hostField() + QStringLiteral(" ");
    const QByteArray archive = randomBytes(1000, 4);

    queue_.enqueue(makeArchive("Backup_5.zip", archive), "Backup_5.zip");
    ASSERT_TRUE(waitForUploads());

    EXPECT_TRUE(view_.messages.isEmpty()) << view_.messages.join('\n').toStdString();
    EXPECT_TRUE(readAll(QDir(server_.root()).filePath("Backup_5.zip")) == archive);
}

TEST_F(FtpUploadTest, SecondUploadWaitsItsTurnAndTheTabsComeBackOnlyAfterIt) {
    const QByteArray first = randomBytes(8 * 1024 * 1024, 5);
    const QByteArray second = randomBytes(2000, 6);

    queue_.enqueue(makeArchive("Backup_Seg.zip", first), "Backup_Seg.zip");
    queue_.enqueue(makeArchive("Backup_Ter.zip", second), "Backup_Ter.zip");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view_.count("showMessage") > 0 || statusTexts().count(kSuccess) == 2; },
        kUploadTimeoutMs));
    ASSERT_TRUE(waitForUploads());

    EXPECT_TRUE(readAll(QDir(server_.root()).filePath("Backup_Seg.zip")) == first);
    EXPECT_TRUE(readAll(QDir(server_.root()).filePath("Backup_Ter.zip")) == second);
    EXPECT_TRUE(view_.messages.isEmpty()) << view_.messages.join('\n').toStdString();
    EXPECT_EQ(view_.count("disableTabs"), 2);
    EXPECT_EQ(view_.count("enableTabs"), 1);
    EXPECT_EQ(view_.calls.last(), "enableTabs");
}

TEST_F(FtpUploadTest, AfterASuccessOnlyTheNewestDatedArchivesStayOnTheServer) {
    const QStringList older = {"Backup_9122024.zip", "Backup_15112024.zip",
                               "Backup_05032024083000.zip"};
    const QStringList others = {"Backup_2012025.zip", "Backup_Seg.zip", "notas.txt"};
    for (const QString& name : older + others)
        writeFile(QDir(server_.root()).filePath(name), "old");
    view_.fields.keepNewest = 2;

    queue_.enqueue(makeArchive("Backup_3012025.zip", "new"), "Backup_3012025.zip");
    ASSERT_TRUE(waitForUploads());

    QStringList expected = others + QStringList{"Backup_3012025.zip"};
    expected.sort();
    EXPECT_EQ(QDir(server_.root()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    ASSERT_EQ(view_.reports.size(), 1);
    EXPECT_EQ(view_.reports[0].removed, older);
    EXPECT_TRUE(view_.reports[0].retentionFailure.isEmpty());
}

TEST_F(FtpUploadTest, EndingTheProgramAbortsTheRunningUploadAndLeavesTheWindowAlone) {
    FtpServer stalling(FtpServer::Mode::SilentAfterLogin);  // the default limits keep it waiting
    useServer(stalling);
    queue_.enqueue(makeArchive("Backup_6.zip", "data"), "Backup_6.zip");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view_.label == kTransferring; }, kUploadTimeoutMs));

    EXPECT_TRUE(queue_.shutdown());
    const QStringList callsAtShutdown = view_.calls;
    QTest::qWait(300);

    EXPECT_EQ(view_.calls, callsAtShutdown);
    EXPECT_TRUE(view_.messages.isEmpty());
}

TEST_F(FtpUploadTest, EndingTheProgramCutsTheWaitBeforeARetryShort) {
    FtpTimeLimits longWaits = quickRetries();
    longWaits.retryWaits = {90s, 90s, 90s};
    TimeLimitsForTest limits(longWaits);
    view_.fields.host = QStringLiteral("127.0.0.1:%1").arg(FtpServer::closedPort());
    queue_.enqueue(makeArchive("Backup_8.zip", "data"), "Backup_8.zip");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view_.label == kRetryLabels.first(); }, kUploadTimeoutMs));

    EXPECT_TRUE(queue_.shutdown());  // the worker has ended
    EXPECT_TRUE(view_.messages.isEmpty());
}

TEST_F(FtpUploadTest, EndingTheProgramReleasesAWorkerWaitingForTheWindow) {
    view_.fields.host.clear();
    queue_.enqueue(makeArchive("Backup_7.zip", "data"), "Backup_7.zip");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view_.count("connectionValues") == 1; }, kUploadTimeoutMs));
    // The worker now waits for its message box, which the UI thread, busy
    // ending the program, does not show.
    std::this_thread::sleep_for(200ms);

    EXPECT_TRUE(queue_.shutdown());
    QTest::qWait(100);

    EXPECT_TRUE(view_.messages.isEmpty());
    EXPECT_EQ(view_.count("enableTabs"), 0);
}

}  // namespace
