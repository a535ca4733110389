#include "restore/entry_placement.h"

#include <QFile>

#include "platform/atomic_file.h"
#include "platform/error.h"
#include "platform/temporary_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

[[noreturn]] void raiseErrno() {
    throw Error(AtomicFile::systemReason(errno));
}

std::optional<struct stat> standing(const QByteArray& place) {
    struct stat info {};
    if (::lstat(place.constData(), &info) == 0) return info;
    if (errno != ENOENT) raiseErrno();
    return std::nullopt;
}

[[noreturn]] void raiseFolderInTheWay() {
    throw Error(QStringLiteral("é uma pasta"));
}

// Renames unless something stands at `to`: false then, `from` left as it is.
bool renameWithoutReplacing(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS) raiseErrno();
    // A file system without that rename: a hard link fails on an existing name just as well.
    if (::link(from.constData(), to.constData()) != 0) {
        if (errno == EEXIST) return false;
        raiseErrno();
    }
    ::unlink(from.constData());
    return true;
}

QByteArray keptBothPlace(const QByteArray& place, const QDateTime& started) {
    const QByteArray folder = folderOf(place);
    const QString name = QFile::decodeName(place.mid(place.lastIndexOf('/') + 1));
    return folder + '/' + QFile::encodeName(keptBothName(name, started));
}

}  // namespace

std::optional<Placement> placementBeforeReading(const QByteArray& place, ExistingFiles rule) {
    const std::optional<struct stat> there = standing(place);
    if (!there) return std::nullopt;
    if (rule == ExistingFiles::Skip) return Placement::Skipped;
    if (rule == ExistingFiles::Overwrite && S_ISDIR(there->st_mode)) raiseFolderInTheWay();
    return std::nullopt;
}

Placement placeByRule(const QByteArray& temporary, const QByteArray& place, ExistingFiles rule,
                      const QDateTime& started) {
    switch (rule) {
        case ExistingFiles::Skip:
            return renameWithoutReplacing(temporary, place) ? Placement::Restored
                                                            : Placement::Skipped;
        case ExistingFiles::Overwrite: {
            const std::optional<struct stat> there = standing(place);
            if (there && S_ISDIR(there->st_mode)) raiseFolderInTheWay();
            if (::rename(temporary.constData(), place.constData()) != 0) raiseErrno();
            return Placement::Restored;
        }
        case ExistingFiles::KeepBoth:
            break;
    }
    if (renameWithoutReplacing(temporary, place)) return Placement::Restored;
    const QByteArray beside = keptBothPlace(place, started);
    if (!renameWithoutReplacing(temporary, beside))
        throw Error(QStringLiteral("já existe %1").arg(QFile::decodeName(beside)));
    return Placement::KeptBoth;
}

QString keptBothName(const QString& fileName, const QDateTime& when) {
    const QString mark =
        QStringLiteral(" (restaurado %1)").arg(when.toString(QStringLiteral("yyyy-MM-dd HHmmss")));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) return fileName + mark;
    return fileName.left(dot) + mark + fileName.mid(dot);
}
