/*
 * Stores the tree of an archive in an index file and loads it back while the archive keeps its
 * path, size and modification time. A file holds the magic, a version, the archive's Identity, the
 * tree and a SHA-256 over all of these. The writing and reading functions handle the same fields
 * in the same order, so they change together, along with kVersion. On loading, a file that
 * disagrees with its format or its archive gives no tree; a failed store raises Error. A
 * successful store ends by thinning out the index files that belong to the same folder of
 * archives.
 */
#include "backup/point_index.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/error.h"
#include "platform/file_name.h"
#include "platform/temporary_file.h"

namespace {

constexpr char kMagic[] = "QRVLIDX\n";
// Without the string's terminating zero, which is not written: 8 bytes.
constexpr qsizetype kMagicBytes = sizeof kMagic - 1;
// A change of the layout needs a new number: readIndex() treats any other version as damage, so
// load() gives no tree instead of misreading the fields.
constexpr quint64 kVersion = 1;
constexpr qsizetype kDigestBytes = 32;
constexpr size_t kBufferBytes = 1 << 20;
// The fewest bytes an item takes: its flags, its name's two counts and six
// numbers of one byte.
constexpr qint64 kMinItemBytes = 9;
// A temporary file this old was left by a store that was killed.
constexpr qint64 kLeftOverSeconds = 3600;

// A kind is stored as its position in these arrays. Reordering them would change the meaning of
// files already stored, so a new kind goes at the end.
constexpr RunKind kRunKinds[] = {RunKind::Full, RunKind::Differential, RunKind::Incremental};
constexpr ItemKind kItemKinds[] = {ItemKind::File, ItemKind::Folder, ItemKind::Link};
// The two lowest bits of an item's flags hold its kind, the next two tell whether a uid and a gid
// follow. A link with a uid but no gid has 2 | 4 = 6.
constexpr quint8 kKindBits = 3;
constexpr quint8 kHasUid = 4;
constexpr quint8 kHasGid = 8;

// What a file that does not agree with its format raises while it is read.
struct Damaged {};

// A kind missing from the array gets the code N, which kindOf() refuses when the file is read.
template <typename Kind, size_t N>
quint8 codeOf(const Kind (&kinds)[N], Kind kind) {
    return quint8(std::find(kinds, kinds + N, kind) - kinds);
}

template <typename Kind, size_t N>
Kind kindOf(const Kind (&kinds)[N], quint64 code) {
    if (code >= N) throw Damaged{};
    return kinds[code];
}

// A digest over data added in pieces. result() finalises the context, so it is called once and
// nothing is added after it.
class Sha256 {
public:
    Sha256() : context_(EVP_MD_CTX_new()) {
        if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1)
            throw Error(QStringLiteral("SHA-256 indisponível"));
    }
    void add(const void* data, size_t size) { EVP_DigestUpdate(context_.get(), data, size); }
    std::array<unsigned char, kDigestBytes> result() {
        std::array<unsigned char, kDigestBytes> digest{};
        EVP_DigestFinal_ex(context_.get(), digest.data(), nullptr);
        return digest;
    }

private:
    struct Closer {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Closer> context_;
};

// The first 64 bits of the SHA-256 of the name's bytes, in hex.
QString shortHash(const QString& name) {
    const QByteArray bytes = nameToBytes(name);
    Sha256 hash;
    hash.add(bytes.constData(), size_t(bytes.size()));
    const auto digest = hash.result();
    // Eight digest bytes give 16 hex digits, so the length does not depend on the name's.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest.data()), 8).toHex());
}

// Reads errno itself, so nothing that may change errno can come between the failed call and this
// one.
[[noreturn]] void raiseErrno() {
    throw Error(AtomicFile::systemReason(errno));
}

// The index file as it is written: buffered, and hashed as it goes out.
// Raises Error with the system's reason.
class Output {
public:
    // The descriptor is borrowed and stays open. The destructor does not flush, so the file is
    // complete only after finish().
    explicit Output(int fd) : fd_(fd), buffer_(kBufferBytes) {}

