// Restore points of chains written here with libzip (each archive its own
// changed entries and a catalogue of what changed since its base): the tree
// at each run, a broken chain, a link only on a real FTP server, the first
// format's whole catalogue, and the catalogue folder never restored.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <zip.h>

#include "backup/catalogue.h"
#include "history/history.h"
#include "platform/error.h"
#include "restore/restore_point.h"
#include "restore/restore_run.h"
#include "support/catalogue_texts.h"
#include "support/ftp_server.h"
#include "support/program_folder.h"
#include "support/qt_print.h"
#include "support/test_files.h"

namespace {

const QByteArray kPassword = "s3nh@ ponto";
const QString kFull = QStringLiteral("Backup_01012026100000.zip");
const QString kFirstInc = QStringLiteral("Backup_02012026100000_inc.zip");
const QString kSecondInc = QStringLiteral("Backup_03012026100000_inc.zip");

using Tree = QMap<QString, QByteArray>;  // a file's path under the target: its content

// Adds an entry, AES-256 with `password` when given.
void add(zip_t* archive, const QByteArray& name, const QByteArray& data,
         const QByteArray& password) {
    zip_source_t* source =
        zip_source_buffer(archive, data.constData(), zip_uint64_t(data.size()), 0);
    const zip_int64_t index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0) << zip_strerror(archive);
    if (password.isEmpty()) return;
    ASSERT_EQ(
        zip_file_set_encryption(archive, zip_uint64_t(index), ZIP_EM_AES_256, password.constData()),
        0);
}

enum class Written { Lines, Whole, None };

// Writes the entries `point` says this archive holds (the files' contents
// from `files`), and its catalogue: its lines (the delta against `base` when
// given), the first format's whole tree, or none.
void writeArchive(const QString& path, const PointTree& point, const Tree& files,
                  const QByteArray& password, const PointTree* base = nullptr,
                  Written written = Written::Lines) {
    int error = 0;
    zip_t* archive =
        zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    // libzip reads the buffers at zip_close().
    QList<QByteArray> kept;
    for (const CatalogueItem& item : point.items) {
        if (item.holder != point.catalogue.archive) continue;
        if (item.kind == ItemKind::Folder) {
            ASSERT_GE(zip_dir_add(archive, item.name.toUtf8().constData(), ZIP_FL_ENC_UTF_8), 0);
            continue;
        }
        kept << files.value(item.name);
        add(archive, item.name.toUtf8(), kept.last(), password);
    }
    if (written == Written::Lines) {
        kept << catalogueLines(point, base);
        add(archive, kCatalogueEntry, kept.last(), password);
    } else if (written == Written::Whole) {
        kept << wholeCatalogueJson(point);
        add(archive, kWholeCatalogueEntry, kept.last(), password);
    }
    ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

CatalogueItem item(const QString& name, const QString& holder, const Tree& files = {}) {
    CatalogueItem made;
    made.name = name;
    made.holder = holder;
    made.kind = files.contains(name) ? ItemKind::File : ItemKind::Folder;
    made.bytes = files.value(name).size();
    made.mode = files.contains(name) ? 0644 : 0755;
    return made;
}

// A point as a run makes it: it needs its holders and its base chain.
PointTree catalogueOf(const QString& archive, RunKind kind, const PointTree* base,
                      const QList<CatalogueItem>& items) {
    PointTree point;
    Catalogue& catalogue = point.catalogue;
    catalogue.id = QStringLiteral("id-") + archive;
    catalogue.kind = kind;
    catalogue.archive = archive;
    point.items = items;
    catalogue.needs = point.holders();
    if (base) {
        catalogue.base = CatalogueBase{base->catalogue.archive, base->catalogue.id};
        for (const QString& name : QStringList{base->catalogue.archive} + base->catalogue.needs)
            if (!catalogue.needs.contains(name)) catalogue.needs << name;
    }
    catalogue.needs.removeAll(archive);
    return point;
}

// The files under `folder`, and every name there (".quorvel" would show).
Tree treeOf(const QString& folder, QStringList* names = nullptr) {
    Tree tree;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(folder).relativeFilePath(path);
        if (names) *names << relative;
        if (it.fileInfo().isFile()) tree.insert(relative, readBytes(path));
    }
    return tree;
}

