// The notifier against a real session bus: a dbus-daemon of the test's own,
// and a listener owning org.freedesktop.Notifications on a thread of its own
// (the notifier's call blocks the test's thread until the answer).
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantMap>

#include <QElapsedTimer>

#include <unistd.h>

#include <memory>

#include "platform/desktop_notifier.h"
#include "platform/session_bus.h"
#include "support/environment.h"
#include "support/qt_print.h"
#include "support/silent_bus.h"
#include "support/test_files.h"

namespace {

// Q_CLASSINFO sets the interface name under which the slots are exported; without it Qt would
// derive one from the class and calls to org.freedesktop.Notifications would find no method.
class NotificationsListener : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Runs on the test's thread while Notify runs on the listener's, hence the lock and the copy
    // returned instead of a reference.
    QStringList received() const {
        QMutexLocker lock(&mutex_);
        return received_;
    }

public slots:
    // Qt builds the D-Bus signature from these parameter types, so the unused ones must stay with
    // their types and order for the call to match.
    uint Notify(const QString& appName, uint, const QString&, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap&, int) {
        QMutexLocker lock(&mutex_);
        // Joins the three texts that the test checks, so one string comparison covers application
        // name, summary and body.
        received_ << appName + '|' + summary + '|' + body;
        // The id is the count after the append: 1 for the first notification, so 0 is never
        // returned.
        return static_cast<uint>(received_.size());
    }

private:
    mutable QMutex mutex_;
    QStringList received_;
};

// A session bus daemon with a configuration in a temporary folder.
class TestBus {
public:
    TestBus() {
        const QString config = folder_.filePath("bus.conf");
        writeBytes(
            config,
            QStringLiteral(
                "<busconfig><type>session</type>"
                "<listen>unix:path=%1</listen><auth>EXTERNAL</auth>"
                "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                "<allow eavesdrop=\"true\"/>"
                "<allow own=\"*\"/></policy></busconfig>")
                .arg(folder_.filePath("socket"))
                .toUtf8());
        // --nofork keeps the daemon as this QProcess's own child, so the destructor's kill()
        // reaches it; --print-address writes the address to standard output, where the next step
        // reads it.
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {"--config-file=" + config, "--nofork", "--print-address"});
        // The address line also signals that the daemon is ready. If the program is missing or
        // silent for ten seconds, address_ stays empty and SetUp() fails each test.
        if (daemon_.waitForReadyRead(10000)) address_ = daemon_.readLine().trimmed();
    }
    ~TestBus() {
        daemon_.kill();
        // Waiting reaps the process before the members, and with them the socket's folder, are
        // destroyed.
        daemon_.waitForFinished(5000);
    }
    const QByteArray& address() const { return address_; }

private:
    QTemporaryDir folder_;
    QProcess daemon_;
    QByteArray address_;
};

class DesktopNotifierTest : public ::testing::Test {
protected:
    // The bus is set before anything in the program opens the session bus.
    static void SetUpTestSuite() {
        // One bus serves the whole suite because Qt keeps the sessionBus() connection for the life
        // of the process; a new bus for each test would leave that connection pointing at a dead
        // one. The bus comes first, as the variable takes its address.
        bus_ = std::make_unique<TestBus>();
        session_ = std::make_unique<EnvironmentVariableForTest>("DBUS_SESSION_BUS_ADDRESS",
                                                                bus_->address());
    }
    static void TearDownTestSuite() {
        session_.reset();
        bus_.reset();
    }
    void SetUp() override { ASSERT_FALSE(bus_->address().isEmpty()) << "no dbus-daemon"; }

    static std::unique_ptr<TestBus> bus_;
    static std::unique_ptr<EnvironmentVariableForTest> session_;
};

std::unique_ptr<TestBus> DesktopNotifierTest::bus_;
std::unique_ptr<EnvironmentVariableForTest> DesktopNotifierTest::session_;

TEST_F(DesktopNotifierTest, OneNotificationReachesTheService) {
    QThread thread;
    NotificationsListener listener;  // destroyed after its thread ended
    listener.moveToThread(&thread);
    thread.start();
    {
        // A connection of its own, separate from sessionBus(), plays the desktop's side. The
        // enclosing block ends this handle before disconnectFromBus() closes the connection by
        // name.
        QDBusConnection service =
            QDBusConnection::connectToBus(QString::fromUtf8(bus_->address()), "service");
        ASSERT_TRUE(service.registerObject("/org/freedesktop/Notifications", &listener,
                                           QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service.registerService("org.freedesktop.Notifications"));

        EXPECT_TRUE(DesktopNotifier().notify(QStringLiteral("O backup agendado falhou")));
        // The message travels as the summary and the body is empty, hence the trailing bar.
        EXPECT_EQ(listener.received(), QStringList{"Quorvel Backup|O backup agendado falhou|"});
    }
    QDBusConnection::disconnectFromBus("service");
    thread.quit();
    // The thread must have ended before its QThread object is destroyed, or Qt aborts the program.
    thread.wait();
}

TEST_F(DesktopNotifierTest, WithoutAServiceOrABusNothingIsDelivered) {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    // Makes sure that the refusal below comes from the missing service, not from a broken bus. The
    // daemon's configuration names no service folders, so nothing can be started on demand to
    // answer.
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(
        "org.freedesktop.Notifications"));
    EXPECT_FALSE(DesktopNotifier().notify(QStringLiteral("nobody listens")));

    const QDBusConnection none =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), "none");
    EXPECT_FALSE(DesktopNotifier(none).notify(QStringLiteral("no bus")));
    QDBusConnection::disconnectFromBus("none");
}

// A bus that accepts and never answers costs the probe's wait once; every
// later notification gives up at once, so the UI thread is never held.
TEST_F(DesktopNotifierTest, ASilentBusCostsHalfASecondOnce) {
    const SilentBus silent;
    ASSERT_TRUE(silent.listening());
    const EnvironmentVariableForTest address("DBUS_SESSION_BUS_ADDRESS", silent.address());
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(DesktopNotifier().notify(QStringLiteral("primeira")));
    EXPECT_LT(clock.elapsed(), 3000);
    clock.restart();
    EXPECT_FALSE(DesktopNotifier().notify(QStringLiteral("segunda")));
    // The limit lies below the half second of the test's name, so a second full wait would fail
    // here.
    EXPECT_LT(clock.elapsed(), 250);
}

TEST_F(DesktopNotifierTest, TheProbeTellsAnAnsweringBusFromASilentOne) {
    const SilentBus silent;
    ASSERT_TRUE(silent.listening());
    EXPECT_TRUE(SessionBus::answers(bus_->address()));
    EXPECT_FALSE(SessionBus::answers(silent.address()));
    // No socket exists at this path, so this is the case of a failed connection, unlike the silent
    // bus that accepts one.
    EXPECT_FALSE(SessionBus::answers("unix:path=/nonexistent/bus"));
}

}  // namespace

#include "desktop_notifier_test.moc"
