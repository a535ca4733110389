/*
 * Runs rclone or Apache as a child process that serves a temporary folder over WebDAV. The
 * constructor picks one port and every restart reuses it, so a host field handed out earlier stays
 * valid. A start makes the certificate first when TLS is on, then launches the server and waits
 * until the port accepts connections. A missing program or a failed tool is reported in
 * skipReason_. storedFile() and storedNames() look at the served folder on disk directly, without
 * going through the server.
 */
#include "support/webdav_servers.h"

#include <pwd.h>
#include <unistd.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <csignal>

#include "support/certificates.h"
#include "support/ports.h"
#include "support/test_files.h"
#include "upload/server_key.h"

namespace {

constexpr int kWaitMs = 15000;
const QString kRclone = QStringLiteral("/usr/bin/rclone");
const QString kApache = QStringLiteral("/usr/sbin/apache2");
const QString kModules = QStringLiteral("/usr/lib/apache2/modules/");

// Hands `path` and everything below it to `user`.
void handTo(const QString& path, const char* user) {
    // An account that does not exist leaves the owners as they are.
    const passwd* account = ::getpwnam(user);
    if (!account) return;
    QDirIterator entries(path, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    const auto give = [account](const QString& entry) {
        if (::chown(QFile::encodeName(entry).constData(), account->pw_uid, account->pw_gid) != 0)
            qWarning("chown %s failed", qUtf8Printable(entry));
    };
    // The iterator yields only what lies below the folder, so the folder itself is handed over
    // separately.
    give(path);
    while (entries.hasNext()) give(entries.next());
}

}  // namespace

WebDavServer::WebDavServer(Kind kind, bool tls) : kind_(kind), tls_(tls) {
    QDir().mkpath(files());
    port_ = freePort();
    if (tls_ && !makeCertificate()) return;
    if (kind_ == Kind::Rclone ? startRclone() : startApache()) return;
    // A reason already set by a start method, such as a missing package, is kept. Otherwise the
    // child's error text is used; server_ is still null when writeApacheConfig() failed, because
    // that comes before the child is created.
    if (skipReason_.isEmpty())
        skipReason_ = QStringLiteral("the WebDAV server did not start: ") +
                      QString::fromUtf8(server_ ? server_->errorText() : QByteArray());
}

WebDavServer::~WebDavServer() {
    stop();
}

QString WebDavServer::files() const {
    return dir_.filePath(QStringLiteral("files"));
}

bool WebDavServer::makeCertificate() {
    if (const QString why = makeSelfSignedCertificate(dir_.path()); !why.isEmpty()) {
        skipReason_ = QStringLiteral("openssl could not make a certificate: ") + why;
        return false;
    }
    return readKeyPin();
}

// Takes the pin from server.pem, the file rclone is given as its certificate. It runs after each
// change of certificate, so keyPin() follows the key about to be served.
bool WebDavServer::readKeyPin() {
    const QString pem = dir_.filePath(QStringLiteral("server.pem"));
    if (!QFile::exists(pem)) return false;
    keyPin_ = certificateKeyPin(readBytes(pem));
    return true;
}

// The old server is stopped first, which frees the port for its successor. This path starts rclone
// whatever kind_ is.
void WebDavServer::restartWithNewCertificate() {
    stop();
    if (makeCertificate()) startRclone();
}

void WebDavServer::restartWithCertificate(const QString& certificate, const QString& key) {
    stop();
    const QString pem = dir_.filePath(QStringLiteral("server.pem"));
    const QString ownKey = dir_.filePath(QStringLiteral("server.key"));
    // QFile::copy() refuses to overwrite an existing file, so the previous pair has to go before
    // the new one can take its names.
    QFile::remove(pem);
    QFile::remove(ownKey);
    if (QFile::copy(certificate, pem) && QFile::copy(key, ownKey) && readKeyPin()) startRclone();
}

bool WebDavServer::startRclone() {
    if (!QFile::exists(kRclone)) {
        skipReason_ = QStringLiteral("no rclone (package rclone)");
        return false;
    }
    server_ = std::make_unique<ChildProcess>();
    // The empty configuration keeps the rclone settings of whoever runs the tests out of the
    // server.
    QStringList arguments{QStringLiteral("serve"),
                          QStringLiteral("webdav"),
                          files(),
                          QStringLiteral("--addr"),
                          QStringLiteral("127.0.0.1:%1").arg(port_),
                          QStringLiteral("--user"),
                          user(),
                          QStringLiteral("--pass"),
                          password(),
                          QStringLiteral("--config"),
                          QStringLiteral("/dev/null")};
    if (tls_)
        arguments << QStringLiteral("--cert") << dir_.filePath(QStringLiteral("server.pem"))
                  << QStringLiteral("--key") << dir_.filePath(QStringLiteral("server.key"));
    return server_->start(kRclone, arguments, dir_.filePath(QStringLiteral("server.log"))) &&
           waitUntilListening(*server_, port_, kWaitMs);
}

bool WebDavServer::startApache() {
    if (!QFile::exists(kApache) || !QFile::exists(kModules + QStringLiteral("mod_dav.so"))) {
        skipReason_ = QStringLiteral("no Apache with mod_dav (package apache2)");
        return false;
    }
    const QString passwords = dir_.filePath(QStringLiteral("passwords"));
    // The password goes through standard input, never onto a command line.
    ChildProcess htpasswd;
    if (!htpasswd.start(QStringLiteral("/usr/bin/htpasswd"),
                        {QStringLiteral("-i"), QStringLiteral("-c"), passwords, user()},
                        dir_.filePath(QStringLiteral("tool.log")), password().toUtf8()) ||
        htpasswd.waitForExit(kWaitMs) != 0) {
        skipReason_ = QStringLiteral("htpasswd failed");
        return false;
    }
    const QString config = dir_.filePath(QStringLiteral("apache.conf"));
    if (!writeApacheConfig(config)) return false;
    // QTemporaryDir creates its folder for the owner alone (0700). With read and search permission
    // for others it becomes 0705, and a server running as www-data can reach the files, locks and
    // passwords inside.
    QFile::setPermissions(dir_.path(), QFile::permissions(dir_.path()) | QFileDevice::ExeOther |
                                           QFileDevice::ReadOther);
    QDir().mkpath(dir_.filePath(QStringLiteral("locks")));
    // Changing owners needs root, and only then does writeApacheConfig() make Apache switch to
    // www-data. Without root, Apache keeps the current user, who already owns these folders.
    if (::geteuid() == 0) {
        handTo(files(), "www-data");
        handTo(dir_.filePath(QStringLiteral("locks")), "www-data");
    }
    server_ = std::make_unique<ChildProcess>();
    // With -X Apache stays in the foreground as a single process, so the pid that freeze() signals
    // is the one that serves.
    return server_->start(kApache, {QStringLiteral("-X"), QStringLiteral("-f"), config},
                          dir_.filePath(QStringLiteral("server.log"))) &&
           waitUntilListening(*server_, port_, kWaitMs);
}

bool WebDavServer::writeApacheConfig(const QString& path) {
    QString modules;
    // Each name fills both places: "dav_fs" gives "LoadModule dav_fs_module
    // /usr/lib/apache2/modules/mod_dav_fs.so". Keep dav before dav_fs, which builds on it.
    for (const char* module : {"mpm_event", "authn_core", "authn_file", "authz_core", "authz_user",
                               "auth_basic", "dav", "dav_fs"})
        modules += QStringLiteral("LoadModule %1_module %2mod_%1.so\n")
                       .arg(QLatin1String(module), kModules);
    const QString user =
        ::geteuid() == 0 ? QStringLiteral("User www-data\nGroup www-data\n") : QString();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // The first arg() puts the port in %1, then the second puts the temporary folder in every %2.
    // The paths must match those startApache() prepares: passwords, locks and files.
    file.write((modules + user +
                QStringLiteral("ServerName 127.0.0.1\n"
                               "Listen 127.0.0.1:%1\n"
                               "PidFile %2/apache.pid\n"
                               "ErrorLog %2/server.log\n"
                               "DavLockDB %2/locks/davlock\n"
                               "DocumentRoot %2/files\n"
                               "<Directory %2/files>\n"
                               "  Dav On\n"
                               "  AuthType Basic\n"
                               "  AuthName backups\n"
                               "  AuthUserFile %2/passwords\n"
                               "  Require valid-user\n"
                               "</Directory>\n")
                    .arg(port_)
                    .arg(dir_.path()))
                   .toUtf8());
    return true;
}

QString WebDavServer::hostField(const QString& folder) const {
    const QString host = QStringLiteral("%1://127.0.0.1:%2").arg(tls_ ? "davs" : "dav").arg(port_);
    return folder.isEmpty() ? host : host + '/' + folder;
}

QString WebDavServer::storedFile(const QString& folder, const QString& name) const {
    return QDir(files() + '/' + folder).filePath(name);
}

QStringList WebDavServer::storedNames(const QString& folder) const {
    // Hidden files are listed so that a left-over temporary file shows up, and the order by name
    // lets tests compare whole lists.
    return QDir(files() + '/' + folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

void WebDavServer::stop() {
    server_.reset();  // kills and reaps it
}

void WebDavServer::freeze() {
    // kill() takes 0 as the caller's own process group and -1 as every process it may signal, so
    // such values must not get through. A stopped process keeps its listening socket: clients can
    // still connect but get no answer.
    if (server_ && server_->pid() > 1) ::kill(server_->pid(), SIGSTOP);
}
