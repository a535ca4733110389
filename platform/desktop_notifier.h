// One-line desktop notifications through the freedesktop Notifications
// service on the session bus (org.freedesktop.Notifications, Notify). The
// answer says whether the service took the notification, so that the window
// can fall back to its tray balloon, or show nothing when neither exists.
//
// Threads: any thread; the call waits for the service's answer at most
// kReplyTimeoutMs, so the UI thread is never held for long. Without a session
// bus it answers false at once; a bus that does not answer costs that wait
// once (platform/session_bus.h), and later notifications answer false at once.
#pragma once

#include <QDBusConnection>
#include <QString>

class DesktopNotifier {
public:
    static constexpr int kReplyTimeoutMs = 500;

    // Notifies through the session bus, when it answers.
    DesktopNotifier();
    explicit DesktopNotifier(const QDBusConnection& bus);

    // Shows `line` as a notification of "Quorvel Backup"; true when the
    // service answered the call with the notification's id.
    bool notify(const QString& line) const;

private:
    QDBusConnection bus_;
};
