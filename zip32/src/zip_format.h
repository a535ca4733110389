// The ZIP records (PKWARE APPNOTE): local header, central directory header and
// the end records, as little-endian bytes. ZIP64 fields appear exactly where a
// size, an offset or a count does not fit its 16- or 32-bit field.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace zip32 {

constexpr uint16_t kMethodStore = 0;
constexpr uint16_t kMethodDeflate = 8;
constexpr uint64_t kMax32 = 0xFFFFFFFF;  // also the marker "see the ZIP64 field"

// What the two headers of one entry say.
struct EntryRecord {
    std::string_view name;  // folder names end with "/"
    uint16_t method = kMethodStore;
    uint16_t deflateOption = 0;  // flag bits 1-2 for deflate: the speed/size trade chosen
    uint32_t crc = 0;
    uint64_t compressedSize = 0;
    uint64_t size = 0;
    uint64_t offset = 0;  // of the local header in the archive
    uint32_t mode = 0;    // st_mode, kept in the external attributes
    int64_t mtime = 0;
    uint32_t uid = 0;
    uint32_t gid = 0;
    bool unixExtras = false;  // add the extended timestamp and the owner fields
    bool zip64Local = false;  // the local header carries both sizes as 64-bit values
    // WinZip AES: `method` is the one inside the encryption; see aesVersion.
    bool encrypted = false;
};

// Encrypted entries of this many bytes or more are AE-1 and keep their CRC-32;
// smaller ones are AE-2 with CRC 0, since the CRC of a few bytes would give
// them away. libzip 1.7.3 fails an AE-2 entry of this size or more whose CRC
// is 0, so the line falls where the format's authors drew it.
constexpr uint64_t kAesCrcFrom = 20;

// The vendor version of an encrypted entry's AES field: 1 or 2.
uint16_t aesVersion(const EntryRecord& entry);

// The CRC-32 both headers carry: 0 for an AE-2 entry.
uint32_t storedCrc(const EntryRecord& entry);

// The local header. Its length depends only on the name, unixExtras,
// zip64Local and encrypted, so a header written before the sizes were known
// is rewritten in place (its AES version and CRC with them).
std::vector<uint8_t> localHeader(const EntryRecord& entry);

std::vector<uint8_t> centralHeader(const EntryRecord& entry);

// The end records for a central directory of `count` headers at `offset`,
// `size` bytes long; written right after it.
std::vector<uint8_t> endOfArchive(uint64_t count, uint64_t offset, uint64_t size);

// The MS-DOS date (high 16 bits) and time (low 16 bits) of `mtime` in local time,
// held within the years the format can say (1980-2107).
uint32_t dosDateTime(int64_t mtime);

// The flag bits 1-2 that tell readers how hard a deflate level worked.
uint16_t deflateOptionForLevel(int level);

}  // namespace zip32
