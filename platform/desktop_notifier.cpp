/*
 * Sends one Notify call over the bus connection it holds and reduces the outcome to true or false.
 */
#include "platform/desktop_notifier.h"

#include <QDBusMessage>
#include <QVariantMap>

#include "platform/session_bus.h"

DesktopNotifier::DesktopNotifier() : DesktopNotifier(SessionBus::connectIfAnswering()) {}

DesktopNotifier::DesktopNotifier(const QDBusConnection& bus) : bus_(bus) {}

bool DesktopNotifier::notify(const QString& line) const {
    if (!bus_.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    const int serverDefaultExpiry = -1;
    // The order and types must match Notify's signature: 0u, an unsigned id, replaces no earlier
    // notification.
    call << QStringLiteral("Quorvel Backup") << 0u << QString() << line << QString()
         << QStringList() << QVariantMap() << serverDefaultExpiry;
    const QDBusMessage reply = bus_.call(call, QDBus::Block, kReplyTimeoutMs);
    // Only a missing answer marks the bus silent; another error, such as an absent service, just
    // returns false.
    if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply"))
        SessionBus::markSilent();  // the wait is paid once
    return reply.type() == QDBusMessage::ReplyMessage;
}
