/*
 * The parallel compression engine.
 *
 * What it does. It turns the files of one archive call into a sequence of
 * chunks, compresses them on every core and hands them to the writer in
 * sequence order, within a fixed budget of memory, whatever the size of the
 * input.
 *
 * Chunks. A file up to kWholeFileLimit (8 MiB) is one chunk, compressed whole;
 * many small and mid-size files keep every core busy this way. A larger file
 * is cut into blocks of kBlockSize (1 MiB), so that one large file uses every
 * core too. All compression is libdeflate's, two to three times faster than
 * zlib at the same level, with the same or a slightly smaller result. The
 * archive's level picks the fastest libdeflate level whose output stays
 * within 1.5% of `zip` at that level (libdeflateLevel, archive_options.h).
 *
 * One stream from many blocks. libdeflate compresses only whole buffers and
 * has no dictionary, so each block is compressed on its own into a complete
 * deflate stream; the stream joiner (stream_joiner.h) then clears the final
 * bit of its last deflate block and ends it, byte-aligned, with an empty
 * stored block, as a sync flush would. Written one after the other, the
 * blocks form one deflate stream; the file's last block keeps its final bit.
 * libdeflate does not tell where its last deflate block starts, and nothing
 * short of decoding the stream finds it for sure, so the joiner decodes it
 * once with zlib (about a quarter of the time libdeflate took to compress it).
 * Not priming each block with the previous 32 KiB costs matches in the first
 * few KiB of each 1 MiB block only: less than libdeflate gains over zlib. The
 * writer joins the blocks' CRCs with crc32_combine.
 *
 * Stored data. A whole file is deflated into a buffer 1/128 smaller than its
 * input; when it does not fit, libdeflate stops and the file is stored. A
 * whole file of 512 KiB or more is first sampled at three places; when no
 * sample shrinks, it is stored without trying (compressed media). For a file
 * in blocks, the first block decides for the file: if deflate does not save
 * 1/128 there, the file is stored, and workers skip compressing its later
 * blocks as soon as they see the decision.
 *
 * Threads and ownership.
 *  - Workers, one per CPU the process may use. A worker claims the next
 *    chunk in sequence, reads it, compresses it and publishes it; small
 *    files (up to kBatchFileLimit) it claims in runs of up to kBatchFiles
 *    files and kBatchBytes, so that thousands of small files cost a lock and
 *    a wake-up per run rather than per file. Reading happens under the read
 *    lock, so files are read front to back, one after the other, and only
 *    one input file is open at a time.
 *  - The read-ahead thread (read_ahead.h), one whatever the CPUs: it opens
 *    the next small files ahead of the reader and asks the kernel for their
 *    pages without waiting, so that on a cold cache the disk has many reads
 *    in hand while the reader takes the files in order. A cold tree of
 *    300,000 files of 1-8 KiB, its folders and status cached, reads in about
 *    the time of a warm one this way (16 s on two CPUs, 42 s without); more
 *    threads would add nothing, since none of them would wait on the data.
 *    It reads no data itself and changes no result: the reader still opens,
 *    checks and reads every file.
 *  - Compression runs outside every lock; each worker owns its libdeflate
 *    compressor and its stream joiner.
 *  - The writer: the thread that called ZpArchive. It takes chunks in
 *    sequence order (next), writes them and lets them go, which returns their
 *    memory to the budget. It alone calls the caller's callbacks.
 *  - A chunk belongs to the worker that claimed it until it is published,
 *    then to the writer. The engine's queue holds every chunk in flight, in
 *    sequence order, and frees what is left when the engine ends.
 *
 * Memory. Claiming a chunk reserves its input plus its largest possible
 * output. A worker waits before claiming while the reservations in flight
 * would pass the budget of kBudgetBase plus kBudgetPerWorker per worker
 * (40 MiB on two cores); a chunk is always admitted when nothing is in flight.
 * Buffers the writer is done with go to a pool that keeps at most
 * kPoolFreeBytes (32 MiB) for reuse, since fresh pages cost more than
 * compressing easy data; a buffer taken from it is resized in place to the
 * size asked for, keeping its pages; the rest is unmapped at once
 * (byte_buffer.h). Memory held for data is thus at most 72 MiB on two cores,
 * whatever the input, plus a block-sized scratch per joiner.
 *
 * Encryption (when the archive call has a password). The worker of a
 * file's first chunk draws the entry's salt and derives its keys (1000
 * rounds, a cost per entry that only runs in parallel this way); for a file
 * compressed whole it also encrypts the data and feeds the authentication
 * code. A file in blocks is encrypted by the writer, block by block in
 * order: a block's offset in the entry's encrypted stream is known only once
 * the blocks before it are compressed, and the code runs over the encrypted
 * bytes in order anyway (aes_encryptor.h).
 *
 * The entry list. The selection's entries (source_entry.h) hold per item
 * its status in 64 bytes and its texts once, in one store: the path it was
 * named by, its archive name as the tail of that path, the read path only
 * where it differs, a link's target. For the central directory the writer
 * keeps 40 bytes per written entry (its index, CRC, sizes, offset, method),
 * taking the name and status from the entry list again at the end.
 *
 * Failure and cancel. A worker that fails records the first error and stops
 * the engine; the writer's next call raises it. Destroying the engine stops
 * the workers (they finish the chunk in hand) and joins them; nothing is
 * left running after an error or a cancel.
 */
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "aes_encryptor.h"
#include "buffer_pool.h"
#include "chunk.h"
#include "chunk_reader.h"
#include "source_entry.h"

