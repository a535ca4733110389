// Writes the archive benchmark's corpus, the same bytes on every run and
// every machine (one fixed seed, our own generator, no library distributions).
//
//   zip32_make_corpus corpus DIR        about 1 GiB under DIR:
//       text/    160 text files of 256 KiB - 4 MiB (logs and prose), ~350 MiB
//       media/   40 incompressible files of 1-7 MiB and one of 64 MiB, ~230 MiB
//       small/   20,000 files of 200 B - 24 KiB in nested folders, ~160 MiB
//       large/   one 320 MiB database dump, moderately compressible
//   zip32_make_corpus single FILE MIB   one dump-like file of MIB MiB
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMiB = 1 << 20;

// splitmix64: small, fast and fully specified, so the corpus never changes.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        // The state moves on by a fixed odd step and only a copy is mixed, so a value depends on
        // the seed and on how many draws came before. One extra draw shifts all the later values.
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // n must not be zero, as it is a divisor. skewed builds on this and stays in range as an
    // index: for n = 4000 the largest product, 3999 * 3999, divided by 4000 gives 3998.
    uint64_t below(uint64_t n) { return next() % n; }
    // Small values far more often than large ones, like words in a text.
    uint64_t skewed(uint64_t n) { return below(n) * below(n) / n; }

private:
    uint64_t state_;
};

// Joins one to four syllables per word and keeps duplicates, so the list always has count entries.
// About a quarter of the words are a single syllable out of 24, so repeats are common. Position
// sets frequency, because skewed picks low indexes most often.
std::vector<std::string> makeVocabulary(Random& random, size_t count) {
    static const char* const syllables[] = {"ba",  "ke",   "lo",   "mi", "nu", "ra",  "se", "ti",
                                            "vo",  "za",   "ex",   "in", "or", "al",  "st", "pre",
                                            "con", "ment", "tion", "er", "ly", "ing", "ed", "um"};
    std::vector<std::string> words;
    for (size_t i = 0; i < count; ++i) {
        std::string word;
        const uint64_t parts = 1 + random.below(4);
        for (uint64_t p = 0; p < parts; ++p) word += syllables[random.below(std::size(syllables))];
        words.push_back(word);
    }
    return words;
}

// Owns one open file for its lifetime; "wb" empties a file that already exists. When the
// constructor throws, the destructor does not run, so fclose is not given a null pointer.
class Writer {
public:
    explicit Writer(const fs::path& path) : file_(std::fopen(path.c_str(), "wb")) {
        if (!file_) throw std::runtime_error("cannot create " + path.string());
    }
    ~Writer() { std::fclose(file_); }
    void put(const std::string& text) { std::fwrite(text.data(), 1, text.size(), file_); }

private:
    std::FILE* file_;
};

std::string hex(Random& random, int bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < bytes; ++i) {
        const uint64_t v = random.below(256);
        text += digits[v >> 4];
        text += digits[v & 15];
    }
    return text;
}

// Takes eight bytes from each draw, lowest first by shifting, so the machine's byte order has no
// influence. The bound on k cuts the last draw short: size 20 makes three draws and uses four
// bytes of the third.
std::string rawBytes(Random& random, size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; i += 8) {
        const uint64_t v = random.next();
        for (size_t k = 0; k < 8 && i + k < size; ++k)
            bytes[i + k] = static_cast<char>(v >> (8 * k));
    }
    return bytes;
}

std::string textLine(Random& random, const std::vector<std::string>& words) {
    std::string line;
    if (random.below(3) == 0) {
        line += "2024-0" + std::to_string(1 + random.below(9)) + "-1" +
                std::to_string(random.below(10)) + " " + std::to_string(10 + random.below(14)) +
                ":" + std::to_string(10 + random.below(50)) + " INFO ";
    }
    const uint64_t count = 6 + random.below(12);
    for (uint64_t i = 0; i < count; ++i) {
        line += words[random.skewed(words.size())];
        line += random.below(9) == 0 ? ", " : " ";
        if (random.below(15) == 0) line += std::to_string(random.below(100000)) + " ";
    }
    // At least six words were added and each addition ends in a space, so back() exists and the
    // newline replaces only that space.
    line.back() = '\n';
    return line;
}

void writeText(const fs::path& path, uint64_t size, Random& random,
               const std::vector<std::string>& words) {
    Writer out(path);
    std::string block;
    for (uint64_t written = 0; written < size;) {
        block.clear();
        while (block.size() < 64 * 1024) block += textLine(random, words);
        // The last block is cut to the bytes still due, even in mid-line, so the lengths put add
        // up to exactly size. The loop condition keeps size - written above zero.
        if (written + block.size() > size) block.resize(size - written);
        out.put(block);
        written += block.size();
    }
}

void writeRandom(const fs::path& path, uint64_t size, Random& random) {
    Writer out(path);
    for (uint64_t written = 0; written < size; written += kMiB) {
        out.put(rawBytes(random, std::min(kMiB, size - written)));
    }
}

