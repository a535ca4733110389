// Compresses chunks for one worker thread, which owns its compressors: a
// libdeflate compressor for whole files and a zlib stream for blocks.
#pragma once

#include <zlib.h>

#include <memory>

#include "buffer_pool.h"
#include "chunk.h"

struct libdeflate_compressor;

namespace zip32 {

class ChunkCompressor {
public:
    ChunkCompressor(int level, BufferPool& pool);  // level 0 stores everything
    ChunkCompressor(const ChunkCompressor&) = delete;
    ChunkCompressor& operator=(const ChunkCompressor&) = delete;
    ~ChunkCompressor();

    // Sets the chunk's CRC and, where deflate pays, its output. For the first
    // block of a file it also decides how the whole file is packed.
    void process(Chunk& chunk);

    // Bytes of output buffer a chunk may need, for the memory budget.
    static size_t outputReserve(const Chunk& chunk);

private:
    void packWhole(Chunk& chunk);
    void packBlock(Chunk& chunk);
    void deflateBlock(Chunk& chunk);
    void runDeflate(Chunk& chunk, int flush, size_t capacity);
    z_stream& blockStream();

    struct WholeDeleter {
        void operator()(libdeflate_compressor* c) const;
    };

    int level_;
    BufferPool& pool_;
    std::unique_ptr<libdeflate_compressor, WholeDeleter> whole_;
    z_stream stream_{};
    bool streamReady_ = false;
};

}  // namespace zip32
