// The user's session bus, but only when it answers. Qt's own connection to
// the bus waits for its handshake without a limit worth the name: a bus
// socket that accepts and never answers (a hung dbus-daemon, a stale address)
// would hold the calling thread, the UI thread included, for minutes. So the
// bus's socket is first asked to authenticate, as any client's first words
// are, and a bus that gives no answer within kProbeTimeoutMs is taken for
// none. The verdict is kept for the process, per address, so a silent bus
// costs that wait once; markSilent() records one that stopped answering later.
//
// Addresses: the "unix:path=" and "unix:abstract=" forms of
// DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus; another transport is
// left to Qt unprobed. Any thread.
#pragma once

#include <QByteArray>
#include <QDBusConnection>

namespace SessionBus {

constexpr int kProbeTimeoutMs = 500;

// The session bus when it answers; a connection that is not connected when
// there is no bus or it stays silent.
QDBusConnection connectIfAnswering();

// Whether the bus at `address` (a D-Bus address) answers within the limit.
bool answers(const QByteArray& address);

// Records that the session bus stopped answering: later calls of
// connectIfAnswering() give no connection.
void markSilent();

}  // namespace SessionBus
