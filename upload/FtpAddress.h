// Where the FTP host field points. The scheme picks the transport: a bare
// "name" or "ftp://name" is plain FTP, "ftps://name" FTP with explicit TLS
// (AUTH TLS), "sftp://name" SFTP over SSH. A "user[:password]@" may come
// before the name, as in a URL (percent-encoded), and then names the login.
// A ":port" may follow the name (21 by default, 22 for SFTP); an IPv6 address
// goes in brackets when a port follows ("[::1]:2121").
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

enum class Transport { Ftp, Ftps, Sftp };

struct FtpAddress {
    Transport transport = Transport::Ftp;
    QString host;
    quint16 port = 21;
    // The login written into the field, percent-decoded; none when not given.
    std::optional<QString> user;
    std::optional<QString> password;

    // The URL of the login folder as libcurl takes it, ending in "/": FTP and
    // FTPS "ftp://host:port/" (TLS is asked for separately, as explicit TLS),
    // SFTP "sftp://host:port/~/" (the user's home). Host encoded for a URL
    // (IPv6 in brackets, IDN as ACE); never a user or a password.
    QByteArray folderUrl() const;
};

// Raises Error when the field names no host, an unknown scheme, or an invalid
// host or port. The error's text never holds a password of the field.
FtpAddress parseFtpAddress(const QString& hostField);

// The host field as any text may show it: without the password of a
// "user:password@" part, whether or not the field is valid.
QString hostForDisplay(const QString& hostField);
