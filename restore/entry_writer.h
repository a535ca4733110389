// Writes one file or link entry of an archive at its place: the data goes to
// a temporary name beside the place (TemporaryFile: O_EXCL, O_NOFOLLOW, mode
// 0600), is read to its end, where libzip checks the CRC-32 or the AES
// authentication code, gets the entry's mode (without setuid, setgid and
// sticky bits; 0644 without Unix attributes) and modification time, and only
// then is renamed into place by the rule (entry_placement.h). A failure or a
// cancel removes the temporary name; nothing is left under the final one.
//
// Entries of our writer's older AES form (libzip_handles.h) that are deflated
// are read still compressed and inflated here; stored ones libzip cannot
// read to their end, and fail with that reason.
//
// One entry per call, on the caller's libzip handle and buffer (the thread's
// own). Failures raise Error with a reason in Portuguese.
#pragma once

#include <QByteArray>
#include <QDateTime>

#include <zip.h>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

#include "restore/entry_placement.h"
#include "restore/entry_selection.h"
#include "restore/restorer.h"

struct EntryWriting {
    ExistingFiles rule = ExistingFiles::Skip;
    QDateTime started;  // names kept-both copies
    const std::atomic<bool>* cancel = nullptr;
    std::function<void(qint64 bytes)> wrote;  // file bytes written, from the calling thread
};

// Nothing when cancelled.
std::optional<Placement> writeFileEntry(zip_t* archive, const PlannedEntry& file,
                                        const QByteArray& place, const EntryWriting& writing,
                                        std::vector<char>& buffer);
std::optional<Placement> writeLinkEntry(zip_t* archive, const PlannedEntry& link,
                                        const QByteArray& place, const EntryWriting& writing);
