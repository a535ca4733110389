// What a differential or incremental run archives: a table of changes made
// to a real tree between two walks, each checked for the names given to our
// real writer and for the entries of the archive it writes from them
// (Python's zipfile): exactly the changed items, links stored as links.
#include <gtest/gtest.h>

#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "archive/tsqZip.h"
#include "backup/change_set.h"
#include "backup/selection_walk.h"
#include "support/program_folder.h"
#include "support/qt_print.h"
#include "support/test_files.h"
#include "support/zip_reader.h"

namespace {

// Drives the change detection and the real archive writer together on a small tree on disk. For a
// row, the first walk becomes the base through fullTree, the row's function edits the tree, and a
// second walk goes to changesSince with that base. The resulting writer names go to TtsqZip, and
// the zip it leaves is read back and compared with the row's entries. The base has to be taken
// before the edit, or there would be no difference to find. The last test needs no disk: it feeds
// hand-made items through three runs to follow holders, ids and needed archives along a chain.
constexpr time_t kBaseSecond = 1'700'000'000;
const QString kFullArchive = QStringLiteral("Backup_Dom.zip");
const QString kRunArchive = QStringLiteral("Backup_Seg_inc.zip");

// UTIME_OMIT leaves the access time as it is, and AT_SYMLINK_NOFOLLOW stamps a link itself instead
// of its target.
void setTime(const QString& path, time_t seconds, long nanoseconds) {
    const timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
    utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

// Works on its own copy, so the caller's list keeps its order. The plain sort is the order in
// which QMap gives its keys, which the comparison with the archive's entries relies on.
QStringList sorted(QStringList names) {
    names.sort();
    return names;
}

// One row: an edit and what must follow from it. The three counts are about the catalogue, not the
// archive, so a folder whose time moved counts as changed even when it gets no entry.
struct ChangeCase {
    const char* name;
    std::function<void(const QDir& docs)> change;
    // A link's name appears with "?" for its last character, the pattern given to the writer:
    // "/docs/sub/ligaca?" for ligacao.
    QStringList writerNames;  // relative to the tree, with a leading "/"
    QStringList entries;      // the archive's entries, relative to the tree, no trailing "/"
    int added, changed, removed;
};

// GoogleTest finds this by the argument's type and shows the row's name in a failure instead of
// the struct's raw bytes.
void PrintTo(const ChangeCase& c, std::ostream* os) {
    *os << c.name;
}

// The catalogue's lines are exactly the tree's items that differ from the
// base's in any field, and the base's names absent now.
void expectDeltaIsTheDifference(const ChangeSet& set, const PointTree& base) {
    // Used up as the loop runs: an item found again is taken out, so what is left at the end is
    // what the base had and the tree no longer has.
    QHash<QString, CatalogueItem> before;
    for (const CatalogueItem& item : base.items) before.insert(item.name, item);
    QList<qsizetype> differing;
    // The contains test has to come first: take on an absent name would give a default item.
    // Indexes are gathered in rising order, so set.delta must list them in that order too.
    for (qsizetype i = 0; i < set.tree.items.size(); ++i)
        if (!before.contains(set.tree.items[i].name) ||
            before.take(set.tree.items[i].name) != set.tree.items[i])
            differing << i;
    EXPECT_EQ(set.delta, differing);
    QStringList gone = before.keys();
    EXPECT_EQ(sorted(set.removed), sorted(gone));
}

// A new fixture, with a new temporary tree, is built for each row, so an edit never reaches the
// next row.
class ChangeSetTest : public ::testing::TestWithParam<ChangeCase> {
protected:
    // docs/a.txt, docs/b.txt, docs/sub/c.txt and a link docs/antigo, every
    // file and folder with a time within one second, kBaseSecond: a change
    // moves a folder's time however coarse the file system's clock.
    void SetUp() override {
        QDir(root.path()).mkpath("docs/sub");
        QDir(root.path()).mkpath("arquivos");
        writeBytes(at("docs/a.txt"), "aaaa");
        writeBytes(at("docs/b.txt"), "bbbbbb");
        writeBytes(at("docs/sub/c.txt"), "cc");
        // The target is relative to the link's own folder, so antigo points to docs/a.txt. It is
        // left out of the stamping below and keeps the time of its creation.
        QFile::link("a.txt", at("docs/antigo"));
        // Runs after everything has been created, since each new entry moves its folder's time.
        // The 500 nanoseconds leave room for the row that moves a time to 501.
        for (const char* item : {"docs/a.txt", "docs/b.txt", "docs/sub/c.txt", "docs/sub", "docs"})
            setTime(at(item), kBaseSecond, 500);
    }

    QString at(const QString& relative) const { return root.filePath(relative); }

    QList<CatalogueItem> walk() const { return walkSelection({at("docs")}, {at("arquivos")}); }

    // Cuts the root but keeps the slash after it: with a root of /tmp/x, /tmp/x/docs/a.txt becomes
    // /docs/a.txt, the form used in the table.
    QString relative(const QString& path) const { return path.mid(root.path().size()); }

    ProgramFolderForTest programFolder;
    QTemporaryDir root;
};

TEST_P(ChangeSetTest, ArchivesExactlyTheChangedItems) {
    const ChangeCase& c = GetParam();
    // Must be taken before the edit: the walk reads the disk as it is at that moment.
    const PointTree base = fullTree(walk(), kFullArchive);
    c.change(QDir(at("docs")));
    const ChangeSet set = changesSince(walk(), base, RunKind::Incremental, kRunArchive);
    expectDeltaIsTheDifference(set, base);

    QStringList given;
    for (const QString& name : set.writerNames) given << relative(name);
    EXPECT_EQ(given, c.writerNames);
    EXPECT_EQ(set.added, c.added);
    EXPECT_EQ(set.changed, c.changed);
    EXPECT_EQ(set.removed.size(), c.removed);
    // A deletion changes the catalogue but gives the writer nothing to store, so there is no
    // archive to check from here on.
    if (set.writerNames.isEmpty()) return;

    const QString zip = at("arquivos/" + kRunArchive);
    TtsqZip archiver;
    ASSERT_EQ(archiver.writeArchive(zip, set.writerNames, {}, nullptr, nullptr),
              Archiver::Result::Complete);
    const ZipReport report = readZip(zip, false);
    ASSERT_TRUE(report.readable) << report.error.toStdString();
    // Entries and catalogue names carry no leading slash, so the root loses its own here. Cutting
    // this length from tmp/x/docs/a.txt again leaves /docs/a.txt.
    const QString prefix = root.path().mid(1);
    QMap<QString, ZipEntryInfo> entries;
    // Copied, not referenced, because the name is trimmed: a folder's entry ends with a slash and
    // the table's names do not.
    for (ZipEntryInfo entry : report.entries) {
        if (entry.name.endsWith('/')) entry.name.chop(1);
        entries.insert(entry.name.mid(prefix.size()), entry);
    }
    EXPECT_EQ(entries.keys(), sorted(c.entries));
    for (const CatalogueItem& item : set.tree.items) {
        const QString name = item.name.mid(prefix.size());
        // An item that names this run as its holder must really be in the archive, or a restore
        // would look for it in vain. A folder held back is in the delta but has no entry, so it
        // must not name this archive.
        if (item.holder == kRunArchive) {
            EXPECT_TRUE(entries.contains(name)) << name.toStdString();
        }
        // The file type bits of the stored mode tell a link kept as a link from a copy of the file
        // it points to.
        if (item.kind == ItemKind::Link && entries.contains(name)) {
            EXPECT_EQ(entries[name].mode & S_IFMT, S_IFLNK) << name.toStdString();
        }
    }
}

// A folder's time moves only when an entry directly inside it comes, goes or is renamed. Adding
// sub/novo.txt therefore counts one added and one changed, sub, while docs stays as it was;
// deleting docs/b.txt counts one removed and one changed, docs.
INSTANTIATE_TEST_SUITE_P(
    Sequences, ChangeSetTest,
    ::testing::Values(
        ChangeCase{"nothing changed", [](const QDir&) {}, {}, {}, 0, 0, 0},
        // The folder's time changes with what it holds: it is held back, not taken whole.
        ChangeCase{"a file added to a folder",
                   [](const QDir& d) { writeBytes(d.filePath("sub/novo.txt"), "novo"); },
                   {"/docs/sub/novo.txt"},
                   {"/docs/sub/novo.txt"},
                   1,
                   1,
                   0},
        ChangeCase{"a file rewritten, its time moved a second",
                   [](const QDir& d) {
                       // Four bytes replace four, so the size gives nothing away and the time set
                       // next is the only sign of the new content.
                       writeBytes(d.filePath("a.txt"), "AAAA");
                       setTime(d.filePath("a.txt"), kBaseSecond + 1, 500);
                   },
                   {"/docs/a.txt"},
                   {"/docs/a.txt"},
                   0,
                   1,
                   0},
        ChangeCase{"a file deleted",
                   [](const QDir& d) { QFile::remove(d.filePath("b.txt")); },
                   {},
                   {},
                   0,
                   1,
                   1},
        ChangeCase{"a file renamed",
                   [](const QDir& d) { QFile::rename(d.filePath("b.txt"), d.filePath("d.txt")); },
                   {"/docs/d.txt"},
                   {"/docs/d.txt"},
                   1,
                   1,
                   1},
        ChangeCase{"a size change within the same second",
                   [](const QDir& d) {
                       writeBytes(d.filePath("a.txt"), "aaaaa");
                       // Puts back the exact time the write has just moved, leaving the size, 5
                       // against 4, as the only difference.
                       setTime(d.filePath("a.txt"), kBaseSecond, 500);
                   },
                   {"/docs/a.txt"},
                   {"/docs/a.txt"},
                   0,
                   1,
                   0},
        ChangeCase{"the modification time alone, by a nanosecond",
                   [](const QDir& d) { setTime(d.filePath("a.txt"), kBaseSecond, 501); },
                   {"/docs/a.txt"},
                   {"/docs/a.txt"},
                   0,
                   1,
                   0},
        ChangeCase{
            "a mode change",
            [](const QDir& d) { chmod(QFile::encodeName(d.filePath("a.txt")).constData(), 0600); },
            {"/docs/a.txt"},
            {"/docs/a.txt"},
            0,
            1,
            0},
        ChangeCase{"a file replaced by a folder",
                   [](const QDir& d) {
                       // The name must be free before mkdir can take it. It exists in both walks,
                       // so b.txt counts as changed, not as removed and added: with docs that
                       // makes two changed, and x.txt is the one added.
                       QFile::remove(d.filePath("b.txt"));
                       d.mkdir("b.txt");
                       writeBytes(d.filePath("b.txt/x.txt"), "x");
                   },
                   {"/docs/b.txt"},
                   {"/docs/b.txt", "/docs/b.txt/x.txt"},
                   1,
                   2,
                   0},
        ChangeCase{"a new folder with a tree inside",
                   [](const QDir& d) {
                       // Three items are added, but the writer gets just the topmost folder and
                       // brings in the rest itself; naming the inner ones as well would ask for
                       // them twice.
                       d.mkpath("nova/fundo");
                       writeBytes(d.filePath("nova/fundo/f.txt"), "f");
                   },
                   {"/docs/nova"},
                   {"/docs/nova", "/docs/nova/fundo", "/docs/nova/fundo/f.txt"},
                   3,
                   1,
                   0},
        ChangeCase{"a new empty folder",
                   [](const QDir& d) { d.mkdir("vazia"); },
                   {"/docs/vazia"},
                   {"/docs/vazia"},
                   1,
                   1,
                   0},
        ChangeCase{"a new link, stored as a link",
                   [](const QDir& d) { QFile::link("../a.txt", d.filePath("sub/ligacao")); },
                   {"/docs/sub/ligaca?"},
                   {"/docs/sub/ligacao"},
                   1,
                   1,
                   0},
        ChangeCase{"a link pointed elsewhere",
                   [](const QDir& d) {
                       // Removes the link, not a.txt behind it. The new link changes antigo and
                       // the time of docs, hence two changed.
                       QFile::remove(d.filePath("antigo"));
                       QFile::link("sub/c.txt", d.filePath("antigo"));
                   },
                   {"/docs/antig?"},
                   {"/docs/antigo"},
                   0,
                   2,
                   0},
        // The pattern for a link also takes a sibling that differs only in
        // its last character: archived again, harmless.
        ChangeCase{"a new link beside a name one letter apart",
                   [](const QDir& d) { QFile::link("../b.txt", d.filePath("sub/c.txx")); },
                   {"/docs/sub/c.tx?"},
                   {"/docs/sub/c.txt", "/docs/sub/c.txx"},
                   1,
                   1,
                   0}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) {
        QString name = QString::fromLatin1(info.param.name);
        // GoogleTest accepts only letters, digits and underscores here and wants each name once,
        // so two rows must not differ in punctuation alone. "a file renamed" becomes
        // a_file_renamed.
        name.replace(QRegularExpression("[^A-Za-z0-9]"), "_");
        return name.toStdString();
    });

// Items found unchanged keep their holder down the chain; archived ones name
// the run's archive; the base's identity is recorded.
TEST(ChangeSetChain, HoldersPassDownFromRunToRun) {
    const QList<CatalogueItem> first = {{"r/a", ItemKind::File, 1, 10, 0644, {}},
                                        {"r/b", ItemKind::File, 2, 20, 0644, {}},
                                        {"r/c", ItemKind::File, 3, 30, 0644, {}}};
    const PointTree full = fullTree(first, "Backup_Dom.zip");
    EXPECT_EQ(full.catalogue.kind, RunKind::Full);
    EXPECT_FALSE(full.catalogue.base.has_value());
    EXPECT_FALSE(full.catalogue.id.isEmpty());
    // The same items and archive name give another id on a second call: the id marks one run, not
    // its content, so a later archive that reuses the name can be told apart.
    EXPECT_NE(full.catalogue.id, fullTree(first, "Backup_Dom.zip").catalogue.id);

    QList<CatalogueItem> second = first;
    // r/a goes from 1 byte to 5, so the first incremental run archives index 0 alone.
    second[0].bytes = 5;
    const ChangeSet inc1 = changesSince(second, full, RunKind::Incremental, "Backup_Seg_inc.zip");
    QList<CatalogueItem> third = second;
    // r/b moves from 20 to 21 and r/c goes away. Dropping the last item leaves the other indexes
    // in place, so the second run's delta is index 1.
    third[1].mtimeNs = 21;
    third.removeAt(2);
    // Based on the first incremental's tree, not on the full one; against the full tree r/a would
    // differ again and be archived twice.
    const ChangeSet inc2 =
        changesSince(third, inc1.tree, RunKind::Incremental, "Backup_Ter_inc.zip");

    const Catalogue& header = inc2.tree.catalogue;
    ASSERT_TRUE(header.base.has_value());
    EXPECT_EQ(header.base->archive, "Backup_Seg_inc.zip");
    EXPECT_EQ(header.base->id, inc1.tree.catalogue.id);
    EXPECT_EQ(header.kind, RunKind::Incremental);
    EXPECT_EQ(header.archive, "Backup_Ter_inc.zip");
    // Stops the test before the indexing below if the count is wrong.
    ASSERT_EQ(inc2.tree.items.size(), 2);
    EXPECT_EQ(inc2.tree.items[0].holder, "Backup_Seg_inc.zip");
    EXPECT_EQ(inc2.tree.items[1].holder, "Backup_Ter_inc.zip");
    // Newest first, though the first item is held by the older archive. Backup_Dom.zip is absent:
    // r/a and r/b were archived again later and r/c is gone.
    EXPECT_EQ(inc2.tree.holders(), QStringList({"Backup_Ter_inc.zip", "Backup_Seg_inc.zip"}));
    // The base chain is needed too: the tree is rebuilt from its catalogues.
    EXPECT_EQ(header.needs, QStringList({"Backup_Seg_inc.zip", "Backup_Dom.zip"}));
    EXPECT_EQ(inc1.delta, QList<qsizetype>{0});
    EXPECT_EQ(inc2.delta, QList<qsizetype>{1});
    // The catalogue's r/b gains a leading slash on its way to the writer, while the removed names
    // below stay in catalogue form.
    EXPECT_EQ(inc2.writerNames, QStringList({"/r/b"}));
    EXPECT_EQ(inc2.removed, QStringList{"r/c"});
}

}  // namespace
