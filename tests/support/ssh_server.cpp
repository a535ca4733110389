#include "support/ssh_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QMultiHash>
#include <QRegularExpression>
#include <QThread>
#include <csignal>

#include "support/ftp_server.h"
#include "support/ports.h"
#include "support/throwaway_user.h"

namespace {

constexpr int kWaitMs = 15000;
const QString kSshd = QStringLiteral("/usr/sbin/sshd");

}  // namespace

SshServer::SshServer() : SshServer(Options{}) {}

SshServer::SshServer(Options options) : options_(options) {
    if (::geteuid() != 0) {
        skipReason_ = QStringLiteral("the SFTP tests make a user of their own, which needs root");
        return;
    }
    if (!QFile::exists(kSshd)) {
        skipReason_ = QStringLiteral("no OpenSSH server (package openssh-server)");
        return;
    }
    // The user's home lies inside the folder, which the user must be able to pass.
    QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                           QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                           QFileDevice::ExeGroup);
    QDir().mkpath(QStringLiteral("/run/sshd"));  // sshd's privilege separation folder
    // Picked once, so that restart() brings the server back at the same address.
    port_ = freePort();
    if (!makeUser() || !makeHostKey() || !start()) return;
}

SshServer::~SshServer() {
    stop();
}

// Returns true when runTool() gives no error text; skipReason_ changes only on failure.
bool SshServer::run(const QString& program, const QStringList& arguments, const QByteArray& input) {
    const QString error =
        runTool(program, arguments, dir_.filePath(QStringLiteral("tool.log")), input);
    if (!error.isEmpty()) skipReason_ = error;
    return error.isEmpty();
}

bool SshServer::makeUser() {
    QDir().mkpath(home());
    // make() returns an empty text on success, so this also clears skipReason_.
    skipReason_ = account_.make(QStringLiteral("qvt"), home(), QStringLiteral("/bin/sh"),
                                dir_.filePath(QStringLiteral("tool.log")));
    if (!skipReason_.isEmpty()) return false;
    user_ = account_.name();
    password_ = account_.password();
    // The password goes through standard input, never onto a command line.
    if (!run(QStringLiteral("/usr/sbin/chpasswd"), {}, (user_ + ':' + password_ + '\n').toUtf8()))
        return false;
    // mkpath() made the home as root, so the user cannot write there until it changes owner.
    setHomeWritable(true);
    return true;
}

// Changes the owner of the home folder alone, not of what lies in it. Under root the user keeps
// only the rights that the folder's mode gives to others: with 755 it can still list and read, but
// not add, rename or remove entries.
void SshServer::setHomeWritable(bool writable) {
    run(QStringLiteral("/bin/chown"), {writable ? user_ : QStringLiteral("root"), home()});
}

bool SshServer::makeHostKey() {
    const QString key = dir_.filePath(QStringLiteral("host_key"));
    // On a restart() the old key is still there, and ssh-keygen would ask before overwriting it.
    QFile::remove(key);
    QFile::remove(key + QStringLiteral(".pub"));
    if (!run(QStringLiteral("/usr/bin/ssh-keygen"),
             {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
              QStringLiteral("-N"), QString(), QStringLiteral("-f"), key}))
        return false;
    ChildProcess print;
    print.start(QStringLiteral("/usr/bin/ssh-keygen"),
                {QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"),
                 QStringLiteral("-f"), key + QStringLiteral(".pub")},
                dir_.filePath(QStringLiteral("tool.log")));
    const QByteArray printed = print.readLine(kWaitMs);
    static const QRegularExpression sha256(QStringLiteral("SHA256:(\\S+)"));
    // ssh-keygen -l prints a line such as "256 SHA256:AbC root@host (ED25519)", from which this
    // keeps "AbC". Without a match captured(1) is empty and the function returns false.
    fingerprint_ = sha256.match(QString::fromLatin1(printed)).captured(1);
    return !fingerprint_.isEmpty();
}

