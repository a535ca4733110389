// The order in which a restore's threads write its files. Files of 1 MiB or
// more come first, largest first, taken by any thread, so that none is left
// to one thread at the end. The others keep the archive's order, which keeps
// each folder's files together and reads the archive forward, cut into one
// stretch per thread: each thread writes its own stretch front to back (its
// FolderChain walks only the parts that change, and no other thread makes
// files in its folder, whose lock two threads would take turns on for every
// file made and renamed), then helps in the others'.
//
// Any thread; take() is lock-free and hands each file out once.
#pragma once

#include <QList>

#include <atomic>
#include <memory>
#include <optional>

#include "restore/entry_selection.h"

class WriteOrder {
public:
    // Sorts `files` in place for `threads` threads (at least 1).
    WriteOrder(QList<PlannedEntry>& files, qsizetype threads);

    // The index in `files` of the next file for thread `thread` (0 to
    // threads - 1); nothing once every file was taken.
    std::optional<qsizetype> take(qsizetype thread);

private:
    struct Stretch {
        std::atomic<qsizetype> next{0};
        qsizetype end = 0;
    };
    qsizetype threads_;
    std::unique_ptr<Stretch[]> stretches_;  // the large files, then one per thread
};
