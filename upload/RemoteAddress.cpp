/*
 * Turns the text of a host field into a RemoteAddress, and an address back into the URLs handed to
 * libcurl. The field is taken apart from its edges: the scheme comes off the front, then the
 * login, then the folder from the first '/', and what remains is split into host and port. The
 * steps work on one shrinking `rest` string, so their order matters. Bad input is thrown as Error,
 * and a message that quotes the field passes it through hostForDisplay() first.
 */
#include "upload/RemoteAddress.h"

#include <QUrl>
#include <optional>
#include <utility>

#include "platform/error.h"

namespace {

struct Scheme {
    const char* prefix;
    Transport transport;
    quint16 defaultPort;
};

constexpr Scheme kSchemes[] = {
    {"ftp://", Transport::Ftp, 21},        {"ftps://", Transport::Ftps, 21},
    {"sftp://", Transport::Sftp, 22},      {"dav://", Transport::Dav, 80},
    {"davs://", Transport::Davs, 443},     {"s3://", Transport::S3, 443},
    {"s3+http://", Transport::S3Http, 80}, {"smb://", Transport::Smb, 445},
};

// The scheme of the URLs libcurl (or libsmbclient) is handed.
QString urlScheme(Transport transport) {
    switch (transport) {
        case Transport::Sftp:
            return QStringLiteral("sftp");
        case Transport::Dav:
        case Transport::S3Http:
            return QStringLiteral("http");
        case Transport::Davs:
        case Transport::S3:
            return QStringLiteral("https");
        case Transport::Smb:
            return QStringLiteral("smb");
        case Transport::Ftp:
        case Transport::Ftps:
            break;
    }
    return QStringLiteral("ftp");
}

Error invalidHost(const QString& hostField) {
    return Error(QStringLiteral("Invalid host name \"%1\".").arg(hostForDisplay(hostField)));
}

// Where the text after a leading "scheme://" starts; 0 without one. Only
// letters, digits, '+', '-' and '.' make a scheme, so a "://" inside a
// password is not taken for one.
qsizetype afterScheme(const QString& hostField) {
    const qsizetype end = hostField.indexOf(QLatin1String("://"));
    if (end <= 0) return 0;
    for (const QChar c : hostField.left(end))
        if (!c.isLetterOrNumber() && c != '+' && c != '-' && c != '.') return 0;
    return end + 3;
}

// A missing port and an empty one differ: "host" leaves `port` unset and gets the scheme's
// default, while "host:" sets it to an empty text that parsePort() refuses.
struct HostAndPort {
    QString host;
    std::optional<QString> port;  // the text after the colon, when there is one
};

HostAndPort split(const QString& hostField) {
    if (hostField.startsWith('[')) {
        const qsizetype close = hostField.indexOf(']');
        if (close < 0) throw invalidHost(hostField);
        // For "[::1]:2121" `close` is 4, so the host is the three characters "::1" and `rest` is
        // ":2121".
        const QString host = hostField.mid(1, close - 1);
        const QString rest = hostField.mid(close + 1);
        if (rest.isEmpty()) return {host, std::nullopt};
        if (!rest.startsWith(':')) throw invalidHost(hostField);
        return {host, rest.mid(1)};
    }
    // More than one colon without brackets is a bare IPv6 address.
    if (hostField.count(':') != 1) return {hostField, std::nullopt};
    return {hostField.section(':', 0, 0), hostField.section(':', 1)};
}

quint16 parsePort(const QString& text, const QString& hostField) {
    bool ok = false;
    const uint port = text.toUInt(&ok);
    // toUInt() takes a leading '+', so that is refused separately; an empty text already fails the
    // conversion. The upper bound guards the cast below, which would turn 65536 into 0.
    if (!ok || text.startsWith('+') || port == 0 || port > 65535)
        throw Error(QStringLiteral("Invalid port in \"%1\".").arg(hostForDisplay(hostField)));
    return static_cast<quint16>(port);
}

// The scheme of the field, and the field without it; a bare name is FTP.
std::pair<Scheme, QString> splitScheme(const QString& hostField) {
    for (const Scheme& scheme : kSchemes) {
        const QLatin1String prefix(scheme.prefix);
        if (hostField.startsWith(prefix, Qt::CaseInsensitive))
            return {scheme, hostField.mid(prefix.size())};
    }
    if (afterScheme(hostField) > 0)
        throw Error(QStringLiteral("Unknown scheme in \"%1\".").arg(hostForDisplay(hostField)));
    return {kSchemes[0], hostField};
}

QString percentDecoded(const QString& text) {
    return QUrl::fromPercentEncoding(text.toUtf8());
}

// Takes a "user[:password]@" off the front of `rest` into the address. The
// last '@' ends it: a host holds none, a typed password may.
void takeLogin(QString& rest, RemoteAddress& address, const QString& hostField) {
    const qsizetype at = rest.lastIndexOf('@');
    if (at < 0) return;
    const QString login = rest.left(at);
    rest = rest.mid(at + 1);
    const qsizetype colon = login.indexOf(':');
    // Without a colon left(-1) yields the whole login. With several, the first one ends the user,
    // so the password may hold more of them; decoding comes after the cut, so a user may hold
    // "%3A".
    address.user = percentDecoded(login.left(colon));
    if (address.user->isEmpty()) throw invalidHost(hostField);
    // "user:@host" sets an empty password, which is not the same as "user@host", where it stays
    // unset.
    if (colon >= 0) address.password = percentDecoded(login.mid(colon + 1));
}

QUrl urlOf(const RemoteAddress& address) {
    QUrl url;
    url.setScheme(urlScheme(address.transport));
    // StrictMode leaves the URL without a usable host when the name is malformed;
    // parseRemoteAddress() relies on this to test the host.
    url.setHost(address.host, QUrl::StrictMode);
    url.setPort(address.port);
    return url;
}

// Takes a "/folder..." off the end of `rest` into the address.
void takeFolder(QString& rest, RemoteAddress& address, const QString& hostField) {
    const qsizetype slash = rest.indexOf('/');
    if (slash < 0) return;
    QString path = rest.mid(slash + 1);
    rest = rest.left(slash);
    // Just one closing slash is forgiven: "a/b/" gives "a" and "b", but "a//" still leaves an
    // empty part, which is refused below.
    if (path.endsWith('/')) path.chop(1);
    if (path.isEmpty()) return;
    for (const QString& part : path.split('/')) {
        // The path is split first and checked after decoding, so "%2E%2E" is caught as ".." and
        // "%2F" as a slash inside a part.
        const QString decoded = percentDecoded(part);
        if (decoded.isEmpty() || decoded == "." || decoded == ".." || decoded.contains('/') ||
            decoded.contains(QChar()))
            throw Error(QStringLiteral("Invalid folder in \"%1\".").arg(hostForDisplay(hostField)));
        address.folder << decoded;
    }
}

}  // namespace

