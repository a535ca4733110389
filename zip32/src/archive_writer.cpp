#include "archive_writer.h"

#include <libdeflate.h>
#include <zlib.h>

#include <cerrno>

#include "chunk_encryption.h"
#include "engine_limits.h"
#include "zip_error.h"

namespace zip32 {

ArchiveWriter::ArchiveWriter(OutputFile& out, const std::vector<SourceEntry>& entries,
                             const ArchiveOptions& options, const Reporter& reporter)
    : out_(out),
      entries_(entries),
      reporter_(reporter),
      unixExtras_(!options.flag(ZP_FLAG_EXCLUDE_EXTRA_ATTRIBUTES)),
      level_(options.compressionLevel()),
      encrypted_(options.flag(ZP_FLAG_ENCRYPT_FILES)) {}

WriteOutcome ArchiveWriter::write(DeflateEngine& engine) {
    WriteOutcome outcome;
    written_.reserve(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Step step =
            entries_[i].kind == EntryKind::File ? writeFile(i, engine) : writeOther(i);
        if (step == Step::Cancelled) {
            outcome.cancelled = true;
            return outcome;
        }
    }
    if (!written_.empty()) writeDirectory();
    outcome.entries = written_.size();
    outcome.incomplete = incomplete_;
    return outcome;
}

// A file's chunks arrive in order. Its header goes out with the first one; for
// a file in blocks it is rewritten once the CRC and sizes are known. Each
// chunk, once written, counts its planned length towards the progress: the
// calls for one file add up to its size when it was selected, whatever it
// held when read. The entry itself always describes the bytes read.
ArchiveWriter::Step ArchiveWriter::writeFile(size_t index, DeflateEngine& engine) {
    const SourceEntry& source = entries_[index];
    ReadyChunk chunk = engine.next();
    if (chunk->error != 0) {
        leaveOut(source, chunk->error, chunk, engine);
        return Step::Skipped;
    }
    const bool whole = chunk->whole;
    const bool stored = whole ? !chunk->deflated : chunk->decision->packing == Packing::Store;
    EntryRecord record = recordFor(source);
    record.method = stored ? kMethodStore : kMethodDeflate;
    record.zip64Local = !whole && source.size >= kZip64LocalFrom;
    record.encrypted = encrypted_;
    record.offset = out_.position();
    if (whole) {  // everything is known: the header is final
        record.crc = chunk->crc;
        record.size = chunk->got;
        record.compressedSize =
            (stored ? chunk->got : chunk->outSize) + (encrypted_ ? kAesOverhead : 0);
    }
    out_.append(localHeader(record));
    const uint64_t dataStart = out_.position();
    const std::unique_ptr<AesEncryptor> encryptor = std::move(chunk->encryptor);
    if (encrypted_ && !encryptor) throw ZipError("internal error: an entry came without its keys");
    if (encryptor) out_.append(encryptor->prefix().data(), encryptor->prefix().size());
    DataTally tally;
    appendChunk(*chunk, stored, tally, encryptor.get());
    if (!reporter_.advanced(source.name().data(), chunk->length)) return Step::Cancelled;
    while (!chunk->last) {
        chunk = engine.next();
        if (chunk->error != 0) {
            out_.truncate(record.offset);
            leaveOut(source, chunk->error, chunk, engine);
            return Step::Skipped;
        }
        appendChunk(*chunk, stored, tally, encryptor.get());
        if (!reporter_.advanced(source.name().data(), chunk->length)) return Step::Cancelled;
    }
    if (encryptor) {
        const AesEncryptor::Mac mac = encryptor->finish();
        out_.append(mac.data(), mac.size());
    }
    record.crc = tally.crc;
    record.size = tally.size;
    record.compressedSize = out_.position() - dataStart;
    if (!whole) out_.rewrite(record.offset, localHeader(record));
    added(record, index);
    if (chunk->changed) {
        reporter_.problem(std::string(source.shownPath()) +
                          ": changed while being read, stored as read");
        incomplete_ = true;
    }
    return Step::Written;
}

// A whole file's data comes encrypted from its worker; blocks are encrypted
// here, in order.
void ArchiveWriter::appendChunk(Chunk& chunk, bool stored, DataTally& tally,
                                AesEncryptor* encryptor) {
    const std::span<uint8_t> data = archivedBytes(chunk, stored);
    if (encryptor && !chunk.whole) encryptor->encrypt(data.data(), data.size());
    out_.append(data.data(), data.size());
    tally.crc =
        static_cast<uint32_t>(crc32_combine(tally.crc, chunk.crc, static_cast<z_off_t>(chunk.got)));
    tally.size += chunk.got;
}

// Reports a file that could not be read and lets its remaining chunks go by.
void ArchiveWriter::leaveOut(const SourceEntry& source, int error, ReadyChunk& chunk,
                             DeflateEngine& engine) {
    // Opened without following links: ELOOP means a link took the file's place.
    const std::string reason =
        error == ELOOP ? "replaced by a symbolic link since it was selected" : reasonText(error);
    reporter_.problem("could not read " + std::string(source.shownPath()) + " (" + reason +
                      "), not added");
    incomplete_ = true;
    while (!chunk->last) chunk = engine.next();
}

// A folder or a symbolic link: no data, or the link's text, stored; one
// progress call with that size.
ArchiveWriter::Step ArchiveWriter::writeOther(size_t index) {
    const SourceEntry& source = entries_[index];
    EntryRecord record = recordFor(source);
    record.method = kMethodStore;
    record.offset = out_.position();
    const std::string_view data = source.linkTarget();
    record.size = record.compressedSize = data.size();
    record.crc = static_cast<uint32_t>(libdeflate_crc32(0, data.data(), data.size()));
    out_.append(localHeader(record));
    out_.append(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    added(record, index);
    return reporter_.advanced(source.name().data(), data.size()) ? Step::Written : Step::Cancelled;
}

void ArchiveWriter::writeDirectory() {
    const uint64_t offset = out_.position();
    for (const WrittenEntry& written : written_) {
        EntryRecord record = recordFor(entries_[written.entry]);
        record.method = written.method;
        record.crc = written.crc;
        record.compressedSize = written.compressedSize;
        record.size = written.size;
        record.offset = written.offset;
        record.zip64Local = written.zip64Local;
        record.encrypted = written.encrypted;
        out_.append(centralHeader(record));
    }
    const uint64_t size = out_.position() - offset;
    out_.append(endOfArchive(written_.size(), offset, size));
    out_.flush();
}

EntryRecord ArchiveWriter::recordFor(const SourceEntry& source) const {
    EntryRecord record;
    record.name = source.name();
    record.deflateOption = deflateOptionForLevel(level_);
    record.mode = source.mode;
    record.mtime = source.mtime;
    record.uid = source.uid;
    record.gid = source.gid;
    record.unixExtras = unixExtras_;
    return record;
}

void ArchiveWriter::added(const EntryRecord& record, size_t index) {
    written_.push_back({static_cast<uint32_t>(index), record.crc, record.compressedSize,
                        record.size, record.offset, record.method, record.zip64Local,
                        record.encrypted});
    const bool deflated = record.method == kMethodDeflate;
    const uint64_t packed = record.compressedSize - (record.encrypted ? kAesOverhead : 0);
    const int64_t saved =
        record.size == 0 || !deflated
            ? 0
            : 100 - static_cast<int64_t>((packed * 100 + record.size / 2) / record.size);
    reporter_.progress("  adding: " + std::string(record.name) + " (" +
                       (deflated ? "deflated " : "stored ") + std::to_string(saved) + "%)");
}

}  // namespace zip32
