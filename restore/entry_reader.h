// Reads one entry's data to its end, checked, and never past its declared
// size and one byte: data that inflates further is refused there (libzip
// itself hands out whatever the data inflates to, its CRC checked only at
// the end, so a few bytes declared could fill the disk).
//
// A deflated entry, plain or AES, is read still compressed (libzip decrypts
// it and checks its authentication code at the end) and inflated here: whole
// by libdeflate, about twice as fast as zlib, into a buffer of exactly its
// declared size when it has at most kWholeEntryBytes, else piece by piece by
// zlib; its CRC-32 is then compared with the directory's (libdeflate's, also
// faster than zlib's), but for an AES entry with CRC 0 (AE-2, and our
// writer's older form, libzip_handles.h), which has only its code. Any other
// entry (stored, another method or encryption) streams through libzip, which
// inflates and checks it; a stored entry of the older AES form libzip cannot
// read to its end, and fails with that reason.
//
// One reader per thread, used on that thread's libzip handle. Memory: a
// 256 KiB buffer, and for whole entries their compressed and inflated bytes
// (at most 2 × kWholeEntryBytes, kept for the next entry). Failures raise
// Error with a reason in Portuguese; EntryRefused for what the archive itself
// says.
#pragma once

#include <zip.h>

#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "platform/error.h"

struct libdeflate_decompressor;

// An entry refused for what the archive says of it, not failed by the disk.
class EntryRefused : public Error {
public:
    using Error::Error;
};

class EntryReader {
public:
    // Takes each piece of data; false stops the entry (the caller knows why).
    using Sink = std::function<bool(std::span<const char>)>;

    static constexpr zip_uint64_t kWholeEntryBytes = 8 * 1024 * 1024;

    EntryReader();
    ~EntryReader();
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;

    // Reads entry `index` to its end into `sink`; false when the sink stopped it.
    bool read(zip_t* archive, zip_uint64_t index, const Sink& sink);

private:
    bool readWhole(zip_t* archive, const zip_stat_t& stat, const Sink& sink);
    bool inflate(zip_t* archive, const zip_stat_t& stat, const Sink& sink);
    bool stream(zip_t* archive, const zip_stat_t& stat, const Sink& sink);

    std::vector<char> buffer_;
    std::vector<char> packed_;    // a whole entry's compressed bytes
    std::vector<char> unpacked_;  // and its data
    struct Free {
        void operator()(libdeflate_decompressor* decompressor) const;
    };
    std::unique_ptr<libdeflate_decompressor, Free> inflater_;
};