bool SshServer::start() {
    const QString config = dir_.filePath(QStringLiteral("sshd_config"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(QStringLiteral("ListenAddress 127.0.0.1\n"
                              "HostKey %1\n"
                              "PidFile %2\n"
                              "UsePAM no\n"
                              "PasswordAuthentication yes\n"
                              "KbdInteractiveAuthentication no\n"
                              "PubkeyAuthentication no\n"
                              "PermitRootLogin no\n"
                              "AllowUsers %3\n"
                              "StrictModes no\n"
                              "Subsystem sftp internal-sftp\n")
                   .arg(dir_.filePath(QStringLiteral("host_key")),
                        dir_.filePath(QStringLiteral("sshd.pid")), user_)
                   .toUtf8());
    // Flushes the text to disk; sshd reads the file while this object is still in scope.
    file.close();
    const std::optional<qint64> limit = options_.fileSizeLimit;
    // Runs in the new process before sshd, which inherits both the limit and the ignored signal,
    // as do its children. The limit holds for each file, not for their sum: with 1000, a file
    // grows to 1000 bytes and the next write to it fails with EFBIG.
    const auto applyLimit = [limit] {
        if (!limit) return;
        const rlimit size{rlim_t(*limit), rlim_t(*limit)};
        ::setrlimit(RLIMIT_FSIZE, &size);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;  // a write beyond it fails instead of ending the server
        ::sigaction(SIGXFSZ, &ignore, nullptr);
    };
    sshd_ = std::make_unique<ChildProcess>();
    // -D keeps sshd in the foreground, so its pid is the listener's, from which dropSessions()
    // starts. -e sends its messages to standard error, where errorText() finds them when it does
    // not listen in time.
    if (!sshd_->start(kSshd,
                      {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), config,
                       QStringLiteral("-p"), QString::number(port_)},
                      dir_.filePath(QStringLiteral("sshd.log")), {}, applyLimit)) {
        skipReason_ = QStringLiteral("sshd did not start: ") + sshd_->error();
        return false;
    }
    if (waitUntilListening(*sshd_, port_, kWaitMs)) return true;
    skipReason_ = QStringLiteral("sshd did not start: ") + QString::fromUtf8(sshd_->errorText());
    return false;
}

void SshServer::stop() {
    sshd_.reset();  // kills and reaps it
}

// Clients meet a different host key at the same address, and fingerprint_ already holds the new
// one. If no key can be made, the server stays stopped.
void SshServer::restart() {
    stop();
    if (makeHostKey()) start();
}

// A session is a child of the listening sshd, and its connection is served
// by a child of that child: every process below the listener goes.
void SshServer::dropSessions() {
    // The whole tree is read before anything is killed: once a parent dies its children get
    // another parent, and PPid no longer leads back to the listener.
    QMultiHash<QString, QString> children;  // parent -> child
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        // Skips folders of /proc that are not processes, and processes that have ended since the
        // listing.
        if (!status.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("PPid:"))
                children.insert(QString::fromLatin1(line.mid(5).trimmed()), pid);
    }
    // No process has the parent -1, so without a running sshd the list stays empty.
    QStringList below = children.values(QString::number(sshd_ ? sshd_->pid() : -1));
    // The list grows while the loop walks it, so it reaches every depth. If listener 100 has
    // children 101 and 102, and 101 has child 103, then [101, 102] becomes [101, 102, 103]. The
    // listener itself is not in it and goes on taking connections.
    for (qsizetype i = 0; i < below.size(); ++i) below << children.values(below[i]);
    for (const QString& pid : below) ::kill(pid.toInt(), SIGKILL);
}

QString SshServer::hostField() const {
    return QStringLiteral("sftp://127.0.0.1:%1").arg(port_);
}

QString SshServer::home() const {
    return dir_.filePath(QStringLiteral("home"));
}
