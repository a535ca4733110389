// The catalogue in an archive, read with libzip: the lines a full run and a
// partial run write, a point's tree rebuilt along its chain, the header read
// alone, the first format's whole JSON still read, and the failures that
// must raise, each naming its archive.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <zip.h>

#include "backup/catalogue.h"
#include "platform/error.h"
#include "platform/file_name.h"
#include "support/catalogue_texts.h"
#include "support/qt_print.h"
#include "support/test_files.h"

namespace {

// Beyond 2^53: a time that a JSON double would round.
constexpr qint64 kPreciseTime = 1'700'000'000'123'456'789;
const QString kFull = "Backup_01012026100000.zip";
const QString kFirst = "Backup_02012026100000_inc.zip";
const QString kSecond = "Backup_03012026100000_inc.zip";
const QString kThird = "Backup_04012026100000_inc.zip";

CatalogueItem item(const QString& name, const QString& holder, qint64 mtime = 1,
                   ItemKind kind = ItemKind::File) {
    return {name, kind, kind == ItemKind::Folder ? 0 : 3, mtime, 0644, holder};
}
CatalogueItem folder(const QString& name, const QString& holder, qint64 mtime = 1) {
    return item(name, holder, mtime, ItemKind::Folder);
}

PointTree treeOf(const QString& archive, const PointTree* base, QList<CatalogueItem> items) {
    PointTree tree;
    tree.catalogue.id = "id-" + archive;
    tree.catalogue.archive = archive;
    tree.catalogue.kind = base ? RunKind::Incremental : RunKind::Full;
    if (base) {
        tree.catalogue.base = CatalogueBase{base->catalogue.archive, base->catalogue.id};
        tree.catalogue.needs = QStringList{base->catalogue.archive} + base->catalogue.needs;
    }
    tree.items = std::move(items);
    return tree;
}

// Every field a walk fills, names that are not UTF-8 and times a double would round.
PointTree sampleTree() {
    PointTree tree = treeOf(kFull, nullptr,
                            {
                                folder("home/ana", kFull, kPreciseTime),
                                item("home/ana/relatório.txt", kFull, kPreciseTime + 1),
                                item("home/ana/atalho", kFull, -5, ItemKind::Link),
                                item("home/ana/\"aspas\" \\ \n\t\x01 fim", kFull, 0),
                                item(nameFromBytes("home/ana/caf\xe9 \xf0\x9f\x98\x80\xe8"), kFull),
                            });
    tree.items[1].bytes = 5'000'000'000;
    tree.items[1].mode = 0640;
    tree.items[1].uid = 1000;
    tree.items[1].gid = 0;
    tree.items[1].user = "ana";
    tree.items[1].group = nameFromBytes("grupo\xe9");
    tree.catalogue.sums.insert("Backup_00.zip", "ab12");
    return tree;
}

// An archive holding `entries` (name, bytes), written by libzip, each
// encrypted with AES-256 when `password` is not empty.
void writeArchive(const QString& path, const QList<QPair<QByteArray, QByteArray>>& entries,
                  const QByteArray& password = {}) {
    int error = 0;
    zip_t* archive =
        zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, bytes] : entries) {
        zip_source_t* source = zip_source_buffer(archive, bytes.constData(), bytes.size(), 0);
        const zip_int64_t index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0);
        if (!password.isEmpty())
            zip_file_set_encryption(archive, index, ZIP_EM_AES_256, password.constData());
    }
    ASSERT_EQ(zip_close(archive), 0);
}

class CatalogueReadTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    void writePoint(const PointTree& tree, const PointTree* base = nullptr) {
        writeArchive(path(tree.catalogue.archive), {{kCatalogueEntry, catalogueLines(tree, base)}});
    }
    void expectReadFailsNaming(const QString& name, const QString& named) {
        try {
            read(name);
            ADD_FAILURE() << name.toStdString() << " was read";
        } catch (const Error& error) {
            EXPECT_TRUE(error.message().contains(named)) << error.message().toStdString();
        }
    }
    PointTree read(const QString& name) {
        std::optional<PointTree> tree = readPointTree(path(name), {dir.path()}, {});
        if (!tree) throw Error("no catalogue in " + name);
        return *tree;
    }
    QTemporaryDir dir;
};

