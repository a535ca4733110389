#include "selection.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <unordered_map>
#include <utility>

#include "name_pattern.h"
#include "path_names.h"
#include "zip_error.h"

namespace zip32 {

namespace {

struct Child {
    std::string name;
    struct stat st;
};

struct FolderCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

bool isData(const struct stat& st) {
    return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode);
}

const char* kindOf(const struct stat& st) {
    if (S_ISFIFO(st.st_mode)) return "named pipe";
    if (S_ISSOCK(st.st_mode)) return "socket";
    if (S_ISCHR(st.st_mode)) return "character device";
    if (S_ISBLK(st.st_mode)) return "block device";
    return "unknown kind";
}

std::string currentFolder() {
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    return cwd ? std::string(cwd.get()) : std::string("/");
}

// An item as the walk reaches it: the path its entry name comes from and,
// when different (a listed link was followed, or a link on the way), where
// it really is and is read from.
struct Place {
    std::string named;
    std::string real;  // empty: the same as `named`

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

std::string notMatched(const std::string& name, const std::string& reason) {
    return "name not matched: " + name + " (" + reason + ")";
}

class Selector {
public:
    Selector(const ArchiveOptions& options, const Reporter& reporter, ExcludedFile excluded)
        : reporter_(reporter),
          excluded_(excluded),
          folderEntries_(!options.flag(ZP_FLAG_NO_DIR_ENTRIES) && !options.flag(ZP_FLAG_JUNK_DIR)),
          recurse_(options.recurse != 0) {
        const std::string cwd = currentFolder();
        naming_.junkFolders = options.flag(ZP_FLAG_JUNK_DIR);
        if (!options.rootDir.empty()) naming_.rootDir = absolutePath(options.rootDir, cwd);
        base_ = naming_.rootDir.empty() ? cwd : naming_.rootDir;
    }

    void exclude(const std::string& pattern) {
        if (pattern.empty()) {
            reporter_.problem("exclusion without a pattern, ignored");
            return;
        }
        exclusions_.add(pattern, base_);
    }

    void addSource(const std::string& name) {
        if (name.empty()) return missing("name not matched: (empty name)");
        const std::string path = absolutePath(name, base_);
        const PathParts parts = splitPath(path);
        if (path != "/" && hasWildcard(parts.last)) return addPattern(name, parts);
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) return missing(notMatched(name, reasonText(errno)));
        // A link the caller names is followed: its target goes in under the link's name.
        if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) {
            const int error = errno;
            if (error == ENOENT) {
                return missing(notMatched(name, "link target missing: " + errorText(error)));
            }
            return missing(notMatched(name, reasonText(error)));
        }
        if (!isData(st)) return missing("not a regular file, not added: " + name);
        addWhole(placeOf(path), st);
    }

    Selection take() {
        exclusions_.report(reporter_);
        return std::move(selection_);
    }

private:
    // The folder holding a pattern is followed like any folder on a path.
    void addPattern(const std::string& name, const PathParts& parts) {
        struct stat st;
        if (::stat(parts.folder.c_str(), &st) != 0) {
            return missing(notMatched(name, "folder " + parts.folder + ": " + reasonText(errno)));
        }
        if (!S_ISDIR(st.st_mode)) return missing(notMatched(name, "not a folder: " + parts.folder));
        const Place folder = placeOf(parts.folder);
        if (matchesEverything(parts.last)) return addWhole(folder, st);
        if (leftOut(folder, st)) return;
        bool matched = false;
        addMatches(folder, parts.last, matched);
        if (!matched) missing("name not matched: " + name);
    }

    void addMatches(const Place& folder, const std::string& pattern, bool& matched) {
        for (const Child& child : listFolder(folder)) {
            const Place place = below(folder, child.name);
            if (matchesPattern(child.name, pattern)) {
                matched = true;
                addWhole(place, child.st);
            } else if (recurse_ && S_ISDIR(child.st.st_mode) && !leftOut(place, child.st)) {
                addMatches(place, pattern, matched);
            }
        }
    }

    // A file or link as one entry, a folder with everything below it. A
    // special file met on the way is named, but does not make the selection
    // incomplete: it holds no data to lose.
    void addWhole(const Place& place, const struct stat& st) {
        if (leftOut(place, st)) return;
        if (!isData(st)) {
            reporter_.problem("skipped special file: " + place.named + " (" + kindOf(st) + ")");
            return;
        }
        addItem(place, st);
        if (!S_ISDIR(st.st_mode)) return;
        for (const Child& child : listFolder(place)) addWhole(below(place, child.name), child.st);
    }

