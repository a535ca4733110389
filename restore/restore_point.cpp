// The order of a restore point's restore: the catalogue's items are selected
// and refused by name as an archive's entries are (entry_selection.h) and
// shared out by holder; the holders are found, locally or on the server; the
// password and the chain are checked, the remote holders fetched, and the
// bytes the files add compared with the target's free space; only then is
// anything written. Each step's loops stop at a cancel.
#include "restore/restore_point.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <variant>

#include "backup/archive_chain.h"
#include "backup/catalogue.h"
#include "backup/libzip_handles.h"
#include "platform/error.h"
#include "platform/file_name.h"
#include "platform/temporary_file.h"
#include "restore/entry_selection.h"
#include "restore/remote_archives.h"
#include "restore/restore_target.h"

namespace {

enum class CatalogueLock { None, Opens, WrongPassword };

// Whether the archive at `path` has a catalogue, and whether `password` opens
// it: libzip checks the password's verification value when the entry is
// opened, before any data is read. Raises Error when the archive cannot be
// opened.
CatalogueLock catalogueLock(const QString& path, const QByteArray& password) {
    QString reason;
    const ArchiveHandle archive =
        openLibzipArchive(QFile::encodeName(path), ZIP_RDONLY, password, reason);
    if (!archive) throw Error(QStringLiteral("%1: %2").arg(path, reason));
    zip_int64_t index = zip_name_locate(archive.get(), kCatalogueEntry, 0);
    if (index < 0) index = zip_name_locate(archive.get(), kWholeCatalogueEntry, 0);
    if (index < 0) return CatalogueLock::None;
    const EntryHandle entry(zip_fopen_index(archive.get(), zip_uint64_t(index), 0));
    const int code = entry ? ZIP_ER_OK : zip_error_code_zip(zip_get_error(archive.get()));
    return code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_NOPASSWD ? CatalogueLock::WrongPassword
                                                                 : CatalogueLock::Opens;
}

EntryKind kindOfItem(ItemKind kind) {
    switch (kind) {
        case ItemKind::Folder:
            return EntryKind::Folder;
        case ItemKind::Link:
            return EntryKind::Link;
        case ItemKind::File:
            break;
    }
    return EntryKind::File;
}

// A catalogue written before items had owners reads them as 0 with no
// names; root's files have the name "root", so only those are unknown.
void carryOwner(const CatalogueItem& item, ArchiveEntry& entry) {
    entry.user = item.user;
    entry.group = item.group;
    if (item.uid == 0 && item.gid == 0 && item.user.isEmpty() && item.group.isEmpty()) return;
    entry.uid = item.uid;
    entry.gid = item.gid;
}

// The items as entries, each `index` its place in the tree, each faulted as
// an archive's entries are by name.
QList<ArchiveEntry> entriesOf(const PointTree& tree) {
    QList<ArchiveEntry> entries;
    entries.reserve(tree.items.size());
    for (qsizetype at = 0; at < tree.items.size(); ++at) {
        const CatalogueItem& item = tree.items[at];
        ArchiveEntry entry;
        entry.index = quint64(at);
        entry.kind = kindOfItem(item.kind);
        entry.name = entry.kind == EntryKind::Folder ? item.name + QLatin1Char('/') : item.name;
        entry.bytes = item.bytes;
        entry.modified = QDateTime::fromMSecsSinceEpoch(item.mtimeNs / 1000000);
        entry.mtimeNs = item.mtimeNs;
        entry.permissions = item.mode & 0777;
        carryOwner(item, entry);
        entries << entry;
    }
    markPlaceFaults(entries);
    return entries;
}

// A catalogue names its holders; a name that could lead out of a folder is
// not one the program wrote.
bool isPlainFileName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) &&
           name != QStringLiteral(".") && name != QStringLiteral("..");
}

