// A certificate authority of the test's own, made with the openssl command,
// and the certificates for 127.0.0.1 it signs, each with a key of its own
// (as a renewal makes one): what the system's trust store verifies, once a
// test points the destinations at it (AuthorityForTest). Header only.
#pragma once

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include "support/certificates.h"
#include "support/test_files.h"
#include "upload/destination.h"

class TestAuthority {
public:
    TestAuthority() {
        ok_ = openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out",
                       "ca.pem", "-subj", "/CN=Quorvel test authority", "-days", "2"}) &&
              issue(QStringLiteral("server"));
    }

    bool ok() const { return ok_; }
    QString error() const { return error_; }
    QString authorityPem() const { return path("ca.pem"); }

    // Signs a certificate for 127.0.0.1 with a new key, as `name`.
    bool issue(const QString& name) {
        QFile extensions(path("server.ext"));
        if (!extensions.open(QIODevice::WriteOnly) ||
            extensions.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n") < 0)
            return false;
        extensions.close();
        const bool made = openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key",
                                   "-out", name + ".csr", "-subj", "/CN=127.0.0.1"}) &&
                          openssl({"x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey",
                                   "ca.key", "-CAcreateserial", "-out", name + ".crt", "-days", "2",
                                   "-extfile", "server.ext"});
        if (!made) return false;
        QFile both(path(name + ".pem"));
        return both.open(QIODevice::WriteOnly) &&
               both.write(readBytes(path(name + ".crt")) + readBytes(path(name + ".key"))) > 0;
    }
    QString certificate(const QString& name) const { return path(name + ".crt"); }
    QString key(const QString& name) const { return path(name + ".key"); }
    // The certificate and its key in one file, as pyftpdlib takes them.
    QString serverPem(const QString& name = QStringLiteral("server")) const {
        return path(name + ".pem");
    }

private:
    QString path(const QString& name) const { return dir_.filePath(name); }
    bool openssl(const QStringList& arguments) {
        error_ = runOpenssl(dir_.path(), arguments);
        return error_.isEmpty();
    }

    QTemporaryDir dir_;
    bool ok_ = false;
    QString error_;
};

// Points the destinations' checks of TLS servers at a test authority, in
// place of the system's, while it lives.
struct AuthorityForTest {
    explicit AuthorityForTest(const QString& pem) {
        Destination::setCertificateAuthorityForTests(pem);
    }
    ~AuthorityForTest() { Destination::setCertificateAuthorityForTests({}); }
    AuthorityForTest(const AuthorityForTest&) = delete;
    AuthorityForTest& operator=(const AuthorityForTest&) = delete;
};
