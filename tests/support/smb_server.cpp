/*
 * Runs Samba's smbd for the SMB tests out of a temporary folder and maps a test's folder and file
 * names to the share's address and to paths on disk. The constructor checks for root and the two
 * programs, then writes smb.conf, makes the user and starts smbd, in that order, because smbpasswd
 * and smbd both read the finished file. A step that fails leaves its reason in skipReason_ and the
 * later steps do not run. stop() and freeze() signal the process group that start() sets up, so
 * they also reach the processes smbd forks for its connections.
 */
#include "support/smb_server.h"

#include <fcntl.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QUrl>
#include <csignal>

#include "support/ports.h"
#include "support/throwaway_user.h"

namespace {

// In milliseconds: how long start() waits for smbd to listen before it gives up.
constexpr int kWaitMs = 15000;
const QString kSmbd = QStringLiteral("/usr/sbin/smbd");
const QString kSmbpasswd = QStringLiteral("/usr/bin/smbpasswd");
const QString kShare = QStringLiteral("backups");

}  // namespace

// Each check returns before anything is started, so smbd_ stays null and the destructor's stop()
// has nothing to end.
SmbServer::SmbServer(Encryption encryption) : encryption_(encryption) {
    if (::geteuid() != 0) {
        skipReason_ =
            QStringLiteral("the SMB tests run Samba's smbd on a private port, which needs root");
        return;
    }
    if (!QFile::exists(kSmbd)) {
        skipReason_ = QStringLiteral("no Samba server (package samba)");
        return;
    }
    if (!QFile::exists(kSmbpasswd)) {
        skipReason_ = QStringLiteral("no smbpasswd (package samba-common-bin)");
        return;
    }
    // The share lies inside the folder, which its owner must be able to pass.
    QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                           QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                           QFileDevice::ExeGroup);
    for (const char* folder : {"share", "private", "lock", "state", "cache", "run"})
        QDir(dir_.path()).mkpath(QString::fromLatin1(folder));
    // Chosen before writeConfiguration(), which puts the number into smb.conf; start() then waits
    // on the same port.
    port_ = freePort();
    if (!writeConfiguration() || !makeUser() || !start()) return;
}

SmbServer::~SmbServer() {
    stop();
}

// An empty text from runTool() means success. Only a failure touches skipReason_, so a later
// success does not wipe out an earlier reason.
bool SmbServer::run(const QString& program, const QStringList& arguments, const QByteArray& input) {
    const QString error =
        runTool(program, arguments, dir_.filePath(QStringLiteral("tool.log")), input);
    if (!error.isEmpty()) skipReason_ = error;
    return error.isEmpty();
}

// Every folder Samba keeps state in is one of ours; no printing, no NetBIOS,
// no user shares, no RPC helpers started on demand, no guest.
bool SmbServer::writeConfiguration() {
    // The file is closed when this function returns, which flushes it before makeUser() hands it
    // to smbpasswd.
    QFile file(dir_.filePath(QStringLiteral("smb.conf")));
    if (!file.open(QIODevice::WriteOnly)) {
        skipReason_ = QStringLiteral("cannot write smb.conf: ") + file.errorString();
        return false;
    }
    const QString d = dir_.path();
    // One arg() call fills in all the values in a single pass, so a percent sign inside the
    // folder's path is not taken for a placeholder. It leaves the %m of the log file alone, as no
    // number follows the sign, and Samba expands it itself. For Encryption::Refused, %5 also caps
    // the protocol at SMB2_10, since SMB encryption begins with SMB3; otherwise it leaves an empty
    // line.
    file.write(
        QStringLiteral("[global]\n"
                       "server role = standalone server\n"
                       "workgroup = WORKGROUP\n"
                       "netbios name = QUORVELTEST\n"
                       "smb ports = %1\n"
                       "interfaces = 127.0.0.1\n"
                       "bind interfaces only = yes\n"
                       "disable netbios = yes\n"
                       "lock directory = %2/lock\n"
                       "state directory = %2/state\n"
                       "cache directory = %2/cache\n"
                       "private dir = %2/private\n"
                       "pid directory = %2/run\n"
                       "ncalrpc dir = %2/run/ncalrpc\n"
                       "binddns dir = %2/bind-dns\n"
                       "usershare path =\n"
                       "log file = %2/log.%m\n"
                       "passdb backend = tdbsam:%2/private/passdb.tdb\n"
                       "map to guest = never\n"
                       "restrict anonymous = 2\n"
                       "load printers = no\n"
                       "printing = bsd\n"
                       "printcap name = /dev/null\n"
                       "disable spoolss = yes\n"
                       "rpc start on demand helpers = no\n"
                       "%5\n"
                       "[%3]\n"
                       "path = %2/share\n"
                       "read only = no\n"
                       "guest ok = no\n"
                       "valid users = %4\n")
            .arg(QString::number(port_), d, kShare, user_,
                 encryption_ == Encryption::Refused
                     ? QStringLiteral("server smb encrypt = off\nserver max protocol = SMB2_10")
                     : QString())
            .toUtf8());
    return true;
}

