// The restore's order: the entries are selected and refused by name
// (entry_selection.h); the first encrypted entry taken is opened, where
// libzip checks the password's verification value, before anything is
// written; the bytes are compared with the target's free space; folders are
// made (restore_target.h), the temporary names a killed restore left beside
// the files' places are swept, then files are written in parallel
// (entry_writer.h, in the order of write_order.h), then links; the folders made only for entries
// that failed are removed when empty, and the folders made get their owners, modes and times,
// deepest first, once nothing more is written in them.
#include "restore/restorer.h"

#include <QFile>
#include <QMap>

#include "backup/libzip_handles.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/file_name.h"
#include "restore/entry_selection.h"
#include "restore/entry_writer.h"
#include "restore/restore_target.h"
#include "restore/write_order.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

namespace {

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
          target_(request.target, request.existing, request.madeFolders),
          progress_(progress),
          report_(report) {
        writing_.rule = request.existing;
        writing_.started = Clock::now();
        writing_.cancel = &cancel;
        if (::geteuid() == 0) writing_.owners = &owners_;
    }

    bool cancelled() const { return cancel_; }
    void makeFolders(const QList<PlannedEntry>& folders);
    void makeWaysTo(QList<PlannedEntry>& entries);
    void sweepTemporaries(const QList<PlannedEntry>& files);
    void writeFiles(QList<PlannedEntry>& files);
    void writeLinks(const QList<PlannedEntry>& links);
    void removeLeftFolders();
    void finishFolders();

private:
    bool wayReady(const PlannedEntry& planned, qsizetype parts, bool isFolder = false);
    void writeShare(zip_t* archive, const QList<PlannedEntry>& files, WriteOrder& order,
                    qsizetype thread);
    void writeOwnShare(const QList<PlannedEntry>& files, WriteOrder& order, qsizetype thread);
    std::optional<Placement> writeOne(zip_t* archive, const PlannedEntry& entry, FolderChain& chain,
                                      const EntryWriting& writing, EntryReader& reader);
    void placed(Placement placement, qint64 bytes);
    void failed(const PlannedEntry& planned, const QString& reason, bool refused = false);