// The local folders holders are looked for in, in order, each once.
QStringList localFolders(const ArchiveCopy& copy, const QString& archivePath,
                         const SettingsSnapshot& settings) {
    QStringList candidates;
    if (copy.place != ArchivePlace::Remote) candidates << QFileInfo(archivePath).absolutePath();
    candidates << settings.primary << settings.secondary;
    QStringList folders;
    for (const QString& folder : candidates) {
        const QString real = folder.isEmpty() ? QString() : QFileInfo(folder).canonicalFilePath();
        if (!real.isEmpty() && !folders.contains(real)) folders << real;
    }
    return folders;
}

// The archive's path in the first folder that has it as a regular file.
QString findIn(const QStringList& folders, const QString& name) {
    for (const QString& folder : folders) {
        const QFileInfo file(folder + QLatin1Char('/') + name);
        if (file.isFile() && !file.isSymLink()) return file.absoluteFilePath();
    }
    return {};
}

// The bytes a file adds under the rule where `place` is: none when Skip
// leaves what stands there, what it grows by when Overwrite replaces a file.
qint64 bytesAdded(const QByteArray& place, qint64 bytes, ExistingFiles rule) {
    struct stat standing {};
    if (::lstat(place.constData(), &standing) != 0 || rule == ExistingFiles::KeepBoth) return bytes;
    if (rule == ExistingFiles::Skip) return 0;
    return std::max<qint64>(bytes - qint64(standing.st_size), 0);
}

// One archive of the chain and the entries taken from it.
struct Holder {
    QString path;  // local, or the download's once fetched
    std::optional<ArchiveCopy> remote;
    std::unique_ptr<TemporaryFile> download;
    QStringList contents;  // files and links
    QStringList folders;
};

class PointRestore {
public:
    PointRestore(const QString& archivePath, const ArchiveCopy& copy, const Catalogue& catalogue,
                 const RestoreRequest& request, const SettingsSnapshot& settings,
                 const std::atomic<bool>& cancel, const RestoreRunCallbacks& callbacks)
        : archivePath_(archivePath),
          catalogue_(catalogue),
          request_(request),
          settings_(settings),
          cancel_(cancel),
          callbacks_(callbacks),
          folders_(localFolders(copy, archivePath, settings)) {}

    RestoreReport run();

private:
    std::optional<RestoreReport> locate();
    std::optional<RestoreReport> readTree();
    std::optional<RestoreReport> plan();
    QString fetched(const QString& name);
    std::optional<RestoreReport> findOnServer(const QStringList& missing);
    std::optional<RestoreReport> check();
    std::optional<RestoreReport> fetch();
    std::optional<RestoreReport> download(const QString& name, Holder& holder);
    std::optional<RestoreReport> checkSpace();
    void restoreShare(const QString& name, const QString& path, const QStringList& entries);
    void add(const QString& name, const RestoreReport& share);

    const QString archivePath_;
    const Catalogue& catalogue_;
    PointTree tree_;
    std::optional<RestoreReport> fetchFailed_;  // a download the tree's chain needed
    const RestoreRequest& request_;
    const SettingsSnapshot& settings_;
    const std::atomic<bool>& cancel_;
    const RestoreRunCallbacks& callbacks_;
    const QStringList folders_;
    std::map<QString, Holder> holders_;  // by archive name
    QStringList elsewhere_;              // holders checkChain() cannot see in folders_
    QList<PlannedEntry> files_;          // the files taken, for the space they need
    qint64 totalBytes_ = 0;
    qint64 doneBytes_ = 0;  // of the shares restored
    // The folders any share made: the folder entries, restored last, get
    // their modes and times only on those.
    const std::shared_ptr<QSet<QByteArray>> madeFolders_ = std::make_shared<QSet<QByteArray>>();
    std::shared_ptr<QHash<QString, ArchiveEntry>> itemStates_ =
        std::make_shared<QHash<QString, ArchiveEntry>>();
    RestoreReport report_;
};

