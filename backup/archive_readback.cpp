#include "backup/archive_readback.h"

#include <QFile>

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ArchiveHandle = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using EntryHandle = std::unique_ptr<zip_file_t, EntryCloser>;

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
    int error = 0;
    ArchiveHandle archive(zip_open(path.constData(), flags, &error));
    if (!archive) {
        zip_error_t details;
        zip_error_init_with_code(&details, error);
        reason = QStringLiteral("cannot open the archive: %1")
                     .arg(QString::fromUtf8(zip_error_strerror(&details)));
        zip_error_fini(&details);
        return nullptr;
    }
    if (!password.isEmpty()) zip_set_default_password(archive.get(), password.constData());
    return archive;
}

// Reads entry `index` to its end; an empty text when it read back whole.
QString readEntry(zip_t* archive, zip_uint64_t index, std::vector<char>& buffer) {
    const QString name = QString::fromUtf8(zip_get_name(archive, index, ZIP_FL_ENC_GUESS));
    EntryHandle entry(zip_fopen_index(archive, index, 0));
    if (!entry) return name + QStringLiteral(": ") + QString::fromUtf8(zip_strerror(archive));
    zip_int64_t got = 0;
    while ((got = zip_fread(entry.get(), buffer.data(), buffer.size())) > 0) {
    }
    if (got < 0)
        return name + QStringLiteral(": ") +
               QString::fromUtf8(zip_error_strerror(zip_file_get_error(entry.get())));
    return {};
}

// The entries, largest first: a thread that takes a large entry starts it
// at once, while the others share out the rest. Every thread computes the same
// order from its own handle.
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

// What the threads share: the archive, the cursor into the order, the first
// failure and the count of entries the consistency check saw.
struct Shared {
    QByteArray path;
    QByteArray password;
    std::atomic<size_t> next{0};
    FirstFailure failure;
    std::atomic<qint64> entries{0};
};

// Opens the archive (with `flags`) and takes the next entry of the order
// until none is left or a thread failed.
void readShare(Shared& shared, int flags) {
    QString reason;
    const ArchiveHandle archive = openArchive(shared.path, flags, shared.password, reason);
    if (!archive) return shared.failure.record(reason);
    const std::vector<zip_uint64_t> order = largestFirst(archive.get());
    if (flags & ZIP_CHECKCONS) shared.entries = qint64(order.size());
    std::vector<char> buffer(256 * 1024);
    for (size_t at = shared.next++; at < order.size() && !shared.failure.happened();
         at = shared.next++) {
        const QString entryFailure = readEntry(archive.get(), order[at], buffer);
        if (!entryFailure.isEmpty()) shared.failure.record(entryFailure);
    }
}

}  // namespace

Verification readBackArchive(const QString& path, const QByteArray& password) {
    Shared shared;
    shared.path = QFile::encodeName(path);
    shared.password = password;
    {
        std::vector<std::jthread> others;
        for (unsigned i = 1; i < std::max(std::thread::hardware_concurrency(), 1u); ++i)
            others.emplace_back(readShare, std::ref(shared), ZIP_RDONLY);
        readShare(shared, ZIP_RDONLY | ZIP_CHECKCONS);
    }  // joins the others
    Verification result;
    result.ok = !shared.failure.happened();
    result.reason = shared.failure.reason();
    result.entries = shared.entries;
    return result;
}