    void byte(quint8 value) {
        if (used_ == buffer_.size()) flush();
        buffer_[used_++] = char(value);
    }
    // Seven bits per byte, lowest first, with the top bit set on every byte but the last: 300
    // becomes 0xAC 0x02. A value below 128 takes one byte, the largest take ten.
    void uint(quint64 value) {
        for (; value >= 0x80; value >>= 7) byte(quint8(value | 0x80));
        byte(quint8(value));
    }
    // Moves the sign to the lowest bit, so that small negative numbers stay short too: 0, -1, 1,
    // -2 become 0, 1, 2, 3.
    void sint(qint64 value) { uint((quint64(value) << 1) ^ quint64(value >> 63)); }
    void raw(const char* data, size_t size) {
        for (size_t done = 0; done < size;) {
            if (used_ == buffer_.size()) flush();
            const size_t part = std::min(size - done, buffer_.size() - used_);
            std::memcpy(buffer_.data() + used_, data + done, part);
            used_ += part;
            done += part;
        }
    }
    void units(QStringView text) {
        for (qsizetype done = 0; done < text.size();) {
            // A UTF-16 unit is not split between two flushes. With a single byte free, `part`
            // would be 0 and the loop would not advance.
            if (buffer_.size() - used_ < 2) flush();
            const qsizetype part =
                std::min(text.size() - done, qsizetype(buffer_.size() - used_) / 2);
            qToLittleEndian<quint16>(text.utf16() + done, part, buffer_.data() + used_);
            used_ += size_t(part) * 2;
            done += part;
        }
    }
    void text(QStringView text) {
        // The length counts UTF-16 units, not bytes; Input::text() therefore checks it at two
        // bytes each.
        uint(quint64(text.size()));
        units(text);
    }
    // Writes what is buffered and the checksum of all that was written.
    void finish() {
        // The flush has to come first, since it also hashes the rest of the buffer. The digest
        // then goes straight to the file, outside the hash.
        flush();
        const auto digest = hash_.result();
        writeAll(reinterpret_cast<const char*>(digest.data()), digest.size());
    }

private:
    void flush() {
        hash_.add(buffer_.data(), used_);
        writeAll(buffer_.data(), used_);
        used_ = 0;
    }
    void writeAll(const char* data, size_t size) {
        while (size > 0) {
            // write() may take only part of the data, so the loop goes on with the rest; an
            // interrupted call is repeated.
            const ssize_t written = ::write(fd_, data, size);
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) raiseErrno();
            data += written;
            size -= size_t(written);
        }
    }

    int fd_;
    std::vector<char> buffer_;
    size_t used_ = 0;
    Sha256 hash_;
};

// The buffer for reading a file of `bytes`: a small file needs no more.
size_t bufferFor(qint64 bytes) {
    return size_t(std::clamp<qint64>(bytes, 1, kBufferBytes));
}

// Reads `size` bytes at `offset`; raises Damaged when the file ends first or
// cannot be read.
void readAt(int fd, char* out, size_t size, qint64 offset) {
    while (size > 0) {
        // pread() leaves the descriptor's position alone, so the checksum pass and the decoding
        // after it can both start from offset 0 without rewinding.
        const ssize_t got = ::pread(fd, out, size, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) throw Damaged{};
        out += got;
        size -= size_t(got);
        offset += got;
    }
}

// Whether the file's last 32 bytes are the SHA-256 of the `payloadBytes`
// before them. Checked before anything is decoded, so a damaged count never
// sizes an allocation.
bool checksumAgrees(int fd, qint64 payloadBytes) {
    std::vector<char> buffer(bufferFor(payloadBytes));
    Sha256 hash;
    for (qint64 done = 0; done < payloadBytes;) {
        const size_t part = size_t(std::min<qint64>(payloadBytes - done, qint64(buffer.size())));
        readAt(fd, buffer.data(), part, done);
        hash.add(buffer.data(), part);
        done += qint64(part);
    }
    std::array<unsigned char, kDigestBytes> stored{};
    readAt(fd, reinterpret_cast<char*>(stored.data()), stored.size(), payloadBytes);
    return stored == hash.result();
}

