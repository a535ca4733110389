// A socket that takes connections and never says a word, as a hung session
// bus does; its address goes into DBUS_SESSION_BUS_ADDRESS.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

class SilentBus {
public:
    SilentBus() {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(folder_.filePath("bus"));
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        listening_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     listen(fd_, 8) == 0;
        address_ = "unix:path=" + path;
    }
    ~SilentBus() { close(fd_); }
    SilentBus(const SilentBus&) = delete;
    SilentBus& operator=(const SilentBus&) = delete;

    bool listening() const { return listening_; }
    const QByteArray& address() const { return address_; }

private:
    QTemporaryDir folder_;
    int fd_ = -1;
    bool listening_ = false;
    QByteArray address_;
};
