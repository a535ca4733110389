#include "restore/restore_target.h"

#include <QDir>
#include <QFile>

#include "platform/atomic_file.h"
#include "platform/error.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

constexpr mode_t kNewFolderMode = 0755;

std::optional<QByteArray> realPathOf(const QByteArray& path) {
    char resolved[PATH_MAX];
    if (!::realpath(path.constData(), resolved)) return std::nullopt;
    return QByteArray(resolved);
}

WayProblem failure(const QByteArray& place, const QString& why) {
    return {false, QStringLiteral("%1: %2").arg(QFile::decodeName(place), why)};
}

}  // namespace

RestoreTarget::RestoreTarget(const QString& folder) {
    if (!QDir().mkpath(folder))
        throw Error(QStringLiteral("não foi possível criar a pasta de destino %1").arg(folder));
    root_ = QFile::encodeName(folder);
    while (root_.endsWith('/')) root_.chop(1);
    const std::optional<QByteArray> real = realPathOf(root_.isEmpty() ? "/" : root_);
    if (!real)
        throw Error(
            QStringLiteral("pasta de destino %1: %2").arg(folder, AtomicFile::systemReason(errno)));
    realRoot_ = *real;
}

QByteArray RestoreTarget::placeOf(const QStringList& parts) const {
    return root_ + '/' + QFile::encodeName(parts.join(QLatin1Char('/')));
}

std::optional<WayProblem> RestoreTarget::makeFolders(const QStringList& parts, qsizetype count) {
    QByteArray place = root_;
    for (qsizetype at = 0; at < count; ++at) {
        place += '/' + QFile::encodeName(parts[at]);
        if (entered_.contains(place)) continue;
        if (std::optional<WayProblem> problem = enter(place)) return problem;
        entered_.insert(place);
    }
    return std::nullopt;
}

// Makes the folder at `place` or checks that what stands there leads to a
// folder inside the target.
std::optional<WayProblem> RestoreTarget::enter(const QByteArray& place) {
    struct stat info {};
    if (::lstat(place.constData(), &info) != 0) {
        if (errno != ENOENT) return failure(place, AtomicFile::systemReason(errno));
        if (::mkdir(place.constData(), kNewFolderMode) == 0) return std::nullopt;
        // Another maker came first: look at what it made.
        if (errno != EEXIST || ::lstat(place.constData(), &info) != 0)
            return failure(place, AtomicFile::systemReason(errno));
    }
    if (S_ISDIR(info.st_mode)) return std::nullopt;
    if (!S_ISLNK(info.st_mode)) return failure(place, QStringLiteral("não é uma pasta"));
    const std::optional<QByteArray> real = realPathOf(place);
    if (!real) return failure(place, QStringLiteral("link sem destino"));
    if (!staysInside(*real)) {
        return WayProblem{true, QStringLiteral("sairia da pasta de destino por um link (%1)")
                                    .arg(QFile::decodeName(place))};
    }
    struct stat followed {};
    if (::stat(real->constData(), &followed) != 0 || !S_ISDIR(followed.st_mode))
        return failure(place, QStringLiteral("não é uma pasta"));
    return std::nullopt;
}

bool RestoreTarget::staysInside(const QByteArray& realPath) const {
    if (realRoot_ == "/") return true;
    return realPath == realRoot_ || realPath.startsWith(realRoot_ + '/');
}
