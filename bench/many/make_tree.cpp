// Writes the many-files benchmark's tree, the same on every run and every
// machine for one FILES and SEED, and changes it the same way each time.
//
//   many_tree make DIR FILES SEED
//       FILES files under DIR in folders of 200-1000 files (plus their
//       subfolders), up to 10 levels deep, with names like a home's
//       ("IMG_0042.jpg", "relatório vendas 17.txt"): 4% empty, 91% of
//       1-8 KiB, 4.9% of 8-64 KiB, 0.1% of 256 KiB - 4 MiB; text kinds are
//       slices of generated prose and code, the others incompressible bytes.
//   many_tree change DIR FILES SEED ROUND REWRITE ADD DELETE
//       rewrites REWRITE of the tree's files (new bytes, a little longer),
//       adds ADD text files and deletes DELETE files; ROUND picks which, so
//       each round changes other files.
//
// The layout (folders and their file counts) comes from one stream of the
// seed; each file's name, size and bytes from a stream of its own index, so
// threads write folders in any order with the same result and nothing per
// file is kept. Threads: one per CPU the process may use.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr uint64_t kKiB = 1024;
constexpr int kMaxDepth = 10;
// Stream ids: files use their index, rounds ~ROUND (ROUND > 0), the layout this.
constexpr uint64_t kLayoutStream = ~uint64_t{0};

// A counter-based stream: value k of stream (seed, id) is a hash of the
// three, so any file's stream starts anywhere without replaying the others.
class Stream {
public:
    Stream(uint64_t seed, uint64_t id) : key_(mix(seed ^ mix(id + 0x632BE59BD9B4E019ull))) {}
    uint64_t next() { return mix(key_ + 0xA0761D6478BD642Full * ++counter_); }
    uint64_t below(uint64_t n) { return next() % n; }
    uint64_t between(uint64_t low, uint64_t high) { return low + below(high - low + 1); }
    // Low values far more often than high ones.
    uint64_t skewed(uint64_t low, uint64_t high) {
        const uint64_t span = high - low + 1;
        return low + below(span) * below(span) / span;
    }

private:
    // The finaliser of MurmurHash3: every input bit reaches every output bit.
    static uint64_t mix(uint64_t x) {
        x ^= x >> 33;
        x *= 0xFF51AFD7ED558CCDull;
        x ^= x >> 33;
        x *= 0xC4CEB9FE1A85EC53ull;
        return x ^ (x >> 33);
    }
    uint64_t key_;
    uint64_t counter_ = 0;
};

constexpr std::array<std::string_view, 36> kWords = {
    "relatório", "vendas", "reunião",  "contrato", "fatura", "projeto", "cliente", "orçamento",
    "agenda",    "resumo", "planilha", "ação",     "notas",  "lista",   "pedido",  "estoque",
    "pagamento", "viagem", "família",  "escola",   "config", "util",    "parser",  "model",
    "view",      "server", "client",   "main",     "test",   "index",   "helper",  "core",
    "data",      "cache",  "rascunho", "cópia"};

constexpr std::array<std::string_view, 30> kFolderNames = {"Documentos", "Fotos",
                                                           "Projetos",   "src",
                                                           "lib",        "docs",
                                                           "Música",     "Vídeos",
                                                           "Downloads",  "backup",
                                                           "2019",       "2020",
                                                           "2021",       "2022",
                                                           "2023",       "relatórios",
                                                           "clientes",   "notas fiscais",
                                                           "config",     "assets",
                                                           "imagens",    "testes",
                                                           "build",      "scripts",
                                                           "dados",      "Área de Trabalho",
                                                           "contratos",  "orçamentos",
                                                           "viagens",    "escola"};

// How a file is named and filled: "{a} {b} {n}.txt", "IMG_{n}.jpg", ...
struct Kind {
    std::string_view extension;
    bool text;
    int pattern;  // 0 "IMG_0042", 1 "a b 42", 2 "a_b42", 3 "a-42", 4 "A b (42)"
};

