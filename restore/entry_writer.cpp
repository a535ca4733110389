#include "restore/entry_writer.h"

#include <QFile>
#include <QRandomGenerator>

#include "backup/libzip_handles.h"
#include "backup/libzip_inflater.h"
#include "platform/atomic_file.h"
#include "platform/error.h"
#include "platform/temporary_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <span>

namespace {

constexpr mode_t kModeWithoutAttributes = 0644;
constexpr qsizetype kLongestLinkTarget = PATH_MAX;

using Sink = RawInflater::Sink;

[[noreturn]] void raiseErrno() {
    throw Error(AtomicFile::systemReason(errno));
}

[[noreturn]] void raiseDamaged(const QString& text) {
    throw Error(QStringLiteral("dados danificados: ") + text);
}

// A link made under a name of its own beside its place, removed when the
// object goes unless it was placed.
class TemporaryLink {
public:
    TemporaryLink(const QByteArray& target, const QByteArray& prefix, const QByteArray& suffix) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ =
                prefix + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + suffix;
            if (::symlink(target.constData(), path_.constData()) == 0) return;
            if (errno != EEXIST) raiseErrno();
        }
        raiseErrno();
    }
    ~TemporaryLink() {
        if (!placed_) ::unlink(path_.constData());
    }
    TemporaryLink(const TemporaryLink&) = delete;
    TemporaryLink& operator=(const TemporaryLink&) = delete;

    const QByteArray& path() const { return path_; }
    void placed() { placed_ = true; }

private:
    QByteArray path_;
    bool placed_ = false;
};

// ".<name>.<random>.tmp" beside `place`: the prefix.
QByteArray temporaryPrefix(const QByteArray& place) {
    const qsizetype slash = place.lastIndexOf('/');
    return place.left(slash + 1) + '.' + place.mid(slash + 1) + '.';
}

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

EntryHandle openEntry(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
    EntryHandle entry(zip_fopen_index(archive, index, flags));
    if (!entry) throw Error(QString::fromUtf8(zip_strerror(archive)));
    return entry;
}

// An entry of the older AES form, deflated: libzip decrypts it and checks its
// authentication code at the end but leaves the deflate data, and so the
// CRC, to us. The inflated size must be the directory's.
bool inflateEntry(zip_t* archive, const zip_stat_t& stat, std::vector<char>& buffer,
                  const Sink& sink) {
    const std::span<char> input(buffer.data(), buffer.size() / 2);
    const std::span<char> scratch(buffer.data() + input.size(), buffer.size() - input.size());
    const EntryHandle data = openEntry(archive, stat.index, ZIP_FL_COMPRESSED);
    RawInflater inflater;
    bool stopped = false;
    const Sink passOn = [&](std::span<const char> piece) { return !(stopped = !sink(piece)); };
    zip_int64_t got = 0;
    while ((got = zip_fread(data.get(), input.data(), input.size())) > 0) {
        if (inflater.feed(input.first(size_t(got)), scratch, passOn)) continue;
        if (stopped) return false;
        raiseDamaged(QStringLiteral("Compressed data invalid"));
    }
    if (got < 0) raiseDamaged(libzipFileText(data.get()));
    if (!inflater.ended() || inflater.produced() != stat.size)
        raiseDamaged(QStringLiteral("tamanho diferente do diretório"));
    return true;
}

// Reads the entry to its end into `sink`, where libzip checks it; false
// when the sink stopped it.
bool readEntry(zip_t* archive, const ArchiveEntry& entry, std::vector<char>& buffer,
               const Sink& sink) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, entry.index, 0, &stat) != 0)
        throw Error(QString::fromUtf8(zip_strerror(archive)));
    if (isDeflatedOlderAes(stat)) return inflateEntry(archive, stat, buffer, sink);
    if (isOlderAesForm(stat)) {
        throw Error(
            QStringLiteral("entrada AES de uma versão anterior, sem compressão e com "
                           "CRC 0: não pode ser restaurada"));
    }
    const EntryHandle data = openEntry(archive, entry.index, 0);
    zip_int64_t got = 0;
    while ((got = zip_fread(data.get(), buffer.data(), buffer.size())) > 0) {
        if (!sink(std::span<const char>(buffer.data(), size_t(got)))) return false;
    }
    if (got < 0) raiseDamaged(libzipFileText(data.get()));
    return true;
}

// Access time now, modification time the entry's.
std::array<timespec, 2> timesOf(const ArchiveEntry& entry) {
    return {timespec{0, UTIME_NOW}, timespec{time_t(entry.modified.toSecsSinceEpoch()), 0}};
}

QByteArray linkTarget(zip_t* archive, const ArchiveEntry& entry) {
    QByteArray target;
    std::vector<char> buffer(static_cast<size_t>(kLongestLinkTarget));
    readEntry(archive, entry, buffer, [&](std::span<const char> piece) {
        if (target.size() + qsizetype(piece.size()) > kLongestLinkTarget)
            throw Error(QStringLiteral("destino do link longo demais"));
        target.append(piece.data(), qsizetype(piece.size()));
        return true;
    });
    if (target.isEmpty() || target.contains('\0'))
        throw Error(QStringLiteral("destino do link inválido"));
    return target;
}

}  // namespace

std::optional<Placement> writeFileEntry(zip_t* archive, const PlannedEntry& file,
                                        const QByteArray& place, const EntryWriting& writing,
                                        std::vector<char>& buffer) {
    if (const std::optional<Placement> early = placementBeforeReading(place, writing.rule))
        return early;
    TemporaryFile temporary(temporaryPrefix(place), QByteArrayLiteral(".tmp"), 0600);
    const int fd = temporary.file().get();
    const bool whole = readEntry(archive, file.entry, buffer, [&](std::span<const char> piece) {
        if (writing.cancel->load()) return false;
        writeAll(fd, piece);
        writing.wrote(qint64(piece.size()));
        return true;
    });
    if (!whole) return std::nullopt;
    const mode_t mode =
        file.entry.permissions ? mode_t(file.entry.permissions & 0777) : kModeWithoutAttributes;
    const std::array<timespec, 2> times = timesOf(file.entry);
    if (::fchmod(fd, mode) != 0 || ::futimens(fd, times.data()) != 0) raiseErrno();
    temporary.file().closeChecked();
    // Once renamed, the temporary name is gone and its removal finds nothing.
    return placeByRule(temporary.path(), place, writing.rule, writing.started);
}

std::optional<Placement> writeLinkEntry(zip_t* archive, const PlannedEntry& link,
                                        const QByteArray& place, const EntryWriting& writing) {
    if (const std::optional<Placement> early = placementBeforeReading(place, writing.rule))
        return early;
    TemporaryLink temporary(linkTarget(archive, link.entry), temporaryPrefix(place),
                            QByteArrayLiteral(".tmp"));
    const std::array<timespec, 2> times = timesOf(link.entry);
    if (::utimensat(AT_FDCWD, temporary.path().constData(), times.data(), AT_SYMLINK_NOFOLLOW) != 0)
        raiseErrno();
    const Placement placement = placeByRule(temporary.path(), place, writing.rule, writing.started);
    if (placement != Placement::Skipped) temporary.placed();
    return placement;
}
