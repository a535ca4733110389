/*
 * Builds a private session bus and, if asked, a gnome-keyring daemon on it, so that tests store
 * secrets without touching the user's own keyring. The constructor works in a fixed order:
 * programs, folders, bus, keyring, lock, and last the bus address in this process's environment. A
 * step that fails there leaves skipReason_ and ends the setup, while later failures in the tests'
 * own calls are reported to GoogleTest. Tests check the keyring through command line tools, which
 * runOnBus() starts with the private bus's address.
 */
#include "support/secret_service.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>

namespace {

constexpr int kStartMs = 10000;
constexpr int kToolMs = 5000;
constexpr int kPollMs = 10;

const QString kEnv = QStringLiteral("/usr/bin/env");
const QString kBusDaemon = QStringLiteral("/usr/bin/dbus-daemon");
const QString kBusSend = QStringLiteral("/usr/bin/dbus-send");
const QString kKeyringDaemon = QStringLiteral("/usr/bin/gnome-keyring-daemon");
const QString kSecretTool = QStringLiteral("/usr/bin/secret-tool");

const QString kService = QStringLiteral("Quorvel Backup");
const QString kSecretsName = QStringLiteral("org.freedesktop.secrets");
const QString kLoginCollection = QStringLiteral("/org/freedesktop/secrets/collection/login");

// 24 letters from 'a' to 'z', as bounded(26) gives 0 to 25. The password is handed to the daemon
// and not kept, so nothing here can unlock the keyring again once it is locked.
QByteArray randomPassword() {
    QByteArray password;
    for (int i = 0; i < 24; ++i) password += char('a' + QRandomGenerator::global()->bounded(26));
    return password;
}

// QtKeychain's items: its schema, the service and the key. An item without
// the schema is neither found here nor replaced when the program writes.
QStringList attributes(const QString& key) {
    // secret-tool reads its arguments as names and values in turn, so each pair must stay together
    // and in this order.
    return {
        QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain"),
        QStringLiteral("server"),     kService,
        QStringLiteral("user"),       key,
    };
}

}  // namespace