TEST_F(CatalogueReadTest, AFullRunsLinesGiveBackEveryFieldExactly) {
    const PointTree tree = sampleTree();
    writePoint(tree);
    expectSameTree(read(kFull), tree);
}

TEST_F(CatalogueReadTest, TheLinesUseTheKeysReadersOfTheArchiveExpect) {
    PointTree tree = sampleTree();
    const QByteArray text = catalogueLines(tree);
    EXPECT_TRUE(text.isValidUtf8());
    EXPECT_TRUE(text.contains("caf\\udce9 \xf0\x9f\x98\x80\\udce8")) << text.toStdString();
    const QList<QByteArray> lines = text.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 1 + tree.items.size());
    const QJsonObject header = QJsonDocument::fromJson(lines[0]).object();
    EXPECT_EQ(header["formato"].toInt(), 2);
    EXPECT_EQ(header["tipo"].toString(), "completo");
    EXPECT_EQ(header["arquivo"].toString(), kFull);
    EXPECT_TRUE(header["base"].isNull());
    EXPECT_TRUE(header["precisa"].isArray());
    const QJsonObject file = QJsonDocument::fromJson(lines[2]).object();
    EXPECT_EQ(file["nome"].toString(), "home/ana/relatório.txt");
    EXPECT_EQ(file["tipo"].toString(), "arquivo");
    EXPECT_EQ(file["bytes"].toInteger(), 5'000'000'000);
    EXPECT_EQ(file["mtime_ns"].toString(), "1700000000123456790");
    EXPECT_EQ(file["modo"].toInt(), 0640);
    EXPECT_EQ(file["em"].toString(), kFull);
    EXPECT_EQ(file["dono"].toString(), "ana");
    EXPECT_FALSE(QJsonDocument::fromJson(lines[1]).object().contains("uid"));
}

// Four runs: one adds a file and changes another (its folder's time moves:
// held back, a line of its own), one removes a folder and what it holds,
// one brings a name back. Each point's tree is rebuilt from the lines.
TEST_F(CatalogueReadTest, ATreeIsRebuiltAlongItsChain) {
    const PointTree full = treeOf(kFull, nullptr,
                                  {folder("r", kFull), item("r/a", kFull), folder("r/s", kFull),
                                   item("r/s/b", kFull), item("r/c", kFull)});
    const PointTree first =
        treeOf(kFirst, &full,
               {folder("r", kFull, 2), item("r/a", kFirst, 2), folder("r/s", kFull),
                item("r/s/b", kFull), item("r/c", kFull), item("r/d", kFirst)});
    const PointTree second = treeOf(
        kSecond, &first,
        {folder("r", kFull, 3), item("r/a", kFirst, 2), item("r/c", kFull), item("r/d", kFirst)});
    const PointTree third =
        treeOf(kThird, &second,
               {folder("r", kFull, 4), item("r/a", kFirst, 2), item("r/c", kFull),
                item("r/d", kFirst), folder("r/s", kThird, 4), item("r/s/b", kThird, 4)});
    writePoint(full);
    writePoint(first, &full);
    writePoint(second, &first);
    writePoint(third, &second);

    for (const PointTree* point : {&full, &first, &second, &third})
        expectSameTree(read(point->catalogue.archive), *point);
    // The delta holds only what changed: the folder's time, a changed and an added file.
    const QList<QByteArray> lines = catalogueLines(first, &full).trimmed().split('\n');
    EXPECT_EQ(lines.size(), 4);
    EXPECT_TRUE(catalogueLines(second, &first).contains("{\"removido\":\"r/s/b\"}"));
}

