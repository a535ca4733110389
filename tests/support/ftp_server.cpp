/*
 * Runs a Python FTP script as a child process and learns about it from the lines it prints. The
 * order of those lines matters: start() takes the port first and, with TLS, the key pin next, and
 * what follows is left for readEvents() to gather as logins. A port_ of 0 stands for a server that
 * is not up. The served folder and the collected logins belong to the fixture and not to the
 * process, so both outlast restart().
 */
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
        case FtpServer::Mode::FailMidway:
            return "fail-midway";
        case FtpServer::Mode::ResetOnce:
            return "reset-once";
        case FtpServer::Mode::Normal:
            break;
    }
    return "normal";
}

}  // namespace

FtpServer::FtpServer(Mode mode, Security security, QString certificateFile)
    : mode_(mode), security_(security), certificateFile_(std::move(certificateFile)) {
    start();
}

FtpServer::~FtpServer() {
    stop();
}

void FtpServer::start() {
    QStringList arguments = {QStringLiteral(QUORVEL_TEST_SUPPORT_DIR "/ftp_server.py"),
                             QStringLiteral("--mode"), QString::fromLatin1(modeArgument(mode_)),
                             QStringLiteral("--root"), root_.path()};
    if (security_ == Security::Tls) arguments << QStringLiteral("--tls") << work_.path();
    if (!certificateFile_.isEmpty())
        arguments << QStringLiteral("--certificate") << certificateFile_;
    process_ = std::make_unique<ChildProcess>();
    if (!process_->start(QStringLiteral("/usr/bin/python3"), arguments,
                         work_.filePath(QStringLiteral("server.log")))) {
        error_ = process_->error();
        return;
    }
    // The first line must be a number from 1 to 65535. "2121" is taken, while "70000", "0" or an
    // empty line leaves port_ at 0, and the line joins the process's error text in error_.
    const QByteArray line = process_->readLine(kStartTimeoutMs).trimmed();
    bool ok = false;
    const uint port = line.toUInt(&ok);
    if (!ok || port == 0 || port > 65535) {
        error_ = QString::fromUtf8(line + process_->errorText());
        return;
    }
    port_ = static_cast<quint16>(port);
    // Read here, before readEvents() could take the line for an event and drop it. section(' ', 1)
    // keeps what follows the first blank, so "x abc" gives "abc".
    if (security_ == Security::Tls)
        keyPin_ =
            QString::fromLatin1(process_->readLine(kStartTimeoutMs).trimmed()).section(' ', 1);
}

void FtpServer::stop() {
    process_.reset();  // kills and reaps it
}

// The events are read first because stop() destroys the process along with its unread lines. port_
// goes back to 0 so that a failed second start does not leave isRunning() true on the old port.
void FtpServer::restart() {
    readEvents();
    stop();
    port_ = 0;
    start();
}

void FtpServer::readEvents() {
    if (!process_) return;
    for (const QByteArray& bytes : process_->availableLines()) {
        const QString line = QString::fromUtf8(bytes.trimmed());
        // The prefix is six characters long, blank included, so "LOGIN tls" adds "tls". Other
        // lines are dropped.
        if (line.startsWith(QLatin1String("LOGIN "))) logins_ << line.mid(6);
    }
}

// Returns the logins since the fixture was made, not just those since the last call.
QStringList FtpServer::logins() {
    readEvents();
    return logins_;
}

QString FtpServer::hostField() const {
    const QString scheme = security_ == Security::Tls ? QStringLiteral("ftps://") : QString();
    return scheme + QStringLiteral("127.0.0.1:%1").arg(port_);
}

QString FtpServer::root() const {
    return root_.path();
}

quint16 FtpServer::closedPort() {
    // The kernel picks a free port for a socket that is then closed: nothing
    // listens there, and no other test is likely to be given it soon.
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // sin_port stays 0 from the zeroing, which asks bind() to choose a port. getsockname() then
    // writes the choice into the same struct. If either call fails, the result is 0.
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
