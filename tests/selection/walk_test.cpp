// The walk on a real tree: the folders read ahead on threads give the items
// and problems of the walk on its own thread, in the same order; a folder
// that goes away or becomes a link between its status and its read is
// reported as not readable and never walked through, at any depth.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "selection/walk.h"

namespace {

using namespace selection;

// A folder of its own under the system's temporary folder, removed with everything in it.
class TemporaryTree {
public:
    TemporaryTree() {
        std::string pattern = std::filesystem::temp_directory_path() / "quorvel-walk-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) root_ = pattern;
    }
    ~TemporaryTree() {
        std::error_code leftOver;  // a destructor cannot throw; the folder is temporary
        if (!root_.empty()) std::filesystem::remove_all(root_, leftOver);
    }
    TemporaryTree(const TemporaryTree&) = delete;
    TemporaryTree& operator=(const TemporaryTree&) = delete;

    const std::string& root() const { return root_; }
    std::string at(const std::string& relative) const { return root_ + "/" + relative; }

    void folder(const std::string& relative) const {
        std::filesystem::create_directories(at(relative));
    }
    void file(const std::string& relative, size_t bytes = 1) const {
        const int fd = ::open(at(relative).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << relative;
        ASSERT_EQ(::write(fd, std::string(bytes, 'x').data(), bytes), ssize_t(bytes));
        ::close(fd);
    }
    void link(const std::string& target, const std::string& relative) const {
        ASSERT_EQ(::symlink(target.c_str(), at(relative).c_str()), 0) << relative;
    }

private:
    std::string root_;
};

// Everything the walk tells, one line each, in order; `onItem` may change
// the tree as an item arrives.
class RecordingSink : public Sink {
public:
    void item(const Place& place, const struct stat& st) override {
        lines.push_back("item " + place.named + " <" + place.real + "> " +
                        std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                        std::to_string(st.st_ino));
        if (onItem) onItem(place, st);
    }
    void problem(const std::string& line, bool lost) override {
        lines.push_back((lost ? "lost " : "note ") + line);
    }

