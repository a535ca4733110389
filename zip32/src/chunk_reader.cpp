/*
 * Fills chunks from one open file at a time, keeping its descriptor, error and end-of-file state
 * between calls. Chunks must come in order: index 0 opens the file and resets that state, and the
 * last chunk closes it.
 */
#include "chunk_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zip32 {

void ChunkReader::read(Chunk& chunk) {
    if (chunk.index == 0) open(chunk.entry);
    if (!chunk.whole) {
        if (chunk.index == 0) decision_ = std::make_shared<FileDecision>();
        chunk.decision = decision_;
    }
    // An open or read error stays in error_, so the file's later chunks skip reading and report
    // the same errno.
    if (error_ == 0) readInput(chunk);
    chunk.error = error_;
    if (chunk.last) {
        // The second fstat needs the descriptor, so this check comes before the reset.
        if (error_ == 0) chunk.changed = changed_ || ended_ || changedSinceOpened();
        fd_.reset();
        decision_.reset();
    }
}

// Not following links and not waiting on pipes: the item may have been
// replaced since it was selected.
void ChunkReader::open(size_t index) {
    const SourceEntry& entry = entries_[index];
    readAhead_.opened(index);
    error_ = 0;
    ended_ = false;
    changed_ = false;
    const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    fd_.reset(::open(entry.path(), flags | O_NOATIME));
    // Linux refuses O_NOATIME with EPERM on files of another owner, hence a second try without it.
    if (!fd_.valid() && errno == EPERM) fd_.reset(::open(entry.path(), flags));
    if (!fd_.valid()) {
        error_ = errno;
        return;
    }
    if (::fstat(fd_.get(), &opened_) != 0) {
        error_ = errno;
    } else if (!S_ISREG(opened_.st_mode)) {
        error_ = EINVAL;
    } else {
        // The chunks were planned from the selection's size: a file that
        // differs from it now is not read as it was when selected.
        changed_ = static_cast<uint64_t>(opened_.st_size) != entry.size ||
                   opened_.st_mtim.tv_sec != entry.mtime ||
                   static_cast<uint32_t>(opened_.st_mtim.tv_nsec) != entry.mtimeNsec;
    }
}

bool ChunkReader::changedSinceOpened() {
    struct stat now;
    if (::fstat(fd_.get(), &now) != 0) return true;
    return now.st_size != opened_.st_size || now.st_mtim.tv_sec != opened_.st_mtim.tv_sec ||
           now.st_mtim.tv_nsec != opened_.st_mtim.tv_nsec;
}

void ChunkReader::readInput(Chunk& chunk) {
    chunk.input = pool_.take(chunk.length);
    while (!ended_ && chunk.got < chunk.length) {
        const ssize_t n =
            ::pread(fd_.get(), chunk.input.data() + chunk.got, chunk.length - chunk.got,
                    static_cast<off_t>(chunk.offset + chunk.got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error_ = errno;
            return;
        }
        // A short read alone just loops again. With 100 bytes planned and 60 left in the file,
        // `got` reaches 60, then pread returns 0 and ends the file.
        if (n == 0) ended_ = true;
        chunk.got += static_cast<size_t>(n);
    }
}

}  // namespace zip32
