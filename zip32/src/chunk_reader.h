// Reads chunks from their files, one chunk at a time in chunk order: files
// are read front to back, one after the other, and at most one is open at a
// time. The engine calls it under its read lock.
#pragma once

#include <memory>
#include <vector>

#include "buffer_pool.h"
#include "chunk.h"
#include "source_entry.h"
#include "unique_fd.h"

namespace zip32 {

class ChunkReader {
public:
    ChunkReader(const std::vector<SourceEntry>& entries, BufferPool& pool)
        : entries_(entries), pool_(pool) {}

    // Fills the chunk's input, decision and error. A file that is
    // shorter than planned ends at the short read: its later blocks come back empty.
    void read(Chunk& chunk);

private:
    void open(const SourceEntry& entry);
    void readInput(Chunk& chunk);

    const std::vector<SourceEntry>& entries_;
    BufferPool& pool_;
    UniqueFd fd_;                             // the file being read
    int error_ = 0;                           // its open or read error
    bool ended_ = false;                      // a short read was seen
    std::shared_ptr<FileDecision> decision_;  // its packing, for files in blocks
};

}  // namespace zip32