// The tree from the chain; a link only the server has is downloaded for it.
std::optional<RestoreReport> PointRestore::readTree() {
    try {
        std::optional<PointTree> tree =
            readPointTree(archivePath_, folders_, request_.password,
                          [this](const QString& name) { return fetched(name); });
        if (!tree) throw Error(QStringLiteral("%1: sem catálogo").arg(archivePath_));
        tree_ = std::move(*tree);
    } catch (const Error& error) {
        if (fetchFailed_) return fetchFailed_;
        return RestoreReport::endedWith(RestoreOutcome::Failed, error.message());
    }
    return std::nullopt;
}

// The path of a link of the chain that the server holds, once downloaded;
// empty when it is not there.
QString PointRestore::fetched(const QString& name) {
    const auto found = holders_.find(name);
    if (found == holders_.end() || !found->second.remote) return {};
    if (!found->second.download) fetchFailed_ = download(name, found->second);
    if (fetchFailed_) throw Error(fetchFailed_->reason);
    return found->second.path;
}

// Shares the items the request takes out by holder.
std::optional<RestoreReport> PointRestore::plan() {
    const Selection selection = selectEntries(entriesOf(tree_), request_.paths, false, &cancel_);
    if (cancel_) return RestoreReport::endedWith(RestoreOutcome::Cancelled, {});
    report_.refused = selection.refused;
    report_.unmatched = selection.unmatched;
    if (!selection.matchedAny)
        return RestoreReport::endedWith(
            RestoreOutcome::Failed,
            QStringLiteral("nenhuma entrada do arquivo corresponde ao pedido"));
    for (const QString& name : tree_.holders())
        if (!holders_.count(name))
            return RestoreReport::endedWith(
                RestoreOutcome::Failed,
                QStringLiteral("O catálogo não diz que precisa de %1, que guarda itens").arg(name));
    const auto holderOf = [&](const PlannedEntry& planned) -> Holder& {
        return holders_[tree_.items[qsizetype(planned.entry.index)].holder];
    };
    itemStates_->reserve(selection.files.size() + selection.links.size() +
                         selection.folders.size());
    for (const QList<PlannedEntry>* taken :
         {&selection.files, &selection.links, &selection.folders})
        for (const PlannedEntry& planned : *taken)
            itemStates_->insert(planned.entry.name, planned.entry);
    for (const PlannedEntry& file : selection.files) {
        holderOf(file).contents << file.entry.name;
        totalBytes_ += file.entry.bytes;
    }
    files_ = selection.files;
    for (const PlannedEntry& link : selection.links) holderOf(link).contents << link.entry.name;
    for (const PlannedEntry& folder : selection.folders)
        holderOf(folder).folders << folder.entry.name;
    return std::nullopt;
}

// Every archive the point needs, and the base, gets a place, since each is checked.
std::optional<RestoreReport> PointRestore::locate() {
    holders_.try_emplace(catalogue_.archive);
    for (const QString& name : catalogue_.needs) holders_.try_emplace(name);
    if (catalogue_.base) holders_.try_emplace(catalogue_.base->archive);
    QStringList missing;
    for (auto& [name, holder] : holders_) {
        if (!isPlainFileName(name))
            return RestoreReport::endedWith(
                RestoreOutcome::Failed,
                QStringLiteral("O catálogo nomeia um arquivo inválido: %1").arg(name));
        const QString found = findIn(folders_, name);
        if (found.isEmpty()) elsewhere_ << name;
        holder.path = name == catalogue_.archive ? archivePath_ : found;
        if (holder.path.isEmpty()) missing << name;
    }
    return missing.isEmpty() ? std::nullopt : findOnServer(missing);
}

