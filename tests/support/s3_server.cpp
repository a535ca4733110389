/*
 * Starts s3rver as a child process over a temporary folder and waits for the line that tells its
 * port. The constructor does all the setup, and where it cannot finish it leaves a reason in
 * skipReason_ and port_ at 0. Tests reach the server through hostField(), while storedFile(),
 * storedNames() and pendingUploads() bypass it and look straight at its files on disk.
 */
#include "support/s3_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <csignal>

#include "support/certificates.h"
#include "support/test_files.h"
#include "upload/server_key.h"

namespace {

constexpr int kStartTimeoutMs = 15000;
const QString kObjectSuffix = QStringLiteral("._S3rver_object");

}  // namespace

S3Server::S3Server(Security security) : security_(security) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("s3rver"));
    if (program.isEmpty()) {
        skipReason_ = QStringLiteral("no s3rver (npm install -g s3rver@3)");
        return;
    }
    if (!dir_.isValid() || !QDir(dir_.path()).mkdir(QStringLiteral("data"))) {
        skipReason_ = QStringLiteral("no temporary folder for s3rver");
        return;
    }
    QStringList tls;
    if (security_ == Security::Https) {
        // The key and certificate must be on disk before the server starts, since its arguments
        // name them. makeCertificate() has set skipReason_ when it returns false.
        if (!makeCertificate()) return;
        tls << QStringLiteral("--key") << dir_.filePath(QStringLiteral("server.key"))
            << QStringLiteral("--cert") << dir_.filePath(QStringLiteral("server.pem"));
    }
    // Port 0: the kernel picks a free one, which the server prints. Its
    // listing's continuation tokens are DES-encrypted, which Node.js on
    // OpenSSL 3 has only from the legacy provider; env execs the server in
    // the same process, so stop() kills the server itself.
    const QStringList arguments =
        QStringList{QStringLiteral("NODE_OPTIONS=--openssl-legacy-provider"),
                    program,
                    QStringLiteral("--directory"),
                    dir_.filePath(QStringLiteral("data")),
                    QStringLiteral("--address"),
                    QStringLiteral("127.0.0.1"),
                    QStringLiteral("--port"),
                    QStringLiteral("0"),
                    QStringLiteral("--silent"),
                    QStringLiteral("--configure-bucket"),
                    QString::fromLatin1(kBucket)} +
        tls;
    process_ = std::make_unique<ChildProcess>();
    if (!process_->start(QStringLiteral("/usr/bin/env"), arguments,
                         dir_.filePath(QStringLiteral("server.log")))) {
        skipReason_ = QStringLiteral("s3rver did not start: %1").arg(process_->error());
        return;
    }
    const QByteArray listening = "S3rver listening on 127.0.0.1:";
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kStartTimeoutMs) {
        // Each read gets only what is left of the one limit: after 4000 ms of waiting, the next
        // may take 11000 ms.
        const QByteArray line = process_->readLine(int(kStartTimeoutMs - waited.elapsed()));
        // An empty line ends the wait only when the process has ended too; from a live server it
        // means reading on.
        if (line.isEmpty() && !process_->isRunning()) break;
        if (!line.startsWith(listening)) continue;
        bool ok = false;
        const uint port = line.mid(listening.size()).trimmed().toUInt(&ok);
        if (ok && port > 0 && port <= 65535) port_ = quint16(port);
        break;
    }
    if (port_ == 0)
        skipReason_ = QStringLiteral("s3rver did not start listening: %1")
                          .arg(QString::fromUtf8(process_->errorText()));
}

S3Server::~S3Server() {
    stop();
}

void S3Server::stop() {
    process_.reset();  // kills and reaps it
}

void S3Server::freeze() {
    // A stopped process keeps its sockets open but answers nothing, so a client meets silence and
    // not a refused connection. The check on the pid matters because kill() takes 0 as the
    // caller's whole process group and -1 as every process it may signal.
    if (process_ && process_->pid() > 1) ::kill(process_->pid(), SIGSTOP);
}

bool S3Server::makeCertificate() {
    if (const QString why = makeSelfSignedCertificate(dir_.path()); !why.isEmpty()) {
        skipReason_ = QStringLiteral("openssl could not make a certificate: ") + why;
        return false;
    }
    // Worked out from the certificate file the server is given, not from a connection to it.
    keyPin_ = certificateKeyPin(readBytes(dir_.filePath(QStringLiteral("server.pem"))));
    return true;
}

QString S3Server::hostField(const QString& folder) const {
    const QString scheme =
        security_ == Security::Https ? QStringLiteral("s3://") : QStringLiteral("s3+http://");
    QString field = scheme + QStringLiteral("127.0.0.1:%1/%2").arg(port_).arg(kBucket);
    if (!folder.isEmpty()) field += '/' + folder;
    return field;
}

QString S3Server::bucketFolder() const {
    return dir_.filePath(QStringLiteral("data/") + kBucket);
}

// Only builds the path, whether or not the object exists: "a" and "x.zip" give
// "a/x.zip._S3rver_object" below the bucket's folder.
QString S3Server::storedFile(const QString& folder, const QString& name) const {
    const QString key = folder.isEmpty() ? name : folder + '/' + name;
    return bucketFolder() + '/' + key + kObjectSuffix;
}

QStringList S3Server::storedNames(const QString& folder) const {
    const QString path = folder.isEmpty() ? bucketFolder() : bucketFolder() + '/' + folder;
    QStringList names;
    // Hidden files are listed so that objects whose names begin with a dot are found. The suffix
    // test then drops the metadata and checksum files beside each object. Subfolders are not
    // entered, and a folder that does not exist gives an empty list.
    for (const QString& entry :
         QDir(path).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        if (entry.endsWith(kObjectSuffix)) names << entry.chopped(kObjectSuffix.size());
    return names;
}

int S3Server::pendingUploads() const {
    // Each upload has a folder of its own, so counting folders counts uploads. Without the parent
    // folder the count is 0.
    return int(QDir(bucketFolder() + QStringLiteral("/._S3rver_uploads"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}
