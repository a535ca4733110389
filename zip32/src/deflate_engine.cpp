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
        std::vector<Chunk*> batch;
        while (claimAndRead(batch)) {
            for (Chunk* chunk : batch) {
                compressor.process(*chunk);
                if (password_) encryptOnWorker(*chunk, *password_);
            }
            publish(batch);
        }
    } catch (const std::bad_alloc&) {
        fail("out of memory");
    } catch (const std::exception& error) {
        fail(error.what());
    }
}

bool DeflateEngine::claimAndRead(std::vector<Chunk*>& batch) {
    std::lock_guard readLock(readMutex_);
    claim(batch);
    for (Chunk* chunk : batch) reader_.read(*chunk);
    return !batch.empty();
}

// The next chunks in sequence, once the budget has room for them: one chunk,
// or a run of small files; empty when every chunk is claimed or the engine stops.
void DeflateEngine::claim(std::vector<Chunk*>& batch) {
    batch.clear();
    size_t batchBytes = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopping_) {
            batch.clear();  // the queue still owns them
            return;
        }
        if (!planned_) planned_ = plan();
        if (!planned_) break;
        if (!batch.empty() && !joinsBatch(*planned_, batch.size(), batchBytes)) break;
        if (inFlight_ != 0 && inFlight_ + planned_->reserved > budget_) {
            if (!batch.empty()) break;  // what the budget allows now
            budgetFreed_.wait(lock);
            continue;
        }
        inFlight_ += planned_->reserved;
        batchBytes += planned_->length;
        queue_.push_back(std::move(planned_));
        batch.push_back(queue_.back().get());
    }
    if (nextEntry_ >= entries_.size()) chunkReady_.notify_one();  // the writer may await the end
}

// Small files go in runs, so that a worker and the writer wake once per run
// rather than once per file.
bool DeflateEngine::joinsBatch(const Chunk& chunk, size_t count, size_t bytes) {
    return chunk.whole && chunk.length <= kBatchFileLimit && count < kBatchFiles &&
           bytes + chunk.length <= kBatchBytes;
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

void DeflateEngine::publish(const std::vector<Chunk*>& batch) {
    {
        std::lock_guard lock(mutex_);
        for (Chunk* chunk : batch) chunk->done = true;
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
