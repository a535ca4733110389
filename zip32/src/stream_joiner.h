// Lets complete deflate streams follow one another as parts of one stream.
//
// libdeflate compresses only whole buffers: each block of a large file comes
// out as a complete raw deflate stream whose last deflate block carries the
// "final" bit and whose end is padded to a byte. To continue the stream, the
// joiner clears that final bit and appends an empty stored block, which ends
// the part on a byte boundary exactly as a sync flush does. Where the last
// deflate block begins is found by running zlib's inflate over the part with
// Z_BLOCK, which stops at every block boundary and tells its bit position;
// its output goes to a scratch as large as a block and is thrown away.
// libdeflate offers no way to learn that position or to end a stream
// non-final, and guessing it from the bits is not safe. One joiner per
// worker thread.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zip32 {

class StreamJoiner {
public:
    // Bytes makeContinuable may add to a stream.
    static constexpr size_t kGrowth = 5;

    StreamJoiner();  // throws std::bad_alloc
    StreamJoiner(const StreamJoiner&) = delete;
    StreamJoiner& operator=(const StreamJoiner&) = delete;
    ~StreamJoiner();

    // `data` holds a complete raw deflate stream of `size` bytes and has room
    // for kGrowth more; returns the size of the continuable stream. Throws
    // ZipError when the stream does not decode.
    size_t makeContinuable(uint8_t* data, size_t size);

private:
    struct Ends {
        uint64_t lastBlockBit;  // where the final block's header starts
        uint64_t endBit;        // just after its end-of-block code
    };
    Ends findEnds(uint8_t* data, size_t size);

    z_stream inflate_{};
    std::vector<uint8_t> scratch_;  // decoded bytes, thrown away
};

}  // namespace zip32
