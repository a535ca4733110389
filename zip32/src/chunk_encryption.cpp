/*
 * Gives each readable file one encryptor, on its first chunk, and selects the buffer that holds a
 * chunk's archive bytes.
 */
#include "chunk_encryption.h"

namespace zip32 {

void encryptOnWorker(Chunk& chunk, const Password& password) {
    if (chunk.error != 0 || chunk.index != 0) return;
    chunk.encryptor = std::make_unique<AesEncryptor>(password);
    if (!chunk.whole) return;
    // Compression has already set `deflated`, which picks the buffer here.
    const std::span<uint8_t> data = archivedBytes(chunk, !chunk.deflated);
    chunk.encryptor->encrypt(data.data(), data.size());
}

std::span<uint8_t> archivedBytes(Chunk& chunk, bool stored) {
    if (stored) return {chunk.input.data(), chunk.got};
    return {chunk.output.data(), chunk.outSize};
}

}  // namespace zip32
