#include "backup/archive_readback.h"

#include <QFile>
#include <QStringList>

#include "backup/entry_checks.h"
#include "backup/libzip_handles.h"
#include "backup/libzip_inflater.h"
#include "backup/winzip_aes_check.h"
#include "platform/error.h"
#include "platform/file_name.h"

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// The first failure any thread met; the others stop at their next entry.
class FirstFailure {
public:
    void record(const QString& reason) {
        const std::lock_guard lock(mutex_);
        if (reason_.isEmpty()) reason_ = reason;
        failed_ = true;
    }
    bool happened() const { return failed_; }
    QString reason() const {
        const std::lock_guard lock(mutex_);
        return reason_;
    }

private:
    mutable std::mutex mutex_;
    QString reason_;
    std::atomic<bool> failed_{false};
};

ArchiveHandle openArchive(const QByteArray& path, int flags, const QByteArray& password,
                          QString& reason) {
    ArchiveHandle archive = openLibzipArchive(path, flags, password, reason);
    if (!archive) reason = QStringLiteral("cannot open the archive: ") + reason;
    return archive;
}

// Reads an entry to its end, where libzip checks its size and CRC (and the
// code of an AES entry); an empty text when it read back whole.
QString readToEnd(zip_file_t* entry, std::vector<char>& buffer) {
    zip_int64_t got = 0;
    while ((got = zip_fread(entry, buffer.data(), buffer.size())) > 0) {
    }
    return got < 0 ? libzipFileText(entry) : QString();
}

// An entry of the older AES form, opened with ZIP_FL_COMPRESSED: libzip
// decrypts it and checks its code at the end, as for any AES entry, but
// leaves the deflate data to us and so checks no CRC. The inflated size must
// be the directory's.
QString inflateToEnd(zip_file_t* entry, zip_uint64_t size, std::vector<char>& buffer) {
    const std::span<char> input(buffer.data(), buffer.size() / 2);
    const std::span<char> scratch(buffer.data() + input.size(), buffer.size() - input.size());
    RawInflater deflate;
    zip_int64_t got = 0;
    while ((got = zip_fread(entry, input.data(), input.size())) > 0) {
        if (!deflate.feed(input.first(size_t(got)), scratch))
            return QStringLiteral("Compressed data invalid");
    }
    if (got < 0) return libzipFileText(entry);
    if (!deflate.ended()) return QStringLiteral("Compressed data invalid");
    if (deflate.produced() != size) return QStringLiteral("size differs from the directory's");
    return {};
}

size_t aesKeyBytes(const zip_stat_t& stat) {
    switch (stat.encryption_method) {
        case ZIP_EM_AES_128:
            return 16;
        case ZIP_EM_AES_192:
            return 24;
        default:
            return 32;
    }
}

// A stored entry of the older AES form. libzip checks the CRC of any stored
// entry at its end, so its raw bytes are read instead (ZIP_FL_ENCRYPTED:
// neither decrypted nor checked) and WinZipAesCheck checks the password and
// the authentication code. Exactly the directory's compressed size is read:
// asking past it, libzip would compare the CRC of the raw bytes with 0. The
// encrypted data is as long as the plain data, so the directory's sizes must
// differ by the format's overhead.
QString checkStoredOlder(zip_t* archive, zip_uint64_t index, const zip_stat_t& stat,
                         const QByteArray& password, std::vector<char>& buffer) {
    if (password.isEmpty()) return libzipText(ZIP_ER_NOPASSWD);
    const size_t keyBytes = aesKeyBytes(stat);
    if (!(stat.valid & ZIP_STAT_COMP_SIZE) ||
        stat.comp_size != stat.size + WinZipAesCheck::overhead(keyBytes))
        return QStringLiteral("size differs from the directory's");
    EntryHandle entry(zip_fopen_index(archive, index, ZIP_FL_ENCRYPTED));
    if (!entry) return QString::fromUtf8(zip_strerror(archive));
    WinZipAesCheck check(keyBytes, std::string_view(password.constData(), size_t(password.size())),
                         stat.comp_size);
    for (zip_uint64_t left = stat.comp_size; left > 0;) {
        const zip_int64_t got = zip_fread(entry.get(), buffer.data(),
                                          size_t(std::min<zip_uint64_t>(left, buffer.size())));
        if (got < 0) return libzipFileText(entry.get());
        if (got == 0) break;  // finish() reports the shortfall
        left -= zip_uint64_t(got);
        if (!check.feed(std::span<const char>(buffer.data(), size_t(got)))) break;
    }
    switch (check.finish()) {
        case WinZipAesCheck::Outcome::Authentic:
            return {};
        case WinZipAesCheck::Outcome::WrongPassword:
            return libzipText(ZIP_ER_WRONGPASSWD);
        case WinZipAesCheck::Outcome::CodeDiffers:
            return QStringLiteral("authentication code differs: the data is damaged");
        case WinZipAesCheck::Outcome::SizeDiffers:
            return QStringLiteral("size differs from the directory's");
        case WinZipAesCheck::Outcome::CryptoFailure:
            break;
    }
    return QStringLiteral("the authentication code could not be computed");
}