constexpr std::array<Kind, 16> kKinds = {{{".jpg", false, 0},
                                          {".png", false, 0},
                                          {".txt", true, 1},
                                          {".md", true, 1},
                                          {".cpp", true, 2},
                                          {".h", true, 2},
                                          {".py", true, 2},
                                          {".js", true, 2},
                                          {".csv", true, 3},
                                          {".json", true, 3},
                                          {".log", true, 3},
                                          {".xml", true, 3},
                                          {".pdf", false, 4},
                                          {".docx", false, 4},
                                          {".xlsx", false, 4},
                                          {".zip", false, 4}}};

struct FileShape {
    std::string name;
    uint64_t size;
    bool text;
};

std::string number(uint64_t n, int width) {
    std::string digits = std::to_string(n);
    if (digits.size() < size_t(width)) digits.insert(0, width - digits.size(), '0');
    return digits;
}

std::string fileName(const Kind& kind, Stream& stream, uint64_t n) {
    const std::string_view a = kWords[stream.below(kWords.size())];
    const std::string_view b = kWords[stream.below(kWords.size())];
    std::string name;
    switch (kind.pattern) {
        case 0:
            name.append("IMG_").append(number(n, 4));
            break;
        case 1:
            name.append(a).append(" ").append(b).append(" ").append(std::to_string(n));
            break;
        case 2:
            name.append(a).append("_").append(b).append(std::to_string(n));
            break;
        case 3:
            name.append(a).append("-").append(std::to_string(n));
            break;
        default:
            name.append(a).append(" ").append(b).append(" (").append(std::to_string(n)).append(")");
    }
    if (kind.pattern == 4 && name[0] >= 'a' && name[0] <= 'z') name[0] = char(name[0] - 'a' + 'A');
    return name.append(kind.extension);
}

// The `n`th file of its folder, from its own stream, which then gives its
// bytes. Names are unique in a folder: each holds `n`, and patterns differ by
// prefix or extension.
FileShape fileShape(Stream& stream, uint64_t n) {
    const uint64_t roll = stream.below(1000);
    const uint64_t size = roll < 40    ? 0
                          : roll < 950 ? stream.between(1 * kKiB, 8 * kKiB)
                          : roll < 999 ? stream.skewed(8 * kKiB, 64 * kKiB)
                                       : stream.skewed(256 * kKiB, 4096 * kKiB);
    const Kind* kind = &kKinds[stream.below(kKinds.size())];
    if (size > 64 * kKiB && kind->text) kind = &kKinds[0];  // large files are media
    return {fileName(*kind, stream, n), size, kind->text};
}

// Prose and code lines, sliced at random places for text files' bytes.
std::string makeTextPool(size_t size) {
    Stream stream(0x7E47, 0);
    std::string pool;
    pool.reserve(size + 256);
    while (pool.size() < size) {
        const uint64_t indent = stream.below(4) * 4;
        pool.append(indent, ' ');
        const uint64_t count = 3 + stream.below(12);
        for (uint64_t w = 0; w < count; ++w) {
            pool.append(kWords[stream.skewed(0, kWords.size() - 1)]);
            if (stream.below(8) == 0) pool.append(std::to_string(stream.below(10000)));
            pool.append(" ");
        }
        pool.append(stream.below(3) == 0 ? ";\n" : "\n");
    }
    return pool;
}

struct Folder {
    std::string path;  // under the tree, "" for the top
    uint64_t first;    // index of its first file
    uint64_t count;
};

// The path of the `c`th subfolder of folder `parent`: names repeat only
// after every name was used once, with a number added.
std::string childPath(const std::string& above, uint64_t parent, uint64_t c) {
    std::string path = above;
    if (!path.empty()) path.append("/");
    path.append(kFolderNames[(c + parent) % kFolderNames.size()]);
    if (c >= kFolderNames.size())
        path.append(" ").append(std::to_string(c / kFolderNames.size() + 1));
    return path;
}

