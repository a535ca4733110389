// The catalogue's JSON both ways, and its reading from an archive with
// libzip: plain, encrypted, absent, and the failures that must raise.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <zip.h>

#include "backup/catalogue.h"
#include "platform/error.h"
#include "platform/file_name.h"
#include "support/qt_print.h"
#include "support/test_files.h"

namespace {

// Beyond 2^53: a time that a JSON double would round.
constexpr qint64 kPreciseTime = 1'700'000'000'123'456'789;

Catalogue sampleCatalogue() {
    Catalogue catalogue;
    catalogue.id = "3f2c-id";
    catalogue.kind = RunKind::Incremental;
    catalogue.archive = "Backup_Ter_inc.zip";
    catalogue.base = CatalogueBase{"Backup_Seg_dif.zip", "base-id"};
    catalogue.items = {
        {"home/ana", ItemKind::Folder, 0, kPreciseTime, 0755, "Backup_Dom.zip"},
        {"home/ana/relatório.txt", ItemKind::File, 5'000'000'000, kPreciseTime + 1, 0640,
         "Backup_Ter_inc.zip"},
        {"home/ana/atalho", ItemKind::Link, 12, -5, 0777, "Backup_Seg_dif.zip"},
        {"home/ana/\"aspas\" \\ \n\t\x01 fim", ItemKind::File, 0, 0, 0, "Backup_Dom.zip"},
        {nameFromBytes("home/ana/caf\xe9 \xf0\x9f\x98\x80\xe8"), ItemKind::File, 1, 1, 0600,
         "Backup_Dom.zip"},
    };
    catalogue.items[1].uid = 1000;
    catalogue.items[1].gid = 0;
    catalogue.items[1].user = "ana";
    catalogue.items[1].group = nameFromBytes("grupo\xe9");
    return catalogue;
}

void expectSame(const Catalogue& a, const Catalogue& b) {
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.archive, b.archive);
    ASSERT_EQ(a.base.has_value(), b.base.has_value());
    if (a.base) {
        EXPECT_EQ(a.base->archive, b.base->archive);
        EXPECT_EQ(a.base->id, b.base->id);
    }
    ASSERT_EQ(a.items.size(), b.items.size());
    for (qsizetype i = 0; i < a.items.size(); ++i) {
        EXPECT_EQ(a.items[i].name, b.items[i].name);
        EXPECT_EQ(a.items[i].kind, b.items[i].kind);
        EXPECT_EQ(a.items[i].bytes, b.items[i].bytes);
        EXPECT_EQ(a.items[i].mtimeNs, b.items[i].mtimeNs);
        EXPECT_EQ(a.items[i].mode, b.items[i].mode);
        EXPECT_EQ(a.items[i].holder, b.items[i].holder);
        EXPECT_EQ(a.items[i].uid, b.items[i].uid);
        EXPECT_EQ(a.items[i].gid, b.items[i].gid);
        EXPECT_EQ(a.items[i].user, b.items[i].user);
        EXPECT_EQ(a.items[i].group, b.items[i].group);
    }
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

TEST(CatalogueJson, GoesBothWaysKeepingEveryFieldAndTimesExactly) {
    const Catalogue catalogue = sampleCatalogue();
    const std::optional<Catalogue> back = Catalogue::fromJson(catalogue.toJson());
    ASSERT_TRUE(back.has_value()) << catalogue.toJson().toStdString();
    expectSame(catalogue, *back);

    Catalogue full = sampleCatalogue();
    full.kind = RunKind::Full;
    full.base.reset();
    const std::optional<Catalogue> fullBack = Catalogue::fromJson(full.toJson());
    ASSERT_TRUE(fullBack.has_value());
    expectSame(full, *fullBack);
}

TEST(CatalogueJson, UsesTheKeysReadersOfTheArchiveExpect) {
    Catalogue full = sampleCatalogue();
    full.base.reset();
    const QJsonObject root = QJsonDocument::fromJson(full.toJson()).object();
    EXPECT_EQ(root["formato"].toInt(), 1);
    EXPECT_EQ(root["tipo"].toString(), "incremental");
    EXPECT_EQ(root["arquivo"].toString(), "Backup_Ter_inc.zip");
    EXPECT_TRUE(root["base"].isNull());
    const QJsonObject item = root["itens"].toArray()[1].toObject();
    EXPECT_EQ(item["nome"].toString(), "home/ana/relatório.txt");
    EXPECT_EQ(item["tipo"].toString(), "arquivo");
    EXPECT_EQ(item["bytes"].toInteger(), 5'000'000'000);
    EXPECT_EQ(item["mtime_ns"].toString(), "1700000000123456790");
    EXPECT_EQ(item["modo"].toInt(), 0640);
    EXPECT_EQ(item["em"].toString(), "Backup_Ter_inc.zip");
    EXPECT_EQ(item["uid"].toInt(), 1000);
    EXPECT_EQ(item["gid"].toInt(), 0);
    EXPECT_EQ(item["dono"].toString(), "ana");
    EXPECT_FALSE(root["itens"].toArray()[0].toObject().contains("uid"));
}

// A name's bytes that are not UTF-8 go as "\udcXX" escapes, which any JSON
// reader takes (Python's surrogateescape gives the bytes back); the text
// itself stays valid UTF-8.
TEST(CatalogueJson, KeepsNamesThatAreNotUtf8AsEscapes) {
    const QByteArray json = sampleCatalogue().toJson();
    EXPECT_TRUE(json.contains("caf\\udce9 \xf0\x9f\x98\x80\\udce8")) << json.toStdString();
    EXPECT_TRUE(json.isValidUtf8());
    const std::optional<Catalogue> back = Catalogue::fromJson(json);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(nameToBytes(back->items.last().name),
              QByteArray("home/ana/caf\xe9 \xf0\x9f\x98\x80\xe8"));
}

TEST(CatalogueJson, RefusesTextsThatAreNotOurCatalogue) {
    const QByteArray good = sampleCatalogue().toJson();
    const QList<QByteArray> bad = {
        "",
        "[]",
        "{\"formato\":1}",
        QByteArray(good).replace("\"formato\":1", "\"formato\":2"),
        QByteArray(good).replace("\"incremental\"", "\"semanal\""),
        QByteArray(good).replace("\"pasta\"", "\"dispositivo\""),
        QByteArray(good).replace("\"1700000000123456789\"", "\"ontem\""),
        QByteArray(good).replace("\"nome\":\"home/ana\"", "\"nome\":\"\""),
        QByteArray(good).replace("\"id\":\"base-id\"", "\"id\":\"\""),
    };
    for (const QByteArray& text : bad)
        EXPECT_FALSE(Catalogue::fromJson(text).has_value()) << text.toStdString();
}

TEST(CatalogueJson, RunKindNamesGoBothWays) {
    for (RunKind kind : {RunKind::Full, RunKind::Differential, RunKind::Incremental})
        EXPECT_EQ(runKindFrom(runKindName(kind)), kind);
    EXPECT_EQ(runKindName(RunKind::Differential), "diferencial");
    EXPECT_FALSE(runKindFrom("Completo").has_value());
}

TEST(CatalogueHolders, NameTheArchiveItselfFirstAndEachHolderOnce) {
    Catalogue catalogue = sampleCatalogue();
    catalogue.items.append({"home/ana/b", ItemKind::File, 1, 1, 0644, "Backup_Dom.zip"});
    EXPECT_EQ(catalogue.holders(),
              QStringList({"Backup_Ter_inc.zip", "Backup_Dom.zip", "Backup_Seg_dif.zip"}));
}

class CatalogueReadTest : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

TEST_F(CatalogueReadTest, ReadsThePlainAndTheEncryptedCatalogue) {
    const Catalogue catalogue = sampleCatalogue();
    writeArchive(path("plain.zip"),
                 {{"home/ana/doc.txt", "texto"}, {kCatalogueEntry, catalogue.toJson()}});
    writeArchive(path("secret.zip"), {{kCatalogueEntry, catalogue.toJson()}}, "s3nh@");

    const std::optional<Catalogue> plain = readCatalogue(path("plain.zip"), {});
    ASSERT_TRUE(plain.has_value());
    expectSame(catalogue, *plain);
    const std::optional<Catalogue> secret = readCatalogue(path("secret.zip"), "s3nh@");
    ASSERT_TRUE(secret.has_value());
    expectSame(catalogue, *secret);
}

TEST_F(CatalogueReadTest, AnArchiveWithoutCatalogueHasNone) {
    writeArchive(path("full.zip"), {{"home/ana/doc.txt", "texto"}});
    EXPECT_FALSE(readCatalogue(path("full.zip"), {}).has_value());
}

TEST_F(CatalogueReadTest, RaisesWhenTheArchiveOrItsCatalogueCannotBeRead) {
    writeArchive(path("secret.zip"), {{kCatalogueEntry, sampleCatalogue().toJson()}}, "certa");
    writeArchive(path("foreign.zip"), {{kCatalogueEntry, "{\"formato\":1}"}});
    writeBytes(path("not.zip"), "not an archive");
    for (const auto& [name, password] : {std::pair{"secret.zip", "errada"},
                                         {"secret.zip", ""},
                                         {"foreign.zip", ""},
                                         {"not.zip", ""},
                                         {"missing.zip", ""}}) {
        EXPECT_THROW(readCatalogue(path(name), password), Error) << name << " " << password;
    }
}

}  // namespace
