#include "stream_joiner.h"

#include <new>

#include "engine_limits.h"
#include "zip_error.h"

namespace zip32 {

namespace {

// A whole block decodes in one call, so inflate returns only at block
// boundaries and copies its window once per deflate block, not per 64 KiB.
constexpr size_t kScratchSize = kBlockSize;
constexpr int kUnusedBits = 63;        // data_type: bits of the last byte not yet used
constexpr int kInLastBlock = 64;       // data_type: the block just decoded is the final one
constexpr int kAtBlockBoundary = 128;  // data_type: stopped right after an end-of-block code

}  // namespace

StreamJoiner::StreamJoiner() : scratch_(kScratchSize) {
    if (inflateInit2(&inflate_, -15) != Z_OK) throw std::bad_alloc();
}

StreamJoiner::~StreamJoiner() {
    inflateEnd(&inflate_);
}

size_t StreamJoiner::makeContinuable(uint8_t* data, size_t size) {
    const Ends ends = findEnds(data, size);
    data[ends.lastBlockBit / 8] &= static_cast<uint8_t>(~(1u << (ends.lastBlockBit % 8)));
    // An empty stored block: a 3-bit header of zeros (not final, stored), zero
    // padding to the byte boundary, then LEN 0 and NLEN 0xFFFF.
    size_t next = ends.endBit / 8;
    const unsigned used = ends.endBit % 8;
    if (used == 0) {
        data[next++] = 0;
    } else {
        data[next] &= static_cast<uint8_t>((1u << used) - 1);
        ++next;
        if (8 - used < 3) data[next++] = 0;
    }
    for (uint8_t byte : {0x00, 0x00, 0xFF, 0xFF}) data[next++] = byte;
    return next;
}

StreamJoiner::Ends StreamJoiner::findEnds(uint8_t* data, size_t size) {
    if (inflateReset(&inflate_) != Z_OK) throw ZipError("inflate reset failed");
    inflate_.next_in = data;
    inflate_.avail_in = static_cast<uInt>(size);
    auto bitPosition = [&] {
        return static_cast<uint64_t>(inflate_.next_in - data) * 8 -
               static_cast<uint64_t>(inflate_.data_type & kUnusedBits);
    };
    uint64_t blockStart = 0;
    for (;;) {
        inflate_.next_out = scratch_.data();
        inflate_.avail_out = static_cast<uInt>(scratch_.size());
        const int rc = inflate(&inflate_, Z_BLOCK);
        if (rc == Z_STREAM_END) return {blockStart, bitPosition()};
        const bool stuck = rc == Z_BUF_ERROR && inflate_.avail_out > 0;
        if ((rc != Z_OK && rc != Z_BUF_ERROR) || stuck) {
            throw ZipError("compressed block does not decode");
        }
        if (inflate_.data_type & kAtBlockBoundary) {
            if (inflate_.data_type & kInLastBlock) return {blockStart, bitPosition()};
            blockStart = bitPosition();
        }
    }
}

}  // namespace zip32
