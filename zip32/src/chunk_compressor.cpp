#include "chunk_compressor.h"

#include <libdeflate.h>

#include <algorithm>
#include <new>

#include "archive_options.h"
#include "engine_limits.h"

namespace zip32 {

namespace {

// Whole files from this size on are sampled before they are compressed.
constexpr size_t kSampledFrom = 512 * 1024;
constexpr size_t kSampleSize = 32 * 1024;
constexpr int kSamples = 3;  // at the start, the middle and the end

}  // namespace

void ChunkCompressor::CompressorDeleter::operator()(libdeflate_compressor* c) const {
    libdeflate_free_compressor(c);
}

ChunkCompressor::ChunkCompressor(int level, BufferPool& pool) : level_(level), pool_(pool) {}

size_t ChunkCompressor::outputReserve(const Chunk& chunk) {
    if (chunk.whole) return chunk.length;
    return libdeflate_deflate_compress_bound(nullptr, chunk.length) + StreamJoiner::kGrowth;
}

void ChunkCompressor::process(Chunk& chunk) {
    if (chunk.error != 0) return;
    chunk.crc = static_cast<uint32_t>(libdeflate_crc32(0, chunk.input.data(), chunk.got));
    if (chunk.whole) {
        packWhole(chunk);
    } else {
        packBlock(chunk);
    }
}

// Deflate into a buffer smaller than the input: libdeflate gives up (returns
// 0) when the result would not save enough, and the file is stored. A file
// whose samples do not shrink at all is stored without trying.
void ChunkCompressor::packWhole(Chunk& chunk) {
    const size_t limit = storeLimit(chunk.got);
    if (level_ == 0 || limit <= 1 || !samplesShrink(chunk)) return;
    chunk.output = pool_.take(limit - 1);
    const size_t size = libdeflate_deflate_compress(compressor(), chunk.input.data(), chunk.got,
                                                    chunk.output.data(), limit - 1);
    if (size == 0) {
        pool_.give(std::move(chunk.output));
        return;
    }
    chunk.outSize = size;
    chunk.deflated = true;
}

// Compressed media and archives look incompressible from their first bytes;
// a sample anywhere that shrinks is enough to try the whole file.
bool ChunkCompressor::samplesShrink(const Chunk& chunk) {
    if (chunk.got < kSampledFrom) return true;
    uint8_t out[kSampleSize];
    for (int i = 0; i < kSamples; ++i) {
        const size_t at = (chunk.got - kSampleSize) / (kSamples - 1) * i;
        if (libdeflate_deflate_compress(compressor(), chunk.input.data() + at, kSampleSize, out,
                                        kSampleSize - 1) != 0) {
            return true;
        }
    }
    return false;
}

// One part of a deflate stream that continues across blocks. Blocks are
// compressed independently (libdeflate has no dictionary) and joined: every
// block but the file's last ends non-final and byte-aligned.
void ChunkCompressor::packBlock(Chunk& chunk) {
    FileDecision& decision = *chunk.decision;
    if (level_ == 0) {
        decision.packing = Packing::Store;
        return;
    }
    if (decision.packing == Packing::Store) return;
    const size_t capacity = outputReserve(chunk);
    chunk.output = pool_.take(capacity);
    size_t size =
        libdeflate_deflate_compress(compressor(), chunk.input.data(), chunk.got,
                                    chunk.output.data(), capacity - StreamJoiner::kGrowth);
    if (size == 0) throw std::bad_alloc();  // cannot happen within the bound
    if (!chunk.last) {
        if (!joiner_) joiner_ = std::make_unique<StreamJoiner>();
        size = joiner_->makeContinuable(chunk.output.data(), size);
    }
    chunk.outSize = size;
    chunk.deflated = true;
    if (chunk.index == 0) {
        const bool pays = chunk.outSize < storeLimit(chunk.got);
        decision.packing = pays ? Packing::Deflate : Packing::Store;
    }
}

libdeflate_compressor* ChunkCompressor::compressor() {
    if (!compressor_) {
        compressor_.reset(libdeflate_alloc_compressor(libdeflateLevel(level_)));
        if (!compressor_) throw std::bad_alloc();
    }
    return compressor_.get();
}

}  // namespace zip32