// Records of text, hex identifiers and small binary blobs.
void writeDump(const fs::path& path, uint64_t size, Random& random,
               const std::vector<std::string>& words) {
    Writer out(path);
    std::string block;
    uint64_t id = 1;
    for (uint64_t written = 0; written < size;) {
        block.clear();
        while (block.size() < kMiB) {
            block += "INSERT INTO records VALUES (" + std::to_string(id++) + ", '" +
                     words[random.skewed(words.size())] + " " + words[random.skewed(words.size())] +
                     "', '" + hex(random, 16) + "', " + std::to_string(random.below(1000000)) +
                     ", x'";
            // These 24 to 63 raw bytes do not compress and the 32 hex digits shrink to about half,
            // while the SQL text around them repeats. The mix is what makes the dump moderately
            // compressible.
            block += rawBytes(random, 24 + random.below(40));
            block += "');\n";
        }
        if (written + block.size() > size) block.resize(size - written);
        out.put(block);
        written += block.size();
    }
}

// Source-code-like text, or a binary record file with repeating headers.
void writeSmall(const fs::path& path, uint64_t size, Random& random,
                const std::vector<std::string>& words) {
    // About three files in ten take the binary form. Both forms overshoot and are then cut to
    // size, so the last record or line may be incomplete.
    if (random.below(10) < 3) {
        Writer out(path);
        std::string bytes;
        while (bytes.size() < size) {
            bytes += "REC\x01\x00\x10";
            bytes += rawBytes(random, 16 + random.below(48));
        }
        bytes.resize(size);
        out.put(bytes);
        return;
    }
    Writer out(path);
    std::string text;
    int depth = 0;
    while (text.size() < size) {
        text += std::string(4 * depth, ' ');
        const std::string& name = words[random.skewed(words.size())];
        switch (random.below(4)) {
            case 0:
                text += "if (" + name + " != nullptr) {\n";
                depth = std::min(depth + 1, 6);
                break;
            case 1:
                text += "return " + name + "_" + std::to_string(random.below(50)) + ";\n";
                break;
            case 2:
                text += "}\n";
                // Without the floor at zero, extra closing braces would make depth negative, and 4
                // * depth as an unsigned length would make the std::string constructor throw.
                depth = std::max(depth - 1, 0);
                break;
            default:
                text +=
                    "auto " + name + " = compute(" + words[random.skewed(words.size())] + ");\n";
        }
    }
    text.resize(size);
    out.put(text);
}

// "prefix<number>suffix", built without the operator+ chains that GCC 12 misreads.
std::string named(std::string prefix, uint64_t number, const char* suffix = "") {
    prefix += std::to_string(number);
    prefix += suffix;
    return prefix;
}

void makeCorpus(const fs::path& root) {
    // One generator feeds the vocabulary and then each folder in turn, so the order of these steps
    // is part of the corpus: a changed count or a moved loop alters the files that come after it.
    Random random(20240611);
    const std::vector<std::string> words = makeVocabulary(random, 4000);
    for (const char* folder : {"text", "media", "small", "large"})
        fs::create_directories(root / folder);
    for (int i = 0; i < 160; ++i) {
        const uint64_t size = 256 * 1024 + random.below(4 * kMiB - 256 * 1024);
        writeText(root / "text" / named("log", i, ".txt"), size, random, words);
    }
    for (int i = 0; i < 40; ++i) {
        writeRandom(root / "media" / named("photo", i, ".jpg"), kMiB + random.below(6 * kMiB),
                    random);
    }
    writeRandom(root / "media" / "video.mp4", 64 * kMiB, random);
    for (int i = 0; i < 20000; ++i) {
        fs::path folder = root / "small";
        const int depth = 1 + i % 5;
        for (int level = 0; level < depth; ++level) {
            // The top level has 40 folders and each deeper one 5, and 25 files in a row share the
            // same number i / 25. For i = 1234 the depth is 5 and i / 25 is 49, which gives
            // d9/d1/d3/d0/d2.
            folder /= named("d", (i / 25 + level * 7) % (level == 0 ? 40 : 5));
        }
        fs::create_directories(folder);
        const uint64_t size = 200 + random.skewed(24 * 1024);
        writeSmall(folder / named("f", i, ".src"), size, random, words);
    }
    writeDump(root / "large" / "database.dump", 320 * kMiB, random, words);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        if (mode == "corpus" && argc == 3) {
            makeCorpus(argv[2]);
            return 0;
        }
        if (mode == "single" && argc == 4) {
            // The seed differs from the one in makeCorpus, and only the vocabulary is drawn before
            // the dump, so this file is not a prefix of database.dump.
            Random random(20240612);
            const std::vector<std::string> words = makeVocabulary(random, 4000);
            writeDump(argv[2], std::stoull(argv[3]) * kMiB, random, words);
            return 0;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::fprintf(stderr, "usage: %s corpus DIR | single FILE MIB\n", argv[0]);
    return 2;
}
