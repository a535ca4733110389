// Reads chunks from their files, one chunk at a time in chunk order: files
// are read front to back, one after the other, and at most one is open at a
// time; its read-ahead thread has the kernel fetch the next small files
// meanwhile (read_ahead.h). The engine calls it under its read lock.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <vector>

#include "buffer_pool.h"
#include "chunk.h"
#include "read_ahead.h"
#include "source_entry.h"
#include "unique_fd.h"

namespace zip32 {

class ChunkReader {
public:
    ChunkReader(const std::vector<SourceEntry>& entries, BufferPool& pool)
        : entries_(entries), pool_(pool), readAhead_(entries) {}

    // Fills the chunk's input, decision and error. A file that is
    // shorter than planned ends at the short read: its later blocks come back empty.
    // The last chunk of a file says whether the file changed: its size or
    // modification time differed from the selection's when it was opened, or
    // from that again once it was read (one fstat at each end).
    void read(Chunk& chunk);

private:
    void open(size_t index);
    void readInput(Chunk& chunk);
    bool changedSinceOpened();

    const std::vector<SourceEntry>& entries_;
    BufferPool& pool_;
    ReadAhead readAhead_;
    UniqueFd fd_;                             // the file being read
    int error_ = 0;                           // its open or read error
    bool ended_ = false;                      // a short read was seen
    bool changed_ = false;                    // it did not match its selection when opened
    struct stat opened_ {};                   // its status when opened
    std::shared_ptr<FileDecision> decision_;  // its packing, for files in blocks
};

}  // namespace zip32
