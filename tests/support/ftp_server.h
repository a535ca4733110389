// A real FTP server for tests: Debian's pyftpdlib on 127.0.0.1 and a free
// port, run by /usr/bin/python3 from the start of the fixture to its end.
// One user may write to the server's folder, one may only read it.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class FtpServer {
public:
    enum class Mode {
        Normal,
        Silent,            // accepts connections, never answers
        SilentAfterLogin,  // logs in, then never answers PASV
    };

    static constexpr const char* kWriter = "writer";
    static constexpr const char* kWriterPassword = "w pass 1";
    static constexpr const char* kReader = "reader";
    static constexpr const char* kReaderPassword = "r pass 2";

    explicit FtpServer(Mode mode = Mode::Normal);
    ~FtpServer();  // kills the server and waits for it
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    // False when the server did not start; error() says why.
    bool isRunning() const { return port_ != 0; }
    QString error() const { return error_; }

    quint16 port() const { return port_; }
    QString hostField() const;  // "127.0.0.1:port", as the HOST field holds it
    QString root() const;       // the folder both users log in to

    // A port on 127.0.0.1 where nothing listens.
    static quint16 closedPort();

private:
    QTemporaryDir root_;
    QProcess process_;
    quint16 port_ = 0;
    QString error_;
};
