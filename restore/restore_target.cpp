/*
 * Opens, makes and removes the folders a restore writes into, and works out beforehand whether the
 * volumes have room. Below the target, each folder is opened from the descriptor of the one above
 * it, without following links. walk() keeps a FolderChain of open folders in line with the path
 * asked for; makeFolders() drives it to make what is missing, enter() only to open. Folders made
 * are remembered in a set that targets can share, and removeLeftFolders() removes none but those.
 */
#include "restore/restore_target.h"

#include <QLocale>
#include <QMap>

#include "platform/atomic_file.h"
#include "platform/error.h"
#include "platform/file_name.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The process's umask still takes bits away from this.
constexpr mode_t kNewFolderMode = 0755;
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// A folder made, removed or swapped by someone else between two steps is
// looked at again this many times before the entry fails.
constexpr int kAttempts = 4;

// The first `count` parts as one relative path: a, b, c with a count of 2 gives "a/b". made_ and
// entries_ must both use this form to match.
QByteArray keyOf(const QStringList& parts, qsizetype count) {
    return nameToBytes(parts.mid(0, count).join(QLatin1Char('/')));
}

// Makes each missing folder of `path`, the target as the user named it: a
// link among them is followed, since the user chose it.
int openTarget(const QString& folder) {
    const QByteArray path = nameToBytes(folder);
    // The search starts at 1 to pass over a leading slash: "/a/b/c" makes "/a", then "/a/b".
    // Results are ignored because most often the folder exists; a real failure shows in the calls
    // below.
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1))
        ::mkdir(path.left(slash).constData(), kNewFolderMode);
    if (::mkdir(path.constData(), kNewFolderMode) != 0 && errno != EEXIST)
        throw Error(QStringLiteral("não foi possível criar a pasta de destino %1: %2")
                        .arg(shownName(folder), AtomicFile::systemReason(errno)));
    // EEXIST above may also stand for a plain file, which O_DIRECTORY refuses here.
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw Error(QStringLiteral("pasta de destino %1: %2")
                        .arg(shownName(folder), AtomicFile::systemReason(errno)));
    return fd;
}

// "/" becomes empty, so that joining root_, a slash and the parts gives "/a" and not "//a".
QString withoutTrailingSlashes(QString folder) {
    while (folder.endsWith(QLatin1Char('/'))) folder.chop(1);
    return folder;
}

QString sizeText(qint64 bytes) {
    return QLocale(QLocale::Portuguese, QLocale::Brazil)
        .formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString linkInTheWay(const QString& place) {
    return QStringLiteral("não passa pelo link %1, no lugar de uma pasta").arg(place);
}

// The folder above `path`: "." for a bare name, "/" for one under the root.
QByteArray parentOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// The device of the nearest existing folder at or above `path`, and that
// folder; `known` keeps the answer for every path looked at.
using NearestFolders = QHash<QString, std::pair<dev_t, QString>>;
// Climbs until stat() succeeds, then stores the answer for each folder passed. With only "/t"
// present, "/t/a/b" leaves "/t/a/b", "/t/a" and "/t" all pointing to "/t", and a later "/t/a/c"
// needs one stat(). If nothing answers, the device is 0 and the folder is the path given.
std::pair<dev_t, QString> nearestExisting(QString path, NearestFolders& known) {
    QStringList walked;
    std::pair<dev_t, QString> found{0, path};
    while (true) {
        if (const auto it = known.constFind(path); it != known.cend()) {
            found = *it;
            break;
        }
        walked.append(path);
        struct stat info {};
        if (::stat(nameToBytes(path).constData(), &info) == 0) {
            found = {info.st_dev, path};
            break;
        }
        // parentOf() returns these two unchanged, so the climb would never end.
        if (path == QLatin1String("/") || path == QLatin1String(".")) break;
        path = nameFromBytes(parentOf(nameToBytes(path)));
    }
    for (const QString& seen : std::as_const(walked)) known.insert(seen, found);
    return found;
}

}  // namespace

// Given a `made` set, this target treats the folders recorded there by others as made by the
// restore; without one it starts its own. The target folder itself is never recorded, even when
// openTarget() makes it.
RestoreTarget::RestoreTarget(const QString& folder, ExistingFiles rule,
                             std::shared_ptr<QSet<QByteArray>> made)
    : root_(withoutTrailingSlashes(folder)),
      rootFolder_(openTarget(folder)),
      rule_(rule),
      made_(made ? std::move(made) : std::make_shared<QSet<QByteArray>>()) {}

