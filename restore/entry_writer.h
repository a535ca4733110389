// Writes one file or link entry of an archive at its place, in the
// descriptor of its folder (restore_target.h): the data goes to a temporary
// name beside the place (".<name>.<random>.tmp", made with O_EXCL and
// O_NOFOLLOW, mode 0600, locked while it stands) as the caller's EntryReader
// reads it (entry_reader.h): to its end, where the CRC-32 or the AES
// authentication code is checked, and never past its declared size and one
// byte. The file then gets, on its descriptor, the entry's owner and group
// (when the restore runs as root; Owners), its mode (without setuid, setgid
// and sticky bits; 0644 without Unix attributes) and modification time to
// the nanosecond, and only then is renamed into place by the rule
// (entry_placement.h), so it never stands under its final name with another
// owner. A failure or a cancel removes the temporary name; nothing is left
// under the final one.
//
// One entry per call, on the caller's libzip handle and reader (the thread's
// own). Failures raise Error with a reason in Portuguese; EntryRefused for
// what the archive itself says.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSet>

#include <sys/types.h>
#include <zip.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/error.h"
#include "restore/entry_placement.h"
#include "restore/entry_reader.h"
#include "restore/entry_selection.h"
#include "restore/restorer.h"

// Who restored items belong to when the restore runs as root: the archived
// user and group names where they name a user and a group of this machine
// (as tar does), else the archived numbers; a part with neither is left as
// the restore makes it. Each name is looked up once. Any thread.
class Owners {
public:
    struct Ids {
        uid_t user = uid_t(-1);  // -1: left as it is, as chown takes it
        gid_t group = gid_t(-1);
    };
    Ids of(const ArchiveEntry& entry) const;

private:
    mutable std::mutex mutex_;  // guards the two caches
    mutable QHash<QString, std::optional<uid_t>> users_;
    mutable QHash<QString, std::optional<gid_t>> groups_;
};

struct EntryWriting {
    ExistingFiles rule = ExistingFiles::Skip;
    QDateTime started;  // names kept-both copies
    const std::atomic<bool>* cancel = nullptr;
    const Owners* owners = nullptr;           // set when owners are given back
    std::function<void(qint64 bytes)> wrote;  // file bytes written, from the calling thread
};

// Nothing when cancelled.
std::optional<Placement> writeFileEntry(zip_t* archive, const PlannedEntry& file,
                                        const EntryPlace& place, const EntryWriting& writing,
                                        EntryReader& reader);
std::optional<Placement> writeLinkEntry(zip_t* archive, const PlannedEntry& link,
                                        const EntryPlace& place, const EntryWriting& writing,
                                        EntryReader& reader);

// Gives the file or folder open at `fd` the entry's owner (with `owners`),
// then its mode (`plainMode` without Unix attributes; a change of owner
// clears set-id bits, so the mode comes after it) and its modification time.
void giveBack(int fd, const ArchiveEntry& entry, mode_t plainMode, const Owners* owners);

// Removes the temporary names a killed restore left in `folder` for these
// entry names. Only what can be nothing else: regular files (a link or a
// FIFO is not ours, and opening one could lead elsewhere or block) of the
// exact form above, owned by this process's user (a shared folder such as
// /tmp holds other users' files), that no restore holds locked (a restore
// of another process writing them now; the lock dies with its process, so a
// killed one's files are free).
void sweepStaleTemporaries(int folder, const QSet<QByteArray>& names);