// The index file as it is decoded, read in chunks of the buffer's size.
// Raises Damaged when something runs past the checksum.
class Input {
public:
    // `payloadBytes` leaves out the checksum, so the decoder cannot take digest bytes for data.
    // The buffer starts empty and the first read fills it.
    Input(int fd, qint64 payloadBytes)
        : fd_(fd), unread_(payloadBytes), buffer_(bufferFor(payloadBytes)) {}

    quint8 byte() {
        if (next_ == end_) refill();
        return quint8(*next_++);
    }
    quint64 uint() {
        quint64 value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const quint8 part = byte();
            // Nine bytes carry 63 bits, so the tenth may add only one. A larger value there would
            // not fit in 64 bits, or would announce an eleventh byte.
            if (shift == 63 && part > 1) throw Damaged{};
            value |= quint64(part & 0x7F) << shift;
            if (part < 0x80) return value;
        }
        throw Damaged{};
    }
    qint64 sint() {
        const quint64 value = uint();
        // Undoes Output::sint(): 3 gives 1 ^ -1 = -2.
        return qint64(value >> 1) ^ -qint64(value & 1);
    }
    quint32 uint32() {
        const quint64 value = uint();
        // Numbers are stored with up to 64 bits; one too large for its field is refused rather
        // than cut.
        if (value > 0xFFFFFFFFu) throw Damaged{};
        return quint32(value);
    }
    // A count of things of at least `bytesEach` bytes that the rest can hold.
    qsizetype count(qint64 bytesEach) {
        const quint64 value = uint();
        // Dividing what is left avoids the overflow that multiplying the count could cause. With
        // 90 bytes left and 9 for each item, a count of 10 passes and 11 does not.
        if (value > quint64(left() / bytesEach)) throw Damaged{};
        return qsizetype(value);
    }
    void raw(char* out, size_t size) {
        for (size_t done = 0; done < size;) {
            if (next_ == end_) refill();
            const size_t part = std::min(size - done, size_t(end_ - next_));
            std::memcpy(out + done, next_, part);
            next_ += part;
            done += part;
        }
    }
    void units(QChar* out, qsizetype count) {
        raw(reinterpret_cast<char*>(out), size_t(count) * 2);
        // Converts in place from the file's little-endian units to the machine's byte order.
        qFromLittleEndian<quint16>(out, count, out);
    }
    QString text() {
        QString text(count(2), Qt::Uninitialized);
        units(text.data(), text.size());
        return text;
    }
    // Counts the bytes not yet read from the file and those still waiting in the buffer.
    qint64 left() const { return unread_ + (end_ - next_); }

private:
    void refill() {
        if (unread_ == 0) throw Damaged{};
        const size_t size = size_t(std::min<qint64>(unread_, qint64(buffer_.size())));
        readAt(fd_, buffer_.data(), size, offset_);
        offset_ += qint64(size);
        unread_ -= qint64(size);
        next_ = buffer_.data();
        end_ = next_ + size;
    }

    int fd_;
    qint64 offset_ = 0;
    qint64 unread_;
    std::vector<char> buffer_;
    const char* next_ = nullptr;
    const char* end_ = nullptr;
};

// What ties a stored tree to its archive.
struct Identity {
    QString folder;  // absolute, cleaned
    QString name;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    // The file name holds only 64 bits of hash for the folder and for the name, so both are
    // compared here in full, as well as size and time.
    bool operator==(const Identity&) const = default;

