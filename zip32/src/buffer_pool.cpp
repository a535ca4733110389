#include "buffer_pool.h"

#include <iterator>

namespace zip32 {

namespace {

// Below this size malloc reuses memory well by itself.
constexpr size_t kPooledFrom = 64 * 1024;

size_t roundedUp(size_t size) {
    return (size + kPooledFrom - 1) / kPooledFrom * kPooledFrom;
}

}  // namespace

ByteBuffer BufferPool::take(size_t size) {
    if (size < kPooledFrom) return ByteBuffer(size);
    const size_t wanted = roundedUp(size);
    {
        std::lock_guard lock(mutex_);
        const auto fit = free_.lower_bound(wanted);
        if (fit != free_.end() && fit->first <= wanted + wanted / 4) {  // little waste
            ByteBuffer buffer = std::move(fit->second);
            freeBytes_ -= fit->first;
            free_.erase(fit);
            return buffer;
        }
    }
    return ByteBuffer(wanted);
}

void BufferPool::give(ByteBuffer buffer) {
    const size_t capacity = buffer.capacity();
    if (capacity < kPooledFrom) return;
    std::lock_guard lock(mutex_);
    free_.emplace(capacity, std::move(buffer));
    freeBytes_ += capacity;
    while (freeBytes_ > maxFree_) {  // keep the smaller buffers: blocks reuse them most
        const auto largest = std::prev(free_.end());
        freeBytes_ -= largest->first;
        free_.erase(largest);
    }
}

}  // namespace zip32
