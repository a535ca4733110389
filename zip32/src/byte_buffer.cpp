/*
 * Takes memory from malloc or, from kMapThreshold up, from an anonymous mapping, and records which
 * in mapped_, because release() and resize() must treat the two differently. Moves pass pointer,
 * capacity and flag on together and leave the source empty, so a block has one owner.
 */
#include "byte_buffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace zip32 {

namespace {
// Below this size malloc's reuse is cheaper than a mapping of our own.
constexpr size_t kMapThreshold = 128 * 1024;
}  // namespace

ByteBuffer::ByteBuffer(size_t capacity) : capacity_(capacity) {
    if (capacity == 0) return;
    if (capacity >= kMapThreshold) {
        void* p =
            ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        data_ = static_cast<uint8_t*>(p);
        mapped_ = true;
    } else {
        data_ = static_cast<uint8_t*>(std::malloc(capacity));
        if (!data_) throw std::bad_alloc();
    }
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        capacity_ = std::exchange(other.capacity_, 0);
        mapped_ = std::exchange(other.mapped_, false);
    }
    return *this;
}

ByteBuffer::~ByteBuffer() {
    release();
}

// `keep` must not exceed either capacity. The new block exists before the old one is freed, so a
// failed allocation leaves this buffer as it was.
void ByteBuffer::grow(size_t capacity, size_t keep) {
    ByteBuffer bigger(capacity);
    if (keep > 0) std::memcpy(bigger.data_, data_, keep);
    *this = std::move(bigger);
}

void ByteBuffer::resize(size_t capacity) {
    // mremap works only on mappings: a mapped 256 KiB buffer resized to 64 KiB moves to malloc
    // instead.
    if (!mapped_ || capacity < kMapThreshold) {
        *this = ByteBuffer(capacity);
        return;
    }
    void* p = ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
    // A failed mremap leaves the old mapping in place, and the members still describe it.
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<uint8_t*>(p);
    capacity_ = capacity;
}

void ByteBuffer::release() {
    if (!data_) return;
    if (mapped_) {
        ::munmap(data_, capacity_);
    } else {
        std::free(data_);
    }
    data_ = nullptr;
    capacity_ = 0;
}

}  // namespace zip32
