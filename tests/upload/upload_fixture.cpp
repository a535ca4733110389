#include "upload_fixture.h"

#include <QFile>
#include <QTest>
#include <mutex>

namespace {

using namespace std::chrono_literals;

constexpr int kUploadTimeoutMs = 60000;

// Every message logged while a test runs, to check that no password leaks.
// The worker logs too, so the list has a lock.
std::mutex loggedMutex;
QStringList logged;

void recordLog(QtMsgType, const QMessageLogContext&, const QString& message) {
    std::lock_guard lock(loggedMutex);
    logged << message;
}

QString allLogged() {
    std::lock_guard lock(loggedMutex);
    return logged.join('\n');
}

QtMessageHandler previousHandler = nullptr;

QString reportText(const UploadReport& r) {
    return QStringList{r.archive,
                       r.destination,
                       r.user,
                       r.serverReply,
                       r.attempts.join('\n'),
                       r.storedKey,
                       r.presentedKey,
                       r.pinnedKey,
                       r.removed.join('\n'),
                       r.retentionFailure,
                       r.leftoversRemoved.join('\n'),
                       r.leftoverFailure}
        .join('\n');
}

}  // namespace

bool inAnyCommandLine(const QString& text) {
    const QByteArray needle = text.toUtf8();
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (commandLine.open(QIODevice::ReadOnly) &&
            commandLine.readAll().replace('\0', ' ').contains(needle))
            return true;
    }
    return false;
}

void UploadTest::SetUp() {
    {
        std::lock_guard lock(loggedMutex);
        logged.clear();
    }
    previousHandler = qInstallMessageHandler(recordLog);
}

void UploadTest::TearDown() {
    queue_.shutdown();
    qInstallMessageHandler(previousHandler);
    QStringList reports;
    for (const UploadReport& report : view_.reports) reports << reportText(report);
    for (const QString& password : passwords_ + QStringList{view_.fields.password}) {
        if (password.isEmpty()) continue;
        EXPECT_FALSE(allLogged().contains(password)) << "a password was logged";
        EXPECT_FALSE(view_.messages.join('\n').contains(password)) << "a box shows a password";
        EXPECT_FALSE(reports.join('\n').contains(password)) << "a report holds a password";
    }
    EXPECT_FALSE(passwordInArguments_) << "a process had a password in its arguments";
    EXPECT_FALSE(view_.calledOffUiThread);
    EXPECT_FALSE(view_.boxBeforeItsReport) << "a box came before the upload's report";
}

void UploadTest::useAccount(const QString& host, const QString& user, const QString& password) {
    view_.fields.host = host;
    view_.fields.username = user;
    view_.fields.password = password;
    passwords_ << password;
}

QString UploadTest::makeArchive(const QString& name, const QByteArray& bytes) {
    const QString path = archives_.filePath(name);
    writeBytes(path, bytes);
    return path;
}

void UploadTest::uploadSmallArchive(const QString& name) {
    queue_.enqueue(makeArchive(name, "data"), name, true);
    ASSERT_TRUE(waitForUploads());
}

bool UploadTest::waitForUploads(int uploads) {
    return QTest::qWaitFor(
        [&] {
            for (const QString& password : passwords_)
                if (!password.isEmpty() && inAnyCommandLine(password)) passwordInArguments_ = true;
            return view_.count("uploadsDone") >= uploads;
        },
        kUploadTimeoutMs);
}

QStringList UploadTest::statusTexts() const {
    QStringList texts;
    for (const ShownStatus& status : view_.statuses) texts << status.text;
    return texts;
}
