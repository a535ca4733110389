/*
 * Walks the named sources depth first and hands each kept item to a Sink, a folder before its
 * contents. walk() registers the exclusions before the first source, because an item is tested
 * only against patterns already added, and calls finish() last, when the counters are final.
 * Inside Walker, addSource() sends a name with a wildcard in its last part to addPattern() and
 * other names to addWhole(); both paths get their listings from list(), while FolderReader reads
 * ahead. Problems reach the same sink, flagged true when they come through missing() and false for
 * mere notices.
 */
#include "selection/walk.h"

#include <cerrno>
#include <utility>

#include "selection/exclusions.h"
#include "selection/folder_reader.h"
#include "selection/name_pattern.h"
#include "selection/path_names.h"
#include "selection/system_reason.h"

namespace selection {

namespace {

using Ticket = FolderReader::Ticket;
using Want = FolderReader::Want;

// The reads of one listing's child folders, dropped when the walk leaves it.
class Tickets {
public:
    Tickets(FolderReader& reader, std::vector<Ticket> tickets)
        : reader_(reader), tickets_(std::move(tickets)) {}
    // Tickets already taken need no tracking here: drop() leaves a taken read as it is, so an
    // early or normal exit can drop whatever is not null.
    ~Tickets() {
        for (const Ticket& ticket : tickets_) {
            if (ticket) reader_.drop(ticket);
        }
    }
    Tickets(const Tickets&) = delete;
    Tickets& operator=(const Tickets&) = delete;

    // The index is the child's position in the listing the tickets were made from.
    const Ticket& operator[](size_t i) const { return tickets_[i]; }

private:
    FolderReader& reader_;
    std::vector<Ticket> tickets_;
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

// An empty real path means that it equals the named one or could not be resolved.
Place placeOf(const std::string& path) {
    std::string real = realPath(path);
    if (real == path) real.clear();
    return {path, std::move(real)};
}

// Extends both names without asking the system again: named "/l" with real "/mnt/d" and child "x"
// gives "/l/x" and "/mnt/d/x". An empty real path stays empty all the way down.
Place below(const Place& folder, const std::string& name) {
    return {joinPath(folder.named, name),
            folder.real.empty() ? std::string() : joinPath(folder.real, name)};
}

std::string notMatched(const std::string& name, const std::string& reason) {
    return "name not matched: " + name + " (" + reason + ")";
}

class Walker {
public:
    Walker(const WalkRules& rules, Sink& sink)
        : rules_(rules), sink_(sink), reader_(rules.threads) {}

    void exclude(const std::string& pattern) {
        if (pattern.empty()) return sink_.problem("exclusion without a pattern, ignored", false);
        exclusions_.add(pattern, rules_.base);
    }

    void addSource(const std::string& name) {
        if (name.empty()) return missing("name not matched: (empty name)");
        const std::string path = absolutePath(name, rules_.base);
        const PathParts parts = splitPath(path);
        // Only the last part is checked for wildcards; a "*" in an earlier part is taken literally
        // as a folder name.
        if (path != "/" && hasWildcard(parts.last)) return addPattern(name, parts);
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) return missing(notMatched(name, reasonText(errno)));
        // A link the caller names is followed: its target goes in under the link's name.
        if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) {
            // Saved before any text is built, since later calls may change errno. ENOENT here
            // concerns the target, because lstat has just found the link itself.
            const int error = errno;
            if (error == ENOENT) {
                return missing(notMatched(name, "link target missing: " + errorText(error)));
            }
            return missing(notMatched(name, reasonText(error)));
        }
        if (!isData(st)) return missing("not a regular file, not added: " + name);
        addWhole(placeOf(path), st, nullptr);
    }

    void finish() {
        for (const std::string& line : exclusions_.summary()) sink_.problem(line, false);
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
        if (matchesEverything(parts.last)) return addWhole(folder, st, nullptr);
        if (leftOut(folder, st)) return;
        // Shared by the whole recursion, so a pattern that finds nothing is reported once and not
        // once per folder.
        bool matched = false;
        addMatches(folder, nullptr, 0, parts.last, matched);
        if (!matched) missing("name not matched: " + name);
    }

