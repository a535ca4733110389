// A real Secret Service for tests: Debian's dbus-daemon on a socket in a
// temporary folder, with a bus configuration of its own that names no
// service folder (so the bus starts nothing by itself, and a keyring that
// was stopped stays gone), and on it GNOME Keyring's secrets component.
// The keyring's home, data, configuration and runtime folders lie in the
// same temporary folder, so neither the user's keyring nor the user's bus
// is ever touched. Nothing on the bus can show a prompt: a locked keyring
// stays locked.
//
// While the object lives, this process's DBUS_SESSION_BUS_ADDRESS names the
// private bus (the rest of the environment stays as it was), so programs
// started meanwhile use it. The test process itself must not talk to the
// keyring through libsecret or QtKeychain: GLib keeps a process's first
// session bus connection for good, and a later test would reach a bus that
// is gone.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "support/child_process.h"
#include "support/environment.h"

class SecretService {
public:
    enum class Keyring {
        Unlocked,  // an unlocked login keyring, the default collection
        Locked,    // the same, with its password, locked (see lockKeyring())
        None,      // a bus on which no one offers the Secret Service
    };

    explicit SecretService(Keyring keyring = Keyring::Unlocked);
    ~SecretService();  // stops the daemons and puts DBUS_SESSION_BUS_ADDRESS back
    SecretService(const SecretService&) = delete;
    SecretService& operator=(const SecretService&) = delete;

    // Empty when the bus and keyring run; otherwise why they do not.
    QString skipReason() const { return skipReason_; }
    // The private bus, as DBUS_SESSION_BUS_ADDRESS names it meanwhile.
    QByteArray busAddress() const { return address_; }

    // The secret stored for `key` under the service "Quorvel Backup" as
    // QtKeychain stores it (schema "org.qt.keychain", attributes server and
    // user), found by secret-tool; a null string when there is none or the
    // keyring is locked. A tool that fails or hangs fails the test.
    QString lookup(const QString& key) const;
    // Stores `secret` for `key` as QtKeychain does, so that the program reads
    // it and a write of the program replaces it; false, and the test failed,
    // when it could not.
    bool store(const QString& key, const QString& secret);

    // Locks the login keyring, as a screen lock may: its items stay, and
    // nothing on the bus can ask for the password to unlock it. False, and
    // the test failed, when it did not lock.
    bool lockKeyring();
    // Stops the keyring daemon with SIGSTOP: its bus name stays owned, but
    // nothing answers. thawKeyring() lets it go on.
    void freezeKeyring();
    void thawKeyring();
    // Ends the keyring daemon and waits until its bus name is gone; the bus
    // stays up and nothing starts the service again.
    void stopKeyring();

private:
    struct ToolRun {
        std::optional<int> exitCode;  // none: it did not end in time
        QByteArray output;
        QString errorText;  // standard error, or why the tool did not start
    };

    bool findPrograms();
    bool startBus();
    bool startKeyring();
    bool waitForSecretsName(bool owned);
    bool lockLoginKeyring(QString* why);
    std::optional<bool> replyIsTrue(const QStringList& dbusSendArguments) const;
    ToolRun runOnBus(const QString& program, const QStringList& arguments,
                     const QByteArray& input = {}) const;
    QString path(const QString& name) const { return dir_.filePath(name); }

    QTemporaryDir dir_;
    QByteArray address_;
    std::unique_ptr<ChildProcess> bus_;
    std::unique_ptr<ChildProcess> keyring_;
    std::optional<EnvironmentVariableForTest> busVariable_;
    QString skipReason_;
};

// While it lives, this process has no session bus: DBUS_SESSION_BUS_ADDRESS
// and DISPLAY are unset (no X11 autolaunch), and XDG_RUNTIME_DIR names an
// empty folder, as D-Bus clients otherwise fall back to the user's bus at
// $XDG_RUNTIME_DIR/bus. All three are put back after.
class NoSessionBus {
public:
    NoSessionBus() = default;
    NoSessionBus(const NoSessionBus&) = delete;
    NoSessionBus& operator=(const NoSessionBus&) = delete;

private:
    QTemporaryDir runtimeDir_;
    EnvironmentVariableForTest address_{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
    EnvironmentVariableForTest display_{"DISPLAY", std::nullopt};
    EnvironmentVariableForTest runtime_{"XDG_RUNTIME_DIR", runtimeDir_.path().toLocal8Bit()};
};