    std::function<void(const Place&, const struct stat&)> onItem;
    std::vector<std::string> lines;
};

size_t openDescriptors() {
    const std::filesystem::directory_iterator fds("/proc/self/fd");
    return size_t(std::distance(begin(fds), end(fds)));
}

std::vector<std::string> walked(const Request& request, const std::string& base, bool recurse,
                                unsigned threads) {
    RecordingSink sink;
    walk(request, {base, recurse, threads}, sink);
    return sink.lines;
}

// Many folders, made out of name order, some deep enough to be opened by
// path; files, links in and out of the tree, a pipe, and folders that
// exclusions and patterns leave out.
void makeWideTree(const TemporaryTree& tree) {
    for (int a = 29; a >= 0; --a) {
        for (int b = 0; b < 6; ++b) {
            const std::string folder = "w/p" + std::to_string(a) + "/m" + std::to_string(b);
            tree.folder(folder + "/src");
            for (int f = 0; f < 12; ++f)
                tree.file(folder + "/src/f" + std::to_string(f) + (f % 3 ? ".txt" : ".log"), f);
            tree.file(folder + "/LEIAME.txt");
        }
    }
    std::string deep = "w/fundo";
    for (int level = 0; level < 150; ++level) deep += "/d";
    tree.folder(deep);
    tree.file(deep + "/ultimo.txt");
    tree.folder("w/p7/cache/tmp");
    tree.file("w/p7/cache/tmp/x.txt");
    tree.link("../p3", "w/p1/atalho");
    tree.link("/nenhum/lugar", "w/p2/quebrado");
    ASSERT_EQ(::mkfifo(tree.at("w/p4/cano").c_str(), 0600), 0);
    tree.folder("fora/alvo/sub");
    tree.file("fora/alvo/sub/a.txt");
    tree.link(tree.at("fora/alvo"), "listada");
}

struct ReadAheadCase {
    const char* what;
    std::vector<std::string> sources;     // relative to the tree
    std::vector<std::string> exclusions;  // relative to the tree
    bool recurse;
};

TEST(WalkReadAheadTest, GivesTheOrderOfTheWalkAlone) {
    TemporaryTree tree;
    ASSERT_FALSE(tree.root().empty());
    makeWideTree(tree);
    const ReadAheadCase cases[] = {
        {"folders whole, a listed link, a missing name", {"w", "listada", "sumiu"}, {}, false},
        {"exclusions of folders and files",
         {"w"},
         {"w/p7/cache", "w/*/m2", "w/p1*/*/src/*.log"},
         false},
        {"a pattern in its folder only", {"w/p1*"}, {}, false},
        {"a pattern in every folder below", {"w/*.log", "w/p2*"}, {"w/p2*/m1"}, true},
        {"everything below a folder", {"w/*.*"}, {"w/fundo"}, false},
    };
    const size_t descriptors = openDescriptors();
    for (const ReadAheadCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Request request{c.sources, c.exclusions};
        const std::vector<std::string> alone = walked(request, tree.root(), c.recurse, 0);
        EXPECT_GT(alone.size(), 20u);
        for (unsigned threads : {1u, 2u, 8u}) {
            EXPECT_EQ(walked(request, tree.root(), c.recurse, threads), alone)
                << threads << " threads";
        }
    }
    EXPECT_EQ(openDescriptors(), descriptors);  // every folder closed, read or dropped
}

// What the folder named `folder` becomes after its item: gone, or a link to
// another folder that holds a file.
struct ChangedFolderCase {
    const char* what;
    bool deep;  // below the folders the walk keeps open
    bool toLink;
    const char* reason;
};

TEST(WalkChangedFolderTest, IsReportedAndNeverWalkedThrough) {
    const ChangedFolderCase cases[] = {
        {"gone", false, false, "No such file or directory"},
        {"a link", false, true, "Not a directory"},
        {"gone, deep", true, false, "No such file or directory"},
        {"a link, deep", true, true, "Not a directory"},
    };
    for (const ChangedFolderCase& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryTree tree;
        ASSERT_FALSE(tree.root().empty());
        std::string folder = "raiz";
        for (int level = 0; level < (c.deep ? 140 : 1); ++level) folder += "/n";
        tree.folder(folder);
        tree.file(folder + "/dentro.txt");
        tree.file("raiz/z.txt");
        tree.folder("segredos");
        tree.file("segredos/senha.txt");

        RecordingSink sink;
        const std::string changed = tree.at(folder);
        sink.onItem = [&](const Place& place, const struct stat& st) {
            if (place.named != changed || !S_ISDIR(st.st_mode)) return;
            std::filesystem::rename(changed, tree.at("antiga"));
            if (c.toLink) ::symlink(tree.at("segredos").c_str(), changed.c_str());
        };
        walk({{tree.at("raiz")}, {}}, {tree.root(), false, 0}, sink);

        const std::string lost = "lost could not read folder: " + changed + " (" + c.reason + ")";
        const auto at = std::find(sink.lines.begin(), sink.lines.end(), lost);
        ASSERT_NE(at, sink.lines.end());
        ASSERT_NE(at, sink.lines.begin());
        EXPECT_TRUE(std::prev(at)->starts_with("item " + changed + " ")) << *std::prev(at);
        for (const std::string& line : sink.lines) {
            EXPECT_EQ(line.find("senha.txt"), std::string::npos) << line;
            EXPECT_EQ(line.find("dentro.txt"), std::string::npos) << line;
        }
        EXPECT_TRUE(sink.lines.back().starts_with("item " + tree.at("raiz/z.txt") + " "));
    }
}

TEST(WalkUnreadableFolderTest, IsReportedWithTheOtherItems) {
    if (::geteuid() == 0) GTEST_SKIP() << "running as root, which reads folders of any mode";
    TemporaryTree tree;
    ASSERT_FALSE(tree.root().empty());
    for (const char* name : {"a/fechada", "a/m", "a/z"}) tree.folder(name);
    tree.file("a/fechada/x.txt");
    tree.file("a/z/y.txt");
    ASSERT_EQ(::chmod(tree.at("a/fechada").c_str(), 0), 0);
    struct Reopen {
        std::string folder;
        ~Reopen() { ::chmod(folder.c_str(), 0755); }
    } reopen{tree.at("a/fechada")};
    for (unsigned threads : {0u, 2u}) {
        SCOPED_TRACE(threads);
        const std::vector<std::string> lines = walked({{"a"}, {}}, tree.root(), false, threads);
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_EQ(lines[2],
                  "lost could not read folder: " + tree.at("a/fechada") + " (Permission denied)");
        EXPECT_TRUE(lines[5].starts_with("item " + tree.at("a/z/y.txt") + " "));
    }
}

}  // namespace