// With an index, a tree rebuilt once is read from it: the chain below the
// point is no longer needed. A point changed since (another time) is
// rebuilt from its chain again, and the index is never trusted over it.
TEST_F(CatalogueReadTest, TheIndexGivesATreeRebuiltOnceUntilItsArchiveChanges) {
    const PointTree full = treeOf(kFull, nullptr, {folder("r", kFull), item("r/a", kFull)});
    const PointTree first = treeOf(kFirst, &full, {folder("r", kFull), item("r/a", kFirst, 2)});
    const PointTree second =
        treeOf(kSecond, &first, {folder("r", kFull), item("r/a", kFirst, 2), item("r/b", kSecond)});
    writePoint(full);
    writePoint(first, &full);
    writePoint(second, &first);
    const QTemporaryDir settings;
    usePointIndex(settings.filePath("indice"));
    struct NoIndex {
        ~NoIndex() { usePointIndex({}); }
    } noIndex;

    expectSameTree(read(kSecond), second);
    expectSameTree(read(kFirst), first);  // the process keeps one tree: this one now
    ASSERT_TRUE(QFile::remove(path(kFull)));
    expectSameTree(read(kSecond), second);
    // The next point builds on the stored tree of its base: one delta read.
    const PointTree third = treeOf(kThird, &second, {folder("r", kFull), item("r/b", kSecond)});
    writePoint(third, &second);
    expectSameTree(read(kThird), third);

    // Changed since they were stored, the two stored trees of the chain are
    // passed over, and the full run it needs is gone.
    const timespec later[2] = {{0, UTIME_OMIT}, {1'800'000'000, 0}};
    for (const QString& name : {kFirst, kSecond})
        ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path(name)).constData(), later, 0), 0);
    expectReadFailsNaming(kSecond, kFull);
}

TEST_F(CatalogueReadTest, AMissingOrDifferentBaseRaisesNamingIt) {
    const PointTree full = treeOf(kFull, nullptr, {item("r/a", kFull)});
    const PointTree first = treeOf(kFirst, &full, {item("r/a", kFirst, 2)});
    writePoint(first, &full);
    expectReadFailsNaming(kFirst, kFull);
    PointTree other = full;
    other.catalogue.id = "another-run";
    writePoint(other);
    expectReadFailsNaming(kFirst, kFull);
}

// The header is read alone: items after it that cannot be read fail only
// the tree, naming the archive.
TEST_F(CatalogueReadTest, AHeaderIsReadWithoutTheItemsAndADamagedLineFailsTheTree) {
    const PointTree full = treeOf(kFull, nullptr, {item("r/a", kFull)});
    const PointTree first = treeOf(kFirst, &full, {item("r/a", kFirst, 2)});
    writePoint(full);
    writeArchive(path(kFirst),
                 {{kCatalogueEntry, catalogueLines(first, &full) + "{\"nome\":\"r/b\",\"tip\n"}});
    const std::optional<Catalogue> header = readCatalogue(path(kFirst), {});
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->base->id, full.catalogue.id);
    EXPECT_EQ(header->needs, QStringList{kFull});
    expectReadFailsNaming(kFirst, kFirst);
}

// An archive made before catalogues were lines: its whole tree, and its
// needs told by its holders and its base; a later run's lines build on it.
TEST_F(CatalogueReadTest, TheFirstFormatsWholeTreeIsStillRead) {
    const PointTree full = treeOf(kFull, nullptr, {item("r/a", kFull), item("r/b", kFull)});
    PointTree old = sampleTree();
    old.catalogue.archive = kFirst;
    old.catalogue.kind = RunKind::Incremental;
    old.catalogue.base = CatalogueBase{kFull, full.catalogue.id};
    old.items[0].holder = kFirst;
    old.catalogue.needs = {kFull};
    writePoint(full);
    writeArchive(path(kFirst), {{kWholeCatalogueEntry, wholeCatalogueJson(old)}});
    expectSameTree(read(kFirst), old);

    PointTree next = treeOf(kSecond, &old, old.items.mid(1));
    next.items.append(item("r/novo", kSecond));
    writePoint(next, &old);
    expectSameTree(read(kSecond), next);
}

