// The sizes that shape the compression engine (see deflate_engine.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zip32 {

// Files up to this size are compressed in one piece.
constexpr uint64_t kWholeFileLimit = 8u << 20;
// Larger files are cut into blocks of this size, compressed in parallel.
constexpr size_t kBlockSize = 1u << 20;
// A worker claims files up to kBatchFileLimit in runs of up to kBatchFiles
// files and kBatchBytes bytes.
constexpr size_t kBatchFileLimit = 64u << 10;
constexpr size_t kBatchFiles = 64;
constexpr size_t kBatchBytes = 512u << 10;
// Bytes of buffers in flight: a base plus a share per worker.
constexpr size_t kBudgetBase = 24u << 20;
constexpr size_t kBudgetPerWorker = 8u << 20;
// Bytes of free buffers kept for reuse.
constexpr size_t kPoolFreeBytes = 32u << 20;
// Deflate output is kept only when it saves at least 1/128 of the input.
constexpr size_t storeLimit(size_t length) {
    return length - length / 128;
}
// Files from this size on get 64-bit sizes in their local header, since their
// compressed size is only known after the header was written.
constexpr uint64_t kZip64LocalFrom = 0xF0000000;

}  // namespace zip32
