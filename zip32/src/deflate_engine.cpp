#include "deflate_engine.h"

#include <sched.h>

#include <algorithm>
#include <exception>
#include <new>

#include "chunk_compressor.h"
#include "chunk_encryption.h"
#include "engine_limits.h"
#include "zip_error.h"

namespace zip32 {

namespace {

// Bookkeeping that a chunk costs besides its buffers.
constexpr size_t kChunkOverhead = sizeof(Chunk) + 64;

// Every core this process may run on (taskset and container limits included).
unsigned workerCount() {
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) {
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&cpus)));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

ReadyChunk& ReadyChunk::operator=(ReadyChunk&& other) noexcept {
    if (this != &other) {
        release();
        chunk_ = std::move(other.chunk_);
        engine_ = other.engine_;
    }
    return *this;
}

ReadyChunk::~ReadyChunk() {
    release();
}

void ReadyChunk::release() {
    if (chunk_) engine_->recycle(std::move(chunk_));
}

DeflateEngine::DeflateEngine(const std::vector<SourceEntry>& entries, int level,
                             const Password* password)
    : entries_(entries),
      level_(level),
      password_(password),
      budget_(kBudgetBase + kBudgetPerWorker * workerCount()),
      pool_(kPoolFreeBytes),
      reader_(entries, pool_) {
    const unsigned count = workerCount();
    workers_.reserve(count);
    for (unsigned i = 0; i < count; ++i) workers_.emplace_back([this] { work(); });
}

DeflateEngine::~DeflateEngine() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    budgetFreed_.notify_all();
    workers_.clear();  // joins
}

ReadyChunk DeflateEngine::next() {
    std::unique_lock lock(mutex_);
    chunkReady_.wait(lock, [this] {
        return !failure_.empty() || (!queue_.empty() && queue_.front()->done) ||
               (queue_.empty() && !planned_ && nextEntry_ >= entries_.size());
    });
    if (!failure_.empty()) throw ZipError(failure_);
    if (queue_.empty()) throw ZipError("internal error: asked for more data than planned");
    std::unique_ptr<Chunk> chunk = std::move(queue_.front());
    queue_.pop_front();
    return ReadyChunk(std::move(chunk), *this);
}

// Worker thread body: claim, read, compress, publish, until nothing is left.
void DeflateEngine::work() {
    try {
        ChunkCompressor compressor(level_, pool_);
        while (Chunk* chunk = claimAndRead()) {
            compressor.process(*chunk);
            if (password_) encryptOnWorker(*chunk, *password_);
            publish(*chunk);
        }
    } catch (const std::bad_alloc&) {
        fail("out of memory");
    } catch (const std::exception& error) {
        fail(error.what());
    }
}

Chunk* DeflateEngine::claimAndRead() {
    std::lock_guard readLock(readMutex_);
    Chunk* chunk = claim();
    if (chunk) reader_.read(*chunk);
    return chunk;
}

// The next chunk in sequence, once the budget has room for it; null when
// every chunk is claimed or the engine stops.
Chunk* DeflateEngine::claim() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopping_) return nullptr;
        if (!planned_) planned_ = plan();
        if (!planned_) return nullptr;
        if (inFlight_ == 0 || inFlight_ + planned_->reserved <= budget_) break;
        budgetFreed_.wait(lock);
    }
    inFlight_ += planned_->reserved;
    queue_.push_back(std::move(planned_));
    chunkReady_.notify_one();  // the writer re-checks whether the plan is used up
    return queue_.back().get();
}

// Under mutex_: the chunk after the last one planned, or null at the end.
std::unique_ptr<Chunk> DeflateEngine::plan() {
    while (nextEntry_ < entries_.size() && entries_[nextEntry_].kind != EntryKind::File) {
        ++nextEntry_;
    }
    if (nextEntry_ >= entries_.size()) return nullptr;
    auto chunk = std::make_unique<Chunk>();
    const uint64_t size = entries_[nextEntry_].size;
    chunk->entry = nextEntry_;
    chunk->whole = size <= kWholeFileLimit;
    if (chunk->whole) {
        chunk->length = static_cast<size_t>(size);
    } else {
        chunk->index = nextBlock_;
        chunk->offset = uint64_t{nextBlock_} * kBlockSize;
        chunk->length = static_cast<size_t>(std::min<uint64_t>(kBlockSize, size - chunk->offset));
        chunk->last = chunk->offset + chunk->length == size;
    }
    chunk->reserved = chunk->length + ChunkCompressor::outputReserve(*chunk) + kChunkOverhead;
    if (chunk->last) {
        ++nextEntry_;
        nextBlock_ = 0;
    } else {
        ++nextBlock_;
    }
    return chunk;
}

void DeflateEngine::publish(Chunk& chunk) {
    {
        std::lock_guard lock(mutex_);
        chunk.done = true;
    }
    chunkReady_.notify_one();
}

void DeflateEngine::fail(const std::string& message) {
    {
        std::lock_guard lock(mutex_);
        if (failure_.empty()) failure_ = message;
        stopping_ = true;
    }
    chunkReady_.notify_one();
    budgetFreed_.notify_all();
}

void DeflateEngine::recycle(std::unique_ptr<Chunk> chunk) {
    pool_.give(std::move(chunk->input));
    pool_.give(std::move(chunk->output));
    {
        std::lock_guard lock(mutex_);
        inFlight_ -= chunk->reserved;
    }
    budgetFreed_.notify_all();
}

}  // namespace zip32
