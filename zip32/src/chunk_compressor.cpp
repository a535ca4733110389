#include "chunk_compressor.h"

#include <libdeflate.h>

#include <new>

#include "engine_limits.h"
#include "zip_error.h"

namespace zip32 {

namespace {
// Room beyond deflateBound for the empty stored block that a sync flush adds.
constexpr size_t kFlushMargin = 64;
}  // namespace

void ChunkCompressor::WholeDeleter::operator()(libdeflate_compressor* c) const {
    libdeflate_free_compressor(c);
}

ChunkCompressor::ChunkCompressor(int level, BufferPool& pool) : level_(level), pool_(pool) {}

ChunkCompressor::~ChunkCompressor() {
    if (streamReady_) deflateEnd(&stream_);
}

size_t ChunkCompressor::outputReserve(const Chunk& chunk) {
    if (chunk.whole) return chunk.length;
    return chunk.length + chunk.length / 256 + 1024 + kDictionarySize;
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
// 0) as soon as the result would not save enough, and the file is stored.
void ChunkCompressor::packWhole(Chunk& chunk) {
    const size_t limit = storeLimit(chunk.got);
    if (level_ == 0 || limit <= 1) return;
    if (!whole_) {
        whole_.reset(libdeflate_alloc_compressor(level_));
        if (!whole_) throw std::bad_alloc();
    }
    chunk.output = pool_.take(limit - 1);
    const size_t size = libdeflate_deflate_compress(whole_.get(), chunk.input.data(), chunk.got,
                                                    chunk.output.data(), limit - 1);
    if (size == 0) {
        pool_.give(std::move(chunk.output));
        return;
    }
    chunk.outSize = size;
    chunk.deflated = true;
}

void ChunkCompressor::packBlock(Chunk& chunk) {
    FileDecision& decision = *chunk.decision;
    if (level_ == 0) {
        decision.packing = Packing::Store;
        return;
    }
    if (decision.packing == Packing::Store) return;
    deflateBlock(chunk);
    if (chunk.index == 0) {
        const bool pays = chunk.outSize < storeLimit(chunk.got);
        decision.packing = pays ? Packing::Deflate : Packing::Store;
    }
}

// One block of a deflate stream that continues across blocks: primed with
// the previous block's last 32 KiB, ended by a sync flush (byte-aligned, not
// final) or, for the file's last block, by finish.
void ChunkCompressor::deflateBlock(Chunk& chunk) {
    z_stream& z = blockStream();
    if (deflateReset(&z) != Z_OK) throw ZipError("deflate reset failed");
    if (!chunk.dictionary.empty() &&
        deflateSetDictionary(&z, chunk.dictionary.data(),
                             static_cast<uInt>(chunk.dictionary.size())) != Z_OK) {
        throw ZipError("deflate dictionary refused");
    }
    const size_t capacity = deflateBound(&z, static_cast<uLong>(chunk.got)) + kFlushMargin;
    runDeflate(chunk, chunk.last ? Z_FINISH : Z_SYNC_FLUSH, capacity);
    chunk.deflated = true;
}

void ChunkCompressor::runDeflate(Chunk& chunk, int flush, size_t capacity) {
    z_stream& z = stream_;
    chunk.output = pool_.take(capacity);
    z.next_in = chunk.input.data();
    z.avail_in = static_cast<uInt>(chunk.got);
    z.next_out = chunk.output.data();
    z.avail_out = static_cast<uInt>(capacity);
    for (;;) {
        const int rc = deflate(&z, flush);
        if (rc == Z_STREAM_ERROR) throw ZipError("deflate failed");
        const bool complete =
            flush == Z_FINISH ? rc == Z_STREAM_END : z.avail_in == 0 && z.avail_out > 0;
        if (complete) break;
        const size_t used = capacity - z.avail_out;  // out of room: rare, grow and go on
        capacity = chunk.output.capacity() * 2;
        chunk.output.grow(capacity, used);
        z.next_out = chunk.output.data() + used;
        z.avail_out = static_cast<uInt>(capacity - used);
    }
    chunk.outSize = static_cast<size_t>(z.next_out - chunk.output.data());
}

z_stream& ChunkCompressor::blockStream() {
    if (!streamReady_) {
        stream_ = z_stream{};
        const int raw = -15;  // no zlib wrapper, full 32 KiB window
        if (deflateInit2(&stream_, level_, Z_DEFLATED, raw, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            throw std::bad_alloc();
        }
        streamReady_ = true;
    }
    return stream_;
}

}  // namespace zip32