TEST_F(CatalogueReadTest, ReadsThePlainAndTheEncryptedCatalogue) {
    const PointTree tree = sampleTree();
    writeArchive(path("plain.zip"),
                 {{"home/ana/doc.txt", "texto"}, {kCatalogueEntry, catalogueLines(tree)}});
    writeArchive(path("secret.zip"), {{kCatalogueEntry, catalogueLines(tree)}}, "s3nh@");
    for (const auto& [name, password] : {std::pair{"plain.zip", ""}, {"secret.zip", "s3nh@"}}) {
        const std::optional<PointTree> read = readPointTree(path(name), {}, password);
        ASSERT_TRUE(read.has_value()) << name;
        expectSameTree(*read, tree);
    }
}

TEST_F(CatalogueReadTest, AnArchiveWithoutCatalogueHasNone) {
    writeArchive(path("full.zip"), {{"home/ana/doc.txt", "texto"}});
    EXPECT_FALSE(readCatalogue(path("full.zip"), {}).has_value());
    EXPECT_FALSE(readPointTree(path("full.zip"), {}, {}).has_value());
}

TEST_F(CatalogueReadTest, RaisesWhenTheArchiveOrItsCatalogueCannotBeRead) {
    const QByteArray good = catalogueLines(sampleTree());
    const QList<QByteArray> foreign = {
        "",
        "[]\n",
        "{\"formato\":2}\n",
        QByteArray(good).replace("\"formato\":2", "\"formato\":3"),
        QByteArray(good).replace("\"completo\"", "\"semanal\""),
        QByteArray(good).replace(",\"precisa\":[]", ""),
        "{\"formato\":1}",
    };
    for (qsizetype i = 0; i < foreign.size(); ++i)
        writeArchive(
            path(QStringLiteral("foreign%1.zip").arg(i)),
            {{i + 1 == foreign.size() ? kWholeCatalogueEntry : kCatalogueEntry, foreign[i]}});
    writeArchive(path("secret.zip"), {{kCatalogueEntry, good}}, "certa");
    writeBytes(path("not.zip"), "not an archive");
    QList<std::pair<QString, QByteArray>> cases = {
        {"secret.zip", "errada"}, {"secret.zip", ""}, {"not.zip", ""}, {"missing.zip", ""}};
    for (qsizetype i = 0; i < foreign.size(); ++i)
        cases.append({QStringLiteral("foreign%1.zip").arg(i), {}});
    for (const auto& [name, password] : cases)
        EXPECT_THROW(readCatalogue(path(name), password), Error) << name.toStdString();
}

TEST_F(CatalogueReadTest, ADamagedItemLineOfAFullRunFailsItsTree) {
    const QByteArray good = catalogueLines(sampleTree());
    for (const QByteArray& bad :
         {QByteArray(good).replace("\"pasta\"", "\"dispositivo\""),
          QByteArray(good).replace("\"1700000000123456789\"", "\"ontem\""),
          QByteArray(good).replace("\"nome\":\"home/ana\"", "\"nome\":\"\"")}) {
        writeArchive(path(kFull), {{kCatalogueEntry, bad}});
        EXPECT_THROW(read(kFull), Error) << bad.toStdString();
    }
}

TEST(CatalogueNames, RunKindNamesGoBothWays) {
    for (RunKind kind : {RunKind::Full, RunKind::Differential, RunKind::Incremental})
        EXPECT_EQ(runKindFrom(runKindName(kind)), kind);
    EXPECT_EQ(runKindName(RunKind::Differential), "diferencial");
    EXPECT_FALSE(runKindFrom("Completo").has_value());
}

TEST(CatalogueHolders, NameTheArchiveItselfFirstAndEachHolderOnce) {
    PointTree tree = sampleTree();
    tree.catalogue.archive = kSecond;
    tree.items[1].holder = kSecond;
    tree.items[2].holder = kFirst;
    EXPECT_EQ(tree.holders(), QStringList({kSecond, kFull, kFirst}));
}

}  // namespace
