// The archive's bytes on their way to the temporary file: appended through a
// buffer, with the two corrections the writer needs, rewriting a header written
// before its sizes were known and dropping an entry that failed half-way.
// Written data goes on to the disk as it accumulates rather than all at the
// final fsync. Used only by the writer thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zip32 {

class OutputFile {
public:
    explicit OutputFile(int fd);  // the descriptor stays the caller's

    void append(const uint8_t* data, size_t size);
    void append(const std::vector<uint8_t>& bytes) { append(bytes.data(), bytes.size()); }
    uint64_t position() const { return flushed_ + buffer_.size(); }

    // Overwrites bytes already appended, starting at `offset`.
    void rewrite(uint64_t offset, const std::vector<uint8_t>& bytes);
    // Drops everything from `offset` on.
    void truncate(uint64_t offset);
    void flush();

private:
    void writeAt(uint64_t offset, const uint8_t* data, size_t size);
    void startWriteback();

    int fd_;
    std::vector<uint8_t> buffer_;  // bytes after `flushed_`, not yet written
    uint64_t flushed_ = 0;         // bytes already in the file
    uint64_t writtenBack_ = 0;     // bytes already handed to the disk
};

}  // namespace zip32
