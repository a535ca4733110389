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

std::string currentFolder() {
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    return cwd ? std::string(cwd.get()) : std::string("/");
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

    void addSource(const std::string& name) {
        if (name.empty()) return missing("name not matched: (empty name)");
        const std::string path = absolutePath(name, base_);
        const PathParts parts = splitPath(path);
        if (path != "/" && hasWildcard(parts.last)) return addPattern(name, parts);
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) {
            return missing("name not matched: " + name + " (" + errorText(errno) + ")");
        }
        if (!isData(st)) return missing("not a regular file, not added: " + name);
        addWhole(path, st);
    }

    Selection take() { return std::move(selection_); }

private:
    // The folder holding a pattern is followed like any folder on a path.
    void addPattern(const std::string& name, const PathParts& parts) {
        struct stat st;
        if (::stat(parts.folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            return missing("name not matched: " + name + " (no such folder)");
        }
        if (matchesEverything(parts.last)) return addWhole(parts.folder, st);
        bool matched = false;
        addMatches(parts.folder, parts.last, matched);
        if (!matched) missing("name not matched: " + name);
    }

    void addMatches(const std::string& folder, const std::string& pattern, bool& matched) {
        for (const Child& child : listFolder(folder)) {
            const std::string path = joinPath(folder, child.name);
            if (matchesPattern(child.name, pattern)) {
                matched = true;
                addWhole(path, child.st);
            } else if (recurse_ && S_ISDIR(child.st.st_mode)) {
                addMatches(path, pattern, matched);
            }
        }
    }

    // A file or link as one entry, a folder with everything below it.
    void addWhole(const std::string& path, const struct stat& st) {
        if (!isData(st)) return;
        addItem(path, st);
        if (!S_ISDIR(st.st_mode)) return;
        for (const Child& child : listFolder(path)) addWhole(joinPath(path, child.name), child.st);
    }

    void addItem(const std::string& path, const struct stat& st) {
        const bool folder = S_ISDIR(st.st_mode);
        if (folder && !folderEntries_) return;
        if (S_ISREG(st.st_mode) && st.st_dev == excluded_.dev && st.st_ino == excluded_.ino) return;
        std::string name = entryName(path, naming_);
        if (name.empty()) return;
        if (folder) name += '/';
        if (!claimName(name, path, st)) return;
        SourceEntry entry;
        entry.kind = folder                ? EntryKind::Folder
                     : S_ISLNK(st.st_mode) ? EntryKind::Symlink
                                           : EntryKind::File;
        entry.path = path;
        entry.name = std::move(name);
        entry.size = folder ? 0 : static_cast<uint64_t>(st.st_size);
        entry.mode = st.st_mode;
        entry.uid = st.st_uid;
        entry.gid = st.st_gid;
        entry.mtime = st.st_mtime;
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
            missing("could not read link: " + entry.path + " (" + errorText(errno) + ")");
            return false;
        }
        target.resize(static_cast<size_t>(length));
        entry.size = target.size();
        entry.linkTarget = std::move(target);
        return true;
    }

    // The folder's children sorted by name, with their own (not followed) status.
    std::vector<Child> listFolder(const std::string& folder) {
        std::vector<Child> children;
        std::unique_ptr<DIR, FolderCloser> dir(::opendir(folder.c_str()));
        if (!dir) {
            missing("could not read folder: " + folder + " (" + errorText(errno) + ")");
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
    Selection selection_;
    std::unordered_map<std::string, std::pair<dev_t, ino_t>> taken_;  // name -> item
};

}  // namespace

Selection selectEntries(const std::vector<std::string>& names, const ArchiveOptions& options,
                        const Reporter& reporter, ExcludedFile excluded) {
    Selector selector(options, reporter, excluded);
    for (const std::string& name : names) selector.addSource(name);
    return selector.take();
}

}  // namespace zip32
