// The chain a restore point needs, on real archives written with libzip,
// each carrying its catalogue: whole, with a link missing, replaced by an
// archive of another run, held in a second folder, or locked by another password.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <zip.h>

#include "backup/archive_chain.h"
#include "support/qt_print.h"
#include "support/test_files.h"

namespace {

const QByteArray kPassword = "s3nh@";

// Full Backup_Dom.zip, differential Backup_Seg_dif.zip on it, incremental
// Backup_Ter_inc.zip on that; the newest holds items of all three.
Catalogue catalogueOf(const QString& archive, const QString& id, RunKind kind,
                      std::optional<CatalogueBase> base, const QStringList& holders) {
    Catalogue catalogue;
    catalogue.id = id;
    catalogue.kind = kind;
    catalogue.archive = archive;
    catalogue.base = std::move(base);
    for (const QString& holder : holders)
        catalogue.items.append({"home/" + holder, ItemKind::File, 1, 1, 0644, holder});
    return catalogue;
}

const Catalogue kFull =
    catalogueOf("Backup_Dom.zip", "id-dom", RunKind::Full, std::nullopt, {"Backup_Dom.zip"});
const Catalogue kDifferential = catalogueOf("Backup_Seg_dif.zip", "id-seg", RunKind::Differential,
                                            CatalogueBase{"Backup_Dom.zip", "id-dom"},
                                            {"Backup_Dom.zip", "Backup_Seg_dif.zip"});
const Catalogue kIncremental =
    catalogueOf("Backup_Ter_inc.zip", "id-ter", RunKind::Incremental,
                CatalogueBase{"Backup_Seg_dif.zip", "id-seg"},
                {"Backup_Dom.zip", "Backup_Seg_dif.zip", "Backup_Ter_inc.zip"});

void writeArchive(const QString& path, const Catalogue& catalogue, const QByteArray& password) {
    int error = 0;
    zip_t* archive =
        zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    const QByteArray json = catalogue.toJson();
    zip_source_t* source = zip_source_buffer(archive, json.constData(), json.size(), 0);
    const zip_int64_t index = zip_file_add(archive, kCatalogueEntry, source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0);
    zip_file_set_encryption(archive, index, ZIP_EM_AES_256, password.constData());
    ASSERT_EQ(zip_close(archive), 0);
}

class ArchiveChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const Catalogue* catalogue : {&kFull, &kDifferential, &kIncremental})
            writeArchive(primary.filePath(catalogue->archive), *catalogue, kPassword);
    }

    ChainCheck check() const {
        return checkChain(kIncremental, {primary.path(), secondary.path()}, kPassword);
    }

    QTemporaryDir primary, secondary;
};

TEST_F(ArchiveChainTest, AWholeChainHasNoProblemAndGivesEveryArchive) {
    const ChainCheck chain = check();
    EXPECT_TRUE(chain.problems.isEmpty()) << chain.problems.join('\n').toStdString();
    QStringList archives = chain.archives;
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

TEST_F(ArchiveChainTest, NamesAnArchiveReplacedByOneOfAnotherRun) {
    Catalogue other = kDifferential;
    other.id = "id-outra";
    writeArchive(primary.filePath("Backup_Seg_dif.zip"), other, kPassword);
    EXPECT_EQ(check().problems,
              QStringList({"o arquivo Backup_Seg_dif.zip não tem o catálogo esperado"}));
}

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
    EXPECT_TRUE(problems[0].startsWith("o arquivo Backup_Dom.zip não tem o catálogo esperado: "))
        << problems[0].toStdString();
}

TEST_F(ArchiveChainTest, AHolderThatIsNoFileNameIsMissing) {
    Catalogue catalogue = kIncremental;
    catalogue.items.append({"home/x", ItemKind::File, 1, 1, 0644, "../Backup_Dom.zip"});
    const ChainCheck chain = checkChain(catalogue, {primary.path()}, kPassword);
    EXPECT_EQ(chain.problems,
              QStringList({"falta o arquivo ../Backup_Dom.zip, do qual este depende"}));
}

}  // namespace