std::optional<RestoreReport> PointRestore::findOnServer(const QStringList& missing) {
    const QString lacking =
        QStringLiteral("Faltam arquivos do ponto de restauração: %1").arg(missing.join(", "));
    if (!serverNamed(settings_)) return RestoreReport::endedWith(RestoreOutcome::Failed, lacking);
    QHash<QString, ArchiveCopy> server;
    try {
        for (const ArchiveCopy& copy : remoteArchives(settings_, QStringLiteral("Backup_*.zip")))
            server.insert(copy.name, copy);
    } catch (const Error& error) {
        return RestoreReport::endedWith(
            RestoreOutcome::Failed, lacking + QStringLiteral(" (remoto: %1)").arg(error.message()));
    }
    QStringList absent;
    for (const QString& name : missing) {
        if (!server.contains(name)) {
            absent << name;
            continue;
        }
        ArchiveCopy copy = server.value(name);
        // The point's own record of its holders' sums, when the history no
        // longer has their lines.
        if (copy.sha256.isEmpty()) copy.sha256 = catalogue_.sums.value(name);
        holders_[name].remote = copy;
    }
    if (absent.isEmpty()) return std::nullopt;
    return RestoreReport::endedWith(
        RestoreOutcome::Failed,
        QStringLiteral("Faltam arquivos do ponto de restauração: %1").arg(absent.join(", ")));
}

// The password on every local holder, then the chain; a remote holder's
// lines are left out, since only its presence on the server can be told
// before it is fetched.
std::optional<RestoreReport> PointRestore::check() {
    for (const auto& [name, holder] : holders_) {
        if (holder.remote) continue;
        try {
            if (catalogueLock(holder.path, request_.password) == CatalogueLock::WrongPassword)
                return RestoreReport::endedWith(RestoreOutcome::WrongPassword, wrongPasswordText());
        } catch (const Error& error) {
            return RestoreReport::endedWith(RestoreOutcome::Failed, error.message());
        }
    }
    QStringList problems;
    for (const QString& line : checkChain(catalogue_, folders_, request_.password).problems) {
        const bool aboutElsewhere =
            std::any_of(elsewhere_.cbegin(), elsewhere_.cend(),
                        [&](const QString& name) { return line.contains(name); });
        if (!aboutElsewhere) problems << line;
    }
    if (problems.isEmpty()) return std::nullopt;
    return RestoreReport::endedWith(
        RestoreOutcome::Failed,
        QStringLiteral("Cadeia do ponto de restauração incompleta: %1").arg(problems.join("; ")));
}

// Downloads the remote holders that hold entries asked for (the links of
// the tree's chain are fetched already).
std::optional<RestoreReport> PointRestore::fetch() {
    for (auto& [name, holder] : holders_) {
        if (!holder.remote || holder.download ||
            (holder.contents.isEmpty() && holder.folders.isEmpty()))
            continue;
        if (std::optional<RestoreReport> failed = download(name, holder)) return failed;
    }
    return std::nullopt;
}

std::optional<RestoreReport> PointRestore::download(const QString& name, Holder& holder) {
    auto fetched = fetchCopy(*holder.remote, settings_, request_.password, cancel_, callbacks_);
    if (auto* failed = std::get_if<RestoreReport>(&fetched)) {
        if (failed->outcome == RestoreOutcome::Failed)
            failed->reason = QStringLiteral("%1: %2").arg(name, failed->reason);
        return *failed;
    }
    holder.download = std::move(std::get<std::unique_ptr<TemporaryFile>>(fetched));
    holder.path = QFile::decodeName(holder.download->path());
    return std::nullopt;
}

// The bytes the files add under the target, by the rule, against the free
// space of each file system they land on.
std::optional<RestoreReport> PointRestore::checkSpace() {
    const QByteArray target = nameToBytes(request_.target);
    QList<PlannedEntry> adding;
    adding.reserve(files_.size());
    for (const PlannedEntry& file : std::as_const(files_)) {
        if (cancel_) return std::nullopt;
        const QByteArray place = target + '/' + nameToBytes(file.parts.join(QLatin1Char('/')));
        adding.append(file);
        adding.last().entry.bytes = bytesAdded(place, file.entry.bytes, request_.existing);
    }
    if (const std::optional<QString> lacking = lacksSpaceFor(request_.target, adding))
        return RestoreReport::endedWith(RestoreOutcome::Failed, *lacking);
    return std::nullopt;
}