QByteArray RemoteAddress::serverUrl() const {
    return urlOf(*this).toEncoded();
}

QByteArray RemoteAddress::folderUrl() const {
    // "/~/" is libcurl's name for the SFTP user's home, where an FTP login lands.
    QByteArray url = serverUrl() + (transport == Transport::Sftp ? "/~/" : "/");
    if (transport == Transport::S3 || transport == Transport::S3Http) return url;
    for (const QString& part : folder) url += QUrl::toPercentEncoding(part) + '/';
    return url;
}

bool RemoteAddress::usesTls() const {
    // Decided by the transport and not by the URL's scheme, since Ftps shares "ftp" with plain
    // Ftp.
    return transport == Transport::Ftps || transport == Transport::Davs ||
           transport == Transport::S3;
}

RemoteAddress parseRemoteAddress(const QString& hostField) {
    if (hostField.isEmpty()) throw Error(QStringLiteral("No host given."));
    auto [scheme, rest] = splitScheme(hostField);
    RemoteAddress address;
    // The login goes before the folder, so that a '/' typed in a password is not taken for the
    // start of the folder.
    takeLogin(rest, address, hostField);
    takeFolder(rest, address, hostField);
    if (rest.isEmpty()) throw Error(QStringLiteral("No host given."));
    const HostAndPort parts = split(rest);
    address.transport = scheme.transport;
    address.host = parts.host;
    address.port = parts.port ? parsePort(*parts.port, hostField) : scheme.defaultPort;
    // The URL is built here only to let QUrl judge the host, so a bad name fails at parsing and
    // not at the first request.
    const QUrl url = urlOf(address);
    if (address.host.isEmpty() || !url.isValid() || url.host().isEmpty())
        throw invalidHost(hostField);
    const bool needsFolder = address.transport == Transport::S3 ||
                             address.transport == Transport::S3Http ||
                             address.transport == Transport::Smb;
    if (needsFolder && address.folder.isEmpty())
        throw Error(QStringLiteral("The host \"%1\" names no %2.")
                        .arg(hostForDisplay(hostField), address.transport == Transport::Smb
                                                            ? QStringLiteral("share")
                                                            : QStringLiteral("bucket")));
    return address;
}

QString hostForDisplay(const QString& hostField) {
    const qsizetype start = afterScheme(hostField);
    const qsizetype at = hostField.lastIndexOf('@');
    const qsizetype colon = hostField.indexOf(':', start);
    if (at < start || colon < 0 || colon > at) return hostField;
    return hostField.left(colon) + hostField.mid(at);
}