// The folders of a tree of `files` files: each holds 200-1000 of them and
// hangs under an earlier folder, picked at random (so depth grows with the
// count, about ln(folders) on average), never below kMaxDepth.
std::vector<Folder> layout(uint64_t files, uint64_t seed) {
    Stream stream(seed, kLayoutStream);
    std::vector<Folder> folders;
    std::vector<int> depth;
    std::vector<uint64_t> children;
    for (uint64_t first = 0; first < files;) {
        const uint64_t count = std::min(files - first, stream.between(200, 1000));
        if (folders.empty()) {
            folders.push_back({"", first, count});
            depth.push_back(0);
        } else {
            uint64_t parent = stream.below(folders.size());
            while (depth[parent] >= kMaxDepth) parent = stream.below(folders.size());
            folders.push_back(
                {childPath(folders[parent].path, parent, children[parent]++), first, count});
            depth.push_back(depth[parent] + 1);
        }
        children.push_back(0);
        first += count;
    }
    return folders;
}

std::string under(const std::string& dir, const std::string& path) {
    return path.empty() ? dir : dir + "/" + path;
}

[[noreturn]] void fail(const std::string& what, const std::string& path) {
    throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

class FileWriter {
public:
    explicit FileWriter(const std::string& path)
        : path_(path), fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
        if (fd_ < 0) fail("cannot create", path);
    }
    ~FileWriter() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;
    void put(const char* data, size_t size) {
        while (size > 0) {
            const ssize_t done = ::write(fd_, data, size);
            if (done < 0 && errno == EINTR) continue;
            if (done < 0) fail("cannot write", path_);
            data += done;
            size -= size_t(done);
        }
    }
    void close() {
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0) fail("cannot close", path_);
    }

private:
    std::string path_;
    int fd_;
};

// Writes `size` bytes: a slice of the text pool, or the stream's own bytes.
void writeFile(const std::string& path, uint64_t size, bool text, Stream& stream,
               const std::string& pool, std::vector<char>& buffer) {
    FileWriter out(path);
    if (text) {
        out.put(pool.data() + stream.below(pool.size() - size), size);
    } else {
        for (uint64_t left = size; left > 0;) {
            const size_t chunk = std::min<uint64_t>(left, buffer.size());
            for (size_t i = 0; i < chunk; i += 8) {
                const uint64_t value = stream.next();
                std::memcpy(buffer.data() + i, &value, std::min<size_t>(8, chunk - i));
            }
            out.put(buffer.data(), chunk);
            left -= chunk;
        }
    }
    out.close();
}

unsigned usableCpus() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return unsigned(std::max(1, CPU_COUNT(&set)));
}

// Runs work(i) for i in [0, count) on every usable CPU; the first error wins.
template <typename Work>
void inParallel(uint64_t count, const Work& work) {
    std::atomic<uint64_t> nextItem{0};
    std::exception_ptr error;
    std::mutex errorLock;
    {
        std::vector<std::jthread> threads;
        for (unsigned t = 0; t < usableCpus(); ++t) {
            threads.emplace_back([&] {
                try {
                    for (uint64_t i; (i = nextItem++) < count;) work(i);
                } catch (...) {
                    const std::lock_guard lock(errorLock);
                    if (!error) error = std::current_exception();
                    nextItem = count;
                }
            });
        }
    }
    if (error) std::rethrow_exception(error);
}

constexpr size_t kPoolSize = 8 << 20;
constexpr size_t kBufferSize = 256 << 10;

void makeTree(const std::string& dir, uint64_t files, uint64_t seed) {
    const std::vector<Folder> folders = layout(files, seed);
    for (const Folder& folder : folders) {
        const std::string path = under(dir, folder.path);
        if (::mkdir(path.c_str(), 0755) != 0) fail("cannot make", path);
    }
    const std::string pool = makeTextPool(kPoolSize);
    inParallel(folders.size(), [&](uint64_t f) {
        thread_local std::vector<char> buffer(kBufferSize);
        const Folder& folder = folders[f];
        const std::string path = under(dir, folder.path);
        for (uint64_t n = 0; n < folder.count; ++n) {
            Stream stream(seed, folder.first + n);
            const FileShape shape = fileShape(stream, n);
            writeFile(path + "/" + shape.name, shape.size, shape.text, stream, pool, buffer);
        }
    });
}

