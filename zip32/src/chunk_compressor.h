// Compresses chunks for one worker thread, which owns its compressor and its
// stream joiner. Whole files and blocks alike go through libdeflate.
#pragma once

#include <memory>

#include "buffer_pool.h"
#include "chunk.h"
#include "stream_joiner.h"

struct libdeflate_compressor;

namespace zip32 {

class ChunkCompressor {
public:
    ChunkCompressor(int level, BufferPool& pool);  // level 0 stores everything

    // Sets the chunk's CRC and, where deflate pays, its output. For the first
    // block of a file it also decides how the whole file is packed.
    void process(Chunk& chunk);

    // Bytes of output buffer a chunk may need, for the memory budget.
    static size_t outputReserve(const Chunk& chunk);

private:
    void packWhole(Chunk& chunk);
    bool samplesShrink(const Chunk& chunk);
    void packBlock(Chunk& chunk);
    libdeflate_compressor* compressor();

    struct CompressorDeleter {
        void operator()(libdeflate_compressor* c) const;
    };

    int level_;
    BufferPool& pool_;
    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor_;
    std::unique_ptr<StreamJoiner> joiner_;  // made with the first block
};

}  // namespace zip32
