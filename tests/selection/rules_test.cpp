// The selection rules on their own, as tables: names of an archive call told
// apart, paths made absolute, entry names under the naming rules, wildcard
// patterns on names in no fixed encoding, and exclusion patterns part by
// part. What the walk makes of a real tree is tested through the writer
// (tests/zip32) and the catalogue's walk (tests/backup).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "selection/exclusions.h"
#include "selection/name_pattern.h"
#include "selection/path_names.h"
#include "selection/walk.h"

namespace {

using namespace selection;

// A folder that does not exist: the exclusions' link check finds no link on it.
constexpr const char* kBase = "/quorvel-no-such-folder";

TEST(SplitNamesTest, OnlyTheExactPrefixMakesAnExclusion) {
    const Request request =
        splitNames({"/home/ana", "-x /home/ana/tmp", "./-x nome", "-xnome", "-x ", " -x /a"});
    EXPECT_EQ(request.sources,
              (std::vector<std::string>{"/home/ana", "./-x nome", "-xnome", " -x /a"}));
    EXPECT_EQ(request.exclusions, (std::vector<std::string>{"/home/ana/tmp", ""}));
}

struct AbsoluteCase {
    const char* name;
    const char* base;
    const char* expected;
};

TEST(AbsolutePathTest, ResolvesTheTextAlone) {
    const AbsoluteCase cases[] = {
        {"", "/home/ana", "/home/ana"},
        {".", "/home/ana", "/home/ana"},
        {"docs//a/./b", "/home/ana", "/home/ana/docs/a/b"},
        {"../../../../etc", "/home/ana", "/etc"},  // never above the root
        {"/a/b/..", "/home/ana", "/a"},
        {"/..", "/home", "/"},
        {"sub/", "/", "/sub"},
        {"caf\xE9/../caf\xC3\xA9", "/", "/caf\xC3\xA9"},
    };
    for (const AbsoluteCase& c : cases) {
        EXPECT_EQ(absolutePath(c.name, c.base), c.expected) << c.name << " in " << c.base;
    }
}

struct EntryNameCase {
    const char* path;
    const char* rootDir;
    bool junkFolders;
    const char* expected;
};

TEST(EntryNameTest, FollowsTheNamingRules) {
    const EntryNameCase cases[] = {
        {"/home/ana/a.txt", "", false, "home/ana/a.txt"},
        {"/", "", false, ""},
        {"/home/ana/a.txt", "/home/ana", false, "a.txt"},
        {"/home/ana", "/home/ana", false, ""},  // the root itself is no entry
        {"/home/anabela/a.txt", "/home/ana", false,
         "home/anabela/a.txt"},  // a prefix, not a folder
        {"/etc/hosts", "/home/ana", false, "etc/hosts"},
        {"/home/ana/a.txt", "/", false, "home/ana/a.txt"},
        {"/home/ana/sub/a.txt", "/home/ana", true, "a.txt"},
        {"/home/ana/caf\xE9", "", false, "home/ana/caf\xE9"},
    };
    for (const EntryNameCase& c : cases) {
        EXPECT_EQ(entryName(c.path, {c.rootDir, c.junkFolders}), c.expected)
            << c.path << " under " << c.rootDir;
    }
}

struct PatternCase {
    const char* name;
    const char* pattern;
    bool matches;
};

TEST(NamePatternTest, MatchesWholeCharactersAndAnyBytes) {
    const PatternCase cases[] = {
        {"LEIAME", "*.*", true},        // every name, a dot or not
        {"a.txt", "*.TXT", false},      // bytes compare exactly
        {"caf\xC3\xA9", "caf?", true},  // one UTF-8 character of two bytes
        {"caf\xE9", "caf?", true},      // one byte that is not UTF-8
        {"caf\xC3\xA9", "caf??", false},
        {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "??.txt", true},
        {"axbyc", "a*b*c", true},
        {"axbyb", "a*b*c", false},
        {"abcbc", "a*bc", true},  // the last "*" takes more on a mismatch
        {"abc", "abc*", true},
        {"ab", "abc", false},
        {"abc", "ab", false},
        {"x.tar.gz", "*.gz", true},
    };
    for (const PatternCase& c : cases) {
        EXPECT_EQ(matchesPattern(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
    }
}

struct ExclusionCase {
    const char* pattern;  // relative to kBase
    const char* path;     // relative to kBase
    bool leftOut;
};

TEST(ExclusionPatternsTest, MatchPartByPart) {
    const ExclusionCase cases[] = {
        {"bk/Backup_*.zip", "bk/Backup_Seg.zip", true},
        {"bk/Backup_*.zip", "bk/sub/Backup_Seg.zip", false},  // "*" never crosses a "/"
        {"bk/*", "bk/sub/a.txt", false},  // below a match: the walk leaves it out unseen
        {"*/tmp", "ana/tmp", true},
        {"*/tmp", "tmp", false},
        {"bk/./x/../.B*", "bk/.Backup_Seg.zip.0a1b.tmp", true},  // normalised as a source is
        {"bk/caf?", "bk/caf\xE9", true},
        {"bk", "bk", true},
        {"bk", "bkx", false},
    };
    for (const ExclusionCase& c : cases) {
        Exclusions exclusions;
        exclusions.add(c.pattern, kBase);
        std::string path = kBase;
        path += '/';
        path += c.path;
        EXPECT_EQ(exclusions.leaveOut(path, {}, false), c.leftOut) << c.pattern << " ~ " << c.path;
    }
}

// The same item reached another way (through a listed link) is matched there
// too; each item counts once, under the first pattern that matches.
TEST(ExclusionPatternsTest, CountFilesAndFoldersUnderTheFirstMatch) {
    const std::string base = kBase;
    Exclusions exclusions;
    exclusions.add("a/*.zip", base);
    exclusions.add("b/*", base);
    EXPECT_TRUE(exclusions.leaveOut(base + "/link/x.zip", base + "/a/x.zip", false));
    EXPECT_TRUE(exclusions.leaveOut(base + "/a/y.zip", {}, false));
    EXPECT_TRUE(exclusions.leaveOut(base + "/b/y.zip", {}, false));
    EXPECT_TRUE(exclusions.leaveOut(base + "/b/sub", {}, true));
    EXPECT_FALSE(exclusions.leaveOut(base + "/c/z.zip", {}, false));
    EXPECT_EQ(exclusions.summary(),
              (std::vector<std::string>{"left out 2 files matching " + base + "/a/*.zip",
                                        "left out 1 file and 1 folder matching " + base + "/b/*"}));
}

}  // namespace
