// Reads chunks from their files, one chunk at a time in chunk order, so that
// each block's dictionary is exactly the tail of the bytes read for the block
// before it, even when the file changes while it is read. The engine calls it
// under its read lock; at most one file is open at a time.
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

    // Fills the chunk's input, dictionary, decision and error. A file that is
    // shorter than planned ends at the short read: its later blocks come back empty.
    void read(Chunk& chunk);

private:
    void open(const SourceEntry& entry);
    void readInput(Chunk& chunk);
    void keepTail(const Chunk& chunk);

    const std::vector<SourceEntry>& entries_;
    BufferPool& pool_;
    UniqueFd fd_;                             // the file being read
    int error_ = 0;                           // its open or read error
    bool ended_ = false;                      // a short read was seen
    std::vector<uint8_t> tail_;               // its last bytes read, up to the dictionary size
    std::shared_ptr<FileDecision> decision_;  // its packing, for files in blocks
};

}  // namespace zip32
