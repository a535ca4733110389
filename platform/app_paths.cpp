/*
 * Works out the program, settings and lock folders at each call from the executable's place, the
 * environment and the file system. Two static strings, empty by default, can override the program
 * folder and the settings folder. settingsDir() builds on programDir(), and the file names, the
 * folder's creation and the lock's place build on settingsDir(), so an override has to be set
 * before they are asked.
 */
#include "platform/app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/atomic_file.h"
#include "platform/error.h"

namespace {

QString& overrideDir() {
    static QString dir;
    return dir;
}

QString& chosenSettingsDir() {
    static QString dir;
    return dir;
}

bool isWritableFolder(const QString& dir) {
    return ::access(QFile::encodeName(dir).constData(), W_OK) == 0;
}

// An installed copy: its private files beside bin/ in lib/quorvel (what
// `cmake --install` and the package lay out), or a folder of the system's
// own programs. Root may write there too, which must not turn /usr/bin into
// a settings folder.
bool isInstalledCopy(const QString& program) {
    static const QStringList systemPrefixes{QStringLiteral("/usr/"), QStringLiteral("/bin"),
                                            QStringLiteral("/sbin"), QStringLiteral("/opt/")};
    // The added slash lets a program folder of exactly /opt match "/opt/", while /optional does
    // not.
    const QString folder = program + QLatin1Char('/');
    for (const QString& prefix : systemPrefixes)
        if (folder.startsWith(prefix)) return true;
    return QFileInfo(program).fileName() == QLatin1String("bin") &&
           QFileInfo(program + QStringLiteral("/../lib/quorvel")).isDir();
}

// `path` and the folders above it that do not exist yet, outermost first.
QStringList missingLevels(const QString& path) {
    QStringList missing;
    struct stat info {};
    // With only /home/u in place, /home/u/.config/Quorvel gives /home/u/.config first and then the
    // full path, the order mkdir needs.
    for (QString level = path; ::stat(QFile::encodeName(level).constData(), &info) != 0;
         level = QFileInfo(level).path()) {
        // Stops at an error other than a missing entry, and at the root, which is its own parent
        // and would keep the loop going forever.
        if (errno != ENOENT || level == QFileInfo(level).path()) break;
        missing.prepend(level);
    }
    return missing;
}

[[noreturn]] void raise(const QString& path, const QString& reason) {
    throw Error(path + QStringLiteral(": ") + reason);
}

}  // namespace

namespace AppPaths {

QString programDir() {
    if (!overrideDir().isEmpty()) return overrideDir();
    return QCoreApplication::applicationDirPath();
}

QStringList privateDirs() {
    const QString program = programDir();
    return {program, QDir::cleanPath(program + QStringLiteral("/../lib/quorvel"))};
}

QString configHome() {
    const QString set = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An unset variable reads as empty text, which is not an absolute path either, so it also ends
    // at ~/.config.
    if (QDir::isAbsolutePath(set)) return set;
    return QDir::homePath() + QStringLiteral("/.config");
}

QString settingsDir() {
    if (!chosenSettingsDir().isEmpty()) return chosenSettingsDir();
    const QString program = programDir();
    if (!isInstalledCopy(program) && isWritableFolder(program)) return program;
    return configHome() + QStringLiteral("/Quorvel");
}

QString settingsFile(const QString& name) {
    return settingsDir() + "/" + name;
}

void makeSettingsDir() {
    const QString dir = settingsDir();
    for (const QString& level : missingLevels(dir)) {
        // EEXIST is accepted because another process may have made the folder since
        // missingLevels() looked.
        if (::mkdir(QFile::encodeName(level).constData(), 0700) != 0 && errno != EEXIST)
            raise(level, AtomicFile::systemReason(errno));
    }
    // Checks the end result: an entry that exists but is no folder, or a walk that stopped early,
    // is reported here.
    struct stat info {};
    if (::stat(QFile::encodeName(dir).constData(), &info) != 0)
        raise(dir, AtomicFile::systemReason(errno));
    if (!S_ISDIR(info.st_mode)) raise(dir, QStringLiteral("not a folder"));
}

QString instanceLockDir() {
    const QString settings = settingsDir();
    if (settings == programDir()) return settings;
    QString level = configHome();
    // Climbs to the nearest existing folder: if /home/u/.config is missing, the lock goes to
    // /home/u. The second test ends the climb at the root.
    while (!QFileInfo(level).isDir() && level != QFileInfo(level).path())
        level = QFileInfo(level).path();
    return level;
}

void setProgramDirForTests(const QString& dir) {
    overrideDir() = dir;
}

void chooseSettingsDir(const QString& dir) {
    // Made absolute now, so a relative folder keeps its meaning if the working directory changes
    // later.
    chosenSettingsDir() = dir.isEmpty() ? QString() : QDir(dir).absolutePath();
}

}  // namespace AppPaths
