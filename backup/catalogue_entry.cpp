/*
 * Opens an archive through libzip, settles which catalogue form it carries, and hands out the
 * inflated text. When the format is None no entry is opened, so callers check format() before they
 * read. nextLine() and wholeText() draw on the same forward-only stream through readChunk(), so a
 * reader uses one or the other.
 */
#include "backup/catalogue_entry.h"

#include <QFile>

#include "backup/catalogue.h"
#include "platform/error.h"

namespace {

constexpr zip_uint64_t kChunkBytes = 64 << 10;
// Far above any line of ours (a name is at most 4096 bytes, escaped six
// times over); a longer one is not a catalogue.
constexpr qsizetype kMostLineBytes = 1 << 20;
// The same for the first format's whole text, far above a million items.
constexpr zip_uint64_t kMostWholeBytes = 256ull << 20;

}  // namespace

CatalogueEntry::CatalogueEntry(const QString& path, const QByteArray& password) : path_(path) {
    QString reason;
    archive_ = openLibzipArchive(QFile::encodeName(path), ZIP_RDONLY, password, reason);
    if (!archive_) throw Error(QStringLiteral("%1: %2").arg(path, reason));
    zip_int64_t index = zip_name_locate(archive_.get(), kCatalogueEntry, 0);
    format_ = Format::Lines;
    if (index < 0) {
        index = zip_name_locate(archive_.get(), kWholeCatalogueEntry, 0);
        format_ = index < 0 ? Format::None : Format::Whole;
    }
    if (index < 0) return;
    entry_.reset(zip_fopen_index(archive_.get(), zip_uint64_t(index), 0));
    const int code = entry_ ? ZIP_ER_OK : zip_error_code_zip(zip_get_error(archive_.get()));
    // The archive itself opens without the password being tried; a wrong one shows only here, when
    // the encrypted entry is opened.
    if (code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_NOPASSWD)
        throw Error(QStringLiteral("%1: a senha do arquivo não o abre").arg(path));
    if (!entry_)
        throw Error(
            QStringLiteral("%1: %2").arg(path, QString::fromUtf8(zip_strerror(archive_.get()))));
}

zip_int64_t CatalogueEntry::readChunk(char* into, zip_uint64_t bytes) {
    const zip_int64_t read = zip_fread(entry_.get(), into, bytes);
    if (read < 0) throw Error(QStringLiteral("%1: %2").arg(path_, libzipFileText(entry_.get())));
    return read;
}

bool CatalogueEntry::nextLine(QByteArray& line) {
    for (;;) {
        const qsizetype end = buffer_.indexOf('\n', from_);
        if (end >= 0 || (ended_ && from_ < buffer_.size())) {
            const qsizetype to = end >= 0 ? end : buffer_.size();
            line = buffer_.mid(from_, to - from_);
            // For a last line "bc" with no '\n', this puts from_ one past the buffer's end, so the
            // next call finds nothing left and returns false.
            from_ = to + 1;
            return true;
        }
        if (ended_) return false;
        buffer_.remove(0, from_);
        from_ = 0;
        // Tested after the lines already handed out are dropped, so it measures the one unfinished
        // line.
        if (buffer_.size() > kMostLineBytes)
            throw Error(QStringLiteral("%1: o catálogo não pode ser lido").arg(path_));
        const qsizetype had = buffer_.size();
        buffer_.resize(had + qsizetype(kChunkBytes));
        const zip_int64_t read = readChunk(buffer_.data() + had, kChunkBytes);
        // A read may give fewer bytes than asked; the unfilled tail must go, or it would pass for
        // text. Only a read of 0 is the end.
        buffer_.resize(had + qsizetype(read));
        ended_ = read == 0;
    }
}

QByteArray CatalogueEntry::wholeText() {
    QByteArray text;
    for (;;) {
        const qsizetype had = text.size();
        // Finding the end takes one more round, so a text even one byte over the limit raises here
        // first.
        if (zip_uint64_t(had) > kMostWholeBytes)
            throw Error(QStringLiteral("%1: catálogo grande demais").arg(path_));
        text.resize(had + qsizetype(kChunkBytes));
        const zip_int64_t read = readChunk(text.data() + had, kChunkBytes);
        text.resize(had + qsizetype(read));
        if (read == 0) return text;
    }
}