// Three runs: a full one; an incremental that changes a.txt, deletes b.txt
// and adds d.txt; another that changes sub/c.txt only.
class RestorePointTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings.primary = primary.path();
        settings.secondary = secondary.path();
        fullFiles = {{"dados/a.txt", "a1"}, {"dados/b.txt", "b1"}, {"dados/sub/c.txt", "c1"}};
        full = catalogueOf(kFull, RunKind::Full, nullptr,
                           {item("dados", kFull), item("dados/a.txt", kFull, fullFiles),
                            item("dados/b.txt", kFull, fullFiles), item("dados/sub", kFull),
                            item("dados/sub/c.txt", kFull, fullFiles)});
        firstFiles = {{"dados/a.txt", "a2"}, {"dados/d.txt", "d2"}};
        first = catalogueOf(kFirstInc, RunKind::Incremental, &full,
                            {item("dados", kFull), item("dados/a.txt", kFirstInc, firstFiles),
                             item("dados/sub", kFull), item("dados/sub/c.txt", kFull, fullFiles),
                             item("dados/d.txt", kFirstInc, firstFiles)});
        secondFiles = {{"dados/sub/c.txt", "c3"}};
        second =
            catalogueOf(kSecondInc, RunKind::Incremental, &first,
                        {item("dados", kFull), item("dados/a.txt", kFirstInc, firstFiles),
                         item("dados/sub", kFull), item("dados/sub/c.txt", kSecondInc, secondFiles),
                         item("dados/d.txt", kFirstInc, firstFiles)});
        writeArchive(primary.filePath(kFull), full, fullFiles, kPassword);
        writeArchive(primary.filePath(kFirstInc), first, firstFiles, kPassword, &full);
        writeArchive(primary.filePath(kSecondInc), second, secondFiles, kPassword, &first);
    }

    RestoreReport restore(const QString& name, const QByteArray& password = kPassword,
                          const QStringList& paths = {}) {
        ArchiveCopy copy;
        copy.name = name;
        copy.path = primary.filePath(name);
        RestoreRequest request;
        request.target = target.path();
        request.password = password;
        request.paths = paths;
        // A folder that took what is under it would bring back older bytes.
        request.existing = ExistingFiles::Overwrite;
        RunHistory history(work.filePath("historico.jsonl"));
        const std::atomic<bool> never{false};
        return runRestore(copy, request, settings, history, never);
    }

    ProgramFolderForTest programFolder;  // the archive reader for a download's read-back
    QTemporaryDir primary, secondary, target, work;
    SettingsSnapshot settings;
    Tree fullFiles, firstFiles, secondFiles;
    PointTree full, first, second;
};

struct PointCase {
    const char* name;
    QString archive;
    QStringList paths;
    Tree tree;
};

class RestorePointTreeTest : public RestorePointTest,
                             public ::testing::WithParamInterface<PointCase> {};

