// A raw deflate stream fed piece by piece to zlib, for the entries libzip
// hands over still compressed (the older AES form, libzip_handles.h): the
// read-back only counts the output, the restore writes it out.
//
// One object per stream and thread. Memory: zlib's state (about 44 KiB); the
// caller lends the input and output buffers.
#pragma once

#include <zlib.h>

#include <functional>
#include <span>

class RawInflater {
public:
    // Takes each piece of output; false stops the stream (the caller knows why).
    using Sink = std::function<bool(std::span<const char>)>;

    RawInflater() { ready_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK; }
    ~RawInflater() {
        if (ready_) inflateEnd(&stream_);
    }
    RawInflater(const RawInflater&) = delete;
    RawInflater& operator=(const RawInflater&) = delete;

    // Inflates `input` through `scratch` into `sink` (none: output dropped);
    // false when the data is not deflate, goes on past the stream's end, or
    // the sink refused.
    bool feed(std::span<char> input, std::span<char> scratch, const Sink& sink = {}) {
        if (!ready_ || (ended_ && !input.empty())) return false;
        stream_.next_in = reinterpret_cast<Bytef*>(input.data());
        stream_.avail_in = uInt(input.size());
        // A full output buffer may leave more output behind: go on until it is not.
        while (!ended_ && (stream_.avail_in > 0 || stream_.avail_out == 0)) {
            stream_.next_out = reinterpret_cast<Bytef*>(scratch.data());
            stream_.avail_out = uInt(scratch.size());
            const int result = inflate(&stream_, Z_NO_FLUSH);
            ended_ = result == Z_STREAM_END;
            const bool wantsInput = result == Z_BUF_ERROR && stream_.avail_in == 0;
            if (result != Z_OK && !ended_ && !wantsInput) return false;
            const size_t produced = scratch.size() - stream_.avail_out;
            if (sink && produced > 0 && !sink(scratch.first(produced))) return false;
        }
        return stream_.avail_in == 0;  // else data after the stream's end
    }
    bool ended() const { return ended_; }
    unsigned long produced() const { return stream_.total_out; }

private:
    z_stream stream_{};
    bool ready_ = false;
    bool ended_ = false;
};
