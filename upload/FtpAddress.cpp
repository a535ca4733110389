/*
 * Turns the text of a host field into a host and a port, and an address back into an encoded ftp
 * URL. Parsing splits the text, checks the port, then builds the same URL that url() encodes, so
 * QUrl judges the host before an address is returned. A field that fails a step raises Error
 * quoting the whole field.
 */
#include "upload/FtpAddress.h"

#include <QUrl>
#include <optional>

#include "platform/error.h"

namespace {

constexpr quint16 kDefaultPort = 21;

Error invalidHost(const QString& hostField) {
    return Error(QStringLiteral("Invalid host name \"%1\".").arg(hostField));
}

struct HostAndPort {
    QString host;
    // "host:" gives an empty text here, not none, so it is refused as a port instead of getting
    // the default.
    std::optional<QString> port;  // the text after the colon, when there is one
};

HostAndPort split(const QString& hostField) {
    if (hostField.startsWith('[')) {
        const qsizetype close = hostField.indexOf(']');
        if (close < 0) throw invalidHost(hostField);
        // "[::1]:2121" has its bracket at 4, so the host is "::1" and the rest ":2121".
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
    // toUInt accepts a leading "+", hence the separate test.
    if (!ok || text.startsWith('+') || port == 0 || port > 65535)
        throw Error(QStringLiteral("Invalid port in \"%1\".").arg(hostField));
    return static_cast<quint16>(port);
}

QUrl urlOf(const FtpAddress& address) {
    QUrl url;
    url.setScheme(QStringLiteral("ftp"));
    url.setHost(address.host, QUrl::StrictMode);
    url.setPort(address.port);
    return url;
}

}  // namespace

QByteArray FtpAddress::url() const {
    return urlOf(*this).toEncoded();
}

FtpAddress parseFtpAddress(const QString& hostField) {
    if (hostField.isEmpty()) throw Error(QStringLiteral("No host given."));
    const HostAndPort parts = split(hostField);
    FtpAddress address;
    address.host = parts.host;
    address.port = parts.port ? parsePort(*parts.port, hostField) : kDefaultPort;
    const QUrl url = urlOf(address);
    // ":2121" splits into an empty host and ends here.
    if (address.host.isEmpty() || !url.isValid() || url.host().isEmpty())
        throw invalidHost(hostField);
    return address;
}
