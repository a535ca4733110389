// A move-only byte buffer for the data in flight. Large buffers are mapped
// straight from the kernel and unmapped when released, so the memory that the
// process holds follows the engine's budget instead of the allocator's caches.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zip32 {

class ByteBuffer {
public:
    ByteBuffer() = default;
    explicit ByteBuffer(size_t capacity);  // throws std::bad_alloc
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ~ByteBuffer();

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t capacity() const { return capacity_; }

    // A larger buffer holding the first `keep` bytes of this one.
    void grow(size_t capacity, size_t keep);
    // Changes the capacity and loses the contents. A mapping keeps its pages
    // up to the smaller of the two sizes, so they need no fault when reused.
    void resize(size_t capacity);

private:
    void release();

    uint8_t* data_ = nullptr;
    size_t capacity_ = 0;
    bool mapped_ = false;  // from mmap rather than malloc
};

}  // namespace zip32
