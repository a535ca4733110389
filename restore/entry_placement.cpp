#include "restore/entry_placement.h"

#include "platform/atomic_file.h"
#include "platform/error.h"
#include "platform/file_name.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// Kept-both names tried for one entry before it fails: more restores of one
// file within one second than anyone makes.
constexpr int kMostKeptCopies = 1000;

[[noreturn]] void raiseErrno() {
    throw Error(AtomicFile::systemReason(errno));
}

// Whether something stands at the place.
bool standing(const EntryPlace& place) {
    struct stat info {};
    if (::fstatat(place.folder, place.name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    if (errno != ENOENT) raiseErrno();
    return false;
}

[[noreturn]] void raiseFolderInTheWay() {
    throw Error(QStringLiteral("é uma pasta"));
}

// Renames unless something stands at `to`: false then, `from` left as it is.
bool renameWithoutReplacing(int folder, const QByteArray& from, const QByteArray& to) {
    if (::renameat2(folder, from.constData(), folder, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS) raiseErrno();
    // A file system without that rename: a hard link fails on an existing name just as well.
    if (::linkat(folder, from.constData(), folder, to.constData(), 0) != 0) {
        if (errno == EEXIST) return false;
        raiseErrno();
    }
    ::unlinkat(folder, from.constData(), 0);
    return true;
}

// Beside what stands at the place, under the first kept-both name not taken.
Placement placeBeside(const QByteArray& temporary, const EntryPlace& place,
                      const QDateTime& started) {
    const QString name = nameFromBytes(place.name);
    for (int number = 1; number <= kMostKeptCopies; ++number) {
        const QByteArray beside = nameToBytes(keptBothName(name, started, number));
        if (renameWithoutReplacing(place.folder, temporary, beside)) return Placement::KeptBoth;
    }
    throw Error(QStringLiteral("já existem %1 cópias restauradas de %2")
                    .arg(kMostKeptCopies)
                    .arg(place.shown));
}

}  // namespace

std::optional<Placement> placementBeforeReading(const EntryPlace& place, ExistingFiles rule) {
    if (rule == ExistingFiles::Skip && !place.folderIsNew && standing(place))
        return Placement::Skipped;
    return std::nullopt;
}

Placement placeByRule(const QByteArray& temporary, const EntryPlace& place, ExistingFiles rule,
                      const QDateTime& started) {
    switch (rule) {
        case ExistingFiles::Skip:
            return renameWithoutReplacing(place.folder, temporary, place.name) ? Placement::Restored
                                                                               : Placement::Skipped;
        case ExistingFiles::Overwrite:
            // A file or a link never replaces a folder: the rename refuses it.
            if (::renameat(place.folder, temporary.constData(), place.folder,
                           place.name.constData()) != 0) {
                if (errno == EISDIR) raiseFolderInTheWay();
                raiseErrno();
            }
            return Placement::Restored;
        case ExistingFiles::KeepBoth:
            break;
    }
    if (renameWithoutReplacing(place.folder, temporary, place.name)) return Placement::Restored;
    return placeBeside(temporary, place, started);
}

QString keptBothName(const QString& fileName, const QDateTime& when, int number) {
    QString stamp = when.toString(QStringLiteral("yyyy-MM-dd HHmmss"));
    if (number > 1) stamp += QLatin1Char(' ') + QString::number(number);
    const QString mark = QStringLiteral(" (restaurado %1)").arg(stamp);
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) return fileName + mark;
    return fileName.left(dot) + mark + fileName.mid(dot);
}
