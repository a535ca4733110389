// The chain a restore point needs, on real archives written with libzip,
// each carrying its catalogue: whole, with a link missing, replaced by an
// archive of another run, held in a second folder, or locked by another password.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <zip.h>

#include "backup/archive_chain.h"
#include "support/catalogue_texts.h"
#include "support/qt_print.h"
#include "support/test_files.h"

namespace {

// Tests whether all the archives behind one restore point are present and are the right ones.
// Three linked catalogues are built in memory, and the fixture writes each into its own encrypted
// archive in a first folder. A test then moves, removes or replaces an archive and runs checkChain
// with the newest catalogue, the folders and this password. The result is a list of problems,
// empty when the chain is whole, and the paths of the archives found.
const QByteArray kPassword = "s3nh@";

// Full Backup_Dom.zip, differential Backup_Seg_dif.zip on it, incremental
// Backup_Ter_inc.zip on that; the newest holds items of all three.
PointTree catalogueOf(const QString& archive, const QString& id, RunKind kind,
                      std::optional<CatalogueBase> base, const QStringList& holders) {
    PointTree tree;
    tree.catalogue.id = id;
    tree.catalogue.kind = kind;
    tree.catalogue.archive = archive;
    tree.catalogue.base = std::move(base);
    for (const QString& holder : holders)
        tree.items.append({"home/" + holder, ItemKind::File, 1, 1, 0644, holder});
    // The needs are the archives holding the items, without the tree's own: the incremental one
    // ends up needing Backup_Dom.zip and Backup_Seg_dif.zip, the full one nothing.
    tree.catalogue.needs = tree.holders();
    tree.catalogue.needs.removeAll(archive);
    return tree;
}

const PointTree kFull =
    catalogueOf("Backup_Dom.zip", "id-dom", RunKind::Full, std::nullopt, {"Backup_Dom.zip"});
// A base is given by file name and by id. The id must equal the one in the base's own catalogue;
// it tells the right archive from another run's archive of the same name.
const PointTree kDifferential = catalogueOf("Backup_Seg_dif.zip", "id-seg", RunKind::Differential,
                                            CatalogueBase{"Backup_Dom.zip", "id-dom"},
                                            {"Backup_Dom.zip", "Backup_Seg_dif.zip"});
const PointTree kIncremental =
    catalogueOf("Backup_Ter_inc.zip", "id-ter", RunKind::Incremental,
                CatalogueBase{"Backup_Seg_dif.zip", "id-seg"},
                {"Backup_Dom.zip", "Backup_Seg_dif.zip", "Backup_Ter_inc.zip"});

// The catalogue as lines, or in the first format's whole JSON when `whole`.
void writeArchive(const QString& path, const PointTree& tree, const QByteArray& password,
                  bool whole = false) {
    int error = 0;
    // ZIP_TRUNCATE discards an archive already at that path, which the tests use to replace a link
    // of the chain.
    zip_t* archive =
        zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    // With the last argument of zip_source_buffer at 0, libzip neither copies nor frees the bytes,
    // and it reads them only in zip_close, so this text has to live until then.
    const QByteArray text = whole ? wholeCatalogueJson(tree) : catalogueLines(tree);
    zip_source_t* source = zip_source_buffer(archive, text.constData(), text.size(), 0);
    const zip_int64_t index = zip_file_add(archive, whole ? kWholeCatalogueEntry : kCatalogueEntry,
                                           source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0);
    zip_file_set_encryption(archive, index, ZIP_EM_AES_256, password.constData());
    ASSERT_EQ(zip_close(archive), 0);
}

class ArchiveChainTest : public ::testing::Test {
protected:
    // Also called from inside a test, to put the three original archives back.
    void SetUp() override {
        for (const PointTree* tree : {&kFull, &kDifferential, &kIncremental})
            writeArchive(primary.filePath(tree->catalogue.archive), *tree, kPassword);
    }

    // The second folder is searched as well, but stays empty unless a test moves something there.
    ChainCheck check() const {
        return checkChain(kIncremental.catalogue, {primary.path(), secondary.path()}, kPassword);
    }

