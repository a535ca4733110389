// The selection rules: which items the names of one archive call select, in
// archive order. The archive writer (zip32) archives what this walk gives,
// and the backup's catalogue predicts the writer's entries with the same
// walk, so the two cannot disagree.
//
// A name is a file path, or a folder path whose last part may be a pattern
// (name_pattern.h). What a name or a pattern matches:
//   - a file: one item;
//   - a folder: taken whole, its own item and everything below at any depth;
//   - a symbolic link named by the caller: followed; what it leads to, a file
//     or a folder taken whole, goes in under the link's own (listed) name. A
//     dangling link or a link loop is a missing source;
//   - "*" or "*.*": the folder that holds the pattern is taken whole; that
//     folder may be reached through a link;
//   - other patterns select matching names in their folder; with `recurse`
//     in every folder below it as well.
// A link met inside a folder, or matched by a pattern, is one link item
// (never followed: no loop, no duplicate). Items are named by the paths as
// the caller named them; files are read from where those paths lead.
// Devices, pipes and sockets inside a walked folder are not data: each is
// skipped with a line naming it, the selection still complete. Items that
// match an exclusion pattern (exclusions.h) are left out with everything
// below them. A name that selects nothing and a folder that cannot be read
// are reported as lost. Folders are listed in byte order of their children's
// names.
//
// Each folder is opened once, below its parent and never through a link (a
// folder replaced by a link since its status was taken is reported as not
// readable, never followed), its entries read with getdents64 and their
// status taken relative to it (folder_listing.h). With `threads`, folders are
// read ahead on that many threads of its own (folder_reader.h); the items and
// problems still reach the Sink in the same order, on the calling thread.
// A walk holds the listings (each child's name and status) of the folders
// on the path it is in, and, with threads, at most a few more per thread:
// nothing per item of the selection.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

namespace selection {

// What one archive call was asked for: sources, and exclusion patterns as the
// names gave them (without their "-x ").
struct Request {
    std::vector<std::string> sources;
    std::vector<std::string> exclusions;
};

// Tells the sources among an archive call's names from its exclusion patterns.
Request splitNames(const std::vector<std::string>& names);

// An item as the walk reaches it: the path its name comes from and, when
// different (a listed link was followed, or a link on the way), where it
// really is and is read from.
struct Place {
    std::string named;
    std::string real;  // empty: the same as `named`

    const std::string& readPath() const { return real.empty() ? named : real; }
};

// What a walk tells its caller, in order, on the walk's thread.
class Sink {
public:
    virtual ~Sink() = default;
    // A file, folder or link selected; `st` is its own status, a listed
    // link's that of what it leads to.
    virtual void item(const Place& place, const struct stat& st) = 0;
    // A line for the report; `lost` when a source, or some of it, is not selected.
    virtual void problem(const std::string& line, bool lost) = 0;
};

struct WalkRules {
    std::string base;      // absolute: what relative names and patterns are relative to
    bool recurse = false;  // a pattern also selects in the folders below its own
    unsigned threads = 0;  // threads reading folders ahead; 0: each read when the walk reaches it
};

// Walks every source of `request` in order, leaving out what its exclusions
// match; last, one problem line per exclusion pattern that left something out.
void walk(const Request& request, const WalkRules& rules, Sink& sink);

}  // namespace selection
