#include "support/ftp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kStartTimeoutMs = 15000;

const char* modeArgument(FtpServer::Mode mode) {
    switch (mode) {
        case FtpServer::Mode::Silent:
            return "silent";
        case FtpServer::Mode::SilentAfterLogin:
            return "silent-after-login";
        case FtpServer::Mode::Normal:
            break;
    }
    return "normal";
}

}  // namespace

FtpServer::FtpServer(Mode mode) {
    process_.setProgram(QStringLiteral("/usr/bin/python3"));
    process_.setArguments({QStringLiteral(QUORVEL_TEST_SUPPORT_DIR "/ftp_server.py"),
                           QStringLiteral("--mode"), QString::fromLatin1(modeArgument(mode)),
                           QStringLiteral("--root"), root_.path()});
    process_.start();
    if (!process_.waitForStarted(kStartTimeoutMs)) {
        error_ = process_.errorString();
        return;
    }
    while (!process_.canReadLine() && process_.waitForReadyRead(kStartTimeoutMs)) {
    }
    const QByteArray line = process_.readLine().trimmed();
    bool ok = false;
    const uint port = line.toUInt(&ok);
    if (ok && port > 0 && port <= 65535)
        port_ = static_cast<quint16>(port);
    else
        error_ = QString::fromUtf8(line + process_.readAllStandardError());
}

FtpServer::~FtpServer() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(kStartTimeoutMs);
}

QString FtpServer::hostField() const {
    return QStringLiteral("127.0.0.1:%1").arg(port_);
}

QString FtpServer::root() const {
    return root_.path();
}

quint16 FtpServer::closedPort() {
    // The kernel picks a free port for a socket that is then closed: nothing
    // listens there, and no other test is likely to be given it soon.
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    quint16 port = 0;
    if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(probe);
    return port;
}
