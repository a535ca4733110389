/*
 * Collects the entries of one archive call: selectEntries hands an EntryCollector to the walk,
 * which calls back with items and problems. An item that passes the filters is named, checked
 * against the names already taken and stored, its texts in the selection's TextStore and its
 * status in the entry list. The first item stored under a name keeps it, so the order of the walk
 * decides between two rivals. The finished selection is moved out at the end, which leaves the
 * collector spent.
 */
#include "selection.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>
#include <utility>

#include "selection/path_names.h"
#include "zip_error.h"

namespace zip32 {

namespace {

// Makes each item the walk selects an entry, named by the call's options.
class EntryCollector : public selection::Sink {
public:
    // Junking folders drops folder entries just as the flag against them does. rules_ is filled
    // last because it reads naming_.rootDir.
    EntryCollector(const ArchiveOptions& options, const Reporter& reporter, ExcludedFile excluded)
        : reporter_(reporter),
          excluded_(excluded),
          folderEntries_(!options.flag(ZP_FLAG_NO_DIR_ENTRIES) && !options.flag(ZP_FLAG_JUNK_DIR)) {
        const std::string cwd = selection::currentFolder();
        naming_.junkFolders = options.flag(ZP_FLAG_JUNK_DIR);
        if (!options.rootDir.empty())
            naming_.rootDir = selection::absolutePath(options.rootDir, cwd);
        // Relative names are relative to the naming root, else to the current folder.
        rules_ = {naming_.rootDir.empty() ? cwd : naming_.rootDir, options.recurse != 0};
    }

    const selection::WalkRules& walkRules() const { return rules_; }

    void item(const selection::Place& place, const struct stat& st) override {
        const bool folder = S_ISDIR(st.st_mode);
        if (folder && !folderEntries_) return;
        // Device and inode identify the excluded file under whatever path the walk reached it.
        if (S_ISREG(st.st_mode) && st.st_dev == excluded_.dev && st.st_ino == excluded_.ino) return;
        std::string name = selection::entryName(place.named, naming_);
        if (name.empty()) return;
        // Added before the check, so a folder `a` claims `a/` and does not collide with a file
        // `a`.
        if (folder) name += '/';
        if (!nameIsFree(name, place.named, st)) return;
        SourceEntry entry;
        entry.kind = folder                ? EntryKind::Folder
                     : S_ISLNK(st.st_mode) ? EntryKind::Symlink
                                           : EntryKind::File;
        // For a link this is only a first estimate of the target's length; the length really read
        // replaces it below, and linkTarget() relies on that.
        entry.size = folder ? 0 : static_cast<uint64_t>(st.st_size);
        entry.mode = st.st_mode;
        entry.uid = st.st_uid;
        entry.gid = st.st_gid;
        entry.mtime = st.st_mtim.tv_sec;
        entry.mtimeNsec = static_cast<uint32_t>(st.st_mtim.tv_nsec);
        std::string target;
        if (entry.kind == EntryKind::Symlink) {
            if (!readLink(place, entry.size, target)) {
                // Its name stays taken, as by any item the walk reached.
                taken_.emplace(std::string_view(selection_.texts.add(name), name.size()),
                               std::pair(st.st_dev, st.st_ino));
                return;
            }
            entry.size = target.size();
        }
        storeTexts(entry, place, name, target);
        // The key must view the stored copy: `name` dies on return, while text in the store never
        // moves.
        taken_.emplace(entry.name(), std::pair(st.st_dev, st.st_ino));
        selection_.entries.push_back(entry);
    }

    void problem(const std::string& line, bool lost) override {
        reporter_.problem(line);
        if (lost) selection_.incomplete = true;
    }

    Selection take() { return std::move(selection_); }

private:
    // False when the name is taken: silently for the same item named twice,
    // with a report when another item would be lost under it.
    bool nameIsFree(const std::string& name, const std::string& path, const struct stat& st) {
        const auto it = taken_.find(name);
        if (it == taken_.end()) return true;
        if (it->second != std::pair(st.st_dev, st.st_ino)) {
            problem("duplicate name " + name + ", not added: " + path, true);
        }
        return false;
    }

    bool readLink(const selection::Place& place, uint64_t size, std::string& target) {
        // readlink cuts a long target without an error and adds no NUL. The buffer is therefore a
        // byte larger than the reported size, and at least 4096 since some file systems report 0;
        // the resize then trims it to the length read.
        target.assign(std::max<uint64_t>(size + 1, 4096), '\0');
        const ssize_t length = ::readlink(place.readPath().c_str(), target.data(), target.size());
        if (length < 0) {
            problem("could not read link: " + place.named + " (" + reasonText(errno) + ")", true);
            return false;
        }
        target.resize(static_cast<size_t>(length));
        return true;
    }

    // The entry's texts, laid out as source_entry.h has them, into the store.
    void storeTexts(SourceEntry& entry, const selection::Place& place, const std::string& name,
                    const std::string& target) {
        std::string& text = scratch_;
        text.assign(place.named);
        if (entry.kind == EntryKind::Folder) text += '/';
        entry.shownLength = static_cast<uint32_t>(place.named.size());
        // `/data/a.txt` archived as `a.txt` shares its tail: the text has 11 bytes, so nameStart
        // is 11 - 5 = 6. Without a separate read path, readStart stays 0, the named path itself,
        // and linkStart is 12. A name that is no tail goes behind a NUL, which path() needs as its
        // end.
        if (!text.ends_with(name)) {
            text += '\0';
            text += name;
        }
        entry.nameStart = static_cast<uint32_t>(text.size() - name.size());
        entry.nameLength = static_cast<uint32_t>(name.size());
        text += '\0';
        if (!place.real.empty()) {
            entry.readStart = static_cast<uint32_t>(text.size());
            text += place.real;
            text += '\0';
        }
        entry.linkStart = static_cast<uint32_t>(text.size());
        text += target;
        entry.text = selection_.texts.add(text);
    }

    const Reporter& reporter_;
    ExcludedFile excluded_;
    bool folderEntries_;
    selection::NamingRules naming_;
    selection::WalkRules rules_;
    Selection selection_;
    std::unordered_map<std::string_view, std::pair<dev_t, ino_t>> taken_;  // name -> item
    std::string scratch_;  // an entry's texts, before they go to the store
};

}  // namespace

Selection selectEntries(const selection::Request& request, const std::string& ownPattern,
                        const ArchiveOptions& options, const Reporter& reporter,
                        ExcludedFile excluded) {
    EntryCollector collector(options, reporter, excluded);
    // A copy, since the caller's request is const and must not gain the extra pattern.
    selection::Request walked = request;
    if (!ownPattern.empty()) walked.exclusions.push_back(ownPattern);
    selection::walk(walked, collector.walkRules(), collector);
    return collector.take();
}

}  // namespace zip32
