// Uploads end to end: the queue and its worker against a real FTP server on
// 127.0.0.1, with the window played by a recording view.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

#include "recording_view.h"
#include "support/ftp_server.h"
#include "upload/FtpClient.h"
#include "upload/UploadQueue.h"

namespace {

using namespace std::chrono_literals;

const QString kConnectionFailure = QStringLiteral(
    "não Foi Possivel se Conectar ao Servidor Remoto!\r"
    "Verifique os dados da Conexão e tente novamente mais tarde");
const QString kTransferring = QStringLiteral("Transferindo para o Servidor FTP");
const QString kSuccess = QStringLiteral("Transferencia Realizada Com Sucesso!");
constexpr StatusColour kGreen{0, 128, 0};
constexpr StatusColour kRed{255, 0, 0};
constexpr int kUploadTimeoutMs = 30000;

// Every message logged while a test runs, to check that no password leaks.
QStringList logged;

void recordLog(QtMsgType, const QMessageLogContext&, const QString& message) {
    logged << message;
}

QByteArray randomBytes(qsizetype size, quint32 seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Shortens the time limits while a test runs, so a silent server fails it fast.
struct ShortTimeLimits {
    ShortTimeLimits() : saved(FtpClient::timeLimits()) {
        FtpClient::setTimeLimitsForTests({1s, 1s, 1s});
    }
    ~ShortTimeLimits() { FtpClient::setTimeLimitsForTests(saved); }
    FtpTimeLimits saved;
};

class UploadTest : public testing::Test {
protected:
    void SetUp() override {
        logged.clear();
        previousHandler_ = qInstallMessageHandler(recordLog);
        useServer(server_);
    }

    void TearDown() override {
        queue_.shutdown();
        qInstallMessageHandler(previousHandler_);
        const QStringList passwords = {FtpServer::kWriterPassword, FtpServer::kReaderPassword,
                                       view_.fields.password.trimmed()};
        for (const QString& password : passwords) {
            if (password.isEmpty()) continue;
            EXPECT_FALSE(logged.join('\n').contains(password)) << "a password was logged";
            EXPECT_FALSE(view_.messages.join('\n').contains(password)) << "a box shows a password";
        }
        EXPECT_FALSE(view_.calledOffUiThread);
    }

    void useServer(const FtpServer& server, const char* user = FtpServer::kWriter,
                   const char* password = FtpServer::kWriterPassword) {
        ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
        view_.fields = {QString::fromUtf8(user), QString::fromUtf8(password), server.hostField()};
    }

    QString makeArchive(const QString& name, const QByteArray& bytes) {
        const QString path = archives_.filePath(name);
        writeFile(path, bytes);
        return path;
    }

    // Queues a small archive and waits until its upload has ended.
    void uploadSmallArchive(const QString& name) {
        queue_.enqueue(makeArchive(name, "data"), name);
        ASSERT_TRUE(waitForUploads());
    }

    // Waits, running the UI thread's events, until `uploads` uploads have ended.
    bool waitForUploads(int uploads = 1) {
        return QTest::qWaitFor([&] { return view_.count("enableTabs") >= uploads; },
                               kUploadTimeoutMs);
    }

    QStringList statusTexts() const {
        QStringList texts;
        for (const ShownStatus& status : view_.statuses) texts << status.text;
        return texts;
    }

    FtpServer server_;
    QTemporaryDir archives_;
    RecordingView view_;
    UploadQueue queue_{view_};

private:
    QtMessageHandler previousHandler_ = nullptr;
};

TEST_F(UploadTest, StoresTheArchiveUnderItsBareNameReplacingAnOlderFileAndShowsEachStep) {
    const QString name = QStringLiteral("Backup_Sáb.zip");
    const QByteArray archive = randomBytes(3 * 1024 * 1024 + 5, 1);
    writeFile(QDir(server_.root()).filePath(name), randomBytes(4 * 1024 * 1024, 2));

    queue_.enqueue(makeArchive(name, archive), name);
    ASSERT_TRUE(waitForUploads());

    EXPECT_TRUE(readAll(QDir(server_.root()).filePath(name)) == archive);
    EXPECT_EQ(QDir(server_.root()).entryList(QDir::Files), QStringList{name});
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
};

class ConnectionFailureTest : public UploadTest,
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
    EXPECT_TRUE(view_.statuses.isEmpty());
    EXPECT_TRUE(view_.label.isEmpty());
    const QStringList expectedCalls = {"disableTabs", "connectionValues", "showMessage",
                                       "enableTabs"};
    EXPECT_EQ(view_.calls, expectedCalls);
    EXPECT_TRUE(QDir(server_.root()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ConnectionFailureTest,
    testing::Values(ConnectionCase{"wrong_password", "not the password", ConnectionCase::Server},
                    ConnectionCase{"unresolvable_host", nullptr, ConnectionCase::Unresolvable},
                    ConnectionCase{"empty_host", nullptr, ConnectionCase::Empty},
                    ConnectionCase{"blank_host", nullptr, ConnectionCase::Blank},
                    ConnectionCase{"nothing_listening", nullptr, ConnectionCase::ClosedPort}),
    [](const testing::TestParamInfo<ConnectionCase>& info) {
        return std::string(info.param.name);
    });

struct StoreCase {
    const char* name;
    bool readOnlyUser;
    enum Archive { Written, Missing, EmptyPath } archive;
    const char* messageHolds;
};

class StoreFailureTest : public UploadTest, public testing::WithParamInterface<StoreCase> {};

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

TEST_F(UploadTest, ServerThatStaysSilentFailsTheConnectionWithinTheTimeLimit) {
    ShortTimeLimits shortLimits;
    FtpServer silent(FtpServer::Mode::Silent);
    useServer(silent);

    uploadSmallArchive("Backup_3.zip");

    EXPECT_EQ(view_.messages, QStringList{kConnectionFailure});
    EXPECT_TRUE(view_.statuses.isEmpty());
}

TEST_F(UploadTest, ServerThatStaysSilentAfterLoginFailsTheStoreWithinTheTimeLimit) {
    ShortTimeLimits shortLimits;
    FtpServer silent(FtpServer::Mode::SilentAfterLogin);
    useServer(silent);

    uploadSmallArchive("Backup_4.zip");

    ASSERT_EQ(view_.messages.size(), 1);
    EXPECT_TRUE(view_.messages.first().contains("timeout", Qt::CaseInsensitive))
        << view_.messages.first().toStdString();
    EXPECT_EQ(view_.label, kTransferring);
}

TEST_F(UploadTest, SendsUserPasswordAndHostWithoutBlanksAtTheEnds) {
    view_.fields = {QStringLiteral("  writer\t"), QStringLiteral(" w pass 1 \n"),
                    QStringLiteral("  ") + server_.hostField() + QStringLiteral(" ")};
    const QByteArray archive = randomBytes(1000, 4);

    queue_.enqueue(makeArchive("Backup_5.zip", archive), "Backup_5.zip");
    ASSERT_TRUE(waitForUploads());

    EXPECT_TRUE(view_.messages.isEmpty()) << view_.messages.join('\n').toStdString();
    EXPECT_TRUE(readAll(QDir(server_.root()).filePath("Backup_5.zip")) == archive);
}

TEST_F(UploadTest, SecondUploadWaitsItsTurnAndTheTabsComeBackOnlyAfterIt) {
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

TEST_F(UploadTest, EndingTheProgramAbortsTheRunningUploadAndLeavesTheWindowAlone) {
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

TEST_F(UploadTest, EndingTheProgramReleasesAWorkerWaitingForTheWindow) {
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