SecretService::SecretService(Keyring keyring) {
    if (!findPrograms()) return;
    if (!dir_.isValid()) {
        skipReason_ = QStringLiteral("no temporary folder: ") + dir_.errorString();
        return;
    }
    // These must exist before startKeyring(), which hands them to the daemon as its home, data,
    // configuration and runtime folders.
    for (const char* folder : {"home", "data", "config", "runtime"})
        QDir(dir_.path()).mkdir(QLatin1String(folder));
    // The keyring daemon wants its runtime folder private.
    QFile::setPermissions(path(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!startBus()) return;
    switch (keyring) {
        // The bus runs, but nobody on it owns the secrets name: the case of a desktop without a
        // keyring.
        case Keyring::None:
            break;
        case Keyring::Unlocked:
        case Keyring::Locked:
            if (!startKeyring()) return;
            // Locking needs the daemon already on the bus, so it comes after startKeyring(). A
            // failure here goes to skipReason_, as it belongs to the setup.
            if (keyring == Keyring::Locked && !lockLoginKeyring(&skipReason_)) return;
            break;
    }
    // Set only once all the rest has worked, so after a failed setup this process keeps its
    // earlier bus address. The tools do not depend on it, since runOnBus() passes the address
    // itself.
    busVariable_.emplace("DBUS_SESSION_BUS_ADDRESS", address_);
}

SecretService::~SecretService() {
    // The keyring goes before the bus it is connected to, and the earlier bus address comes back
    // last.
    keyring_.reset();  // kills it, frozen or not
    bus_.reset();
    busVariable_.reset();
}

bool SecretService::findPrograms() {
    const struct {
        const QString& program;
        const char* package;
    } needed[] = {{kBusDaemon, "dbus-daemon"},
                  {kBusSend, "dbus-bin"},
                  {kKeyringDaemon, "gnome-keyring"},
                  {kSecretTool, "libsecret-tools"}};
    // Stops at the first program missing, so the reason names one package at a time.
    for (const auto& [program, package] : needed) {
        if (QFile::exists(program)) continue;
        skipReason_ =
            QStringLiteral("no %1 (package %2)").arg(program, QString::fromLatin1(package));
        return false;
    }
    return true;
}

bool SecretService::startBus() {
    // A session bus as Debian's, but without <standard_session_servicedirs/>
    // or any <servicedir>: nothing on it is started on demand.
    const QString socket = path(QStringLiteral("bus"));
    const QString config = path(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        skipReason_ = QStringLiteral("cannot write %1: %2").arg(config, file.errorString());
        return false;
    }
    file.write(QStringLiteral(
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                   "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig>\n"
                   "  <type>session</type>\n"
                   "  <listen>unix:path=%1</listen>\n"
                   "  <auth>EXTERNAL</auth>\n"
                   "  <policy context=\"default\">\n"
                   "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                   "    <allow eavesdrop=\"true\"/>\n"
                   "    <allow own=\"*\"/>\n"
                   "  </policy>\n"
                   "</busconfig>\n")
                   .arg(socket.toHtmlEscaped())
                   .toUtf8());
    // Closing writes out what QFile still buffers; the daemon started next must find the whole
    // configuration.
    file.close();
    bus_ = std::make_unique<ChildProcess>();
    // With --nofork the daemon stays the process that was started, so ending bus_ ends the bus
    // itself. --print-address makes it print where it listens.
    if (!bus_->start(kBusDaemon,
                     {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                      QStringLiteral("--print-address")},
                     path(QStringLiteral("bus.log")))) {
        skipReason_ = QStringLiteral("dbus-daemon did not start: ") + bus_->error();
        return false;
    }
    // Waiting for this line also makes sure that the bus is ready before anything connects. An
    // address such as "unix:path=/tmp/x/bus" passes; an empty line or other text is a failed
    // start.
    address_ = bus_->readLine(kStartMs).trimmed();
    if (address_.startsWith("unix:")) return true;
    skipReason_ =
        QStringLiteral("dbus-daemon printed no address: ") + QString::fromUtf8(bus_->errorText());
    return false;
}

bool SecretService::startKeyring() {
    // The folders go through env: this process's own environment stays as it is.
    QStringList arguments{
        QStringLiteral("HOME=") + path(QStringLiteral("home")),
        QStringLiteral("XDG_DATA_HOME=") + path(QStringLiteral("data")),
        QStringLiteral("XDG_CONFIG_HOME=") + path(QStringLiteral("config")),
        QStringLiteral("XDG_RUNTIME_DIR=") + path(QStringLiteral("runtime")),
        QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + QString::fromUtf8(address_),
        kKeyringDaemon,
        QStringLiteral("--foreground"),
        QStringLiteral("--components=secrets"),
        QStringLiteral("--control-directory=") + path(QStringLiteral("runtime/keyring")),
        QStringLiteral("--unlock"),
    };
    keyring_ = std::make_unique<ChildProcess>();
    // With --unlock the daemon reads the password up to the end of its
    // standard input, which closes once the password is written, and makes
    // the login keyring with it.
    if (!keyring_->start(kEnv, arguments, path(QStringLiteral("keyring.log")), randomPassword())) {
        skipReason_ = QStringLiteral("gnome-keyring-daemon did not start: ") + keyring_->error();
        return false;
    }
    // A running process is not enough: requests reach the daemon only once it owns the secrets
    // name on the bus.
    if (waitForSecretsName(true)) return true;
    skipReason_ = QStringLiteral("gnome-keyring-daemon did not take %1 on the bus: %2")
                      .arg(kSecretsName, QString::fromUtf8(keyring_->errorText()));
    return false;
}

// Polls the bus until the name is owned or free, as asked: startKeyring() waits for the first,
// stopKeyring() for the second. False means that the limit passed, the bus gave no clear answer
// or, when waiting for an owner, the daemon ended.
bool SecretService::waitForSecretsName(bool owned) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < kStartMs) {
        // A daemon that has ended will never take the name, so waiting on is pointless. When
        // waiting for the name to be freed, an ended daemon is just what is expected.
        if (owned && !keyring_->isRunning()) return false;
        const std::optional<bool> has =
            replyIsTrue({QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/"),
                         QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                         QStringLiteral("string:") + kSecretsName});
        if (!has) return false;  // the bus does not answer
        if (*has == owned) return true;
        QThread::msleep(kPollMs);
    }
    return false;
}

// Three results: true, false, or none when the call failed or its reply held no boolean. Searching
// the text for "boolean true" works for a plain reply and also for a property, which dbus-send
// prints as "variant boolean true".
std::optional<bool> SecretService::replyIsTrue(const QStringList& dbusSendArguments) const {
    const ToolRun run =
        runOnBus(kBusSend, QStringList{QStringLiteral("--print-reply")} + dbusSendArguments);
    if (run.exitCode != 0) return std::nullopt;
    if (run.output.contains("boolean true")) return true;
    if (run.output.contains("boolean false")) return false;
    return std::nullopt;
}

