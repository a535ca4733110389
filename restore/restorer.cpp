// The restore's order: the entries are selected and refused by name
// (entry_selection.h); the first encrypted entry taken is opened, where
// libzip checks the password's verification value, before anything is
// written; folders are made (restore_target.h), then files are written in
// parallel, largest first (entry_writer.h), then links, then the folders get
// their modes and times, deepest first, once nothing more is written in them.
#include "restore/restorer.h"

#include <QFile>

#include "backup/libzip_handles.h"
#include "platform/atomic_file.h"
#include "platform/error.h"
#include "restore/entry_selection.h"
#include "restore/entry_writer.h"
#include "restore/restore_target.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr size_t kBufferBytes = 256 * 1024;
constexpr qint64 kProgressStep = 1024 * 1024;
constexpr mode_t kFolderModeWithoutAttributes = 0755;

// The progress of every thread, passed on each kProgressStep and at the end,
// one call at a time and never backwards.
class SharedProgress {
public:
    explicit SharedProgress(const RestoreProgress& progress) : progress_(progress) {}

    void add(qint64 bytes) {
        const qint64 done = done_ += bytes;
        if (done - reported_ < kProgressStep && done < total_) return;
        const std::lock_guard lock(mutex_);
        const qint64 now = done_;
        if (now <= reported_) return;
        reported_ = now;
        if (progress_) progress_(now, total_);
    }
    // Before the threads start.
    void start(qint64 total) {
        total_ = total;
        if (progress_) progress_(0, total_);
    }

private:
    const RestoreProgress& progress_;
    qint64 total_ = 0;
    std::atomic<qint64> done_{0};
    std::atomic<qint64> reported_{0};
    std::mutex mutex_;
};

qint64 totalBytes(const QList<PlannedEntry>& files) {
    qint64 total = 0;
    for (const PlannedEntry& file : files) total += file.entry.bytes;
    return total;
}

ArchiveHandle openArchive(const RestoreRequest& request, QString& reason) {
    return openLibzipArchive(QFile::encodeName(request.archivePath), ZIP_RDONLY, request.password,
                             reason);
}

// Whether the password opens the encrypted entries taken: libzip checks its
// verification value when an entry is opened, before any data is read. An
// archive has one password, and each check costs a key derivation (about
// 1.5 ms), so the first encrypted entry answers for all; another password in
// a later entry fails that entry alone.
bool passwordOpens(zip_t* archive, const Selection& selection) {
    for (const QList<PlannedEntry>* list : {&selection.files, &selection.links}) {
        for (const PlannedEntry& planned : *list) {
            if (!planned.entry.encrypted) continue;
            const EntryHandle entry(zip_fopen_index(archive, planned.entry.index, 0));
            const int code = entry ? ZIP_ER_OK : zip_error_code_zip(zip_get_error(archive));
            return code != ZIP_ER_WRONGPASSWD && code != ZIP_ER_NOPASSWD;
        }
    }
    return true;
}

// One restore under way: what its threads share.
class Run {
public:
    // `archive` is the calling thread's handle; the other threads open their own.
    Run(const RestoreRequest& request, zip_t* archive, const std::atomic<bool>& cancel,
        const RestoreProgress& progress, RestoreReport& report)
        : request_(request),
          archive_(archive),
          cancel_(cancel),
          target_(request.target),
          progress_(progress),
          report_(report) {
        writing_.rule = request.existing;
        writing_.started = QDateTime::currentDateTime();
        writing_.cancel = &cancel;
    }

    bool cancelled() const { return cancel_; }
    void makeFolders(const QList<PlannedEntry>& folders);
    QList<PlannedEntry> makeWaysTo(const QList<PlannedEntry>& entries);
    void writeFiles(QList<PlannedEntry> files);
    void writeLinks(const QList<PlannedEntry>& links);
    void finishFolders();

private:
    bool wayReady(const PlannedEntry& planned, qsizetype parts);
    void writeShare(zip_t* archive, const QList<PlannedEntry>& files, std::atomic<qsizetype>& next);
    void writeOwnShare(const QList<PlannedEntry>& files, std::atomic<qsizetype>& next);
    void placed(Placement placement, qint64 bytes);
    void failed(const PlannedEntry& planned, const QString& reason);

