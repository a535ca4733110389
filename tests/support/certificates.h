// Certificates for the tests' TLS servers, made with the openssl command in
// a folder of the caller's. Header only.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <unistd.h>

#include "support/child_process.h"
#include "support/test_files.h"

// Runs openssl in `folder`, so the arguments name its files bare; empty when
// it succeeded, else the command and what openssl said (kept in
// openssl.log there).
inline QString runOpenssl(const QString& folder, const QStringList& arguments) {
    const QByteArray where = QFile::encodeName(folder);
    const QString log = QDir(folder).filePath(QStringLiteral("openssl.log"));
    ChildProcess process;
    if (process.start(QStringLiteral("/usr/bin/openssl"), arguments, log, {},
                      [&where] {
                          if (::chdir(where.constData()) != 0) ::_exit(127);
                      }) &&
        process.waitForExit(60000) == 0)
        return {};
    return arguments.join(' ') + QStringLiteral(": ") +
           (process.error().isEmpty() ? QString::fromUtf8(readBytes(log)) : process.error());
}

// A self-signed certificate for 127.0.0.1 with a new key, as a server makes
// itself one: server.pem and server.key in `folder`, replacing those there.
// Empty when made, else why not.
inline QString makeSelfSignedCertificate(const QString& folder) {
    return runOpenssl(
        folder, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out",
                 "server.pem", "-days", "2", "-subj", "/CN=127.0.0.1"});
}