    const RestoreRequest& request_;
    zip_t* archive_;
    const std::atomic<bool>& cancel_;
    RestoreTarget target_;
    Owners owners_;
    EntryWriting writing_;
    SharedProgress progress_;
    std::mutex mutex_;  // guards report_ and failedWays_ while files are written
    RestoreReport& report_;
    QList<PlannedEntry> folders_;    // folder entries made or entered
    QList<QStringList> failedWays_;  // the parts of entries that failed on their way
    FolderChain chain_;              // the calling thread's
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

void Run::failed(const PlannedEntry& planned, const QString& reason, bool refused) {
    const std::lock_guard lock(mutex_);
    (refused ? report_.refused : report_.failed).append({planned.entry.name, reason});
    failedWays_.append(planned.parts);
}

// Makes or enters the folders of the first `parts` parts of the entry's name;
// false, with the entry refused or failed, when that cannot be done safely.
bool Run::wayReady(const PlannedEntry& planned, qsizetype parts, bool isFolder) {
    const std::optional<WayProblem> problem = target_.makeFolders(planned.parts, parts, isFolder);
    if (!problem) return true;
    failed(planned, problem->reason, problem->refused);
    return false;
}

void Run::makeFolders(const QList<PlannedEntry>& folders) {
    for (const PlannedEntry& folder : folders) {
        if (cancelled()) return;
        if (wayReady(folder, folder.parts.size(), true)) folders_.append(folder);
    }
}

// Keeps the entries whose folders could be made or entered.
void Run::makeWaysTo(QList<PlannedEntry>& entries) {
    entries.removeIf([&](const PlannedEntry& entry) {
        return cancelled() || !wayReady(entry, entry.parts.size() - 1);
    });
}

// Once per folder that was there before: a folder this restore made holds
// no one's left-overs.
void Run::sweepTemporaries(const QList<PlannedEntry>& files) {
    QMap<QStringList, QSet<QByteArray>> names;
    for (const PlannedEntry& file : files)
        names[file.parts.first(file.parts.size() - 1)].insert(nameToBytes(file.parts.last()));
    for (auto folder = names.cbegin(); folder != names.cend() && !cancelled(); ++folder) {
        if (!folder.key().isEmpty() && target_.made(folder.key())) continue;
        try {
            sweepStaleTemporaries(target_.enter(chain_, folder.key(), folder.key().size()),
                                  folder.value());
        } catch (const Error&) {
            // The folder's file fails on its own way, with this reason.
        }
    }
}

std::optional<Placement> Run::writeOne(zip_t* archive, const PlannedEntry& entry,
                                       FolderChain& chain, const EntryWriting& writing,
                                       EntryReader& reader) {
    const qsizetype folder = entry.parts.size() - 1;
    const int folderFd = target_.enter(chain, entry.parts, folder);
    const EntryPlace place{folderFd, nameToBytes(entry.parts.last()),
                           target_.shownPlace(entry.parts, entry.parts.size()),
                           target_.madeEntered(chain)};
    if (entry.entry.kind == EntryKind::Link)
        return writeLinkEntry(archive, entry, place, writing, reader);
    return writeFileEntry(archive, entry, place, writing, reader);
}

// Takes the thread's next file of the order until none is left.
void Run::writeShare(zip_t* archive, const QList<PlannedEntry>& files, WriteOrder& order,
                     qsizetype thread) {
    EntryReader reader;
    FolderChain chain;
    for (std::optional<qsizetype> at; !cancelled() && (at = order.take(thread));) {
        const PlannedEntry& file = files[*at];
        qint64 written = 0;
        EntryWriting writing = writing_;
        writing.wrote = [&](qint64 bytes) {
            written += bytes;
            progress_.add(bytes);
        };
        try {
            if (const std::optional<Placement> placement =
                    writeOne(archive, file, chain, writing, reader))
                placed(*placement, written);
        } catch (const EntryRefused& refusal) {
            failed(file, refusal.message(), true);
        } catch (const Error& error) {
            failed(file, error.message());
        }
        // A file left or failed counts as done.
        progress_.add(std::max<qint64>(file.entry.bytes - written, 0));
    }
}

// Another thread's share, on a libzip handle of its own (a handle is not
// shared between threads). One that cannot be opened fails the files it takes.
void Run::writeOwnShare(const QList<PlannedEntry>& files, WriteOrder& order, qsizetype thread) {
    QString reason;
    const ArchiveHandle archive = openArchive(request_, reason);
    if (archive) return writeShare(archive.get(), files, order, thread);
    for (std::optional<qsizetype> at; !cancelled() && (at = order.take(thread));)
        failed(files[*at], reason);
}

void Run::writeFiles(QList<PlannedEntry>& files) {
    const qsizetype threads = handleThreads(files.size(), zip_get_num_entries(archive_, 0));
    WriteOrder order(files, threads);
    progress_.start(totalBytes(files));
    std::vector<std::jthread> others;
    for (qsizetype thread = 1; thread < threads; ++thread)
        others.emplace_back([&, thread] { writeOwnShare(files, order, thread); });
    writeShare(archive_, files, order, 0);
}  // joins the others

void Run::writeLinks(const QList<PlannedEntry>& links) {
    EntryReader reader;
    for (const PlannedEntry& link : links) {
        if (cancelled()) return;
        try {
            if (const std::optional<Placement> placement =
                    writeOne(archive_, link, chain_, writing_, reader))
                placed(*placement, 0);
        } catch (const EntryRefused& refusal) {
            failed(link, refusal.message(), true);
        } catch (const Error& error) {
            failed(link, error.message());
        }
    }
}

// The folders made only on the way to an entry that then failed, when
// nothing else came into them.
void Run::removeLeftFolders() {
    for (const QStringList& parts : std::as_const(failedWays_))
        target_.removeLeftFolders(parts, parts.size());
}

// Deepest first, so that no folder changes after its time is set; only the
// folders this restore made.
void Run::finishFolders() {
    std::stable_sort(folders_.begin(), folders_.end(),
                     [](const auto& a, const auto& b) { return a.parts.size() > b.parts.size(); });
    for (const PlannedEntry& folder : std::as_const(folders_)) {
        if (cancelled()) return;
        if (!target_.made(folder.parts)) continue;
        try {
            giveBack(target_.enter(chain_, folder.parts, folder.parts.size()), folder.entry,
                     kFolderModeWithoutAttributes, writing_.owners);
        } catch (const Error& error) {
            failed(folder, error.message());
        }
    }
    report_.folders = target_.madeCount();
}

RestoreOutcome outcomeOf(const RestoreReport& report, bool cancelled) {
    if (cancelled) return RestoreOutcome::Cancelled;
    const bool whole =
        report.refused.isEmpty() && report.failed.isEmpty() && report.unmatched.isEmpty();
    return whole ? RestoreOutcome::Done : RestoreOutcome::Partial;
}

}  // namespace

namespace {

void takeItemStates(QList<PlannedEntry>& planned, const QHash<QString, ArchiveEntry>& states) {
    for (PlannedEntry& one : planned) {
        const auto item = states.constFind(one.entry.name);
        if (item == states.cend()) continue;
        one.entry.mtimeNs = item->mtimeNs;
        one.entry.uid = item->uid;
        one.entry.gid = item->gid;
        one.entry.user = item->user;
        one.entry.group = item->group;
    }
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
    Selection selection = request.exactEntries
                              ? selectEntries(std::move(entries), *request.exactEntries, true)
                              : selectEntries(std::move(entries), request.paths);
    if (request.itemStates)
        for (QList<PlannedEntry>* planned :
             {&selection.folders, &selection.files, &selection.links})
            takeItemStates(*planned, *request.itemStates);
    report.refused = selection.refused;
    report.unmatched = selection.unmatched;
    if (!selection.matchedAny) {
        report.reason = QStringLiteral("nenhuma entrada do arquivo corresponde ao pedido");
        return report;
    }
    if (!passwordOpens(archive.get(), selection)) {
        report.outcome = RestoreOutcome::WrongPassword;
        report.reason = wrongPasswordText();
        return report;
    }
    // A restore point's shares are checked together, by its own code.
    if (!request.exactEntries) {
        if (std::optional<QString> lack = lacksSpaceFor(request.target, selection.files)) {
            report.reason = *lack;
            return report;
        }
    }
    try {
        Run run(request, archive.get(), cancel, progress, report);
        run.makeFolders(selection.folders);
        run.makeWaysTo(selection.files);
        run.makeWaysTo(selection.links);
        run.sweepTemporaries(selection.files);
        run.writeFiles(selection.files);
        run.writeLinks(selection.links);
        run.removeLeftFolders();
        run.finishFolders();
    } catch (const Error& error) {  // the target could not be made
        report.reason = error.message();
        return report;
    }
    report.outcome = outcomeOf(report, cancel);
    return report;
}