    const RestoreRequest& request_;
    zip_t* archive_;
    const std::atomic<bool>& cancel_;
    RestoreTarget target_;
    EntryWriting writing_;
    SharedProgress progress_;
    std::mutex mutex_;  // guards report_ while files are written
    RestoreReport& report_;
    QList<PlannedEntry> folders_;  // made or entered, for their modes and times
};

void Run::placed(Placement placement, qint64 bytes) {
    const std::lock_guard lock(mutex_);
    switch (placement) {
        case Placement::Restored:
            ++report_.restored;
            report_.bytes += bytes;
            break;
        case Placement::KeptBoth:
            ++report_.keptBoth;
            report_.bytes += bytes;
            break;
        case Placement::Skipped:
            ++report_.skipped;
            break;
    }
}

void Run::failed(const PlannedEntry& planned, const QString& reason) {
    const std::lock_guard lock(mutex_);
    report_.failed.append({planned.entry.name, reason});
}

// Makes or enters the folders of the first `parts` parts of the entry's name;
// false, with the entry refused or failed, when that cannot be done safely.
bool Run::wayReady(const PlannedEntry& planned, qsizetype parts) {
    const std::optional<WayProblem> problem = target_.makeFolders(planned.parts, parts);
    if (!problem) return true;
    if (problem->outsideTarget)
        report_.refused.append({planned.entry.name, problem->reason});
    else
        failed(planned, problem->reason);
    return false;
}

void Run::makeFolders(const QList<PlannedEntry>& folders) {
    for (const PlannedEntry& folder : folders) {
        if (cancelled()) return;
        if (!wayReady(folder, folder.parts.size())) continue;
        folders_.append(folder);
        ++report_.restored;
    }
}

// The entries whose folders could be made or entered.
QList<PlannedEntry> Run::makeWaysTo(const QList<PlannedEntry>& entries) {
    QList<PlannedEntry> ready;
    for (const PlannedEntry& entry : entries) {
        if (cancelled()) break;
        if (wayReady(entry, entry.parts.size() - 1)) ready.append(entry);
    }
    return ready;
}

// Takes the next file of the shared order until none is left.
void Run::writeShare(zip_t* archive, const QList<PlannedEntry>& files,
                     std::atomic<qsizetype>& next) {
    std::vector<char> buffer(kBufferBytes);
    for (qsizetype at = next++; at < files.size() && !cancelled(); at = next++) {
        const PlannedEntry& file = files[at];
        qint64 written = 0;
        EntryWriting writing = writing_;
        writing.wrote = [&](qint64 bytes) {
            written += bytes;
            progress_.add(bytes);
        };
        try {
            const std::optional<Placement> placement =
                writeFileEntry(archive, file, target_.placeOf(file.parts), writing, buffer);
            if (placement) placed(*placement, written);
        } catch (const Error& error) {
            failed(file, error.message());
        }
        // A file left or failed counts as done.
        progress_.add(std::max<qint64>(file.entry.bytes - written, 0));
    }
}

// Another thread's share, on a libzip handle of its own (a handle is not
// shared between threads). One that cannot be opened fails the files it takes.
void Run::writeOwnShare(const QList<PlannedEntry>& files, std::atomic<qsizetype>& next) {
    QString reason;
    const ArchiveHandle archive = openArchive(request_, reason);
    if (archive) return writeShare(archive.get(), files, next);
    for (qsizetype at = next++; at < files.size() && !cancelled(); at = next++)
        failed(files[at], reason);
}

