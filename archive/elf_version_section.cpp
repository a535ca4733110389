/*
 * Gets one named section out of an ELF file by following the format's chain: file header, section
 * header table, name table, then the section whose name matches. Each read goes through readAt,
 * which refuses ranges outside the file, and a failure at any step gives an empty optional.
 * findVersionValue works on the bytes so obtained and needs no file.
 */
#include "archive/elf_version_section.h"

#include <elf.h>
#include <QFile>
#include <cstring>
#include <vector>

namespace {

// The sections we read are small; a larger size means a damaged or foreign file.
constexpr quint64 kMaxSectionBytes = 1 << 20;

// The headers are read straight into structs without swapping bytes, so a file of the other byte
// order has to be refused.
constexpr unsigned char kNativeByteOrder =
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;

// Reads exactly `size` bytes at `offset`, or fails when they are not all in the file.
bool readAt(QFile& file, quint64 offset, quint64 size, void* out) {
    const quint64 fileSize = static_cast<quint64>(file.size());
    // Compared by subtraction because offset + size could wrap around. In a file of 100 bytes,
    // offset 90 with size 20 fails, as 20 > 10.
    if (offset > fileSize || size > fileSize - offset) return false;
    if (!file.seek(static_cast<qint64>(offset))) return false;
    return file.read(static_cast<char*>(out), static_cast<qint64>(size)) ==
           static_cast<qint64>(size);
}

std::optional<QByteArray> readSectionBytes(QFile& file, const Elf64_Shdr& header) {
    // A SHT_NOBITS section takes up no bytes in the file. The size limit is tested before the
    // buffer is allocated, so a damaged header cannot ask for a huge one.
    if (header.sh_type == SHT_NOBITS || header.sh_size > kMaxSectionBytes) return std::nullopt;
    QByteArray bytes(static_cast<qsizetype>(header.sh_size), Qt::Uninitialized);
    if (!readAt(file, header.sh_offset, header.sh_size, bytes.data())) return std::nullopt;
    return bytes;
}

bool isNativeSharedLibrary(const Elf64_Ehdr& header) {
    // The entry size must match because the table is read as one array of Elf64_Shdr.
    return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
           header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_ident[EI_DATA] == kNativeByteOrder &&
           header.e_type == ET_DYN && header.e_shentsize == sizeof(Elf64_Shdr);
}

std::optional<std::vector<Elf64_Shdr>> readSectionHeaders(QFile& file, const Elf64_Ehdr& header) {
    // e_shnum has 16 bits, which bounds this allocation. A count of 0 leaves no name table to look
    // in and is a failure.
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (sections.empty() || header.e_shstrndx >= sections.size()) return std::nullopt;
    if (!readAt(file, header.e_shoff, sections.size() * sizeof(Elf64_Shdr), sections.data()))
        return std::nullopt;
    return sections;
}

// The NUL-terminated name at `offset` of the name table, or empty when out of bounds.
QByteArray nameAt(const QByteArray& names, quint64 offset) {
    if (offset >= static_cast<quint64>(names.size())) return {};
    const char* start = names.constData() + offset;
    // A name without a NUL ends where the table ends.
    return QByteArray(start, static_cast<qsizetype>(qstrnlen(start, names.size() - offset)));
}

}  // namespace

std::optional<QByteArray> readElfSection(const QString& fileName, const QByteArray& sectionName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    Elf64_Ehdr header;
    if (!readAt(file, 0, sizeof header, &header) || !isNativeSharedLibrary(header))
        return std::nullopt;
    const auto sections = readSectionHeaders(file, header);
    if (!sections) return std::nullopt;
    const auto names = readSectionBytes(file, (*sections)[header.e_shstrndx]);
    if (!names) return std::nullopt;
    for (const Elf64_Shdr& section : *sections) {
        // The first section of that name decides, even when its bytes cannot be read.
        if (nameAt(*names, section.sh_name) == sectionName) return readSectionBytes(file, section);
    }
    return std::nullopt;
}

std::optional<QByteArray> findVersionValue(const QByteArray& section, const QByteArray& key) {
    qsizetype position = 0;
    auto nextText = [&] {
        const qsizetype end = section.indexOf('\0', position);
        // A last text without a NUL runs to the section's end. The position then lies past the
        // end, so a key with nothing after it gets an empty value and the loop stops.
        const qsizetype stop = end < 0 ? section.size() : end;
        QByteArray text = section.mid(position, stop - position);
        position = stop + 1;
        return text;
    };
    while (position < section.size()) {
        // Texts are taken in pairs, so a value that happens to equal `key` is not taken for a key.
        const QByteArray name = nextText();
        const QByteArray value = nextText();
        if (!name.isEmpty() && name == key) return value;
    }
    return std::nullopt;
}
