#include "restore/entry_reader.h"

#include <QString>

#include <libdeflate.h>

#include "backup/libzip_handles.h"
#include "backup/libzip_inflater.h"

#include <algorithm>

namespace {

constexpr size_t kBufferBytes = 256 * 1024;

using Sink = EntryReader::Sink;

[[noreturn]] void raiseDamaged(const QString& text) {
    throw Error(QStringLiteral("dados danificados: ") + text);
}

[[noreturn]] void raiseSizeDiffers() {
    raiseDamaged(QStringLiteral("tamanho diferente do diretório"));
}

[[noreturn]] void refusePastDeclared(qint64 declared) {
    throw EntryRefused(
        QStringLiteral("os dados passam do tamanho declarado (%1 bytes)").arg(declared));
}

EntryHandle openEntry(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
    EntryHandle entry(zip_fopen_index(archive, index, flags));
    if (!entry) throw Error(QString::fromUtf8(zip_strerror(archive)));
    return entry;
}

// Passes the pieces on while they stay within the declared size.
class BoundedSink {
public:
    BoundedSink(qint64 declared, const Sink& sink) : declared_(declared), sink_(sink) {}

    bool operator()(std::span<const char> piece) {
        total_ += qint64(piece.size());
        if (total_ > declared_) refusePastDeclared(declared_);
        return sink_(piece);
    }
    // How much to read next: what is left of the declared size and one byte,
    // the byte that tells more is there.
    size_t nextRead(size_t buffer) const {
        return size_t(std::min<qint64>(qint64(buffer), declared_ - total_ + 1));
    }

private:
    qint64 declared_;
    qint64 total_ = 0;
    const Sink& sink_;
};

// Whether the entry is read still compressed and inflated here: deflated,
// plain or AES (whose code libzip checks on the compressed data).
bool inflatedHere(const zip_stat_t& stat) {
    const zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD |
                                ZIP_STAT_CRC | ZIP_STAT_ENCRYPTION_METHOD;
    return (stat.valid & needed) == needed && stat.comp_method == ZIP_CM_DEFLATE &&
           (stat.encryption_method == ZIP_EM_NONE || isAesEntry(stat));
}

// An AES entry with CRC 0 (AE-2, or our writer's older form) has only its
// code, which libzip checks.
void checkCrc(const zip_stat_t& stat, uint32_t crc) {
    if (!(isAesEntry(stat) && stat.crc == 0) && crc != stat.crc)
        raiseDamaged(libzipText(ZIP_ER_CRC));
}

// Grows `buffer` to at least `bytes` (and one), never shrinking it: only
// growth fills it with zeros.
char* atLeast(std::vector<char>& buffer, size_t bytes) {
    if (buffer.size() < bytes + 1) buffer.resize(bytes + 1);
    return buffer.data();
}

}  // namespace

void EntryReader::Free::operator()(libdeflate_decompressor* decompressor) const {
    libdeflate_free_decompressor(decompressor);
}

EntryReader::EntryReader() : buffer_(kBufferBytes), inflater_(libdeflate_alloc_decompressor()) {
    if (!inflater_) throw Error(QStringLiteral("sem memória para o descompressor"));
}

EntryReader::~EntryReader() = default;

bool EntryReader::read(zip_t* archive, zip_uint64_t index, const Sink& sink) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0)
        throw Error(QString::fromUtf8(zip_strerror(archive)));
    if (isOlderAesForm(stat) && !isDeflatedOlderAes(stat)) {
        throw Error(
            QStringLiteral("entrada AES de uma versão anterior, sem compressão e com "
                           "CRC 0: não pode ser restaurada"));
    }
    if (!inflatedHere(stat)) return stream(archive, stat, sink);
    const bool whole = stat.size <= kWholeEntryBytes && stat.comp_size <= kWholeEntryBytes;
    return whole ? readWhole(archive, stat, sink) : inflate(archive, stat, sink);
}

// The compressed bytes to their end, where libzip checks an AES entry's code,
// then inflated into exactly the declared size.
bool EntryReader::readWhole(zip_t* archive, const zip_stat_t& stat, const Sink& sink) {
    const EntryHandle data = openEntry(archive, stat.index, ZIP_FL_COMPRESSED);
    // The byte past the directory's size tells the data goes on.
    const size_t room = size_t(stat.comp_size) + 1;
    char* packed = atLeast(packed_, room);
    size_t got = 0;
    zip_int64_t piece = 0;
    while (got < room && (piece = zip_fread(data.get(), packed + got, room - got)) > 0)
        got += size_t(piece);
    if (piece < 0) raiseDamaged(libzipFileText(data.get()));
    if (got == room) raiseSizeDiffers();
    const std::span<const char> plain(atLeast(unpacked_, size_t(stat.size)), size_t(stat.size));
    switch (libdeflate_deflate_decompress(inflater_.get(), packed, got, unpacked_.data(),
                                          plain.size(), nullptr)) {
        case LIBDEFLATE_SUCCESS:
            break;
        case LIBDEFLATE_INSUFFICIENT_SPACE:
            refusePastDeclared(qint64(stat.size));
        case LIBDEFLATE_SHORT_OUTPUT:
            raiseSizeDiffers();
        case LIBDEFLATE_BAD_DATA:
            raiseDamaged(libzipText(ZIP_ER_COMPRESSED_DATA));
    }
    checkCrc(stat, libdeflate_crc32(0, plain.data(), plain.size()));
    for (size_t at = 0; at < plain.size(); at += buffer_.size())
        if (!sink(plain.subspan(at, std::min(buffer_.size(), plain.size() - at)))) return false;
    return true;
}

// The compressed bytes piece by piece, inflated by zlib: libdeflate inflates
// only whole buffers.
bool EntryReader::inflate(zip_t* archive, const zip_stat_t& stat, const Sink& sink) {
    const std::span<char> input(buffer_.data(), buffer_.size() / 2);
    const std::span<char> scratch(buffer_.data() + input.size(), buffer_.size() - input.size());
    const EntryHandle data = openEntry(archive, stat.index, ZIP_FL_COMPRESSED);
    BoundedSink bounded(qint64(stat.size), sink);
    RawInflater inflater;
    uint32_t crc = 0;
    bool stopped = false;
    const Sink passOn = [&](std::span<const char> piece) {
        crc = libdeflate_crc32(crc, piece.data(), piece.size());
        return !(stopped = !bounded(piece));
    };
    zip_int64_t got = 0;
    while ((got = zip_fread(data.get(), input.data(), input.size())) > 0) {
        if (inflater.feed(input.first(size_t(got)), scratch, passOn)) continue;
        if (stopped) return false;
        raiseDamaged(libzipText(ZIP_ER_COMPRESSED_DATA));
    }
    if (got < 0) raiseDamaged(libzipFileText(data.get()));
    if (!inflater.ended() || inflater.produced() != stat.size) raiseSizeDiffers();
    checkCrc(stat, crc);
    return true;
}

// Any other entry through libzip, which inflates it and checks it at its end.
bool EntryReader::stream(zip_t* archive, const zip_stat_t& stat, const Sink& sink) {
    BoundedSink bounded(qint64(stat.size), sink);
    const EntryHandle data = openEntry(archive, stat.index, 0);
    zip_int64_t got = 0;
    while ((got = zip_fread(data.get(), buffer_.data(), bounded.nextRead(buffer_.size()))) > 0) {
        if (!bounded(std::span<const char>(buffer_.data(), size_t(got)))) return false;
    }
    if (got < 0) raiseDamaged(libzipFileText(data.get()));
    return true;
}