// Runs one tool to its end, with one limit for reading its output and for its exit. An empty
// exitCode means that it did not start or did not end in time. The address goes through env, so
// the tool uses the private bus even before busVariable_ is set.
SecretService::ToolRun SecretService::runOnBus(const QString& program, const QStringList& arguments,
                                               const QByteArray& input) const {
    ToolRun run;
    QElapsedTimer elapsed;
    elapsed.start();
    ChildProcess tool;
    if (!tool.start(
            kEnv,
            QStringList{QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + QString::fromUtf8(address_),
                        program} +
                arguments,
            path(QStringLiteral("tool.log")), input)) {
        run.errorText = tool.error();
        return run;
    }
    run.output = tool.readAll(kToolMs);  // up to its end: the tool closed it or ended
    // Only the rest of the limit is left for the exit: 3000 ms of reading leaves 2000 ms. qMax()
    // keeps an overrun from giving a negative time.
    run.exitCode = tool.waitForExit(qMax(0, kToolMs - int(elapsed.elapsed())));
    // A tool waiting on a frozen keyring would not end by itself.
    if (!run.exitCode) tool.kill();
    run.errorText = QString::fromUtf8(tool.errorText()).trimmed();
    return run;
}

QString SecretService::lookup(const QString& key) const {
    const ToolRun run =
        runOnBus(kSecretTool, QStringList{QStringLiteral("lookup")} + attributes(key));
    if (!run.exitCode) {
        // ADD_FAILURE marks the test as failed but does not leave the function, so each failing
        // path must return by itself.
        ADD_FAILURE() << "secret-tool lookup did not end within " << kToolMs
                      << " ms: " << run.errorText.toStdString();
        return {};
    }
    // It ends with 1 and says nothing when no item matches (or the keyring
    // is locked); anything it says is an error.
    if (!run.errorText.isEmpty() || (*run.exitCode != 0 && *run.exitCode != 1)) {
        ADD_FAILURE() << "secret-tool lookup failed (" << *run.exitCode
                      << "): " << run.errorText.toStdString();
        return {};
    }
    // No match gives a null string, which isNull() tells apart from a found item with an empty
    // secret, returned below as empty but not null.
    if (*run.exitCode == 1) return {};
    return run.output.isEmpty() ? QStringLiteral("") : QString::fromUtf8(run.output);
}

bool SecretService::store(const QString& key, const QString& secret) {
    // The secret goes through standard input, never onto a command line.
    const ToolRun run = runOnBus(
        kSecretTool,
        QStringList{QStringLiteral("store"), QStringLiteral("--label=") + kService} +
            attributes(key) + QStringList{QStringLiteral("type"), QStringLiteral("plaintext")},
        secret.toUtf8());
    // Both are required: an exit code of 0 with something on the error output still counts as a
    // failure.
    if (run.exitCode == 0 && run.errorText.isEmpty()) return true;
    ADD_FAILURE() << "secret-tool store failed: " << run.errorText.toStdString();
    return false;
}

// Leaves it to the caller what a failure means: the constructor passes skipReason_, so the tests
// are skipped, while lockKeyring() turns the text into a test failure.
bool SecretService::lockLoginKeyring(QString* why) {
    // The Secret Service locks without a prompt; only unlocking asks.
    const ToolRun run = runOnBus(
        kBusSend, {QStringLiteral("--print-reply"), QStringLiteral("--dest=") + kSecretsName,
                   QStringLiteral("/org/freedesktop/secrets"),
                   QStringLiteral("org.freedesktop.Secret.Service.Lock"),
                   QStringLiteral("array:objpath:") + kLoginCollection});
    // A successful call does not prove that the collection is locked, so its Locked property is
    // read back. An unclear reply compares unequal to true and so counts as not locked.
    if (run.exitCode == 0 &&
        replyIsTrue({QStringLiteral("--dest=") + kSecretsName, kLoginCollection,
                     QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                     QStringLiteral("string:org.freedesktop.Secret.Collection"),
                     QStringLiteral("string:Locked")}) == true)
        return true;
    *why = QStringLiteral("the login keyring did not lock: ") + run.errorText;
    return false;
}

bool SecretService::lockKeyring() {
    QString why;
    if (lockLoginKeyring(&why)) return true;
    ADD_FAILURE() << why.toStdString();
    return false;
}

// The frozen daemon still owns its name on the bus, so callers wait for a reply instead of being
// told that there is no service.
void SecretService::freezeKeyring() {
    // A stopped process handles no request sent after kill() returned: it
    // stops before it next runs.
    if (keyring_ && keyring_->isRunning()) ::kill(keyring_->pid(), SIGSTOP);
}

// Requests that arrived meanwhile are still in the daemon's socket, and it can handle them once it
// runs again. For a daemon that was not frozen, SIGCONT changes nothing.
void SecretService::thawKeyring() {
    if (keyring_ && keyring_->isRunning()) ::kill(keyring_->pid(), SIGCONT);
}

void SecretService::stopKeyring() {
    if (!keyring_) return;
    keyring_->kill();
    // The bus frees the name only when it notices the closed connection, some time after the kill.
    // Without this wait, a call made right away could still be sent to the dead owner.
    if (!waitForSecretsName(false)) ADD_FAILURE() << kSecretsName.toStdString() << " stayed owned";
}