namespace zip32 {

class DeflateEngine;

// A chunk in the writer's hands; returns its memory to the budget when dropped.
class ReadyChunk {
public:
    ReadyChunk(std::unique_ptr<Chunk> chunk, DeflateEngine& engine)
        : chunk_(std::move(chunk)), engine_(&engine) {}
    ReadyChunk(ReadyChunk&& other) noexcept = default;
    ReadyChunk& operator=(ReadyChunk&& other) noexcept;
    ~ReadyChunk();

    Chunk* operator->() const { return chunk_.get(); }
    Chunk& operator*() const { return *chunk_; }

private:
    void release();

    std::unique_ptr<Chunk> chunk_;
    DeflateEngine* engine_;
};

class DeflateEngine {
public:
    // Starts the workers on the files among `entries`, which must outlive the
    // engine, as does `password` (null: no encryption).
    DeflateEngine(const std::vector<SourceEntry>& entries, int level,
                  const Password* password = nullptr);
    DeflateEngine(const DeflateEngine&) = delete;
    DeflateEngine& operator=(const DeflateEngine&) = delete;
    ~DeflateEngine();

    // Writer thread: the next chunk in sequence, once it is compressed. Throws
    // ZipError when a worker failed. Call it exactly once per chunk: a file's
    // chunks follow each other, the last one marked `last`.
    ReadyChunk next();

private:
    friend class ReadyChunk;

    void work();
    bool claimAndRead(std::vector<Chunk*>& batch);
    void claim(std::vector<Chunk*>& batch);
    static bool joinsBatch(const Chunk& chunk, size_t count, size_t bytes);
    std::unique_ptr<Chunk> plan();
    void publish(const std::vector<Chunk*>& batch);
    void fail(const std::string& message);
    void recycle(std::unique_ptr<Chunk> chunk);

    const std::vector<SourceEntry>& entries_;
    const int level_;
    const Password* password_;
    const size_t budget_;

    BufferPool pool_;

    std::mutex readMutex_;  // taken before mutex_ when both are held
    ChunkReader reader_;    // guarded by readMutex_

    std::mutex mutex_;
    std::condition_variable chunkReady_;        // the writer waits for the front chunk
    std::condition_variable budgetFreed_;       // workers wait for memory
    size_t nextEntry_ = 0;                      // planning cursor: file ...
    uint32_t nextBlock_ = 0;                    // ... and block within it
    std::unique_ptr<Chunk> planned_;            // planned, waiting for budget
    std::deque<std::unique_ptr<Chunk>> queue_;  // claimed, not yet taken by the writer
    size_t inFlight_ = 0;                       // bytes reserved by chunks not yet released
    bool stopping_ = false;
    std::string failure_;  // the first worker error

    std::vector<std::jthread> workers_;  // last: joined before the rest goes
};

}  // namespace zip32
