// Turns the names of one archive call into the ordered list of entries: the
// walk of the selection rules (selection/walk.h) under the call's options.
// The options name the entries (a naming root, bare names) and may leave
// folder entries out; the archive being replaced is never an entry. Every
// line of the walk goes to the reporter, and so does a name taken by another
// item (not added) and a link that cannot be read; a lost source marks the
// selection incomplete. Runs on the calling thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "archive_options.h"
#include "reporter.h"
#include "selection/walk.h"
#include "source_entry.h"
#include "text_store.h"

namespace zip32 {

struct Selection {
    TextStore texts;                   // the entries' paths and names
    std::vector<SourceEntry> entries;  // in archive order, names unique
    bool incomplete = false;           // some source was missing or unreadable
};

// `excluded` names the file never to archive (the archive being replaced);
// dev 0 and ino 0 for none.
struct ExcludedFile {
    dev_t dev = 0;
    ino_t ino = 0;
};

// The entries for `request`. `ownPattern`, when not empty, is one more
// exclusion pattern: the library's own temporary files beside the target.
// Prints one line per exclusion pattern that left something out.
Selection selectEntries(const selection::Request& request, const std::string& ownPattern,
                        const ArchiveOptions& options, const Reporter& reporter,
                        ExcludedFile excluded);

}  // namespace zip32
