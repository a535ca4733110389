// Turns the source names of one archive call into the ordered list of entries.
//
// A name is a file path, or a folder path whose last part may be a pattern
// (name_pattern.h). What a name or a pattern matches:
//   - a file: one entry;
//   - a folder: taken whole, its own entry and everything below at any depth;
//   - a symbolic link named by the caller: followed; what it leads to, a file
//     or a folder taken whole, goes in under the link's own (listed) name. A
//     dangling link or a link loop is a missing source;
//   - "*" or "*.*": the folder that holds the pattern is taken whole; that
//     folder may be reached through a link;
//   - other patterns select matching names in their folder; in recursion modes
//     1 and 2 in every folder below it as well.
// A link met inside a folder, or matched by a pattern, is one link entry
// (never followed: no loop, no duplicate). Entry names come from the paths as
// the caller named them; files are read from where those paths lead.
// Devices, pipes and sockets inside a walked folder are not data: each is
// skipped with a line naming it, the selection still complete. Items that
// match an exclusion pattern (exclusions.h) are left out with everything
// below them, and so is the archive being replaced. A name that selects
// nothing, a folder that cannot be read and a name taken by another file are
// reported through the reporter and mark the selection incomplete. Runs on
// the calling thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "archive_options.h"
#include "exclusions.h"
#include "reporter.h"
#include "source_entry.h"

namespace zip32 {

struct Selection {
    std::vector<SourceEntry> entries;  // in archive order, names unique
    bool incomplete = false;           // some source was missing or unreadable
};

// `excluded` names the file never to archive (the archive being replaced);
// dev 0 and ino 0 for none.
struct ExcludedFile {
    dev_t dev = 0;
    ino_t ino = 0;
};

// What one archive call was asked for: sources, and exclusion patterns as the
// command record gave them (without their "-x ").
struct Request {
    std::vector<std::string> sources;
    std::vector<std::string> exclusions;
};

// Tells the sources of a command record's names from its exclusion patterns.
Request splitNames(const std::vector<std::string>& names);

// The entries for `request`. `ownPattern`, when not empty, is one more
// exclusion pattern: the library's own temporary files beside the target.
// Prints one line per exclusion pattern that left something out.
Selection selectEntries(const Request& request, const std::string& ownPattern,
                        const ArchiveOptions& options, const Reporter& reporter,
                        ExcludedFile excluded);

}  // namespace zip32
