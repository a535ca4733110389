// A scripted HTTP server for the upload tests: a listener on 127.0.0.1 and a
// port the kernel picks, one connection at a time, on a thread of its own.
// Header only.
#pragma once

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// A listener on 127.0.0.1 that keeps each request it receives (the head: the
// request line and headers; and a small body) and answers it as `reply`
// says, by default "200 OK": where a signed request can be seen as it went
// out, and where a reply no test server gives can be scripted.
class RequestRecorder {
public:
    struct Request {
        QByteArray head;
        QByteArray body;  // empty when over 1 MiB
    };
    // The whole HTTP reply to a request.
    using Reply = std::function<QByteArray(const Request&)>;

    explicit RequestRecorder(Reply reply = {}) : reply_(std::move(reply)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~RequestRecorder() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }

    quint16 port() const { return port_; }
    QList<Request> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    QList<QByteArray> heads() {
        QList<QByteArray> heads;
        for (const Request& request : requests()) heads << request.head;
        return heads;
    }

private:
    void serve() {
        while (!stopping_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 50) != 1) continue;
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            answer(connection);
            ::close(connection);
        }
    }

    // Reads up to `wanted` bytes more into `into`; false when the peer is gone.
    bool receive(int connection, QByteArray& into, qsizetype wanted) {
        char buffer[65536];
        pollfd waiting{connection, POLLIN, 0};
        if (::poll(&waiting, 1, 5000) != 1) return false;
        const size_t most = size_t(std::min<qsizetype>(wanted, qsizetype(sizeof buffer)));
        const ssize_t got = ::recv(connection, buffer, most, 0);
        if (got <= 0) return false;
        into.append(buffer, got);
        return true;
    }

    void answer(int connection) {
        QByteArray data;
        while (!data.contains("\r\n\r\n"))
            if (!receive(connection, data, 65536)) return;
        const qsizetype end = data.indexOf("\r\n\r\n");
        const QByteArray head = data.left(end);
        QByteArray body = data.mid(end + 4);
        static const QRegularExpression lengthLine(
            QStringLiteral("(?im)^content-length:\\s*(\\d+)"));
        const auto length = lengthLine.match(QString::fromLatin1(head));
        const qsizetype bodyBytes = length.hasMatch() ? length.captured(1).toLongLong() : 0;
        if (head.toLower().contains("expect: 100-continue") && body.isEmpty())
            ::send(connection, "HTTP/1.1 100 Continue\r\n\r\n", 25, MSG_NOSIGNAL);
        while (body.size() < bodyBytes)
            if (!receive(connection, body, bodyBytes - body.size())) return;
        const Request request{head, body.size() <= (1 << 20) ? body : QByteArray()};
        {
            std::lock_guard lock(mutex_);
            requests_ << request;
        }
        const QByteArray reply =
            reply_ ? reply_(request)
                   : "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        ::send(connection, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
    }

    Reply reply_;
    int listener_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::mutex mutex_;
    QList<Request> requests_;
};

// A listener on 127.0.0.1 that never accepts: the kernel completes each
// connection, and nothing is ever said on it, as by a server that hangs.
class SilentListener {
public:
    SilentListener() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listener_, 8) == 0 &&
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(listener_); }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    quint16 port() const { return port_; }

private:
    int listener_ = -1;
    quint16 port_ = 0;
};
