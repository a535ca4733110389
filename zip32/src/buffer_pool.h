// Reuses the engine's large buffers. A fresh buffer costs a page fault and a
// zeroed page per 4 KiB, more than compressing the data in it when the data is
// easy; so buffers the writer is done with go back to a pool, and a worker
// takes the one nearest in size from there, resized in place when it is too
// small or much too large (whole files come in every size): only the pages it
// gains are new. The pool keeps at most a fixed number of free bytes. Safe to
// use from any thread.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>

#include "byte_buffer.h"

namespace zip32 {

class BufferPool {
public:
    explicit BufferPool(size_t maxFreeBytes) : maxFree_(maxFreeBytes) {}

    // A buffer of at least `size` bytes.
    ByteBuffer take(size_t size);
    // Returns a buffer for reuse; small ones are simply freed.
    void give(ByteBuffer buffer);

private:
    ByteBuffer closestFree(size_t wanted);

    const size_t maxFree_;
    std::mutex mutex_;                        // guards the two below
    std::multimap<size_t, ByteBuffer> free_;  // by capacity
    size_t freeBytes_ = 0;
};

}  // namespace zip32
