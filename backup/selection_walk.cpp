#include "backup/selection_walk.h"

#include <QSet>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "backup/own_archives.h"
#include "platform/cpu_count.h"
#include "platform/file_name.h"
#include "selection/path_names.h"
#include "selection/walk.h"

namespace {

ItemKind kindOf(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return ItemKind::Folder;
    return S_ISLNK(st.st_mode) ? ItemKind::Link : ItemKind::File;
}

// The names of owners and groups, looked up once per id: a home holds few.
class OwnerNames {
public:
    const QString& user(uid_t uid) {
        return lookUp(users_, uid, [](uid_t id, std::vector<char>& buffer) -> const char* {
            struct passwd entry, *found = nullptr;
            getpwuid_r(id, &entry, buffer.data(), buffer.size(), &found);
            return found ? found->pw_name : nullptr;
        });
    }
    const QString& group(gid_t gid) {
        return lookUp(groups_, gid, [](gid_t id, std::vector<char>& buffer) -> const char* {
            struct group entry, *found = nullptr;
            getgrgid_r(id, &entry, buffer.data(), buffer.size(), &found);
            return found ? found->gr_name : nullptr;
        });
    }

private:
    template <typename Id, typename Find>
    const QString& lookUp(std::unordered_map<Id, QString>& known, Id id, Find find) {
        const auto at = known.find(id);
        if (at != known.end()) return at->second;
        std::vector<char> buffer(16384);
        const char* name = find(id, buffer);
        return known.emplace(id, name ? nameFromBytes(name) : QString()).first->second;
    }

    std::unordered_map<uid_t, QString> users_;
    std::unordered_map<gid_t, QString> groups_;
};

// Each item the walk selects, as a catalogue item; what the writer would
// report (missing sources, special files) is the writer's to say.
class CatalogueSink : public selection::Sink {
public:
    void item(const selection::Place& place, const struct stat& st) override {
        // Named as the writer names the entry without a naming root; a name
        // met twice keeps its first item, as in the archive.
        const std::string name = selection::entryName(place.named, {});
        if (name.empty()) return;
        CatalogueItem item;
        item.name = nameFromBytes(name);
        if (!isNew(item.name)) return;
        item.kind = kindOf(st);
        item.bytes = item.kind == ItemKind::Folder ? 0 : static_cast<qint64>(st.st_size);
        item.mtimeNs = static_cast<qint64>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
        item.mode = st.st_mode & 07777;
        item.uid = st.st_uid;
        item.gid = st.st_gid;
        item.user = owners_.user(st.st_uid);
        item.group = owners_.group(st.st_gid);
        items_.append(std::move(item));
    }

    void problem(const std::string&, bool) override {}

    QList<CatalogueItem> take() { return std::move(items_); }

private:
    // The set shares each name's text with its item.
    bool isNew(const QString& name) {
        const qsizetype before = taken_.size();
        taken_.insert(name);
        return taken_.size() != before;
    }

    QSet<QString> taken_;
    OwnerNames owners_;
    QList<CatalogueItem> items_;
};

}  // namespace

QList<CatalogueItem> walkSelection(const QStringList& sources, const QStringList& archiveFolders) {
    std::vector<std::string> names;
    for (const QString& line : sources + ownArchiveExclusions(archiveFolders))
        names.push_back(nameToBytes(line).toStdString());
    CatalogueSink sink;
    // The program's archive calls never ask the writer to recurse with a pattern.
    const selection::WalkRules rules{selection::currentFolder(), false,
                                     static_cast<unsigned>(usableCpuCount())};
    selection::walk(selection::splitNames(names), rules, sink);
    return sink.take();
}
