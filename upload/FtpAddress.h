// Where the FTP host field points: "name" means port 21, "name:port" that
// port; an IPv6 address goes in brackets when a port follows ("[::1]:2121").
#pragma once

#include <QByteArray>
#include <QString>

struct FtpAddress {
    QString host;
    quint16 port = 21;

    // "ftp://host:port", host encoded for a URL (IPv6 in brackets, IDN as ACE).
    QByteArray url() const;
};

// Raises Error when the field names no host or an invalid host or port.
FtpAddress parseFtpAddress(const QString& hostField);
