/*
 * Builds the text of the desktop entry and creates, finds or deletes that one file. The path is
 * worked out again on each call, so no state is kept here. enable() checks the executable and then
 * the target before it hands the text to AtomicFile, and each failure leaves through raise() with
 * a path in front.
 */
#include "platform/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/error.h"

namespace {

[[noreturn]] void raise(const QString& path, const QString& reason) {
    throw Error(path + QStringLiteral(": ") + reason);
}

// The executable as one argument of an Exec key: quoted when it holds a
// character the key reserves, with '"', '`', '$' and '\' escaped inside the
// quotes, and '%' doubled (a field code otherwise). Then the escapes of a
// string value apply to the whole: a '\' is written "\\".
QString execArgument(const QString& path) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString argument = path;
    argument.replace('%', QStringLiteral("%%"));
    if (std::any_of(path.begin(), path.end(), [](QChar c) { return reserved.contains(c); })) {
        QString quoted;
        for (QChar c : argument) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
            quoted += c;
        }
        argument = '"' + quoted + '"';
    }
    // Runs last, so that it also doubles the backslashes added by the quoting: /opt/a$b is first
    // quoted as "/opt/a\$b" and then written as "/opt/a\\$b".
    return argument.replace('\\', QStringLiteral("\\\\"));
}

}  // namespace

namespace Autostart {

QString entryPath() {
    return AppPaths::configHome() + QStringLiteral("/autostart/quorvel.desktop");
}

bool isEnabled() {
    struct stat info {};
    // lstat does not follow a link, so a dangling link counts as enabled. Any failure of the call
    // reads as disabled.
    return ::lstat(QFile::encodeName(entryPath()).constData(), &info) == 0;
}

QByteArray entryText(const QString& executable) {
    // arg() does not scan what it inserts, so a "%1" within the path stays as text.
    return QStringLiteral(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Quorvel Backup\n"
               "Exec=%1 --bandeja\n"
               "Terminal=false\n"
               "X-GNOME-Autostart-enabled=true\n")
        .arg(execArgument(executable))
        .toUtf8();
}

void enable(const QString& executable) {
    const QString path = entryPath();
    // A newline in the path would end the Exec line and let the rest pass as further keys.
    if (!QDir::isAbsolutePath(executable) ||
        std::any_of(executable.begin(), executable.end(), [](QChar c) { return c < ' '; }))
        raise(path,
              QStringLiteral("not an absolute path without control characters: ") + executable);
    if (!QDir().mkpath(QFileInfo(path).path()))
        raise(QFileInfo(path).path(), QStringLiteral("cannot make the folder"));
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0 && !S_ISREG(info.st_mode))
        raise(path, QStringLiteral("not a regular file"));
    try {
        AtomicFile::replace(path, entryText(executable), 0644, AtomicFile::ModeRule::KeepExisting);
    } catch (const Error& error) {
        // The caught message holds only the reason, so the path is added here.
        raise(path, error.message());
    }
}

void disable() {
    const QString path = entryPath();
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        raise(path, AtomicFile::systemReason(errno));
}

}  // namespace Autostart