// Reads entry `index` to its end; an empty text when it read back whole.
// An entry of the older AES form is inflated here when deflated and checked
// by its raw bytes when stored.
QString readEntry(zip_t* archive, zip_uint64_t index, const QByteArray& password,
                  std::vector<char>& buffer) {
    const QString name = shownName(entryName(archive, index).value_or(QString()));
    zip_stat_t stat;
    zip_stat_init(&stat);
    const bool older = zip_stat_index(archive, index, 0, &stat) == 0 && isOlderAesForm(stat);
    const bool method = stat.valid & ZIP_STAT_COMP_METHOD;
    QString failure;
    if (older && method && stat.comp_method == ZIP_CM_STORE) {
        failure = checkStoredOlder(archive, index, stat, password, buffer);
    } else {
        const bool inflated = older && method && stat.comp_method == ZIP_CM_DEFLATE;
        EntryHandle entry(zip_fopen_index(archive, index, inflated ? ZIP_FL_COMPRESSED : 0));
        if (!entry) return name + QStringLiteral(": ") + QString::fromUtf8(zip_strerror(archive));
        failure = inflated ? inflateToEnd(entry.get(), stat.size, buffer)
                           : readToEnd(entry.get(), buffer);
        // Our writer never made another method; libzip's CRC check fails it.
        if (!failure.isEmpty() && older && !inflated)
            failure += QStringLiteral(" (AES entry of an earlier version, CRC 0)");
    }
    return failure.isEmpty() ? failure : name + QStringLiteral(": ") + failure;
}

// The entries, largest first: a thread that takes a large entry starts it
// at once, while the others share out the rest. One order, shared by the threads.
std::vector<zip_uint64_t> largestFirst(zip_t* archive) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    std::vector<std::pair<zip_uint64_t, zip_uint64_t>> sized;  // (size, index)
    sized.reserve(size_t(std::max<zip_int64_t>(count, 0)));
    for (zip_int64_t index = 0; index < count; ++index) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        const bool known = zip_stat_index(archive, zip_uint64_t(index), 0, &stat) == 0 &&
                           (stat.valid & ZIP_STAT_SIZE);
        sized.emplace_back(known ? stat.size : 0, zip_uint64_t(index));
    }
    std::sort(sized.begin(), sized.end(), std::greater<>());
    std::vector<zip_uint64_t> order;
    order.reserve(sized.size());
    for (const auto& entry : sized) order.push_back(entry.second);
    return order;
}

constexpr qsizetype kFaultsNamed = 20;  // a crafted archive may fault every entry