    // The archive at `path` as it stands; raises Error with the reason when
    // it cannot be looked at.
    static Identity of(const QString& path) {
        const QFileInfo file(path);
        struct stat info {};
        // stat() follows a link: size and time are those of its target, while folder and name come
        // from the path as given.
        if (::stat(QFile::encodeName(path).constData(), &info) != 0) raiseErrno();
        return {file.absolutePath(), file.fileName(), qint64(info.st_size),
                qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
    }
    void write(Output& out) const {
        out.text(folder);
        out.text(name);
        out.sint(size);
        out.sint(mtimeNs);
    }
    static Identity read(Input& in) {
        Identity identity;
        identity.folder = in.text();
        identity.name = in.text();
        identity.size = in.sint();
        identity.mtimeNs = in.sint();
        return identity;
    }
};

// The holders, owners and groups, each once.
class StringTable {
public:
    // Built from the whole list before any item is written, because the table precedes the items
    // in the file. Indexes follow first appearance: holder "a", user "root" and group "root" give
    // the table "a", "root" and the indexes 0, 1, 1.
    explicit StringTable(const QList<CatalogueItem>& items) {
        for (const CatalogueItem& item : items)
            for (const QString* text : {&item.holder, &item.user, &item.group}) add(*text);
    }
    // For texts of the constructor's items only: any other comes back as 0, which is the first
    // string's index.
    quint64 indexOf(const QString& text) const { return index_.value(text); }
    void write(Output& out) const {
        out.uint(quint64(strings_.size()));
        for (const QString& text : strings_) out.text(text);
    }

private:
    void add(const QString& text) {
        if (index_.contains(text)) return;
        index_.insert(text, quint64(strings_.size()));
        strings_.append(text);
    }
    QHash<QString, quint64> index_;
    QStringList strings_;
};

qsizetype sharedPrefix(QStringView a, QStringView b) {
    const qsizetype most = std::min(a.size(), b.size());
    qsizetype shared = 0;
    while (shared < most && a[shared] == b[shared]) ++shared;
    return shared;
}

void writeItems(Output& out, const QList<CatalogueItem>& items, const StringTable& strings) {
    out.uint(quint64(items.size()));
    QStringView previous;
    for (const CatalogueItem& item : items) {
        // An absent uid or gid takes no bytes of its own, so these flags are how readItems() knows
        // whether to expect one.
        out.byte(quint8(codeOf(kItemKinds, item.kind) | (item.uid ? kHasUid : 0) |
                        (item.gid ? kHasGid : 0)));
        // A name is stored as the length it shares with the one before it, and the rest. After
        // "docs/a.txt", "docs/b.txt" is written as 5 and "b.txt".
        const qsizetype shared = sharedPrefix(previous, item.name);
        out.uint(quint64(shared));
        out.text(QStringView(item.name).mid(shared));
        previous = item.name;
        out.sint(item.bytes);
        out.sint(item.mtimeNs);
        out.uint(item.mode);
        out.uint(strings.indexOf(item.holder));
        if (item.uid) out.uint(*item.uid);
        if (item.gid) out.uint(*item.gid);
        out.uint(strings.indexOf(item.user));
        out.uint(strings.indexOf(item.group));
    }
}

// The items as writeItems() wrote them; each string of the table is shared
// by the items that name it.
QList<CatalogueItem> readItems(Input& in, const QStringList& strings) {
    const auto shared = [&]() -> const QString& {
        const quint64 index = in.uint();
        if (index >= quint64(strings.size())) throw Damaged{};
        return strings[qsizetype(index)];
    };
    QList<CatalogueItem> items;
    // The list gets its full size before the loop and must not grow inside it, since `previous`
    // points to a name within it.
    items.resize(in.count(kMinItemBytes));
    const QString* previous = nullptr;
    for (CatalogueItem& item : items) {
        const quint8 flags = in.byte();
        // The four upper bits have no meaning in this version and must be zero.
        if (flags & ~(kKindBits | kHasUid | kHasGid)) throw Damaged{};
        item.kind = kindOf(kItemKinds, flags & kKindBits);
        const quint64 kept = in.uint();
        // The first item has no predecessor and so may keep only 0 units. This also guards the use
        // of `previous` below.
        if (kept > quint64(previous ? previous->size() : 0)) throw Damaged{};
        const qsizetype rest = in.count(2);
        item.name = QString(qsizetype(kept) + rest, Qt::Uninitialized);
        if (kept > 0) std::copy_n(previous->constData(), kept, item.name.data());
        in.units(item.name.data() + kept, rest);
        previous = &item.name;
        item.bytes = in.sint();
        item.mtimeNs = in.sint();
        item.mode = in.uint32();
        item.holder = shared();
        if (flags & kHasUid) item.uid = in.uint32();
        if (flags & kHasGid) item.gid = in.uint32();
        item.user = shared();
        item.group = shared();
    }
    return items;
}

void writeTree(Output& out, const PointTree& tree) {
    const Catalogue& header = tree.catalogue;
    // The id goes first so that readTree() can turn down another tree before it decodes the items.
    out.text(header.id);
    out.byte(codeOf(kRunKinds, header.kind));
    out.text(header.archive);
    out.byte(header.base ? 1 : 0);
    if (header.base) {
        out.text(header.base->archive);
        out.text(header.base->id);
    }
    out.uint(quint64(header.sums.size()));
    for (auto sum = header.sums.cbegin(); sum != header.sums.cend(); ++sum) {
        out.text(sum.key());
        out.text(sum.value());
    }
    out.uint(quint64(header.needs.size()));
    for (const QString& name : header.needs) out.text(name);
    const StringTable strings(tree.items);
    strings.write(out);
    writeItems(out, tree.items, strings);
}

// The tree after the identity; nothing when its id is not `id`.
std::optional<PointTree> readTree(Input& in, const QString& id) {
    PointTree tree;
    Catalogue& header = tree.catalogue;
    header.id = in.text();
    if (header.id != id) return std::nullopt;
    header.kind = kindOf(kRunKinds, in.byte());
    header.archive = in.text();
    const quint8 hasBase = in.byte();
    if (hasBase > 1) throw Damaged{};
    // Braces evaluate their initialisers from left to right, so the archive is read before the id,
    // as they were written. Call arguments would not guarantee that order.
    if (hasBase) header.base = CatalogueBase{in.text(), in.text()};
    // A pair takes at least two bytes, the length counts of two empty texts.
    for (qsizetype sums = in.count(2); sums > 0; --sums) {
        // Read in a statement of its own, because the arguments of insert() could be evaluated in
        // either order.
        const QString archive = in.text();
        header.sums.insert(archive, in.text());
    }
    header.needs.resize(in.count(1));
    for (QString& name : header.needs) name = in.text();
    QStringList strings;
    strings.resize(in.count(1));
    for (QString& text : strings) text = in.text();
    tree.items = readItems(in, strings);
    return tree;
}

// The index file opened for reading; -1 when there is none or it cannot be
// opened. A link or a FIFO in its place is not followed or waited on.
int openIndex(const QString& path) {
    return ::open(QFile::encodeName(path).constData(),
                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// The tree in the open index file; nothing when it was stored for another
// archive, or another state of it. Raises Damaged.
std::optional<PointTree> readIndex(int fd, const Identity& archive, const QString& id) {
    struct stat info {};
    // Opening does not rule out a FIFO or a device, so anything but a regular file is turned away
    // here.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    // The magic and the checksum alone take 8 + 32 = 40 bytes; a shorter file could make the
    // payload negative.
    if (info.st_size < kMagicBytes + kDigestBytes) throw Damaged{};
    const qint64 payload = info.st_size - kDigestBytes;
    if (!checksumAgrees(fd, payload)) throw Damaged{};
    Input in(fd, payload);
    char magic[kMagicBytes];
    in.raw(magic, sizeof magic);
    if (std::memcmp(magic, kMagic, sizeof magic) != 0 || in.uint() != kVersion) throw Damaged{};
    if (Identity::read(in) != archive) return std::nullopt;
    std::optional<PointTree> tree = readTree(in, id);
    // Bytes left over after a full tree mean that the contents do not fit the format. Without a
    // tree the rest was left unread on purpose, so the check does not apply.
    if (tree && in.left() != 0) throw Damaged{};
    return tree;
}

void writeIndex(int fd, const Identity& archive, const PointTree& tree) {
    Output out(fd);
    out.raw(kMagic, kMagicBytes);
    out.uint(kVersion);
    archive.write(out);
    writeTree(out, tree);
    out.finish();
}

void makePrivateFolder(const QString& folder) {
    // Creates only the last folder of the path, so its parent must exist. The mode 0700 applies to
    // a new folder; an existing one keeps its own.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        throw Error(folder + QStringLiteral(": ") + AtomicFile::systemReason(errno));
}

// What names the files of one folder of archives: "<folder hash>-".
QString folderKey(const QFileInfo& archive) {
    return shortHash(archive.absolutePath()) + QLatin1Char('-');
}

void removeFile(const QFileInfo& file) {
    QFile stale(file.filePath());
    // A file that has gone in the meantime counts as removed; only one that is still there is an
    // error.
    if (!stale.remove() && stale.exists())
        throw Error(file.filePath() + QStringLiteral(": ") + stale.errorString());
}

}  // namespace

PointIndex::PointIndex(QString folder) : folder_(std::move(folder)) {}

// Depends on the archive's path alone, so storing it again replaces its earlier index. The name
// has 16 + 1 + 16 + 4 = 37 characters, and the folder's part comes first so that removeOldFiles()
// can select by it.
QString PointIndex::fileFor(const QString& archivePath) const {
    const QFileInfo archive(archivePath);
    return folder_ + QLatin1Char('/') + folderKey(archive) + shortHash(archive.fileName()) +
           QStringLiteral(".idx");
}

std::optional<PointTree> PointIndex::load(const QString& archivePath, const QString& id) const {
    Identity archive;
    try {
        archive = Identity::of(archivePath);
    } catch (const Error&) {
        return std::nullopt;  // no tree without its archive; reading that archive says why
    }
    const FileDescriptor file(openIndex(fileFor(archivePath)));
    if (file.get() < 0) return std::nullopt;
    try {
        // Only Damaged becomes "no tree" here; an Error, such as SHA-256 being unavailable, goes
        // on to the caller.
        return readIndex(file.get(), archive, id);
    } catch (const Damaged&) {
        return std::nullopt;
    }
}

void PointIndex::store(const QString& archivePath, const PointTree& tree) const {
    Identity archive;
    try {
        // Taken before the index is written: if the archive's size or time changes afterwards, the
        // stored identity no longer matches and load() gives no tree.
        archive = Identity::of(archivePath);
    } catch (const Error& error) {
        throw Error(archivePath + QStringLiteral(": ") + error.message());
    }
    makePrivateFolder(folder_);
    const QString target = fileFor(archivePath);
    try {
        const QByteArray targetBytes = QFile::encodeName(target);
        TemporaryFile temporary(targetBytes + ".tmp-", {}, 0600);
        // An error while writing skips commitTo(), so an unfinished index is not put in the
        // target's place.
        writeIndex(temporary.file().get(), archive, tree);
        temporary.commitTo(targetBytes);
    } catch (const Error& error) {
        throw Error(target + QStringLiteral(": ") + error.message());
    }
    // The new index is already in place here, so an Error from this step does not mean that the
    // tree was not stored.
    removeOldFiles(archivePath);
}

void PointIndex::removeOldFiles(const QString& archivePath) const {
    const QString kept = QFileInfo(fileFor(archivePath)).fileName();
    // QDir::Time puts the newest first, so the files beyond the limit in the loop below are the
    // oldest.
    const QFileInfoList files = QDir(folder_).entryInfoList(
        {folderKey(QFileInfo(archivePath)) + QLatin1Char('*')}, QDir::Files, QDir::Time);
    const QDateTime leftOver = QDateTime::currentDateTime().addSecs(-kLeftOverSeconds);
    int newer = 1;  // the file just stored
    for (const QFileInfo& file : files) {
        // Already counted by the initial 1, and not to be removed whatever its place in the list.
        if (file.fileName() == kept) continue;
        if (file.fileName().endsWith(QStringLiteral(".idx"))) {
            // If kKeptPerFolder were 3, the file just stored and the two newest others would stay,
            // and the next would raise the count to 4 and be removed.
            if (++newer > kKeptPerFolder) removeFile(file);
        } else if (file.lastModified() < leftOver) {
            // A younger temporary file may belong to a store that is still running, so it stays
            // until it is over an hour old.
            removeFile(file);
        }
    }
}
