#include "restore/entry_writer.h"

#include <QRandomGenerator>

#include "platform/atomic_file.h"
#include "platform/file_name.h"
#include "platform/temporary_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <memory>
#include <span>

namespace {

constexpr mode_t kModeWithoutAttributes = 0644;
constexpr qsizetype kLongestLinkTarget = PATH_MAX;
constexpr qint64 kNanoseconds = 1000000000;
// Base 36 of a 64-bit number: at most 13 characters.
constexpr qsizetype kLongestRandom = 13;
// The part of an entry's name its temporary name keeps: with the two dots,
// the random part and ".tmp", the temporary name of a name of NAME_MAX
// bytes fits NAME_MAX too.
constexpr qsizetype kLongestStem = NAME_MAX - 2 - kLongestRandom - 4;
constexpr size_t kLargestLookUpBuffer = 1 << 20;
const QByteArray kTemporarySuffix = QByteArrayLiteral(".tmp");

[[noreturn]] void raiseErrno() {
    throw Error(AtomicFile::systemReason(errno));
}

QByteArray stemOf(const QByteArray& name) {
    return name.left(kLongestStem);
}

// The stem of a temporary name ".<stem>.<random>.tmp"; nothing for any other name.
std::optional<QByteArray> temporaryStem(const QByteArray& name) {
    if (!name.startsWith('.') || !name.endsWith(kTemporarySuffix)) return std::nullopt;
    const QByteArray inner = name.mid(1, name.size() - 1 - kTemporarySuffix.size());
    const qsizetype dot = inner.lastIndexOf('.');
    const QByteArray random = inner.mid(dot + 1);
    if (dot <= 0 || random.isEmpty() || random.size() > kLongestRandom) return std::nullopt;
    for (const char c : random) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return std::nullopt;
    }
    return inner.left(dot);
}

// A file or link made under a temporary name in the entry's folder, removed
// when the object goes unless it was placed.
class TemporaryName {
public:
    // `make` makes the name in the folder, false with errno set when it
    // could not (EEXIST: another name is tried).
    TemporaryName(const EntryPlace& place, const std::function<bool(const char*)>& make)
        : folder_(place.folder) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            name_ = '.' + stemOf(place.name) + '.' +
                    QByteArray::number(QRandomGenerator::global()->generate64(), 36) +
                    kTemporarySuffix;
            if (make(name_.constData())) return;
            if (errno != EEXIST) raiseErrno();
        }
        raiseErrno();
    }
    ~TemporaryName() {
        if (!placed_) ::unlinkat(folder_, name_.constData(), 0);
    }
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;

    const QByteArray& name() const { return name_; }
    void placed(Placement placement) { placed_ = placement != Placement::Skipped; }

private:
    int folder_;
    QByteArray name_;
    bool placed_ = false;
};

void writeAll(int fd, std::span<const char> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            raiseErrno();
        }
        bytes = bytes.subspan(size_t(written));
    }
}

// Access time now, modification time the entry's, whatever the time zone.
std::array<timespec, 2> timesOf(const ArchiveEntry& entry) {
    qint64 seconds = entry.mtimeNs / kNanoseconds;
    qint64 rest = entry.mtimeNs % kNanoseconds;
    if (rest < 0) rest += kNanoseconds, --seconds;  // before 1970: the rest counts forward
    return {timespec{0, UTIME_NOW}, timespec{time_t(seconds), long(rest)}};
}

QByteArray linkTarget(zip_t* archive, const ArchiveEntry& entry, EntryReader& reader) {
    QByteArray target;
    reader.read(archive, entry.index, [&](std::span<const char> piece) {
        if (target.size() + qsizetype(piece.size()) > kLongestLinkTarget)
            throw Error(QStringLiteral("destino do link longo demais"));
        target.append(piece.data(), qsizetype(piece.size()));
        return true;
    });
    if (target.isEmpty() || target.contains('\0'))
        throw Error(QStringLiteral("destino do link inválido"));
    return target;
}

// The id of a user or group name by `lookUp` (getpwnam_r, getgrnam_r), with
// a buffer grown while it is too small.
template <typename Record, typename Id>
std::optional<Id> idOf(const QByteArray& name,
                       int (*lookUp)(const char*, Record*, char*, size_t, Record**),
                       Id Record::*id) {
    std::vector<char> buffer(4096);
    while (true) {
        Record record{};
        Record* found = nullptr;
        const int code = lookUp(name.constData(), &record, buffer.data(), buffer.size(), &found);
        if (code == ERANGE && buffer.size() < kLargestLookUpBuffer) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (code != 0 || !found) return std::nullopt;
        return found->*id;
    }
}

