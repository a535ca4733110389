// A real FTP server for tests: Debian's pyftpdlib on 127.0.0.1 and a free
// port, run by /usr/bin/python3 from the start of the fixture to its end.
// One user may write to the server's folder, one may only read it. With TLS
// it requires explicit TLS on control and data, with a self-signed
// certificate made at each start, or the one given; restart() brings it
// back, on the same folder, with a new one (or the same given one).
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "support/child_process.h"

class FtpServer {
public:
    enum class Mode {
        Normal,
        Silent,            // accepts connections, never answers
        SilentAfterLogin,  // logs in, then never answers PASV
        FailMidway,        // every upload keeps only 64 KiB and ends with 552
        ResetOnce,         // the first upload's connections are reset after 64 KiB
    };
    enum class Security { Plain, Tls };

    static constexpr const char* kWriter = "writer";
    static constexpr const char* kWriterPassword = "w pass 1";
    static constexpr const char* kReader = "reader";
    static constexpr const char* kReaderPassword = "r pass 2";
    // A writer whose password has a blank at each end.
    static constexpr const char* kBlanks = "blanks";
    static constexpr const char* kBlanksPassword = " pw ";

    // With TLS, `certificateFile` (PEM: the certificate, then its key) is
    // served instead of a self-signed one made at the start.
    explicit FtpServer(Mode mode = Mode::Normal, Security security = Security::Plain,
                       QString certificateFile = {});
    ~FtpServer();  // kills the server and waits for it
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    // False when the server did not start; error() says why.
    bool isRunning() const { return port_ != 0; }
    QString error() const { return error_; }

    quint16 port() const { return port_; }
    // As the HOST field holds it: "127.0.0.1:port", or "ftps://127.0.0.1:port".
    QString hostField() const;
    QString root() const;  // the folder both users log in to

    // With TLS: the pin of the certificate's public key, as the server made it.
    QString keyPin() const { return keyPin_; }
    // One entry per password received: "tls" or "clear".
    QStringList logins();

    // Stops the server and starts it again on the same folder (a new port,
    // and with TLS a new certificate).
    void restart();

    // A port on 127.0.0.1 where nothing listens.
    static quint16 closedPort();

private:
    void start();
    void stop();
    void readEvents();

    Mode mode_;
    Security security_;
    QString certificateFile_;
    QTemporaryDir root_;
    QTemporaryDir work_;  // the certificate
    std::unique_ptr<ChildProcess> process_;
    quint16 port_ = 0;
    QString error_;
    QString keyPin_;
    QStringList logins_;
};