// File `index` of the tree as made: its path and what it holds.
std::pair<std::string, FileShape> madeFile(const std::string& dir,
                                           const std::vector<Folder>& folders, uint64_t seed,
                                           uint64_t index) {
    const auto holder = std::prev(
        std::upper_bound(folders.begin(), folders.end(), index,
                         [](uint64_t i, const Folder& folder) { return i < folder.first; }));
    Stream stream(seed, index);
    FileShape shape = fileShape(stream, index - holder->first);
    return {under(dir, holder->path) + "/" + shape.name, std::move(shape)};
}

// A step through all `files` indices that visits each once: coprime with it.
uint64_t coprimeStride(uint64_t files) {
    uint64_t stride = files * 618 / 1000 + 1;
    while (std::gcd(stride, files) != 1) ++stride;
    return stride;
}

struct Change {
    uint64_t rewrite, add, remove;
};

void changeTree(const std::string& dir, uint64_t files, uint64_t seed, uint64_t round,
                const Change& change) {
    if (change.rewrite + change.remove > files)
        throw std::runtime_error("more files to change than the tree holds");
    const std::vector<Folder> folders = layout(files, seed);
    const std::string pool = makeTextPool(kPoolSize);
    Stream roundStream(seed, ~round);
    const uint64_t start = roundStream.below(files);
    const uint64_t stride = coprimeStride(files);
    const auto picked = [&](uint64_t k) { return (start + k * stride) % files; };
    std::atomic<uint64_t> rewritten{0};
    inParallel(change.rewrite, [&](uint64_t k) {
        thread_local std::vector<char> buffer(kBufferSize);
        const uint64_t index = picked(k);
        const auto [path, shape] = madeFile(dir, folders, seed, index);
        Stream bytes(seed ^ (round << 40), index);
        const uint64_t size = shape.size + bytes.between(1, 512);
        writeFile(path, size, shape.text, bytes, pool, buffer);
        rewritten += size;
    });
    for (uint64_t k = change.rewrite; k < change.rewrite + change.remove; ++k) {
        const std::string path = madeFile(dir, folders, seed, picked(k)).first;
        if (::unlink(path.c_str()) != 0) fail("cannot delete", path);
    }
    std::vector<char> buffer(kBufferSize);
    for (uint64_t k = 0; k < change.add; ++k) {
        const Folder& folder = folders[(start + k * 7919) % folders.size()];
        std::string path = under(dir, folder.path);
        path.append("/novo ").append(std::to_string(round)).append("-").append(std::to_string(k));
        path.append(".txt");
        writeFile(path, roundStream.between(1 * kKiB, 8 * kKiB), true, roundStream, pool, buffer);
    }
    std::printf("rewrote %llu files (%llu bytes), added %llu, deleted %llu\n",
                static_cast<unsigned long long>(change.rewrite),
                static_cast<unsigned long long>(rewritten.load()),
                static_cast<unsigned long long>(change.add),
                static_cast<unsigned long long>(change.remove));
}

uint64_t count(const char* text) {
    size_t end = 0;
    const unsigned long long value = std::stoull(text, &end);
    if (text[end] != '\0') throw std::runtime_error(std::string("not a number: ") + text);
    return value;
}

uint64_t fileCount(const char* text) {
    const uint64_t files = count(text);
    if (files == 0) throw std::runtime_error("the tree needs at least one file");
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        if (mode == "make" && argc == 5) {
            makeTree(argv[2], fileCount(argv[3]), count(argv[4]));
            return 0;
        }
        if (mode == "change" && argc == 9) {
            const uint64_t round = count(argv[5]);
            if (round == 0) throw std::runtime_error("rounds count from 1");
            changeTree(argv[2], fileCount(argv[3]), count(argv[4]), round,
                       {count(argv[6]), count(argv[7]), count(argv[8])});
            return 0;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: %s make DIR FILES SEED | change DIR FILES SEED ROUND REWRITE ADD DELETE\n",
                 argv[0]);
    return 2;
}