void PointRestore::add(const QString& name, const RestoreReport& share) {
    report_.restored += share.restored;
    report_.folders = std::max(report_.folders, share.folders);  // one record for all shares
    report_.skipped += share.skipped;
    report_.keptBoth += share.keptBoth;
    report_.bytes += share.bytes;
    report_.refused << share.refused;
    for (const EntryProblem& problem : share.failed)
        report_.failed.append(
            {problem.entry, QStringLiteral("%1 (em %2)").arg(problem.reason, name)});
    for (const QString& entry : share.unmatched)
        report_.failed.append({entry, QStringLiteral("ausente de %1").arg(name)});
    const bool unread =
        share.outcome == RestoreOutcome::Failed || share.outcome == RestoreOutcome::WrongPassword;
    if (unread && share.unmatched.isEmpty()) report_.failed.append({name, share.reason});
}

void PointRestore::restoreShare(const QString& name, const QString& path,
                                const QStringList& entries) {
    if (entries.isEmpty() || cancel_) return;
    RestoreRequest share = request_;
    share.archivePath = path;
    share.exactEntries = entries;
    share.madeFolders = madeFolders_;
    share.itemStates = itemStates_;
    qint64 shareBytes = 0;  // written by the restorer's calls, one at a time
    const RestoreProgress progress = [&](qint64 done, qint64 total) {
        shareBytes = total;
        if (callbacks_.progress) callbacks_.progress(doneBytes_ + done, totalBytes_);
    };
    add(name, restoreArchive(share, cancel_, progress));
    doneBytes_ += shareBytes;
}

RestoreReport PointRestore::run() {
    for (auto step : {&PointRestore::locate, &PointRestore::check, &PointRestore::readTree,
                      &PointRestore::plan, &PointRestore::fetch, &PointRestore::checkSpace}) {
        if (std::optional<RestoreReport> stop = (this->*step)()) return *stop;
        if (cancel_) return RestoreReport::endedWith(RestoreOutcome::Cancelled, {});
    }
    if (callbacks_.phase) callbacks_.phase(RestorePhase::Restoring);
    for (const auto& [name, holder] : holders_) restoreShare(name, holder.path, holder.contents);
    // Last: writing a file in a folder would change the folder's time.
    for (const auto& [name, holder] : holders_) restoreShare(name, holder.path, holder.folders);
    const bool whole =
        report_.refused.isEmpty() && report_.failed.isEmpty() && report_.unmatched.isEmpty();
    report_.outcome = cancel_ ? RestoreOutcome::Cancelled
                              : (whole ? RestoreOutcome::Done : RestoreOutcome::Partial);
    return report_;
}

}  // namespace

QList<ArchiveEntry> restorePointEntries(const QString& archivePath, const QByteArray& password,
                                        const QStringList& folders) {
    const QStringList chainFolders = QStringList{QFileInfo(archivePath).absolutePath()} + folders;
    if (const std::optional<PointTree> tree = readPointTree(archivePath, chainFolders, password))
        return entriesOf(*tree);
    QList<ArchiveEntry> entries = readArchiveEntries(archivePath);
    const QString folder = QString::fromLatin1(kCatalogueFolder);
    entries.removeIf([&](const ArchiveEntry& entry) { return entry.name.startsWith(folder); });
    return entries;
}

std::optional<RestoreReport> restorePoint(const QString& archivePath, const ArchiveCopy& copy,
                                          const RestoreRequest& request,
                                          const SettingsSnapshot& settings,
                                          const std::atomic<bool>& cancel,
                                          const RestoreRunCallbacks& callbacks) {
    std::optional<Catalogue> catalogue;
    try {
        switch (catalogueLock(archivePath, request.password)) {
            case CatalogueLock::None:
                return std::nullopt;
            case CatalogueLock::WrongPassword:
                return RestoreReport::endedWith(RestoreOutcome::WrongPassword, wrongPasswordText());
            case CatalogueLock::Opens:
                break;
        }
        catalogue = readCatalogue(archivePath, request.password);
    } catch (const Error& error) {
        return RestoreReport::endedWith(RestoreOutcome::Failed, error.message());
    }
    if (!catalogue) return std::nullopt;
    return PointRestore(archivePath, copy, *catalogue, request, settings, cancel, callbacks).run();
}