// Brings the chain to the first `count` parts, reusing the folders both paths share. From a/b/c to
// a/b/d, a and b stay open, c is closed and `step` is called once, for d inside b. names_ and
// folders_ grow and shrink together; after a problem the chain holds the folders reached so far.
template <typename Step>
std::optional<WayProblem> RestoreTarget::walk(FolderChain& chain, const QStringList& parts,
                                              qsizetype count, Step step) const {
    qsizetype common = 0;
    while (common < count && common < chain.names_.size() && chain.names_[common] == parts[common])
        ++common;
    // The remembered answer of madeEntered() holds for one exact folder, so it survives only when
    // the path does not change.
    if (chain.names_.size() != common || count != common) chain.made_.reset();
    while (chain.names_.size() > common) {
        chain.names_.removeLast();
        chain.folders_.pop_back();
    }
    for (qsizetype at = common; at < count; ++at) {
        const int parent = at == 0 ? rootFolder_.get() : chain.folders_.back().get();
        int folder = -1;
        if (std::optional<WayProblem> problem = step(parent, at, folder)) return problem;
        chain.folders_.emplace_back(folder);
        chain.names_.append(parts[at]);
    }
    return std::nullopt;
}

std::optional<WayProblem> RestoreTarget::makeFolders(const QStringList& parts, qsizetype count,
                                                     bool isEntry) {
    std::optional<WayProblem> problem = walk(
        chain_, parts, count,
        [&](int parent, qsizetype at, int& folder) { return makeOne(parent, parts, at, folder); });
    // Marks only the deepest folder, as an archive entry in its own right, which
    // removeLeftFolders() must leave in place even if empty.
    if (!problem && isEntry && count > 0) entries_.insert(keyOf(parts, count));
    return problem;
}

// Opens the folder of part `at` in `parent`, making it when missing.
std::optional<WayProblem> RestoreTarget::makeOne(int parent, const QStringList& parts, qsizetype at,
                                                 int& folder) {
    const QByteArray name = nameToBytes(parts[at]);
    const auto failure = [&](const QString& why) {
        return WayProblem{false, QStringLiteral("%1: %2").arg(shownPlace(parts, at + 1), why)};
    };
    // Each change is followed by another open, since only an opened folder counts. A missing
    // folder takes two attempts (make, open); a link under Overwrite takes three (remove, make,
    // open).
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        folder = ::openat(parent, name.constData(), kFolderFlags);
        if (folder >= 0) return std::nullopt;
        if (errno == ELOOP || errno == ENOTDIR) {
            if (std::optional<WayProblem> problem = replaceLink(parent, parts, at)) return problem;
            continue;
        }
        if (errno != ENOENT) return failure(AtomicFile::systemReason(errno));
        // Recorded only when this call made it. EEXIST means someone else did in between: the next
        // attempt opens it, but it is not ours to remove.
        if (::mkdirat(parent, name.constData(), kNewFolderMode) == 0)
            made_->insert(keyOf(parts, at + 1));
        else if (errno != EEXIST)
            return failure(AtomicFile::systemReason(errno));
    }
    return failure(QStringLiteral("a pasta mudou enquanto era restaurada"));
}

