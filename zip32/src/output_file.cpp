/*
 * Gathers small appends in a buffer and writes them at explicit offsets, so a rewrite never moves
 * the place where appending goes on. The buffer's first byte belongs at flushed_, and writtenBack_
 * trails behind it. Nothing is flushed on destruction: flush must be called before the descriptor
 * is synced.
 */
#include "output_file.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "zip_error.h"

namespace zip32 {

namespace {
constexpr size_t kBufferSize = 1 << 20;
// Written bytes are handed to the disk in steps of this size.
constexpr uint64_t kWritebackStep = 8u << 20;
}  // namespace

OutputFile::OutputFile(int fd) : fd_(fd) {
    buffer_.reserve(kBufferSize);
}

void OutputFile::append(const uint8_t* data, size_t size) {
    // Earlier bytes must leave first, since a large block skips the buffer and lands at flushed_.
    // With 1,000,000 bytes buffered, appending 100,000 passes 1,048,576 and flushes.
    if (buffer_.size() + size > kBufferSize) flush();
    if (size >= kBufferSize) {
        writeAt(flushed_, data, size);
        flushed_ += size;
        startWriteback();
        return;
    }
    buffer_.insert(buffer_.end(), data, data + size);
}

void OutputFile::rewrite(uint64_t offset, const std::vector<uint8_t>& bytes) {
    // The range may still lie partly in the buffer; after this all of it is in the file.
    flush();
    writeAt(offset, bytes.data(), bytes.size());
}

void OutputFile::truncate(uint64_t offset) {
    // The cut falls inside the buffer: with flushed_ at 1000, offset 1200 keeps 200 buffered bytes
    // and leaves the file alone.
    if (offset >= flushed_) {
        buffer_.resize(offset - flushed_);
        return;
    }
    buffer_.clear();
    if (::ftruncate(fd_, static_cast<off_t>(offset)) != 0) {
        throwSystemError("could not shorten the archive", errno);
    }
    flushed_ = offset;
    // Left beyond flushed_, it would make the unsigned difference in startWriteback wrap to a huge
    // length.
    writtenBack_ = std::min(writtenBack_, offset);
}

void OutputFile::flush() {
    writeAt(flushed_, buffer_.data(), buffer_.size());
    flushed_ += buffer_.size();
    buffer_.clear();
    startWriteback();
}

// Starts writing the bytes appended since the last step to disk, without
// waiting, so that the fsync before the rename finds little left to do.
void OutputFile::startWriteback() {
    if (flushed_ - writtenBack_ < kWritebackStep) return;
    const auto length = static_cast<off_t>(flushed_ - writtenBack_);
    if (::sync_file_range(fd_, static_cast<off_t>(writtenBack_), length, SYNC_FILE_RANGE_WRITE) !=
        0) {
        throwSystemError("could not write the archive", errno);
    }
    writtenBack_ = flushed_;
}

void OutputFile::writeAt(uint64_t offset, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::pwrite(fd_, data, size, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) continue;
        // A short write just continues with the rest; a write of zero bytes is reported as a full
        // disk, as it sets no errno.
        if (written <= 0)
            throwSystemError("could not write the archive", written < 0 ? errno : ENOSPC);
        data += written;
        offset += static_cast<uint64_t>(written);
        size -= static_cast<size_t>(written);
    }
}

}  // namespace zip32
