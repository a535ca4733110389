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
    ByteBuffer buffer = closestFree(wanted);
    if (buffer.capacity() == 0) return ByteBuffer(wanted);
    const bool littleWaste =
        buffer.capacity() >= wanted && buffer.capacity() <= wanted + wanted / 4;
    if (!littleWaste) buffer.resize(wanted);
    return buffer;
}

// The free buffer nearest in size to `wanted`, or an empty one.
ByteBuffer BufferPool::closestFree(size_t wanted) {
    std::lock_guard lock(mutex_);
    if (free_.empty()) return {};
    auto closest = free_.lower_bound(wanted);  // the smallest one large enough
    if (closest == free_.end()) {
        --closest;
    } else if (closest != free_.begin()) {
        const auto smaller = std::prev(closest);
        if (wanted - smaller->first < closest->first - wanted) closest = smaller;
    }
    ByteBuffer buffer = std::move(closest->second);
    freeBytes_ -= closest->first;
    free_.erase(closest);
    return buffer;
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
