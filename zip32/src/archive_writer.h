// Writes the selected entries into the archive, in order, on the calling
// thread: local headers and data as the engine hands chunks over, then the
// central directory and the end records. Tells the service callback how far
// each entry got, piece by piece as its data goes out (it may cancel), and
// reports files that cannot be read or that changed while they were read.
#pragma once

#include <cstdint>
#include <vector>

#include "archive_options.h"
#include "deflate_engine.h"
#include "output_file.h"
#include "reporter.h"
#include "source_entry.h"
#include "zip_format.h"

namespace zip32 {

struct WriteOutcome {
    bool cancelled = false;   // the service callback asked to stop; nothing is complete
    bool incomplete = false;  // some file could not be read and was left out, or changed
    uint64_t entries = 0;     // entries in the archive
};

class ArchiveWriter {
public:
    ArchiveWriter(OutputFile& out, const std::vector<SourceEntry>& entries,
                  const ArchiveOptions& options, const Reporter& reporter);

    // Writes every entry, then (when there is at least one) the central directory.
    WriteOutcome write(DeflateEngine& engine);

private:
    enum class Step { Written, Skipped, Cancelled };

    // What the central directory needs of a written entry besides its source:
    // 40 bytes each, the name and status staying in the entry list.
    struct WrittenEntry {
        uint32_t entry = 0;  // its index in the entry list
        uint32_t crc = 0;
        uint64_t compressedSize = 0;
        uint64_t size = 0;
        uint64_t offset = 0;
        uint16_t method = kMethodStore;
        bool zip64Local = false;
        bool encrypted = false;
    };

    // The CRC and size of the data read so far for one file.
    struct DataTally {
        uint32_t crc = 0;  // of no data at all
        uint64_t size = 0;
    };

    Step writeFile(size_t index, DeflateEngine& engine);
    Step writeOther(size_t index);
    void appendChunk(Chunk& chunk, bool stored, DataTally& tally, AesEncryptor* encryptor);
    void leaveOut(const SourceEntry& source, int error, ReadyChunk& chunk, DeflateEngine& engine);
    void writeDirectory();
    EntryRecord recordFor(const SourceEntry& source) const;
    void added(const EntryRecord& record, size_t index);

    OutputFile& out_;
    const std::vector<SourceEntry>& entries_;
    const Reporter& reporter_;
    const bool unixExtras_;
    const int level_;
    const bool encrypted_;
    std::vector<WrittenEntry> written_;  // for the central directory
    bool incomplete_ = false;
};

}  // namespace zip32