// The verdict a restore gives (entry_checks.h): the faulted entries, the
// first kFaultsNamed of them named, or the reason the directory could not be
// walked; empty when every entry is sound.
QString faultsOf(zip_t* archive, const QString& path) {
    const zip_int64_t count = std::max<zip_int64_t>(zip_get_num_entries(archive, 0), 0);
    try {
        const ArchiveLayout layout = readArchiveLayout(path, quint64(count));
        std::vector<EntrySpan> places;
        places.reserve(size_t(count));
        for (zip_uint64_t index = 0; index < zip_uint64_t(count); ++index) {
            const QString name = entryName(archive, index).value_or(QString());
            places.push_back({name, entryKindOf(name, entryUnixMode(archive, index)),
                              layout.spans[index].start, layout.spans[index].end});
        }
        const QList<EntryFault> faults = entryFaults(places, layout.directoryStart);
        QStringList named;
        for (const EntryFault& fault : faults.first(std::min(faults.size(), kFaultsNamed)))
            named << shownName(places[size_t(fault.entry)].name) + QStringLiteral(": ") +
                         fault.reason;
        if (faults.size() > kFaultsNamed)
            named << QStringLiteral("e mais %1 entradas").arg(faults.size() - kFaultsNamed);
        return named.join(QStringLiteral("; "));
    } catch (const Error& error) {
        return error.message();
    }
}

// What the threads share: the archive, the order and the cursor into it,
// and the first failure.
struct Shared {
    QByteArray path;
    QByteArray password;
    std::vector<zip_uint64_t> order;
    std::atomic<size_t> next{0};
    FirstFailure failure;
};

// Takes the next entry of the order on `archive` until none is left or a
// thread failed.
void readShare(Shared& shared, zip_t* archive) {
    std::vector<char> buffer(256 * 1024);
    for (size_t at = shared.next++; at < shared.order.size() && !shared.failure.happened();
         at = shared.next++) {
        const QString entryFailure = readEntry(archive, shared.order[at], shared.password, buffer);
        if (!entryFailure.isEmpty()) shared.failure.record(entryFailure);
    }
}

// The handle the calling thread reads with, opened with libzip's consistency
// check, once the verdict found no fault; null with the reason otherwise.
// The verdict is given on that same handle; where the check refuses the
// archive, on one opened without it, since the check refuses some faults (a
// name twice) without naming the entries.
ArchiveHandle checkedArchive(const QByteArray& path, const QByteArray& password, QString& reason) {
    ArchiveHandle archive = openArchive(path, ZIP_RDONLY | ZIP_CHECKCONS, password, reason);
    const QString checkFailure = reason;
    QString laxReason;
    const ArchiveHandle lax = archive ? nullptr : openArchive(path, ZIP_RDONLY, {}, laxReason);
    zip_t* judged = archive ? archive.get() : lax.get();
    if (judged) {
        if (const QString faults = faultsOf(judged, QFile::decodeName(path)); !faults.isEmpty()) {
            reason = faults;
            return nullptr;
        }
    }
    reason = checkFailure;
    return archive;
}

}  // namespace

ReadBackReport readBackArchive(const QString& path, const QByteArray& password) {
    Shared shared;
    shared.path = QFile::encodeName(path);
    shared.password = password;
    ReadBackReport result;
    const ArchiveHandle archive = checkedArchive(shared.path, password, result.reason);
    if (!archive) return result;
    shared.order = largestFirst(archive.get());
    // The other threads' handles, opened here, where the verdict's memory was freed.
    std::vector<ArchiveHandle> handles;
    const size_t threads =
        size_t(handleThreads(qint64(shared.order.size()), zip_get_num_entries(archive.get(), 0)));
    while (handles.size() + 1 < threads) {
        handles.push_back(openArchive(shared.path, ZIP_RDONLY, password, result.reason));
        if (!handles.back()) return result;
    }
    {
        std::vector<std::jthread> others;
        for (const ArchiveHandle& handle : handles)
            others.emplace_back(readShare, std::ref(shared), handle.get());
        readShare(shared, archive.get());
    }  // joins the others
    result.ok = !shared.failure.happened();
    result.reason = shared.failure.reason();
    result.entries = qint64(shared.order.size());
    return result;
}
