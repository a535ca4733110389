// Encryption of the engine's chunks: the part that runs on the workers, in
// parallel, and the bytes of a chunk that go into the archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "aes_encryptor.h"
#include "chunk.h"

namespace zip32 {

// Worker thread, after compression: gives a file's first chunk the entry's
// encryptor (a fresh salt and 1000 rounds of key derivation) and encrypts a
// file compressed whole at once. Blocks of a larger file are left to the
// writer, which alone knows where each one starts in the entry's data.
void encryptOnWorker(Chunk& chunk, const Password& password);

// The bytes the chunk puts into the archive: its input when stored, else its
// deflate output.
std::span<uint8_t> archivedBytes(Chunk& chunk, bool stored);

}  // namespace zip32