void Run::writeFiles(QList<PlannedEntry> files) {
    std::stable_sort(files.begin(), files.end(),
                     [](const auto& a, const auto& b) { return a.entry.bytes > b.entry.bytes; });
    progress_.start(totalBytes(files));
    std::atomic<qsizetype> next{0};
    const qsizetype threads =
        std::min<qsizetype>(std::max(std::thread::hardware_concurrency(), 1u), files.size());
    std::vector<std::jthread> others;
    for (qsizetype i = 1; i < threads; ++i)
        others.emplace_back([&] { writeOwnShare(files, next); });
    writeShare(archive_, files, next);
}  // joins the others

void Run::writeLinks(const QList<PlannedEntry>& links) {
    for (const PlannedEntry& link : links) {
        if (cancelled()) return;
        try {
            const std::optional<Placement> placement =
                writeLinkEntry(archive_, link, target_.placeOf(link.parts), writing_);
            if (placement) placed(*placement, 0);
        } catch (const Error& error) {
            failed(link, error.message());
        }
    }
}

// Deepest first, so that no folder changes after its time is set.
void Run::finishFolders() {
    std::stable_sort(folders_.begin(), folders_.end(),
                     [](const auto& a, const auto& b) { return a.parts.size() > b.parts.size(); });
    for (const PlannedEntry& folder : std::as_const(folders_)) {
        if (cancelled()) return;
        const QByteArray place = target_.placeOf(folder.parts);
        const mode_t mode = folder.entry.permissions ? mode_t(folder.entry.permissions & 0777)
                                                     : kFolderModeWithoutAttributes;
        const timespec times[2] = {{0, UTIME_NOW},
                                   {time_t(folder.entry.modified.toSecsSinceEpoch()), 0}};
        if (::chmod(place.constData(), mode) != 0 ||
            ::utimensat(AT_FDCWD, place.constData(), times, 0) != 0)
            failed(folder, AtomicFile::systemReason(errno));
    }
}

RestoreEnding endingOf(const RestoreReport& report, bool cancelled) {
    if (cancelled) return RestoreEnding::Cancelled;
    const bool whole =
        report.refused.isEmpty() && report.failed.isEmpty() && report.unmatched.isEmpty();
    return whole ? RestoreEnding::Done : RestoreEnding::Partial;
}

}  // namespace

RestoreReport restoreArchive(const RestoreRequest& request, const std::atomic<bool>& cancel,
                             const RestoreProgress& progress) {
    RestoreReport report;
    const ArchiveHandle archive = openArchive(request, report.reason);
    if (!archive) {
        report.reason = QStringLiteral("%1: %2").arg(request.archivePath, report.reason);
        return report;
    }
    QList<ArchiveEntry> entries;
    try {
        entries = readArchiveEntries(archive.get(), request.archivePath);
    } catch (const Error& error) {
        report.reason = QStringLiteral("%1: %2").arg(request.archivePath, error.message());
        return report;
    }
    const Selection selection = request.exactEntries
                                    ? selectEntries(entries, *request.exactEntries, true)
                                    : selectEntries(entries, request.paths);
    report.refused = selection.refused;
    report.unmatched = selection.unmatched;
    if (!selection.matchedAny) {
        report.reason = QStringLiteral("nenhuma entrada do arquivo corresponde ao pedido");
        return report;
    }
    if (!passwordOpens(archive.get(), selection)) {
        report.ending = RestoreEnding::WrongPassword;
        report.reason = wrongPasswordText();
        return report;
    }
    try {
        Run run(request, archive.get(), cancel, progress, report);
        run.makeFolders(selection.folders);
        const QList<PlannedEntry> files = run.makeWaysTo(selection.files);
        const QList<PlannedEntry> links = run.makeWaysTo(selection.links);
        run.writeFiles(files);
        run.writeLinks(links);
        run.finishFolders();
    } catch (const Error& error) {  // the target could not be made
        report.reason = error.message();
        return report;
    }
    report.ending = endingOf(report, cancel);
    return report;
}