// Removes the temporary name when no one holds it and it is still the file
// looked at: opened without following a link and without blocking on a FIFO.
void removeIfStale(int folder, const QByteArray& name) {
    const FileDescriptor file(
        ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened {};
    if (file.get() < 0 || ::fstat(file.get(), &opened) != 0) return;
    if (!S_ISREG(opened.st_mode) || opened.st_uid != ::geteuid()) return;
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return;
    struct stat named {};
    if (::fstatat(folder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
        return;
    ::unlinkat(folder, name.constData(), 0);
}

}  // namespace

Owners::Ids Owners::of(const ArchiveEntry& entry) const {
    Ids ids;
    const std::lock_guard lock(mutex_);
    if (!entry.user.isEmpty()) {
        if (!users_.contains(entry.user))
            users_.insert(entry.user, idOf(nameToBytes(entry.user), ::getpwnam_r, &passwd::pw_uid));
        if (const std::optional<uid_t> user = users_.value(entry.user)) ids.user = *user;
    }
    if (ids.user == uid_t(-1) && entry.uid) ids.user = *entry.uid;
    if (!entry.group.isEmpty()) {
        if (!groups_.contains(entry.group))
            groups_.insert(entry.group,
                           idOf(nameToBytes(entry.group), ::getgrnam_r, &group::gr_gid));
        if (const std::optional<gid_t> group = groups_.value(entry.group)) ids.group = *group;
    }
    if (ids.group == gid_t(-1) && entry.gid) ids.group = *entry.gid;
    return ids;
}

void giveBack(int fd, const ArchiveEntry& entry, mode_t plainMode, const Owners* owners) {
    if (owners) {
        const Owners::Ids ids = owners->of(entry);
        if (::fchown(fd, ids.user, ids.group) != 0) raiseErrno();
    }
    const mode_t mode = entry.permissions ? mode_t(entry.permissions & 0777) : plainMode;
    const std::array<timespec, 2> times = timesOf(entry);
    if (::fchmod(fd, mode) != 0 || ::futimens(fd, times.data()) != 0) raiseErrno();
}

std::optional<Placement> writeFileEntry(zip_t* archive, const PlannedEntry& file,
                                        const EntryPlace& place, const EntryWriting& writing,
                                        EntryReader& reader) {
    if (const std::optional<Placement> early = placementBeforeReading(place, writing.rule))
        return early;
    int fd = -1;
    TemporaryName temporary(place, [&](const char* name) {
        fd = ::openat(place.folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0600);
        return fd >= 0;
    });
    FileDescriptor data(fd);
    // Held until the rename, through a second descriptor that outlives the
    // checked close: another restore's sweep leaves a locked file alone.
    ::flock(fd, LOCK_EX);
    const FileDescriptor lock(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    const bool whole = reader.read(archive, file.entry.index, [&](std::span<const char> piece) {
        if (writing.cancel->load()) return false;
        writeAll(fd, piece);
        writing.wrote(qint64(piece.size()));
        return true;
    });
    if (!whole) return std::nullopt;
    giveBack(fd, file.entry, kModeWithoutAttributes, writing.owners);
    data.closeChecked();
    const Placement placement = placeByRule(temporary.name(), place, writing.rule, writing.started);
    temporary.placed(placement);
    return placement;
}

std::optional<Placement> writeLinkEntry(zip_t* archive, const PlannedEntry& link,
                                        const EntryPlace& place, const EntryWriting& writing,
                                        EntryReader& reader) {
    if (const std::optional<Placement> early = placementBeforeReading(place, writing.rule))
        return early;
    const QByteArray target = linkTarget(archive, link.entry, reader);
    TemporaryName temporary(place, [&](const char* name) {
        return ::symlinkat(target.constData(), place.folder, name) == 0;
    });
    const char* name = temporary.name().constData();
    if (writing.owners) {
        const Owners::Ids ids = writing.owners->of(link.entry);
        if (::fchownat(place.folder, name, ids.user, ids.group, AT_SYMLINK_NOFOLLOW) != 0)
            raiseErrno();
    }
    const std::array<timespec, 2> times = timesOf(link.entry);
    if (::utimensat(place.folder, name, times.data(), AT_SYMLINK_NOFOLLOW) != 0) raiseErrno();
    const Placement placement = placeByRule(temporary.name(), place, writing.rule, writing.started);
    temporary.placed(placement);
    return placement;
}

void sweepStaleTemporaries(int folder, const QSet<QByteArray>& names) {
    QSet<QByteArray> stems;
    for (const QByteArray& name : names) stems.insert(stemOf(name));
    // A listing of its own: the folder's descriptor keeps its position.
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    const std::unique_ptr<DIR, int (*)(DIR*)> entries(::fdopendir(listing), ::closedir);
    if (!entries) {
        ::close(listing);
        return;
    }
    QList<QByteArray> stale;  // removed after the listing, which a removal may disturb
    while (const dirent* item = ::readdir(entries.get())) {
        if (item->d_type != DT_REG && item->d_type != DT_UNKNOWN) continue;
        const QByteArray name(item->d_name);
        const std::optional<QByteArray> stem = temporaryStem(name);
        if (stem && stems.contains(*stem)) stale.append(name);
    }
    for (const QByteArray& name : std::as_const(stale)) removeIfStale(folder, name);
}
