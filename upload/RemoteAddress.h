// Where the host field points. The scheme picks the transport: a bare "name"
// or "ftp://name" is plain FTP, "ftps://name" FTP with explicit TLS (AUTH
// TLS), "sftp://name" SFTP over SSH, "dav://name" WebDAV over HTTP and
// "davs://name" over HTTPS, "s3://endpoint" S3-compatible storage over HTTPS
// and "s3+http://endpoint" over HTTP, "smb://server" an SMB share. A
// "user[:password]@" may come before the name, as in a URL
// (percent-encoded), and then names the login. A ":port" may follow the name
// (the scheme's own by default); an IPv6 address goes in brackets when a port
// follows ("[::1]:2121").
//
// A "/folder[/sub...]" may end the field (percent-encoded as in a URL): the
// folder the copies go to, relative to the login's folder. For S3 its first
// part is the bucket and the rest the prefix; for SMB the first part is the
// share and the rest the folder in it, and both are required there. A part
// that is empty, "." or ".." is refused, so the folder never leaves the
// login's.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

enum class Transport { Ftp, Ftps, Sftp, Dav, Davs, S3, S3Http, Smb };

struct RemoteAddress {
    Transport transport = Transport::Ftp;
    QString host;
    quint16 port = 21;
    // The login written into the field, percent-decoded; none when not given.
    std::optional<QString> user;
    std::optional<QString> password;
    // The folder's parts, percent-decoded; empty for the login folder.
    QStringList folder;

    // The folder's URL as libcurl takes it, ending in "/": FTP and FTPS
    // "ftp://host:port/folder/" (TLS is asked for separately, as explicit
    // TLS), SFTP "sftp://host:port/~/folder/" (in the user's home), WebDAV
    // "http[s]://host:port/folder/", S3 "http[s]://host:port/" (the bucket is
    // in the path of each request), SMB "smb://host:port/share/folder/".
    // Host encoded for a URL (IPv6 in brackets, IDN as ACE), every folder part
    // percent-encoded; never a user or a password.
    QByteArray folderUrl() const;
    // The URL of the server alone, "scheme://host:port", for S3's requests.
    QByteArray serverUrl() const;
    // Whether the transport speaks TLS, so its certificate is checked and pinned.
    bool usesTls() const;
};

// Raises Error when the field names no host, an unknown scheme, or an invalid
// host or port. The error's text never holds a password of the field.
RemoteAddress parseRemoteAddress(const QString& hostField);

// The host field as any text may show it: without the password of a
// "user:password@" part, whether or not the field is valid.
QString hostForDisplay(const QString& hostField);
