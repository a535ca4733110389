// The unit of work of the compression engine: a whole file or one block of a
// large file, from planning through reading and compressing to writing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "aes_encryptor.h"
#include "byte_buffer.h"

namespace zip32 {

enum class Packing : uint8_t { Undecided, Deflate, Store };

// How a file cut into blocks is packed. Its first block decides; the workers
// of later blocks read it to skip compression that would be thrown away.
struct FileDecision {
    std::atomic<Packing> packing{Packing::Undecided};
};

struct Chunk {
    // Planned by the engine when the chunk is claimed.
    size_t entry = 0;     // index of its file in the entry list
    uint32_t index = 0;   // block number within the file; 0 for a whole file
    bool whole = true;    // the whole file in one piece
    bool last = true;     // the last chunk of its file
    uint64_t offset = 0;  // where in the file it starts
    size_t length = 0;    // bytes planned
    size_t reserved = 0;  // bytes counted against the memory budget

    // Filled by the reader, in chunk order.
    ByteBuffer input;                        // the bytes read
    size_t got = 0;                          // fewer than `length` when the file shrank
    std::shared_ptr<FileDecision> decision;  // shared by the blocks of one file
    int error = 0;                           // errno: the file could not be opened or read
    bool changed = false;  // last chunk: the file's size or time changed since it was selected

    // Filled by the compressor.
    uint32_t crc = 0;       // CRC-32 of the `got` bytes read
    bool deflated = false;  // `output` holds deflate data; otherwise `input` is written as read
    ByteBuffer output;
    size_t outSize = 0;

    // Filled on the worker when the archive is encrypted: the first chunk of a
    // file carries its entry's encryptor, keys derived; a whole file's data is
    // encrypted in place already (chunk_encryption.h).
    std::unique_ptr<AesEncryptor> encryptor;

    bool done = false;  // ready for the writer (engine lock)
};

}  // namespace zip32
