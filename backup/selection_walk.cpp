#include "backup/selection_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "backup/own_archives.h"
#include "platform/file_name.h"

namespace {

constexpr std::string_view kExclusionPrefix = "-x ";

using Parts = std::vector<std::string>;

// The path's parts, "." dropped and ".." taken back, as the writer reads a name.
void appendParts(std::string_view text, Parts& parts) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view part = text.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        start = end + 1;
    }
}

std::string joinParts(const Parts& parts, size_t count) {
    std::string path;
    for (size_t i = 0; i < count; ++i) path += '/' + parts[i];
    return path.empty() ? std::string("/") : path;
}

std::string joinPath(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string realPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

std::string currentFolder() {
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    return cwd ? std::string(cwd.get()) : std::string("/");
}

bool hasWildcard(std::string_view text) {
    return text.find_first_of("*?") != std::string_view::npos;
}

bool matchesEverything(std::string_view pattern) {
    return pattern == "*" || pattern == "*.*";
}

// Bytes of the UTF-8 character at `text[i]`: "?" takes a whole one, as in the writer.
size_t characterLength(std::string_view text, size_t i) {
    size_t end = i + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    return end - i;
}

bool matchesPattern(std::string_view name, std::string_view pattern) {
    if (matchesEverything(pattern)) return true;
    size_t n = 0, p = 0;
    size_t starP = std::string_view::npos, starN = 0;  // the last "*": where to go back to
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            n += characterLength(name, n);
            ++p;
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++n, ++p;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            starN += characterLength(name, starN);
            n = starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// An exclusion pattern in each form that reaches the same place: as given
// and, when the folder before its first wildcard leads through a link, from
// where that link leads.
class Exclusion {
public:
    explicit Exclusion(const std::string& path) {
        Parts parts;
        appendParts(path, parts);
        forms_.push_back(parts);
        size_t fixed = 0;
        while (fixed + 1 < parts.size() && !hasWildcard(parts[fixed])) ++fixed;
        if (fixed == 0) return;
        const std::string folder = joinParts(parts, fixed);
        const std::string real = realPath(folder);
        if (real.empty() || real == folder) return;
        Parts resolved;
        appendParts(real, resolved);
        resolved.insert(resolved.end(), parts.begin() + static_cast<std::ptrdiff_t>(fixed),
                        parts.end());
        forms_.push_back(std::move(resolved));
    }

    bool matches(const std::string& path) const {
        Parts parts;
        appendParts(path, parts);
        return std::any_of(forms_.begin(), forms_.end(), [&](const Parts& form) {
            return form.size() == parts.size() &&
                   std::equal(parts.begin(), parts.end(), form.begin(), matchesPattern);
        });
    }

private:
    std::vector<Parts> forms_;
};

// An item as reached: the path its name comes from, and where it really is
// when a link on the way leads elsewhere (empty: the same).
struct Place {
    std::string named;
    std::string real;

    const std::string& readPath() const { return real.empty() ? named : real; }
};

Place placeOf(const std::string& path) {
    std::string real = realPath(path);
    if (real == path) real.clear();
    return {path, std::move(real)};
}

Place below(const Place& folder, const std::string& name) {
    return {joinPath(folder.named, name),
            folder.real.empty() ? std::string() : joinPath(folder.real, name)};
}

bool isData(const struct stat& st) {
    return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode);
}

ItemKind kindOf(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return ItemKind::Folder;
    return S_ISLNK(st.st_mode) ? ItemKind::Link : ItemKind::File;
}

struct Child {
    std::string name;
    struct stat st;
};

struct FolderCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The folder's children, sorted by name, with their own (not followed) status.
std::vector<Child> listFolder(const std::string& path) {
    std::vector<Child> children;
    std::unique_ptr<DIR, FolderCloser> dir(::opendir(path.c_str()));
    if (!dir) return children;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        Child child{std::string(name), {}};
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &child.st, AT_SYMLINK_NOFOLLOW) == 0)
            children.push_back(std::move(child));
    }
    std::sort(children.begin(), children.end(),
              [](const Child& a, const Child& b) { return a.name < b.name; });
    return children;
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

class Walker {
public:
    explicit Walker(const std::string& base) : base_(base) {}

    void exclude(std::string_view pattern) {
        if (pattern.empty()) return;
        exclusions_.emplace_back(absolute(pattern));
    }

    void addSource(const std::string& name) {
        if (name.empty()) return;
        const std::string path = absolute(name);
        const size_t slash = path.rfind('/');
        const std::string last = path.substr(slash + 1);
        if (path != "/" && hasWildcard(last))
            return addPattern(slash == 0 ? std::string("/") : path.substr(0, slash), last);
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) return;
        if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) return;  // listed: followed
        if (isData(st)) addWhole(placeOf(path), st);
    }

    QList<CatalogueItem> take() { return std::move(items_); }

private:
    std::string absolute(std::string_view name) const {
        Parts parts;
        if (name.empty() || name.front() != '/') appendParts(base_, parts);
        appendParts(name, parts);
        return joinParts(parts, parts.size());
    }

    void addPattern(const std::string& folderPath, const std::string& pattern) {
        struct stat st;
        if (::stat(folderPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
        const Place folder = placeOf(folderPath);
        if (matchesEverything(pattern)) return addWhole(folder, st);
        if (leftOut(folder)) return;
        for (const Child& child : listFolder(folder.readPath()))
            if (matchesPattern(child.name, pattern)) addWhole(below(folder, child.name), child.st);
    }

    void addWhole(const Place& place, const struct stat& st) {
        if (!isData(st) || leftOut(place)) return;
        addItem(place, st);
        if (!S_ISDIR(st.st_mode)) return;
        for (const Child& child : listFolder(place.readPath()))
            addWhole(below(place, child.name), child.st);
    }

    bool leftOut(const Place& place) const {
        return std::any_of(exclusions_.begin(), exclusions_.end(), [&](const Exclusion& e) {
            return e.matches(place.named) || (!place.real.empty() && e.matches(place.real));
        });
    }

    // Named as the writer names the entry: the path without its leading "/";
    // a name met twice keeps its first item, as in the archive.
    void addItem(const Place& place, const struct stat& st) {
        if (place.named.size() < 2 || !taken_.insert(place.named).second) return;
        CatalogueItem item;
        item.name = nameFromBytes(QByteArrayView(place.named).sliced(1));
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

    std::string base_;  // what relative names are relative to
    std::vector<Exclusion> exclusions_;
    std::unordered_set<std::string> taken_;
    OwnerNames owners_;
    QList<CatalogueItem> items_;
};

}  // namespace

QList<CatalogueItem> walkSelection(const QStringList& sources, const QStringList& archiveFolders) {
    Walker walker(currentFolder());
    std::vector<std::string> names;
    for (const QString& line : sources + ownArchiveExclusions(archiveFolders)) {
        std::string name = nameToBytes(line).toStdString();
        if (name.starts_with(kExclusionPrefix))
            walker.exclude(std::string_view(name).substr(kExclusionPrefix.size()));
        else
            names.push_back(std::move(name));
    }
    for (const std::string& name : names) walker.addSource(name);
    return walker.take();
}
