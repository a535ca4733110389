/*
 * Finds free ports on the loopback address and probes them, so that a test can start a server on a
 * port picked beforehand and wait until it answers there.
 */
#include "support/ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QThread>

#include "support/child_process.h"
#include "support/ftp_server.h"

quint16 freePort() {
    return FtpServer::closedPort();
}

bool acceptsConnections(quint16 port) {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool connected =
        ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return connected;
}

bool waitUntilListening(ChildProcess& server, quint16 port, int timeoutMs) {
    // Only the sleeps count towards the limit: 1000 ms gives at most 20 tries, however long each
    // takes, and 0 gives none.
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        // Asked before the port is tried, so that another program answering there does not pass
        // for a server that has ended.
        if (!server.isRunning()) return false;
        if (acceptsConnections(port)) return true;
        QThread::msleep(50);
    }
    return false;
}
