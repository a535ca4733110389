// Has the kernel read the next small files while the reader still works on
// earlier ones. The reader opens and reads its files one after the other; on
// a cold cache each small file then costs a full trip to the disk, one at a
// time. A single thread runs ahead of it through the entry list, opening each
// file up to kWholeFileLimit and asking for its pages (POSIX_FADV_WILLNEED,
// which queues the reads and returns), then closing it: the disk sees many
// reads at once, and the reader finds the pages in the cache. One thread is
// enough, since it never waits on the data; it stays at most kAheadFiles
// files and kAheadBytes bytes ahead of the file being read, so what it pulls
// in is used before it could be evicted. It changes no data and no report:
// the reader still opens, checks and reads every file itself. Files in blocks
// are left to the kernel's own read-ahead for sequential reads.
#pragma once

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

#include "source_entry.h"

namespace zip32 {

class ReadAhead {
public:
    // Starts the thread on `entries`, which must outlive this object.
    explicit ReadAhead(const std::vector<SourceEntry>& entries);
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    ~ReadAhead();  // stops and joins the thread

    // Reader thread: the reader has opened entry `index`.
    void opened(size_t index);

private:
    void run();

    const std::vector<SourceEntry>& entries_;
    std::atomic<size_t> reading_{0};  // entries before this one are the reader's
    std::atomic<size_t> wakeAt_{0};   // the thread waits for `reading_` to reach it
    std::jthread thread_;             // last: started once the rest is set
};

}  // namespace zip32
