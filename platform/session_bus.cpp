/*
 * Finds the session bus address in the environment and lets Qt connect only if a short handshake
 * on a separate socket gets an answer. connectIfAnswering() asks answers(), which looks in the
 * shared verdict table first and probes only an address it does not know. The mutex guards that
 * table, not the probe.
 */
#include "platform/session_bus.h"

#include <QFile>
#include <QHash>
#include <QMutex>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

QMutex verdictsMutex;
QHash<QByteArray, bool> verdicts;  // address → answered

QByteArray sessionAddress() {
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty()) return address;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QFile::exists(QFile::decodeName(runtime + "/bus"))) return {};
    return "unix:path=" + runtime + "/bus";
}

// The socket address of a "unix:path=" or "unix:abstract=" address (the first
// of a list); false for any other transport.
bool unixSocketOf(const QByteArray& address, sockaddr_un& socketAddress, socklen_t& length) {
    const QByteArray first = address.split(';').first();
    if (!first.startsWith("unix:")) return false;
    for (const QByteArray& pair : first.mid(5).split(',')) {
        const bool abstract = pair.startsWith("abstract=");
        if (!abstract && !pair.startsWith("path=")) continue;
        const QByteArray path = pair.mid(pair.indexOf('=') + 1);
        // The extra byte is the closing zero of a path or the leading zero of an abstract name.
        if (path.size() + 1 > qsizetype(sizeof socketAddress.sun_path)) return false;
        socketAddress = {};
        socketAddress.sun_family = AF_UNIX;
        std::memcpy(socketAddress.sun_path + (abstract ? 1 : 0), path.constData(),
                    size_t(path.size()));
        // An abstract name is bounded by this length, not by a zero byte, so only a path counts
        // its terminator. With sun_path at offset 2, "abstract=/tmp/x" gives 2 + 1 + 6 = 9 and
        // "path=/tmp/x" gives 2 + 6 + 1 = 9.
        length = socklen_t(offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) + path.size() +
                           (abstract ? 0 : 1));
        return true;
    }
    return false;
}

// Waits for `events` on `fd` until `deadline`.
bool readyBy(int fd, short events, Clock::time_point deadline) {
    pollfd ready{fd, events, 0};
    for (;;) {
        // Worked out anew each round, so a poll interrupted by a signal does not extend the wait.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        const int got = poll(&ready, 1, int(left));
        if (got > 0) return (ready.revents & events) != 0;
        if (got == 0) return false;
    }
}

// Connects, sends the authentication every client starts with and waits
// for any answer line ("OK", "REJECTED" …).
bool probe(const sockaddr_un& socketAddress, socklen_t length) {
    // One deadline covers both connecting and the answer.
    const auto deadline = Clock::now() + std::chrono::milliseconds(SessionBus::kProbeTimeoutMs);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    if (connect(fd, reinterpret_cast<const sockaddr*>(&socketAddress), length) != 0 &&
        (errno != EINPROGRESS || !readyBy(fd, POLLOUT, deadline)))
        return false;
    // The protocol wants a zero byte first, then the user id as the hex of its decimal digits:
    // 1000 becomes "31303030".
    const QByteArray hello =
        QByteArray(1, '\0') + "AUTH EXTERNAL " + QByteArray::number(geteuid()).toHex() + "\r\n";
    if (send(fd, hello.constData(), size_t(hello.size()), MSG_NOSIGNAL) != hello.size())
        return false;
    char answer[64];
    // A peer that closes without a word makes recv() return 0, which is no answer.
    return readyBy(fd, POLLIN, deadline) && recv(fd, answer, sizeof answer, 0) > 0;
}

}  // namespace

namespace SessionBus {

bool answers(const QByteArray& address) {
    {
        // Released before the probe, so a silent bus does not hold up threads asking about other
        // addresses.
        const QMutexLocker lock(&verdictsMutex);
        if (const auto known = verdicts.constFind(address); known != verdicts.constEnd())
            return *known;
    }
    sockaddr_un socketAddress{};
    socklen_t length = 0;
    // An address that yields no socket address counts as answering, which leaves it to Qt.
    const bool answered =
        !unixSocketOf(address, socketAddress, length) || probe(socketAddress, length);
    const QMutexLocker lock(&verdictsMutex);
    verdicts.insert(address, answered);
    return answered;
}

QDBusConnection connectIfAnswering() {
    const QByteArray address = sessionAddress();
    if (address.isEmpty() || !answers(address)) return QDBusConnection(QString());
    return QDBusConnection::sessionBus();
}

void markSilent() {
    const QByteArray address = sessionAddress();
    const QMutexLocker lock(&verdictsMutex);
    verdicts.insert(address, false);
}

}  // namespace SessionBus