TEST_P(RestorePointTreeTest, RestoresTheTreeAsItStoodAtTheRun) {
    const RestoreReport report = restore(GetParam().archive, kPassword, GetParam().paths);
    EXPECT_EQ(report.outcome, RestoreOutcome::Done) << report.reason.toStdString();
    QStringList names;
    EXPECT_EQ(treeOf(target.path(), &names), GetParam().tree);
    EXPECT_FALSE(names.join(' ').contains(".quorvel")) << names.join(' ').toStdString();
    EXPECT_EQ(RunHistory(work.filePath("historico.jsonl")).read().restores.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Chain, RestorePointTreeTest,
    ::testing::Values(
        PointCase{"full",
                  kFull,
                  {},
                  {{"dados/a.txt", "a1"}, {"dados/b.txt", "b1"}, {"dados/sub/c.txt", "c1"}}},
        PointCase{"first_incremental",
                  kFirstInc,
                  {},
                  {{"dados/a.txt", "a2"}, {"dados/d.txt", "d2"}, {"dados/sub/c.txt", "c1"}}},
        PointCase{"second_incremental",
                  kSecondInc,
                  {},
                  {{"dados/a.txt", "a2"}, {"dados/d.txt", "d2"}, {"dados/sub/c.txt", "c3"}}},
        PointCase{"a_folder_asked_for", kSecondInc, {"/dados/sub"}, {{"dados/sub/c.txt", "c3"}}},
        PointCase{"a_file_the_run_did_not_archive",
                  kSecondInc,
                  {"dados/a.txt"},
                  {{"dados/a.txt", "a2"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RestorePointTest, AMissingMiddleArchiveFailsNamingItAndWritesNothing) {
    ASSERT_TRUE(QFile::remove(primary.filePath(kFirstInc)));
    const RestoreReport report = restore(kSecondInc);
    EXPECT_EQ(report.outcome, RestoreOutcome::Failed);
    EXPECT_TRUE(report.reason.contains(kFirstInc)) << report.reason.toStdString();
    EXPECT_TRUE(namesIn(target.path()).isEmpty());
}

TEST_F(RestorePointTest, AWrongPasswordWritesNothing) {
    const RestoreReport report = restore(kSecondInc, "outra");
    EXPECT_EQ(report.outcome, RestoreOutcome::WrongPassword);
    EXPECT_TRUE(namesIn(target.path()).isEmpty());
}

// The secondary folder holds a holder the primary lacks.
TEST_F(RestorePointTest, AHolderInTheOtherFolderIsUsed) {
    ASSERT_TRUE(QFile::rename(primary.filePath(kFull), secondary.filePath(kFull)));
    const RestoreReport report = restore(kSecondInc);
    EXPECT_EQ(report.outcome, RestoreOutcome::Done) << report.reason.toStdString();
    EXPECT_EQ(treeOf(target.path()).value("dados/sub/c.txt"), "c3");
}

// Moves the archive `name` to a real FTP server the settings name.
class RemoteLinkTest : public RestorePointTest {
protected:
    void serve(const QString& name) {
        ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
        const QString remote = server.root() + "/" + name;
        ASSERT_TRUE(QFile::rename(primary.filePath(name), remote));
        QFile::setPermissions(remote, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        settings.sendsToServer = true;
        settings.host = server.hostField();
        settings.user = FtpServer::kReader;
        settings.password = FtpServer::kReaderPassword;
    }
    FtpServer server;
};

TEST_F(RemoteLinkTest, AHolderOnlyOnTheFtpServerIsDownloadedAndUsed) {
    serve(kFull);
    const RestoreReport report = restore(kSecondInc);

    EXPECT_EQ(report.outcome, RestoreOutcome::Done) << report.reason.toStdString();
    EXPECT_EQ(treeOf(target.path()),
              (Tree{{"dados/a.txt", "a2"}, {"dados/d.txt", "d2"}, {"dados/sub/c.txt", "c3"}}));
    EXPECT_EQ(namesIn(primary.path()), (QStringList{kFirstInc, kSecondInc}))
        << "the download is removed";
}

// A link that holds nothing asked for is still fetched: the tree is rebuilt
// from its catalogue.
TEST_F(RemoteLinkTest, ALinkOnlyOnTheFtpServerIsDownloadedForItsCatalogue) {
    serve(kFirstInc);
    const RestoreReport report = restore(kSecondInc, kPassword, {"/dados/sub"});

    EXPECT_EQ(report.outcome, RestoreOutcome::Done) << report.reason.toStdString();
    EXPECT_EQ(treeOf(target.path()), (Tree{{"dados/sub/c.txt", "c3"}}));
    EXPECT_EQ(namesIn(primary.path()), (QStringList{kFull, kSecondInc}))
        << "the download is removed";
}

// An archive made before catalogues were lines holds its whole tree.
TEST_F(RestorePointTest, APointOfTheFirstFormatRestoresItsWholeTree) {
    writeArchive(primary.filePath(kSecondInc), second, secondFiles, kPassword, nullptr,
                 Written::Whole);
    const RestoreReport report = restore(kSecondInc);
    EXPECT_EQ(report.outcome, RestoreOutcome::Done) << report.reason.toStdString();
    EXPECT_EQ(treeOf(target.path()),
              (Tree{{"dados/a.txt", "a2"}, {"dados/d.txt", "d2"}, {"dados/sub/c.txt", "c3"}}));
}

// A link whose catalogue is not the one its successor names: nothing is written.
TEST_F(RestorePointTest, ALinkOfAnotherRunFailsNamingIt) {
    PointTree other = first;
    other.catalogue.id = QStringLiteral("outro");
    writeArchive(primary.filePath(kFirstInc), other, firstFiles, kPassword, &full);
    const RestoreReport report = restore(kSecondInc);
    EXPECT_EQ(report.outcome, RestoreOutcome::Failed);
    EXPECT_TRUE(report.reason.contains(kFirstInc)) << report.reason.toStdString();
    EXPECT_TRUE(namesIn(target.path()).isEmpty());
}

TEST_F(RestorePointTest, AHolderNowhereFailsNamingIt) {
    ASSERT_TRUE(QFile::remove(primary.filePath(kFull)));
    const RestoreReport report = restore(kSecondInc);
    EXPECT_EQ(report.outcome, RestoreOutcome::Failed);
    EXPECT_TRUE(report.reason.contains(kFull)) << report.reason.toStdString();
    EXPECT_TRUE(namesIn(target.path()).isEmpty());
}

// The listing tells each archive's kind and base from its catalogue, or
// from its name when the catalogue cannot be read.
TEST_F(RestorePointTest, TheListingTellsKindAndBase) {
    writeBytes(primary.filePath("Backup_04012026100000_dif.zip"), "não é um zip");
    settings.archivePassword = kPassword;
    QStringList described;
    for (const ArchiveCopy& copy : listArchives(settings, false).copies)
        described << copy.name + ':' + copy.kind + ':' + copy.base;
    described.sort();
    EXPECT_EQ(described, (QStringList{kFull + ":completo:", kFirstInc + ":incremental:" + kFull,
                                      kSecondInc + ":incremental:" + kFirstInc,
                                      "Backup_04012026100000_dif.zip:diferencial:"}));
}

// The tree the restore dialog shows: the catalogue's items, or a plain
// archive's entries without the catalogue folder.
TEST_F(RestorePointTest, EntriesOfARestorePointAreItsCatalogueItems) {
    QStringList names;
    for (const ArchiveEntry& entry : restorePointEntries(primary.filePath(kSecondInc), kPassword))
        names << entry.name + ':' + QString::number(entry.bytes);
    EXPECT_EQ(names, (QStringList{"dados/:0", "dados/a.txt:2", "dados/sub/:0", "dados/sub/c.txt:2",
                                  "dados/d.txt:2"}));
    EXPECT_THROW(restorePointEntries(primary.filePath(kSecondInc), "outra"), Error);
}

// An archive without a catalogue restores as before, whatever it holds under
// the catalogue folder's name.
TEST_F(RestorePointTest, APlainArchiveNeverRestoresTheCatalogueFolder) {
    const QString plain = QStringLiteral("Backup_Seg.zip");
    const Tree files{{"dados/a.txt", "plain"}, {".quorvel/notas.txt", "n"}};
    const PointTree contents =
        catalogueOf(plain, RunKind::Full, nullptr,
                    {item("dados/a.txt", plain, files), item(".quorvel/notas.txt", plain, files)});
    writeArchive(primary.filePath(plain), contents, files, {}, nullptr, Written::None);

    const RestoreReport report = restore(plain, {});

    EXPECT_EQ(report.outcome, RestoreOutcome::Done) << report.reason.toStdString();
    QStringList names;
    EXPECT_EQ(treeOf(target.path(), &names), (Tree{{"dados/a.txt", "plain"}}));
    EXPECT_FALSE(names.join(' ').contains(".quorvel"));
    QStringList entries;
    for (const ArchiveEntry& entry : restorePointEntries(primary.filePath(plain), {}))
        entries << entry.name;
    EXPECT_EQ(entries, QStringList{"dados/a.txt"});
}

}  // namespace
