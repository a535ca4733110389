// The entries' verdict (entry_checks.h) as a table of entries, the
// selection's lookup of names and folders, and the central directory's walk
// of a ZIP64 archive written byte by byte, read by libzip as well.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>
#include <zlib.h>

#include "backup/entry_checks.h"
#include "platform/error.h"
#include "restore/archive_entries.h"
#include "restore/entry_selection.h"
#include "support/qt_print.h"
#include "support/test_files.h"

namespace {

// --- The verdict ---

struct FaultCase {
    // Also the test's name suffix, so it must be unique in the table and hold just letters, digits
    // and underscores.
    const char* name;
    std::vector<EntrySpan> entries;
    QStringList faulted;  // the names faulted, in the list's order
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr quint64 kDirectory = 10000;  // where the central directory starts

// `end` is exclusive: 0 to 100 and 100 to 200 touch without overlapping. With both left at 0 the
// entry has no bytes, and just its name can clash.
EntrySpan file(const char* name, quint64 start = 0, quint64 end = 0) {
    return {QString::fromUtf8(name), EntryKind::File, start, end};
}
EntrySpan folder(const char* name) {
    return {QString::fromUtf8(name), EntryKind::Folder};
}
EntrySpan link(const char* name) {
    return {QString::fromUtf8(name), EntryKind::Link};
}

class FaultTest : public ::testing::TestWithParam<FaultCase> {};

// A fault carries the index of its entry, which is mapped back to the name here. The comparison is
// ordered, so faults must come in the order of the entries and once per entry.
TEST_P(FaultTest, FaultsTheEntriesThatClash) {
    QStringList faulted;
    for (const EntryFault& fault : entryFaults(GetParam().entries, kDirectory)) {
        faulted << GetParam().entries[size_t(fault.entry)].name;
        EXPECT_FALSE(fault.reason.isEmpty());
    }
    EXPECT_EQ(faulted, GetParam().faulted);
}

// In "shared_bytes", x covers 0 to 100 and y 50 to 150, so both are faulted for bytes 50 to 99; z
// starts at 150, where y ends, and stays sound. In "data_into_the_directory", y ends at 10001, one
// byte past the directory's start at 10000. When a file or link stands where a folder must be,
// both it and the entry beneath it are faulted, while an unrelated "z" is not.
INSTANTIATE_TEST_SUITE_P(
    EntryChecks, FaultTest,
    ::testing::Values(
        FaultCase{"a_sound_tree",
                  {folder("a/"), file("a/b", 0, 100), link("a/l"), file("c", 100, 200)},
                  {}},
        FaultCase{"a_name_twice", {file("a"), file("b"), file("a")}, {"a", "a"}},
        FaultCase{"a_folder_twice_loses_nothing", {folder("a/"), folder("a/")}, {}},
        FaultCase{"a_file_and_a_folder_of_one_name", {folder("a/"), file("a")}, {"a/", "a"}},
        FaultCase{"one_place_written_two_ways", {file("./x//y"), file("x/y")}, {"./x//y", "x/y"}},
        FaultCase{
            "a_file_where_a_folder_must_be", {file("a/b/c"), file("a"), file("z")}, {"a/b/c", "a"}},
        FaultCase{"a_link_where_a_folder_must_be", {link("a"), file("a/b")}, {"a", "a/b"}},
        FaultCase{"shared_bytes",
                  {file("x", 0, 100), file("y", 50, 150), file("z", 150, 200)},
                  {"x", "y"}},
        FaultCase{"one_data_under_three_names",
                  {file("x", 0, 100), file("y", 0, 100), file("z", 0, 100)},
                  {"x", "y", "z"}},
        FaultCase{"adjacent_entries_are_sound", {file("x", 0, 100), file("y", 100, 200)}, {}},
        FaultCase{
            "data_into_the_directory", {file("x", 0, 100), file("y", 100, kDirectory + 1)}, {"y"}},
        FaultCase{"items_without_bytes_are_checked_by_name_only", {file("x"), file("y")}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EntryChecksTest, AReasonNamesTheOtherEntryShownEscaped) {
    // The hex escape ends at "n", which is no hex digit; a letter from a to f there would be read
    // as part of the number.
    const QList<EntryFault> faults =
        entryFaults({link("l\x1bnk"), file("l\x1bnk/dentro")}, kDirectory);
    ASSERT_EQ(faults.size(), 2);
    // The second fault belongs to the file under the link, and its reason must show the link's
    // name with the control character spelled out as \x1B.
    EXPECT_TRUE(faults[1].reason.contains("l\\x1Bnk")) << faults[1].reason.toStdString();
    // The raw character must be absent too, since a terminal would act on it.
    EXPECT_FALSE(faults[1].reason.contains(QChar(0x1b)));
}

// --- The selection ---

ArchiveEntry entry(const char* name, EntryKind kind = EntryKind::File, const char* fault = "") {
    // An empty fault means a sound entry; the fields not set here keep their defaults.
    ArchiveEntry made;
    made.name = QString::fromUtf8(name);
    made.kind = kind;
    made.fault = QString::fromUtf8(fault);
    return made;
}

// Joins the three lists of a selection into one sorted list of names, so a case's expected names
// must be sorted as well: "a/c/d" comes before "ab" because "/" sorts below "b".
QStringList taken(const Selection& selection) {
    QStringList names;
    for (const auto* list : {&selection.folders, &selection.files, &selection.links})
        for (const PlannedEntry& planned : *list) names << planned.entry.name;
    names.sort();
    return names;
}

// "ab" is there to catch a bare prefix match, as it begins like the folder "a/" without being
// under it. The last entry is the catalogue, which no selection takes.
const QList<ArchiveEntry> kTree = {entry("a/", EntryKind::Folder),
                                   entry("a/b"),
                                   entry("a/c/", EntryKind::Folder),
                                   entry("a/c/d"),
                                   entry("ab"),
                                   entry(".quorvel/catalogo.json")};

struct SelectCase {
    const char* name;
    QStringList paths;
    // When true, a path takes the entry of that very name; when false, a folder also brings what
    // is under it.
    bool exact;
    QStringList taken;
    // The paths that took nothing, spelled as asked and in the order asked.
    QStringList unmatched;
};

void PrintTo(const SelectCase& c, std::ostream* os) {
    *os << c.name;
}

class SelectTest : public ::testing::TestWithParam<SelectCase> {};

TEST_P(SelectTest, TakesWhatThePathsName) {
    const Selection selection = selectEntries(kTree, GetParam().paths, GetParam().exact);
    EXPECT_EQ(taken(selection), GetParam().taken);
    EXPECT_EQ(selection.unmatched, GetParam().unmatched);
}

// With "/a" and exact off, the leading slash is dropped and the folder brings "a/", "a/b", "a/c/"
// and "a/c/d", but not "ab". Asking for "ab" and "/ab" takes one entry and leaves neither
// unmatched. The catalogue counts as unmatched even when named exactly.
INSTANTIATE_TEST_SUITE_P(
    EntrySelection, SelectTest,
    ::testing::Values(
        SelectCase{"no_path_takes_all_but_the_catalogue",
                   {},
                   false,
                   {"a/", "a/b", "a/c/", "a/c/d", "ab"},
                   {}},
        SelectCase{"a_root_takes_all", {"/"}, false, {"a/", "a/b", "a/c/", "a/c/d", "ab"}, {}},
        SelectCase{"a_folder_takes_what_is_under_it_not_its_namesakes",
                   {"/a"},
                   false,
                   {"a/", "a/b", "a/c/", "a/c/d"},
                   {}},
        SelectCase{"a_deep_folder", {"a/c/"}, false, {"a/c/", "a/c/d"}, {}},
        SelectCase{"exact_names_take_only_themselves",
                   {"a/", "a/c/d", "ab"},
                   true,
                   {"a/", "a/c/d", "ab"},
                   {}},
        SelectCase{"a_name_asked_twice", {"ab", "/ab"}, true, {"ab"}, {}},
        SelectCase{
            "what_is_missing_is_told", {"a/b", "nada", "a/x"}, false, {"a/b"}, {"nada", "a/x"}},
        SelectCase{"the_catalogue_is_never_taken",
                   {".quorvel/catalogo.json"},
                   true,
                   {},
                   {".quorvel/catalogo.json"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EntrySelectionTest, RefusesFaultedEntriesWithTheirReason) {
    // The list holds a single "dup", so the refusal comes from the fault already set on the entry,
    // and its text is passed on unchanged.
    const Selection selection = selectEntries(
        {entry("ok"), entry("dup", EntryKind::File, "outra entrada para o mesmo lugar: dup")}, {});
    EXPECT_EQ(taken(selection), QStringList{"ok"});
    ASSERT_EQ(selection.refused.size(), 1);
    EXPECT_EQ(selection.refused[0].entry, "dup");
    EXPECT_EQ(selection.refused[0].reason, "outra entrada para o mesmo lugar: dup");
}

TEST(EntrySelectionTest, ACancelEndsTheSelection) {
    // The flag is set before the call. The same call without it would take five entries.
    const std::atomic<bool> cancelled{true};
    EXPECT_TRUE(taken(selectEntries(kTree, {}, false, &cancelled)).isEmpty());
}

// --- The central directory of a ZIP64 archive ---

void put(QByteArray& out, quint64 value, int bytes) {
    // Writes the low `bytes` bytes of the value, lowest first, as ZIP wants: 0x04034b50 in 4 bytes
    // becomes 50 4B 03 04. `bytes` must not exceed 8, the width of the value.
    for (int at = 0; at < bytes; ++at) out.append(char(value >> (8 * at) & 0xFF));
}

// Stored entries whose central records keep their sizes and offsets in the
// ZIP64 field only, and a ZIP64 end record: what a writer makes past 4 GiB.
// `at` names the local header each record points to.
QByteArray zip64Archive(const QList<QByteArray>& names, const QList<int>& at) {
    QByteArray out;
    QList<quint64> offsets;
    for (const QByteArray& name : names) {
        // Taken before the header is written, so it is the header's own position. For "um.txt" and
        // "dois.txt" the offsets are 0 and 30 + 6 + 15 = 51.
        offsets << quint64(out.size());
        // The second loop builds the same text again; if the two differed, the sizes and checksums
        // of the records would not fit the data.
        const QByteArray data = "dados de " + name;
        put(out, 0x04034b50, 4);
        put(out, 45, 2);
        // Flags, method and time, all zero. Method zero means stored, which is why the data
        // follows as it is and both sizes are equal.
        put(out, 0, 6);
        put(out, 0x21, 2);
        put(out, crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())), 4);
        put(out, quint64(data.size()), 4);
        put(out, quint64(data.size()), 4);
        put(out, quint64(name.size()), 2);
        put(out, 0, 2);
        out += name + data;
    }
    const quint64 directory = quint64(out.size());
    // One record per item of `at`, so a repeated index makes two records that point to one local
    // header. Each index must be within `names`.
    for (const int body : at) {
        const QByteArray& name = names[body];
        const QByteArray data = "dados de " + name;
        put(out, 0x02014b50, 4);
        // The high byte, 3, says the record was made on Unix, so readers take the mode from the
        // upper half of the external attributes.
        put(out, 3 << 8 | 45, 2);
        put(out, 45, 2);
        put(out, 0, 6);
        put(out, 0x21, 2);
        put(out, crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())), 4);
        // All ones in a size or offset sends the reader to the ZIP64 field for the real value.
        put(out, 0xFFFFFFFF, 4);
        put(out, 0xFFFFFFFF, 4);
        put(out, quint64(name.size()), 2);
        // 28 is the 2-byte id, the 2-byte length and 24 bytes for three 8-byte values.
        put(out, 28, 2);  // the ZIP64 field
        put(out, 0, 6);   // comment, disk, internal attributes
        put(out, quint64(S_IFREG | 0644) << 16, 4);
        put(out, 0xFFFFFFFF, 4);
        out += name;
        put(out, 0x0001, 2);
        put(out, 24, 2);
        // The order is fixed: original size, stored size, offset.
        put(out, quint64(data.size()), 8);
        put(out, quint64(data.size()), 8);
        put(out, offsets[body], 8);
    }
    const quint64 end64 = quint64(out.size());
    put(out, 0x06064b50, 4);
    // The record's length without its signature and this field: 2 + 2 + 8 + 4 * 8 = 44.
    put(out, 44, 8);
    put(out, 45, 2);
    put(out, 45, 2);
    put(out, 0, 8);
    put(out, quint64(at.size()), 8);
    put(out, quint64(at.size()), 8);
    put(out, end64 - directory, 8);
    put(out, directory, 8);
    // The locator, which tells where the ZIP64 end record starts. It has to stand right before the
    // classic end record, where readers look for it.
    put(out, 0x07064b50, 4);
    put(out, 0, 4);
    put(out, end64, 8);
    put(out, 1, 4);
    put(out, 0x06054b50, 4);
    put(out, 0, 4);
    // The counts, size and offset of the classic end record are all ones, so the real ones come
    // from the ZIP64 record.
    put(out, 0xFFFF, 2);
    put(out, 0xFFFF, 2);
    put(out, 0xFFFFFFFF, 4);
    put(out, 0xFFFFFFFF, 4);
    put(out, 0, 2);
    return out;
}

TEST(ArchiveLayoutTest, ReadsOffsetsAndSizesFromTheZip64Field) {
    QTemporaryDir work;
    const QString path = work.filePath("z64.zip");
    writeBytes(path, zip64Archive({"um.txt", "dois.txt"}, {0, 1}));
    const ArchiveLayout layout = readArchiveLayout(path, 2);
    ASSERT_EQ(layout.spans.size(), 2u);
    EXPECT_EQ(layout.spans[0].start, 0u);
    // The span ends at 45 although the next header starts at 51: the 6 bytes of the name are not
    // counted, so the end is a lower bound.
    EXPECT_EQ(layout.spans[0].end, 30u + 15);  // the fixed header, the data
    EXPECT_EQ(layout.spans[1].start, 30u + 6 + 15);
    for (const ArchiveEntry& read : readArchiveEntries(path))
        EXPECT_TRUE(read.fault.isEmpty())
            << read.name.toStdString() << ": " << read.fault.toStdString();
    // The second argument is the number of entries expected; the directory holds 2, so asking for
    // 3 must throw.
    EXPECT_THROW(readArchiveLayout(path, 3), Error);
}

TEST(ArchiveLayoutTest, FaultsTwoZip64RecordsOnOneData) {
    QTemporaryDir work;
    const QString path = work.filePath("z64.zip");
    // The second and third records share both the name and the data at offset 51. Each is reported
    // once, and "um.txt" stays sound.
    writeBytes(path, zip64Archive({"um.txt", "dois.txt"}, {0, 1, 1}));
    QStringList faulted;
    for (const ArchiveEntry& read : readArchiveEntries(path))
        if (!read.fault.isEmpty()) faulted << read.name;
    EXPECT_EQ(faulted, QStringList({"dois.txt", "dois.txt"}));
}

}  // namespace
