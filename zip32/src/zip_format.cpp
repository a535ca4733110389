#include "zip_format.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <string>

#include "name_text.h"
#include "zip_error.h"

namespace zip32 {

namespace {

constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kEnd64Signature = 0x06064b50;
constexpr uint32_t kEnd64LocatorSignature = 0x07064b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint16_t kMadeByUnix63 = (3 << 8) | 63;  // Unix attributes, APPNOTE 6.3
constexpr uint16_t kNeeds20 = 20;
constexpr uint16_t kNeeds45 = 45;          // ZIP64
constexpr uint16_t kNeeds51 = 51;          // AES encryption
constexpr uint64_t kEnd64RecordRest = 44;  // bytes of the ZIP64 end record after its size field
constexpr uint16_t kFlagUtf8 = 0x0800;
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kMethodAes = 99;
constexpr uint16_t kAesTag = 0x9901;
constexpr uint16_t kAesVersion1 = 1;  // AE-1: the CRC-32 stored beside the code
constexpr uint16_t kAesVersion2 = 2;  // AE-2: CRC 0, the code alone authenticates the data
constexpr uint8_t kAesStrength256 = 3;
constexpr uint16_t kZip64Tag = 0x0001;
constexpr uint16_t kTimestampTag = 0x5455;  // extended timestamp: modification time
constexpr uint16_t kOwnerTag = 0x7875;      // Unix owner and group, 32-bit ids
constexpr uint32_t kDosFolderAttribute = 0x10;

class LittleEndian {
public:
    void u8(uint64_t v) { put(v, 1); }
    void u16(uint64_t v) { put(v, 2); }
    void u32(uint64_t v) { put(v, 4); }
    void u64(uint64_t v) { put(v, 8); }
    void text(std::string_view s) { bytes_.insert(bytes_.end(), s.begin(), s.end()); }
    void append(const std::vector<uint8_t>& more) {
        bytes_.insert(bytes_.end(), more.begin(), more.end());
    }
    std::vector<uint8_t> take() { return std::move(bytes_); }

private:
    void put(uint64_t v, int width) {
        for (int i = 0; i < width; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    std::vector<uint8_t> bytes_;
};

bool timestampFits(int64_t mtime) {
    return mtime >= std::numeric_limits<int32_t>::min() &&
           mtime <= std::numeric_limits<int32_t>::max();
}

// The same timestamp and owner fields go into both headers, as Info-ZIP
// lays them out. 0x5455: flags (bit 0, the modification time) and that time
// in UTC seconds, signed 32 bits, left out when it does not fit; a central
// copy holds the flags and the modification time only, which is all the
// local one holds. 0x7875: version 1, then each id's size and value.
std::vector<uint8_t> unixExtras(const EntryRecord& entry) {
    LittleEndian out;
    if (!entry.unixExtras) return out.take();
    if (timestampFits(entry.mtime)) {
        out.u16(kTimestampTag);
        out.u16(5);
        out.u8(0x01);
        out.u32(static_cast<uint32_t>(static_cast<int32_t>(entry.mtime)));
    }
    out.u16(kOwnerTag);
    out.u16(11);
    out.u8(1);  // field version
    out.u8(4);
    out.u32(entry.uid);
    out.u8(4);
    out.u32(entry.gid);
    return out.take();
}

// The AES field, the same in both headers: format version, vendor, key
// strength and the method the encrypted data holds.
std::vector<uint8_t> aesExtra(const EntryRecord& entry) {
    LittleEndian out;
    if (!entry.encrypted) return out.take();
    out.u16(kAesTag);
    out.u16(7);
    out.u16(aesVersion(entry));
    out.text("AE");
    out.u8(kAesStrength256);
    out.u16(entry.method);
    return out.take();
}

// The central header's ZIP64 field: only the values that overflow, in APPNOTE order.
std::vector<uint8_t> centralZip64(const EntryRecord& entry) {
    LittleEndian values;
    if (entry.size >= kMax32) values.u64(entry.size);
    if (entry.compressedSize >= kMax32) values.u64(entry.compressedSize);
    if (entry.offset >= kMax32) values.u64(entry.offset);
    std::vector<uint8_t> body = values.take();
    LittleEndian out;
    if (body.empty()) return out.take();
    out.u16(kZip64Tag);
    out.u16(body.size());
    out.append(body);
    return out.take();
}

bool centralNeedsZip64(const EntryRecord& entry) {
    return entry.size >= kMax32 || entry.compressedSize >= kMax32 || entry.offset >= kMax32;
}

uint16_t generalFlags(const EntryRecord& entry) {
    uint16_t flags = isPlainUtf8(entry.name) ? kFlagUtf8 : 0;
    if (entry.method == kMethodDeflate) flags |= entry.deflateOption;
    if (entry.encrypted) flags |= kFlagEncrypted;
    return flags;
}

uint32_t externalAttributes(const EntryRecord& entry) {
    return (entry.mode << 16) | (S_ISDIR(entry.mode) ? kDosFolderAttribute : 0);
}

// Version needed, flags, method, time, CRC: the run both headers share.
void commonFields(LittleEndian& out, const EntryRecord& entry, bool zip64) {
    out.u16(entry.encrypted ? kNeeds51 : zip64 ? kNeeds45 : kNeeds20);
    out.u16(generalFlags(entry));
    out.u16(entry.encrypted ? kMethodAes : entry.method);
    const uint32_t stamp = dosDateTime(entry.mtime);
    out.u16(stamp & 0xFFFF);
    out.u16(stamp >> 16);
    out.u32(storedCrc(entry));
}

uint32_t capped(uint64_t value) {
    return static_cast<uint32_t>(std::min(value, kMax32));
}

}  // namespace

uint16_t aesVersion(const EntryRecord& entry) {
    return entry.size >= kAesCrcFrom ? kAesVersion1 : kAesVersion2;
}

uint32_t storedCrc(const EntryRecord& entry) {
    return entry.encrypted && aesVersion(entry) == kAesVersion2 ? 0 : entry.crc;
}

std::vector<uint8_t> localHeader(const EntryRecord& entry) {
    if (!entry.zip64Local && (entry.size >= kMax32 || entry.compressedSize >= kMax32)) {
        throw ZipError("entry outgrew its header: " + std::string(entry.name));
    }
    LittleEndian extra;
    if (entry.zip64Local) {
        extra.u16(kZip64Tag);
        extra.u16(16);
        extra.u64(entry.size);
        extra.u64(entry.compressedSize);
    }
    extra.append(unixExtras(entry));
    extra.append(aesExtra(entry));
    const std::vector<uint8_t> extraBytes = extra.take();

    LittleEndian out;
    out.u32(kLocalSignature);
    commonFields(out, entry, entry.zip64Local);
    out.u32(entry.zip64Local ? kMax32 : entry.compressedSize);
    out.u32(entry.zip64Local ? kMax32 : entry.size);
    out.u16(entry.name.size());
    out.u16(extraBytes.size());
    out.text(entry.name);
    out.append(extraBytes);
    return out.take();
}

std::vector<uint8_t> centralHeader(const EntryRecord& entry) {
    std::vector<uint8_t> extra = centralZip64(entry);
    const std::vector<uint8_t> unixFields = unixExtras(entry);
    extra.insert(extra.end(), unixFields.begin(), unixFields.end());
    const std::vector<uint8_t> aesField = aesExtra(entry);
    extra.insert(extra.end(), aesField.begin(), aesField.end());

    LittleEndian out;
    out.u32(kCentralSignature);
    out.u16(kMadeByUnix63);
    commonFields(out, entry, entry.zip64Local || centralNeedsZip64(entry));
    out.u32(capped(entry.compressedSize));
    out.u32(capped(entry.size));
    out.u16(entry.name.size());
    out.u16(extra.size());
    out.u16(0);  // comment length
    out.u16(0);  // disk number
    out.u16(0);  // internal attributes
    out.u32(externalAttributes(entry));
    out.u32(capped(entry.offset));
    out.text(entry.name);
    out.append(extra);
    return out.take();
}

std::vector<uint8_t> endOfArchive(uint64_t count, uint64_t offset, uint64_t size) {
    LittleEndian out;
    if (count >= 0xFFFF || offset >= kMax32 || size >= kMax32) {
        const uint64_t end64Offset = offset + size;
        out.u32(kEnd64Signature);
        out.u64(kEnd64RecordRest);
        out.u16(kMadeByUnix63);
        out.u16(kNeeds45);
        out.u32(0);  // this disk
        out.u32(0);  // disk of the central directory
        out.u64(count);
        out.u64(count);
        out.u64(size);
        out.u64(offset);
        out.u32(kEnd64LocatorSignature);
        out.u32(0);
        out.u64(end64Offset);
        out.u32(1);  // disks in all
    }
    out.u32(kEndSignature);
    out.u16(0);
    out.u16(0);
    out.u16(std::min<uint64_t>(count, 0xFFFF));
    out.u16(std::min<uint64_t>(count, 0xFFFF));
    out.u32(capped(size));
    out.u32(capped(offset));
    out.u16(0);  // archive comment length
    return out.take();
}

uint32_t dosDateTime(int64_t mtime) {
    const time_t seconds = static_cast<time_t>(mtime);
    struct tm local {};
    if (!::localtime_r(&seconds, &local) || local.tm_year < 80) return (1 << 5 | 1) << 16;
    if (local.tm_year > 207) return ((127u << 9 | 12 << 5 | 31) << 16) | (23 << 11 | 59 << 5 | 29);
    const uint32_t date = (local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday;
    const uint32_t time = local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2;
    return date << 16 | time;
}

uint16_t deflateOptionForLevel(int level) {
    if (level >= 8) return 0x2;  // maximum
    if (level == 2) return 0x4;  // fast
    if (level == 1) return 0x6;  // super fast
    return 0;                    // normal
}

}  // namespace zip32