// What stands at part `at` is not a folder: a link is refused, or removed
// under Overwrite so that the next attempt makes the folder; anything else
// fails the entry.
std::optional<WayProblem> RestoreTarget::replaceLink(int parent, const QStringList& parts,
                                                     qsizetype at) {
    const QByteArray name = nameToBytes(parts[at]);
    const QString place = shownPlace(parts, at + 1);
    struct stat info {};
    if (::fstatat(parent, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return std::nullopt;  // gone meanwhile
        return WayProblem{false, place + QStringLiteral(": ") + AtomicFile::systemReason(errno)};
    }
    if (!S_ISLNK(info.st_mode))
        return WayProblem{false, place + QStringLiteral(": não é uma pasta")};
    // The true sets a link refused by the rule apart from the other problems, which carry false.
    if (rule_ != ExistingFiles::Overwrite) return WayProblem{true, linkInTheWay(place)};
    // Without flags this removes the link itself and leaves what it points to alone.
    if (::unlinkat(parent, name.constData(), 0) != 0 && errno != ENOENT)
        return WayProblem{false, place + QStringLiteral(": ") + AtomicFile::systemReason(errno)};
    return std::nullopt;
}

// Makes nothing and throws Error when a part cannot be opened. The descriptor returned still
// belongs to the chain, or to the target for a count of 0: the caller must not close it, nor use
// it once the chain has moved on.
int RestoreTarget::enter(FolderChain& chain, const QStringList& parts, qsizetype count) const {
    const auto open = [&](int parent, qsizetype at, int& folder) -> std::optional<WayProblem> {
        folder = ::openat(parent, nameToBytes(parts[at]).constData(), kFolderFlags);
        if (folder >= 0) return std::nullopt;
        // Saved first, because building the text may change errno.
        const int error = errno;
        const QString place = shownPlace(parts, at + 1);
        if (error == ELOOP) return WayProblem{true, linkInTheWay(place)};
        return WayProblem{false, place + QStringLiteral(": ") + AtomicFile::systemReason(error)};
    };
    if (const std::optional<WayProblem> problem = walk(chain, parts, count, open))
        throw Error(problem->reason);
    return count == 0 ? rootFolder_.get() : chain.folders_.back().get();
}

bool RestoreTarget::made(const QStringList& parts) const {
    return made_->contains(keyOf(parts, parts.size()));
}

// Asks the set once per folder entered and keeps the answer until walk() clears it. An empty chain
// stands for the target and gives false.
bool RestoreTarget::madeEntered(FolderChain& chain) const {
    if (!chain.made_) chain.made_ = !chain.names_.isEmpty() && made(chain.names_);
    return *chain.made_;
}

// Goes from the deepest folder up. One not made here is passed over, since its parents may still
// be ours; an entry, or a folder that cannot be removed, ends the climb because its parents are
// not empty either.
void RestoreTarget::removeLeftFolders(const QStringList& parts, qsizetype count) {
    for (qsizetype at = count; at > 0; --at) {
        const QByteArray key = keyOf(parts, at);
        if (!made_->contains(key)) continue;
        if (entries_.contains(key)) return;
        int parent = -1;
        try {
            // Entering the parent also drops the folder from chain_, so a later makeFolders() does
            // not reuse the descriptor of a removed folder.
            parent = enter(chain_, parts, at - 1);
        } catch (const Error&) {
            return;  // what stands there now is not ours to remove
        }
        if (::unlinkat(parent, nameToBytes(parts[at - 1]).constData(), AT_REMOVEDIR) != 0) return;
        // Forgotten, so that a folder someone else makes later under this name is not taken for
        // ours.
        made_->remove(key);
    }
}

QString RestoreTarget::shownPlace(const QStringList& parts, qsizetype count) const {
    return shownName(root_ + QLatin1Char('/') + parts.mid(0, count).join(QLatin1Char('/')));
}

std::optional<QString> lacksSpaceFor(const QString& target, qint64 bytes) {
    QByteArray path = nameToBytes(target);
    struct statvfs info {};
    while (::statvfs(path.constData(), &info) != 0) {
        // Only a missing folder sends the search upwards. When the free space cannot be learned,
        // no lack is reported.
        if (errno != ENOENT || path == "/" || path == ".") return std::nullopt;
        path = parentOf(path);
    }
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
    // give 4096000 bytes. A need of exactly that much passes.
    const qint64 free = qint64(info.f_bavail) * qint64(info.f_frsize);
    if (bytes <= free) return std::nullopt;
    return QStringLiteral("espaço insuficiente em %1: %2 necessários, %3 livres")
        .arg(shownName(target), sizeText(bytes), sizeText(free));
}

// Adds up the bytes per device, since a folder under the target may be another volume's mount
// point. With "/t/m" on a second disk, 10 bytes for "/t/a" and 20 for "/t/m/b" are checked as 10
// at "/t" and 20 at "/t/m".
std::optional<QString> lacksSpaceFor(const QString& target, const QList<PlannedEntry>& files) {
    const QString root = withoutTrailingSlashes(target);
    NearestFolders known;
    const dev_t targetDevice = nearestExisting(root.isEmpty() ? target : root, known).first;
    QMap<dev_t, std::pair<QString, qint64>> volumes;  // the place named and its bytes
    volumes[targetDevice].first = target;
    for (const PlannedEntry& file : files) {
        // The last part is the file's own name, so `parts` must not be empty.
        const QStringList folderParts = file.parts.first(file.parts.size() - 1);
        const QString folder = folderParts.isEmpty()
                                   ? (root.isEmpty() ? target : root)
                                   : root + QLatin1Char('/') + folderParts.join(QLatin1Char('/'));
        const auto [device, existing] = nearestExisting(folder, known);
        auto& [place, bytes] = volumes[device];
        // The target's volume keeps the name the user gave; another volume is named by the
        // shortest existing folder met on it.
        if (place.isEmpty() || (device != targetDevice && existing.size() < place.size()))
            place = existing;
        bytes += file.entry.bytes;
    }
    for (const auto& [place, bytes] : std::as_const(volumes)) {
        if (std::optional<QString> lack = lacksSpaceFor(place, bytes)) return lack;
    }
    return std::nullopt;
}