    bool leftOut(const Place& place, const struct stat& st) {
        return !exclusions_.empty() &&
               exclusions_.leaveOut(place.named, place.real, S_ISDIR(st.st_mode));
    }

    void addItem(const Place& place, const struct stat& st) {
        const bool folder = S_ISDIR(st.st_mode);
        if (folder && !folderEntries_) return;
        if (S_ISREG(st.st_mode) && st.st_dev == excluded_.dev && st.st_ino == excluded_.ino) return;
        std::string name = entryName(place.named, naming_);
        if (name.empty()) return;
        if (folder) name += '/';
        if (!claimName(name, place.named, st)) return;
        SourceEntry entry;
        entry.kind = folder                ? EntryKind::Folder
                     : S_ISLNK(st.st_mode) ? EntryKind::Symlink
                                           : EntryKind::File;
        entry.path = place.readPath();
        if (!place.real.empty()) entry.listed = place.named;
        entry.name = std::move(name);
        entry.size = folder ? 0 : static_cast<uint64_t>(st.st_size);
        entry.mode = st.st_mode;
        entry.uid = st.st_uid;
        entry.gid = st.st_gid;
        entry.mtime = st.st_mtim.tv_sec;
        entry.mtimeNsec = static_cast<uint32_t>(st.st_mtim.tv_nsec);
        if (entry.kind == EntryKind::Symlink && !readLink(entry)) return;
        selection_.entries.push_back(std::move(entry));
    }

    // False when the name is taken: silently for the same item named twice,
    // with a report when another item would be lost under it.
    bool claimName(const std::string& name, const std::string& path, const struct stat& st) {
        const auto [it, inserted] = taken_.try_emplace(name, st.st_dev, st.st_ino);
        if (inserted) return true;
        if (it->second != std::pair(st.st_dev, st.st_ino)) {
            missing("duplicate name " + name + ", not added: " + path);
        }
        return false;
    }

    bool readLink(SourceEntry& entry) {
        std::string target(std::max<uint64_t>(entry.size + 1, 4096), '\0');
        const ssize_t length = ::readlink(entry.path.c_str(), target.data(), target.size());
        if (length < 0) {
            missing("could not read link: " + entry.shownPath() + " (" + reasonText(errno) + ")");
            return false;
        }
        target.resize(static_cast<size_t>(length));
        entry.size = target.size();
        entry.linkTarget = std::move(target);
        return true;
    }

    // The folder's children sorted by name, with their own (not followed) status.
    std::vector<Child> listFolder(const Place& folder) {
        std::vector<Child> children;
        std::unique_ptr<DIR, FolderCloser> dir(::opendir(folder.readPath().c_str()));
        if (!dir) {
            missing("could not read folder: " + folder.named + " (" + reasonText(errno) + ")");
            return children;
        }
        while (const dirent* item = ::readdir(dir.get())) {
            const std::string name = item->d_name;
            if (name == "." || name == "..") continue;
            Child child{name, {}};
            // A child gone since the listing is simply no longer there.
            if (::fstatat(::dirfd(dir.get()), item->d_name, &child.st, AT_SYMLINK_NOFOLLOW) == 0) {
                children.push_back(std::move(child));
            }
        }
        std::sort(children.begin(), children.end(),
                  [](const Child& a, const Child& b) { return a.name < b.name; });
        return children;
    }

    void missing(const std::string& line) {
        reporter_.problem(line);
        selection_.incomplete = true;
    }

    const Reporter& reporter_;
    ExcludedFile excluded_;
    bool folderEntries_;
    bool recurse_;
    NamingRules naming_;
    std::string base_;  // what relative source names are relative to
    Exclusions exclusions_;
    Selection selection_;
    std::unordered_map<std::string, std::pair<dev_t, ino_t>> taken_;  // name -> item
};

}  // namespace

Request splitNames(const std::vector<std::string>& names) {
    Request request;
    for (const std::string& name : names) {
        if (name.starts_with(kExclusionPrefix)) {
            request.exclusions.push_back(name.substr(kExclusionPrefix.size()));
        } else {
            request.sources.push_back(name);
        }
    }
    return request;
}

Selection selectEntries(const Request& request, const std::string& ownPattern,
                        const ArchiveOptions& options, const Reporter& reporter,
                        ExcludedFile excluded) {
    Selector selector(options, reporter, excluded);
    for (const std::string& pattern : request.exclusions) selector.exclude(pattern);
    if (!ownPattern.empty()) selector.exclude(ownPattern);
    for (const std::string& name : request.sources) selector.addSource(name);
    return selector.take();
}

}  // namespace zip32
