// Contents survive the trip through the archive, read back by Python's
// zipfile and checked by unzip -t, at the sizes where the engine changes its
// way of working: tiny files, deflate's window, the whole-file limit and the
// block cuts of large files, where separately compressed blocks are joined.
#include <QFile>

#include "engine_limits.h"
#include "zip32_harness.h"

namespace {

using zip32::kBlockSize;
using zip32::kWholeFileLimit;

enum class Content { Text, Random, TextThenRandom, RandomThenText };

struct RoundTripCase {
    const char* label;
    qint64 size;
    Content content;
    int expectedMethod;  // 0 stored, 8 deflated
};

// GoogleTest finds this through the type's namespace and prints the label in failure messages.
// Without it, it would dump the raw bytes of the struct.
void PrintTo(const RoundTripCase& c, std::ostream* out) {
    *out << c.label;
}

// The seeds are fixed, so each run archives the same bytes. In the mixed cases the second part
// takes size - half, so an odd size loses no byte: 5 splits into 2 and 3.
QByteArray contents(const RoundTripCase& c) {
    const qint64 half = c.size / 2;
    switch (c.content) {
        case Content::Text:
            return textData(c.size, 7);
        case Content::Random:
            return randomData(c.size, 7);
        case Content::TextThenRandom:
            return textData(half, 7) + randomData(c.size - half, 8);
        case Content::RandomThenText:
            return randomData(half, 7) + textData(c.size - half, 8);
    }
    return {};
}

// The limits are cast to signed 64 bits here, so that the sizes in the table are computed in the
// same type as RoundTripCase::size.
constexpr qint64 kWhole = static_cast<qint64>(kWholeFileLimit);
constexpr qint64 kBlock = static_cast<qint64>(kBlockSize);
constexpr qint64 kWindow = 32 * 1024;  // how far back deflate matches reach

// The sizes sit on both sides of each boundary, so a cut that is off by one shows up in a
// neighbouring case. The two mixed cases in blocks have the same size, kWhole + 4 * kBlock, and
// differ only in which half comes first. Text first must give method 8 and noise first method 0,
// although half of that file would compress.
const RoundTripCase kCases[] = {
    {"empty", 0, Content::Text, 0},
    {"one byte", 1, Content::Text, 0},
    {"two bytes", 2, Content::Text, 0},
    {"three bytes", 3, Content::Text, 0},
    {"window less one", kWindow - 1, Content::Text, 8},
    {"exactly the window", kWindow, Content::Text, 8},
    {"block size less one", kBlock - 1, Content::Text, 8},
    {"exactly one block", kBlock, Content::Text, 8},
    {"block size plus one", kBlock + 1, Content::Text, 8},
    {"largest whole file", kWhole, Content::Text, 8},
    {"smallest file in blocks", kWhole + 1, Content::Text, 8},
    {"whole blocks only", kWhole + 2 * kBlock, Content::Text, 8},
    {"whole blocks less one", kWhole + 2 * kBlock - 1, Content::Text, 8},
    {"whole blocks plus one", kWhole + 2 * kBlock + 1, Content::Text, 8},
    {"last block shorter than the window", kWhole + kBlock + kWindow / 2, Content::Text, 8},
    {"incompressible whole file", 3 * kBlock + 5, Content::Random, 0},
    {"incompressible file in blocks", kWhole + 3 * kBlock + 5, Content::Random, 0},
    {"text then noise, in blocks", kWhole + 4 * kBlock, Content::TextThenRandom, 8},
    {"noise then text, in blocks", kWhole + 4 * kBlock, Content::RandomThenText, 0},
    {"text then noise, whole", 2 * kBlock, Content::TextThenRandom, 8},
};

class RoundTripTest : public Zip32Test, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTripTest, ContentsReadBackIdentical) {
    const RoundTripCase& c = GetParam();
    const QByteArray data = contents(c);
    writeFile("data.bin", data);

    const ArchiveRun run = runArchive(path("out.zip"), {path("data.bin")}, programOptions());

    ASSERT_EQ(run.result, ZP_RESULT_OK) << run.lines.join('\n').toStdString();
    const ZipReport report = readCleanly(path("out.zip"));
    // This has to be an ASSERT, because first() on an empty list is not allowed.
    ASSERT_EQ(report.entries.size(), 1);
    const ZipEntryInfo& entry = report.entries.first();
    // The local variable hides the fixture's entry() method, which is why the call needs this->.
    EXPECT_EQ(entry.name, this->entry("data.bin"));
    EXPECT_EQ(entry.size, c.size);
    EXPECT_EQ(entry.sha256, sha256OfBytes(data));
    EXPECT_EQ(entry.method, c.expectedMethod);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RoundTripTest, ::testing::ValuesIn(kCases), labelOf<RoundTripCase>);

// Every level gives a readable archive; level 0 stores, the others deflate.
class LevelsTest : public Zip32Test, public ::testing::WithParamInterface<char> {};

TEST_P(LevelsTest, EachLevelRoundTrips) {
    const char level = GetParam();
    const QByteArray small = textData(100000, 3);
    // One block and 17 bytes past the whole-file limit, so that each level is tried on a file
    // handled in blocks as well as on the small one.
    const QByteArray large = textData(kWhole + kBlock + 17, 4);
    writeFile("in/small.txt", small);
    writeFile("in/large.txt", large);
    ZPOPT options = programOptions();
    options.level = level;

    const ArchiveRun run = runArchive(path("out.zip"), {path("in/*.*")}, options);

    ASSERT_EQ(run.result, ZP_RESULT_OK);
    const ZipReport report = readCleanly(path("out.zip"));
    const auto entries = report.byName();
    const int method = level == '0' ? 0 : 8;
    EXPECT_EQ(entries.value(entry("in/small.txt")).sha256, sha256OfBytes(small));
    EXPECT_EQ(entries.value(entry("in/small.txt")).method, method);
    EXPECT_EQ(entries.value(entry("in/large.txt")).sha256, sha256OfBytes(large));
    EXPECT_EQ(entries.value(entry("in/large.txt")).method, method);
}

// The level is a character, not a number: '0' is the digit that ZPOPT::level takes, as
// programOptions() does with '6'.
INSTANTIATE_TEST_SUITE_P(ZeroToNine, LevelsTest, ::testing::Values('0', '1', '6', '9'),
                         [](const ::testing::TestParamInfo<char>& info) {
                             // Adding a char to a std::string appends the digit itself, giving
                             // level_0 or level_9. GoogleTest accepts only letters, digits and
                             // underscores in these names.
                             return std::string("level_") + info.param;
                         });

}  // namespace