// The Unix account comes first, because smbpasswd -a adds a Samba login for an account that
// already exists. The share goes to the user last, as the folder was made by root.
bool SmbServer::makeUser() {
    skipReason_ =
        account_.make(QStringLiteral("qvs"), sharePath(), QStringLiteral("/usr/sbin/nologin"),
                      dir_.filePath(QStringLiteral("tool.log")));
    if (!skipReason_.isEmpty()) return false;
    user_ = account_.name();
    password_ = account_.password();
    // The password goes through standard input, twice, never onto a command line.
    const QByteArray line = (password_ + '\n').toUtf8();
    // With -s smbpasswd reads the new password and its repetition from standard input, so a
    // password "ab" is sent as "ab", newline, "ab", newline.
    if (!run(kSmbpasswd,
             {QStringLiteral("-c"), dir_.filePath(QStringLiteral("smb.conf")), QStringLiteral("-a"),
              QStringLiteral("-s"), user_},
             line + line))
        return false;
    return run(QStringLiteral("/bin/chown"), {user_, sharePath()});
}

bool SmbServer::start() {
    // smbd and the process it forks per connection share a process group of
    // their own, which stop() ends as one. Its log goes with its errors to a
    // file: a pipe nobody reads would stall it. In the foreground it ends when
    // its standard input closes, as the pipe of ChildProcess does at once:
    // /dev/null never does.
    const auto prepare = [] {
        ::setpgid(0, 0);
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        const int nothing = ::open("/dev/null", O_RDONLY);
        if (nothing >= 0) {
            ::dup2(nothing, STDIN_FILENO);
            ::close(nothing);
        }
    };
    smbd_ = std::make_unique<ChildProcess>();
    if (!smbd_->start(kSmbd,
                      {QStringLiteral("--foreground"), QStringLiteral("--no-process-group"),
                       QStringLiteral("--debug-stdout"), QStringLiteral("-s"),
                       dir_.filePath(QStringLiteral("smb.conf"))},
                      dir_.filePath(QStringLiteral("smbd.log")), {}, prepare)) {
        skipReason_ = QStringLiteral("smbd did not start: ") + smbd_->error();
        return false;
    }
    if (waitUntilListening(*smbd_, port_, kWaitMs)) return true;
    // Here smbd was launched but did not listen in time, so the reason is what it wrote to its
    // log. It has to be read before stop(), which destroys the ChildProcess.
    skipReason_ = QStringLiteral("smbd did not start: ") + QString::fromUtf8(smbd_->errorText());
    stop();
    return false;
}

// The group's number is smbd's own pid, as setpgid(0, 0) made it the leader. SIGKILL also ends
// processes that freeze() has stopped. A second call, such as the destructor's after a test's own,
// finds smbd_ null and returns.
void SmbServer::stop() {
    if (!smbd_) return;
    const int group = smbd_->pid();
    // kill() with -1 would signal every process it may reach, and with 0 the test's own group, so
    // only a pid above 1 is negated.
    if (group > 1) ::kill(-group, SIGKILL);
    smbd_.reset();  // reaps it
}

void SmbServer::freeze() {
    if (smbd_ && smbd_->pid() > 1) ::kill(-smbd_->pid(), SIGSTOP);
}

QString SmbServer::hostField(const QString& folder) const {
    QString field = QStringLiteral("smb://127.0.0.1:%1/").arg(port_) + kShare;
    for (const QString& part : folder.split('/', Qt::SkipEmptyParts))
        field += '/' + QString::fromLatin1(QUrl::toPercentEncoding(part));
    return field;
}

QString SmbServer::sharePath() const {
    return dir_.filePath(QStringLiteral("share"));
}

QString SmbServer::storedFile(const QString& folder, const QString& name) const {
    // Without the check an empty folder would give "/name", an absolute path, which
    // QDir::filePath() returns unchanged and so outside the share.
    return QDir(sharePath()).filePath(folder.isEmpty() ? name : folder + '/' + name);
}

// An empty folder lists the share itself. Names starting with a dot are included, so leftover
// hidden files show up too. A folder that does not exist gives an empty list, just as an empty one
// does.
QStringList SmbServer::storedNames(const QString& folder) const {
    return QDir(QDir(sharePath()).filePath(folder))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                   QDir::Name);
}
