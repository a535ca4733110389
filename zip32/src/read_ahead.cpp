#include "read_ahead.h"

#include <fcntl.h>

#include <algorithm>
#include <deque>
#include <utility>

#include "engine_limits.h"
#include "unique_fd.h"

namespace zip32 {

namespace {

// Enough to keep the disk's queue full of small reads (measured: 64 files
// ahead read a cold tree of small files in 1.2 times the time of 512).
constexpr size_t kAheadFiles = 512;
constexpr uint64_t kAheadBytes = 16u << 20;

bool worthAdvising(const SourceEntry& entry) {
    return entry.kind == EntryKind::File && entry.size > 0 && entry.size <= kWholeFileLimit;
}

// Asks the kernel to read the file's pages without waiting for them. Opened
// as the reader opens it, not following links nor waiting on pipes; without
// O_NOATIME, since asking for pages is no read. Failures are the reader's to
// find and report.
void advise(const SourceEntry& entry) {
    const UniqueFd fd(::open(entry.path(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.valid()) ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_WILLNEED);
}

}  // namespace

ReadAhead::ReadAhead(const std::vector<SourceEntry>& entries)
    : entries_(entries), thread_([this] { run(); }) {}

ReadAhead::~ReadAhead() {
    reading_.store(entries_.size());  // nothing left ahead: the thread ends
    reading_.notify_one();
}

// Wakes the thread only once the reader has passed a quarter of a full
// window, not at every file: a wake-up costs more than a small file's read.
void ReadAhead::opened(size_t index) {
    reading_.store(index + 1);
    if (index + 1 >= wakeAt_.load()) reading_.notify_one();
}

// The window holds the files advised that the reader has not reached yet.
void ReadAhead::run() {
    std::deque<std::pair<size_t, uint64_t>> window;  // index, size
    uint64_t windowBytes = 0;
    size_t next = 0;
    for (;;) {
        const size_t reading = reading_.load();
        while (!window.empty() && window.front().first < reading) {
            windowBytes -= window.front().second;
            window.pop_front();
        }
        next = std::max(next, reading);
        while (next < entries_.size() && !worthAdvising(entries_[next])) ++next;
        if (next >= entries_.size()) return;
        const uint64_t size = entries_[next].size;
        if (window.size() >= kAheadFiles || (!window.empty() && windowBytes + size > kAheadBytes)) {
            // Targets only grow, so a reader that sees an older one still wakes
            // the thread once this one is reached.
            wakeAt_.store(window[window.size() / 4].first + 1);
            reading_.wait(reading);
            continue;
        }
        advise(entries_[next]);
        window.emplace_back(next, size);
        windowBytes += size;
        ++next;
    }
}

}  // namespace zip32
