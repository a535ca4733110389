/*
 * Asks an SMB server, before any login, whether it offers encryption, by sending a single
 * hand-built NEGOTIATE request and reading the start of the reply. askEncryption() connects, sends
 * and receives through the helpers above it, then decodes three fields of the reply. The socket is
 * non-blocking throughout, so poll() is what bounds the waiting. Failures raise nothing: they end
 * as NotOffered, or as Silent when the request went out and no byte came back.
 */
#include "upload/smb_negotiation.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QByteArray>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

namespace {

constexpr qsizetype kHeaderBytes = 64;
constexpr quint32 kCanEncrypt = 0x40;  // SMB2_GLOBAL_CAP_ENCRYPTION
constexpr quint16 kSmb300 = 0x0300;
constexpr quint16 kSmb302 = 0x0302;

// A NEGOTIATE request with its four-byte transport length in front.
QByteArray negotiateRequest() {
    // The last four bytes hold two dialects of two bytes each, 104 bytes in all. Fields left at
    // zero count too: command 0 is NEGOTIATE.
    QByteArray message(kHeaderBytes + 36 + 4, '\0');
    char* header = message.data();
    std::memcpy(header, "\xfeSMB", 4);
    qToLittleEndian<quint16>(kHeaderBytes, header + 4);  // the header's size
    qToLittleEndian<quint16>(1, header + 14);            // one credit asked for
    char* body = message.data() + kHeaderBytes;
    qToLittleEndian<quint16>(36, body);     // the body's size
    qToLittleEndian<quint16>(2, body + 2);  // two dialects
    qToLittleEndian<quint16>(1, body + 4);  // signing enabled
    qToLittleEndian<quint32>(kCanEncrypt, body + 8);
    // The list stops at 3.0.2 because from 3.1.1 on encryption is settled by negotiate contexts,
    // not by the capability bit read below.
    qToLittleEndian<quint16>(kSmb300, body + 36);
    qToLittleEndian<quint16>(kSmb302, body + 38);
    QByteArray framed(4, '\0');
    // The length goes in big-endian, unlike the fields of the message: 104 becomes 00 00 00 68,
    // whose first byte is also the zero message type the transport expects.
    qToBigEndian<quint32>(quint32(message.size()), framed.data());
    return framed + message;
}

// A socket, closed when it goes.
class Socket {
public:
    explicit Socket(int descriptor) : descriptor_(descriptor) {}
    ~Socket() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    // The source is left with -1, so the descriptor is closed once, by its last holder.
    Socket(Socket&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int get() const { return descriptor_; }

private:
    int descriptor_;
};

// A connected socket; one whose descriptor is -1 when none could be made.
Socket connectTo(const QString& host, quint16 port, int timeoutMs) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints,
                      &found) != 0)
        return Socket(-1);
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
    for (const addrinfo* address = found; address; address = address->ai_next) {
        // Non-blocking, so that connect() returns at once and the time limit can be kept by
        // poll(). A socket given up by `continue` is closed as it leaves the loop body.
        Socket socket(
            ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (socket.get() < 0) continue;
        if (::connect(socket.get(), address->ai_addr, address->ai_addrlen) != 0 &&
            errno != EINPROGRESS)
            continue;
        pollfd writable{socket.get(), POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        // A failed connection makes the socket writable too; SO_ERROR tells the two apart. Each
        // address gets the whole time limit anew.
        if (::poll(&writable, 1, timeoutMs) == 1 &&
            ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
            return socket;
    }
    return Socket(-1);
}

// Reads what the server sends until `wanted` bytes came, or the time ends.
QByteArray receive(int socket, qsizetype wanted, int timeoutMs) {
    QByteArray bytes;
    char buffer[4096];
    while (bytes.size() < wanted) {
        pollfd readable{socket, POLLIN, 0};
        if (::poll(&readable, 1, timeoutMs) != 1) break;
        const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
        // Zero means the server closed the connection, a negative value an error. What came before
        // is still returned, so the caller must check the size; it may also exceed `wanted`.
        if (got <= 0) break;
        bytes.append(buffer, qsizetype(got));
    }
    return bytes;
}

}  // namespace

SmbEncryption askEncryption(const QString& host, quint16 port, std::chrono::seconds limit) {
    const int timeoutMs = int(std::chrono::milliseconds(limit).count());
    const Socket socket = connectTo(host, port, timeoutMs);
    if (socket.get() < 0) return SmbEncryption::NotOffered;
    const QByteArray request = negotiateRequest();
    // MSG_NOSIGNAL turns a connection closed by the server into an error here instead of a SIGPIPE
    // that would end the process.
    if (::send(socket.get(), request.constData(), size_t(request.size()), MSG_NOSIGNAL) !=
        ssize_t(request.size()))
        return SmbEncryption::NotOffered;
    // The transport length, the header, and the body up to its capabilities.
    const qsizetype needed = 4 + kHeaderBytes + 28;
    const QByteArray reply = receive(socket.get(), needed, timeoutMs);
    // The server took the connection but sent nothing, whether the time ran out or it hung up;
    // this is kept apart from an answer without encryption.
    if (reply.isEmpty()) return SmbEncryption::Silent;
    // Needs 4 + 64 + 28 = 96 bytes, as the capabilities fill bytes 24 to 27 of the body. The size
    // check comes first, since the reads below go by fixed offsets.
    if (reply.size() < needed || !reply.mid(4, 4).startsWith("\xfeSMB"))
        return SmbEncryption::NotOffered;
    const char* header = reply.constData() + 4;
    const char* body = header + kHeaderBytes;
    const quint32 status = qFromLittleEndian<quint32>(header + 8);
    const quint16 dialect = qFromLittleEndian<quint16>(body + 4);
    const quint32 capabilities = qFromLittleEndian<quint32>(body + 24);
    // The bit counts only in a successful reply that chose one of the two dialects asked for.
    const bool offered = status == 0 && (dialect == kSmb300 || dialect == kSmb302) &&
                         (capabilities & kCanEncrypt) != 0;
    return offered ? SmbEncryption::Offered : SmbEncryption::NotOffered;
}