    QTemporaryDir primary, secondary;
};

TEST_F(ArchiveChainTest, AWholeChainHasNoProblemAndGivesEveryArchive) {
    const ChainCheck chain = check();
    EXPECT_TRUE(chain.problems.isEmpty()) << chain.problems.join('\n').toStdString();
    QStringList archives = chain.archives;
    // Sorted because the test does not depend on the order in which the archives are given. The
    // newest archive is among them, not only those it needs.
    archives.sort();
    EXPECT_EQ(archives, QStringList({primary.filePath("Backup_Dom.zip"),
                                     primary.filePath("Backup_Seg_dif.zip"),
                                     primary.filePath("Backup_Ter_inc.zip")}));
}

TEST_F(ArchiveChainTest, FindsALinkInTheSecondFolder) {
    QFile::rename(primary.filePath("Backup_Dom.zip"), secondary.filePath("Backup_Dom.zip"));
    const ChainCheck chain = check();
    EXPECT_TRUE(chain.problems.isEmpty()) << chain.problems.join('\n').toStdString();
    EXPECT_TRUE(chain.archives.contains(secondary.filePath("Backup_Dom.zip")));
}

// One gap gives one problem: the full archive below the missing link is still there and must not
// be reported with it.
TEST_F(ArchiveChainTest, NamesTheMissingMiddleArchive) {
    QFile::remove(primary.filePath("Backup_Seg_dif.zip"));
    const ChainCheck chain = check();
    EXPECT_EQ(chain.problems,
              QStringList({"falta o arquivo Backup_Seg_dif.zip, do qual este depende"}));
    EXPECT_FALSE(chain.archives.contains(primary.filePath("Backup_Seg_dif.zip")));
}

// A link where the archive should be is not the archive: it could lead anywhere.
TEST_F(ArchiveChainTest, ALinkInPlaceOfAnArchiveIsMissing) {
    QFile::rename(primary.filePath("Backup_Dom.zip"), secondary.filePath("elsewhere.zip"));
    QFile::link(secondary.filePath("elsewhere.zip"), primary.filePath("Backup_Dom.zip"));
    EXPECT_EQ(check().problems,
              QStringList({"falta o arquivo Backup_Dom.zip, do qual este depende"}));
}

// The base, or a link below it (the tree is rebuilt from every link down to
// the full one), replaced by an archive of another run.
TEST_F(ArchiveChainTest, NamesALinkReplacedByOneOfAnotherRun) {
    // The second round replaces the full archive, whose id the incremental catalogue does not
    // hold: its base is the differential. The mismatch shows only when "id-dom" is taken from the
    // differential's own catalogue, so the check has to follow the bases downwards.
    for (const PointTree* link : {&kDifferential, &kFull}) {
        // Undoes the replacement of the round before, so that each round has exactly one wrong
        // archive.
        SetUp();
        PointTree other = *link;
        other.catalogue.id = "id-outra";
        const QString& name = link->catalogue.archive;
        writeArchive(primary.filePath(name), other, kPassword);
        EXPECT_EQ(
            check().problems,
            QStringList({QStringLiteral("o arquivo %1 não tem o catálogo esperado").arg(name)}));
    }
}

// The middle link carries its catalogue as whole JSON under the other entry name; the base it
// names there must still lead to the full archive.
TEST_F(ArchiveChainTest, ALinkOfTheFirstFormatStillCounts) {
    writeArchive(primary.filePath("Backup_Seg_dif.zip"), kDifferential, kPassword, true);
    const ChainCheck chain = check();
    EXPECT_TRUE(chain.problems.isEmpty()) << chain.problems.join('\n').toStdString();
}

// The file is called Backup_Dom.zip, but the catalogue inside gives Backup_Seg_dif.zip as its
// archive and has the differential's id.
TEST_F(ArchiveChainTest, NamesAnArchiveWhoseCatalogueNamesAnotherArchive) {
    writeArchive(primary.filePath("Backup_Dom.zip"), kDifferential, kPassword);
    const QStringList problems = check().problems;
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].startsWith("o arquivo Backup_Dom.zip não tem o catálogo esperado"));
}

TEST_F(ArchiveChainTest, NamesAnArchiveItsPasswordDoesNotOpen) {
    writeArchive(primary.filePath("Backup_Dom.zip"), kFull, "outra");
    const QStringList problems = check().problems;
    ASSERT_EQ(problems.size(), 1);
    // Here the message goes on after a colon with the reason the catalogue could not be read; the
    // test leaves that wording open.
    EXPECT_TRUE(problems[0].startsWith("o arquivo Backup_Dom.zip não tem o catálogo esperado: "))
        << problems[0].toStdString();
}

// The name goes into the needs only, with the base unchanged, and it is reported exactly as the
// catalogue wrote it, path and all.
TEST_F(ArchiveChainTest, AHolderThatIsNoFileNameIsMissing) {
    Catalogue catalogue = kIncremental.catalogue;
    catalogue.needs.append("../Backup_Dom.zip");
    const ChainCheck chain = checkChain(catalogue, {primary.path()}, kPassword);
    EXPECT_EQ(chain.problems,
              QStringList({"falta o arquivo ../Backup_Dom.zip, do qual este depende"}));
}

}  // namespace