    // `ticket` as for addWhole(); `depth`: folders below the walk's root.
    void addMatches(const Place& folder, const Ticket& ticket, unsigned depth,
                    const std::string& pattern, bool& matched) {
        const Listing listing = list(folder, ticket, false).listing;
        // Must agree with the loop below. A folder the loop enters after Nothing was answered
        // would have a null ticket, and list() would then read it as a root, following links.
        const auto want = [&](const Child& child) {
            if (matchesPattern(child.name, pattern)) return Want::Whole;
            return rules_.recurse ? Want::Alone : Want::Nothing;
        };
        const Tickets folders(reader_, reader_.ahead(listing, folder.readPath(), depth, want));
        for (size_t i = 0; i < listing.children.size(); ++i) {
            const Child& child = listing.children[i];
            const Place place = below(folder, child.name);
            if (matchesPattern(child.name, pattern)) {
                // Set before the exclusions are consulted, so a match that is then left out still
                // counts as matched.
                matched = true;
                addWhole(place, child.st, folders[i]);
            } else if (rules_.recurse && S_ISDIR(child.st.st_mode) && !leftOut(place, child.st)) {
                addMatches(place, folders[i], depth + 1, pattern, matched);
            }
        }
    }

    // A file or link as one item, a folder with everything below it. A
    // special file met on the way is named, but is not lost: it holds no
    // data to lose. `ticket`: a folder's read, made with its parent's;
    // null for a walk's root.
    void addWhole(const Place& place, const struct stat& st, const Ticket& ticket) {
        // Tested first, so an excluded special file is counted by its pattern and gives no notice,
        // and an excluded folder is never read.
        if (leftOut(place, st)) return;
        if (!isData(st)) {
            return sink_.problem("skipped special file: " + place.named + " (" + kindOf(st) + ")",
                                 false);
        }
        sink_.item(place, st);
        if (!S_ISDIR(st.st_mode)) return;
        FolderReader::Folder folder = list(place, ticket, true);
        const Listing& listing = folder.listing;
        // Only the tickets are moved out; the listing reference above stays valid because folder
        // lives until the loop ends.
        const Tickets folders(reader_, std::move(folder.folders));
        for (size_t i = 0; i < listing.children.size(); ++i) {
            const Child& child = listing.children[i];
            addWhole(below(place, child.name), child.st, folders[i]);
        }
    }

    bool leftOut(const Place& place, const struct stat& st) {
        return !exclusions_.empty() &&
               exclusions_.leaveOut(place.named, place.real, S_ISDIR(st.st_mode));
    }

    // The folder's children sorted by name, with their own (not followed)
    // status. `ticket`: its read; null for a walk's root, read here with the
    // links on its path followed.
    FolderReader::Folder list(const Place& folder, const Ticket& ticket, bool whole) {
        // whole matters only for a root: a ticket had its scope fixed when it was made.
        FolderReader::Folder read =
            reader_.take(ticket ? ticket : reader_.root(folder.readPath(), whole));
        // An error does not stop the walk; the children read before it are returned and walked as
        // usual.
        if (read.listing.error != 0) {
            missing("could not read folder: " + folder.named + " (" +
                    reasonText(read.listing.error) + ")");
        }
        return read;
    }

    void missing(const std::string& line) { sink_.problem(line, true); }

    const WalkRules& rules_;
    Sink& sink_;
    Exclusions exclusions_;
    FolderReader reader_;
};

}  // namespace

Request splitNames(const std::vector<std::string>& names) {
    Request request;
    for (const std::string& name : names) {
        // "-x *.tmp" gives the pattern "*.tmp". A bare prefix gives an empty pattern, which
        // exclude() reports and ignores.
        if (name.starts_with(kExclusionPrefix)) {
            request.exclusions.push_back(name.substr(kExclusionPrefix.size()));
        } else {
            request.sources.push_back(name);
        }
    }
    return request;
}

void walk(const Request& request, const WalkRules& rules, Sink& sink) {
    Walker walker(rules, sink);
    for (const std::string& pattern : request.exclusions) walker.exclude(pattern);
    for (const std::string& name : request.sources) walker.addSource(name);
    walker.finish();
}

}  // namespace selection
