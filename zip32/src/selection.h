// Turns the source names of one archive call into the ordered list of entries.
//
// A name is a file path, or a folder path whose last part may be a pattern
// (name_pattern.h). What a name or a pattern matches:
//   - a file: one entry;
//   - a symbolic link: one link entry (never followed: no loop, no duplicate);
//   - a folder: taken whole, its own entry and everything below at any depth;
//   - "*" or "*.*": the folder that holds the pattern is taken whole;
//   - other patterns select matching names in their folder; in recursion modes
//     1 and 2 in every folder below it as well.
// Devices, pipes and sockets inside a walked folder are not data and are
// skipped. A name that selects nothing, a folder that cannot be read and a
// name taken by another file are reported through the reporter and mark the
// selection incomplete. Runs on the calling thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "archive_options.h"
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

Selection selectEntries(const std::vector<std::string>& names, const ArchiveOptions& options,
                        const Reporter& reporter, ExcludedFile excluded);

}  // namespace zip32
