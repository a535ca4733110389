// The walk of the selection against the archive our real writer makes of the
// same sources: the same entry names (read back with Python's zipfile), and
// each item's kind, size, time and mode as the file system has them.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "archive/tsqZip.h"
#include "backup/libzip_handles.h"
#include "backup/own_archives.h"
#include "backup/selection_walk.h"
#include "platform/file_name.h"
#include "support/program_folder.h"
#include "support/qt_print.h"
#include "support/test_files.h"
#include "support/zip_reader.h"

namespace {

QString chopSlash(QString name) {
    if (name.endsWith('/')) name.chop(1);
    return name;
}

// The entry names of an archive as libzip reads them: as bytes, for names in no encoding.
QStringList rawEntryNames(const QString& zip) {
    QString reason;
    const ArchiveHandle archive =
        openLibzipArchive(QFile::encodeName(zip), ZIP_CHECKCONS, {}, reason);
    EXPECT_TRUE(archive) << reason.toStdString();
    QStringList names;
    const zip_int64_t count = archive ? zip_get_num_entries(archive.get(), 0) : 0;
    for (zip_int64_t i = 0; i < count; ++i) names << chopSlash(entryName(archive.get(), i).value());
    return names;
}

void makeFile(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0) << path.toStdString();
    ::close(fd);
}

struct stat lstatOf(const QString& path) {
    struct stat st {};
    lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

class SelectionWalkTest : public ::testing::Test {
protected:
    // home/: a tree with an empty folder, a link to a file and a dangling
    //   link inside it, and the primary folder with the program's archives;
    // outside/: the targets of the listed links and a folder for a pattern.
    void SetUp() override {
        QDir(root.path()).mkpath("home/docs/fotos/2024");
        QDir(root.path()).mkpath("home/vazia");
        QDir(root.path()).mkpath("home/backups");
        QDir(root.path()).mkpath("outside/pasta/sub");
        QDir(root.path()).mkpath("outside/padrao/mais.txt.d");
        writeBytes(at("home/docs/carta.txt"), "carta");
        writeBytes(at("home/docs/fotos/2024/praia.jpg"), QByteArray(70000, 'p'));
        writeBytes(at("home/backups/Backup_Seg.zip"), "ontem");
        writeBytes(at("home/backups/.Backup_Seg.zip.0123abcd.tmp"), "restos");
        writeBytes(at("home/backups/notas.txt"), "fica");
        writeBytes(at("outside/alvo.txt"), "alvo");
        writeBytes(at("outside/pasta/sub/dentro.txt"), "dentro");
        writeBytes(at("outside/padrao/a.txt"), "a");
        writeBytes(at("outside/padrao/b.log"), "b");
        writeBytes(at("outside/padrao/mais.txt.d/c.txt"), "c");
        QFile::link(at("outside/alvo.txt"), at("home/docs/atalho"));
        QFile::link(at("outside/sumiu"), at("home/docs/quebrado"));
        QFile::link(at("outside/alvo.txt"), at("listado.txt"));
        QFile::link(at("outside/pasta"), at("listada"));
        chmod(QFile::encodeName(at("home/docs/carta.txt")).constData(), 0600);
    }

    // Qt's removal decodes the names, and cannot remove one that is not UTF-8.
    void TearDown() override {
        for (const char* folder : {"nomes", "odd"})
            std::filesystem::remove_all(nameToBytes(at(folder)).toStdString());
    }

    QString at(const QString& relative) const { return root.filePath(relative); }

    QStringList sources() const {
        return {at("home"), at("listado.txt"), at("listada"), at("outside/padrao/*.txt*"),
                at("sumiu.txt")};
    }

    // What our writer makes of the sources, with the exclusions a run gives it.
    QStringList writerEntryNames() {
        TtsqZip archiver;
        const QString zip = at("home/backups/Backup_Ter.zip");
        archiver.writeArchive(zip, sources() + ownArchiveExclusions({at("home/backups")}), {},
                              nullptr, nullptr);
        const ZipReport report = readZip(zip, false);
        EXPECT_TRUE(report.readable) << report.error.toStdString();
        QStringList names;
        for (const QString& name : report.names()) names << chopSlash(name);
        return names;
    }

    ProgramFolderForTest programFolder;
    QTemporaryDir root;
};

TEST_F(SelectionWalkTest, NamesTheItemsAsTheWriterNamesItsEntries) {
    const QList<CatalogueItem> items = walkSelection(sources(), {at("home/backups")});
    QStringList walked;
    for (const CatalogueItem& item : items) walked << item.name;

    EXPECT_EQ(walked, writerEntryNames());
    const QString r = root.path().mid(1) + '/';
    for (const char* name : {"home/vazia", "home/docs/atalho", "home/docs/quebrado", "listado.txt",
                             "listada/sub/dentro.txt", "outside/padrao/a.txt",
                             "outside/padrao/mais.txt.d/c.txt", "home/backups/notas.txt"})
        EXPECT_TRUE(walked.contains(r + name)) << name;
    for (const char* name :
         {"home/backups/Backup_Seg.zip", "home/backups/.Backup_Seg.zip.0123abcd.tmp",
          "outside/padrao/b.log", "sumiu.txt"})
        EXPECT_FALSE(walked.contains(r + name)) << name;
}

TEST_F(SelectionWalkTest, GivesEachItemItsKindSizeTimeAndMode) {
    QMap<QString, CatalogueItem> byName;
    for (const CatalogueItem& item : walkSelection(sources(), {at("home/backups")}))
        byName.insert(item.name, item);
    const QString r = root.path().mid(1) + '/';
    struct Expected {
        const char* name;
        ItemKind kind;
        QString statPath;  // what the item's values come from
    };
    const QList<Expected> expected = {
        {"home/docs", ItemKind::Folder, at("home/docs")},
        {"home/docs/carta.txt", ItemKind::File, at("home/docs/carta.txt")},
        {"home/docs/fotos/2024/praia.jpg", ItemKind::File, at("home/docs/fotos/2024/praia.jpg")},
        {"home/docs/atalho", ItemKind::Link, at("home/docs/atalho")},
        {"home/docs/quebrado", ItemKind::Link, at("home/docs/quebrado")},
        {"listado.txt", ItemKind::File, at("outside/alvo.txt")},
        {"listada", ItemKind::Folder, at("outside/pasta")},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        ASSERT_TRUE(byName.contains(r + e.name));
        const CatalogueItem& item = byName[r + e.name];
        const struct stat st = lstatOf(e.statPath);
        EXPECT_EQ(item.kind, e.kind);
        EXPECT_EQ(item.bytes, e.kind == ItemKind::Folder ? 0 : st.st_size);
        EXPECT_EQ(item.mtimeNs, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec);
        EXPECT_EQ(item.mode, st.st_mode & 07777);
        EXPECT_TRUE(item.holder.isEmpty());
    }
    EXPECT_EQ(byName[r + "home/docs/carta.txt"].mode, 0600u);
    EXPECT_EQ(byName[r + "home/docs/quebrado"].bytes, at("outside/sumiu").toUtf8().size());
}

// Nanoseconds count: two times within the same second are told apart.
// Names are bytes: two that differ only in a byte that is not UTF-8 stay two
// items, each named exactly, and each item carries its owner.
TEST_F(SelectionWalkTest, KeepsEveryNameExactlyAndEachOwner) {
    const QByteArray folder = nameToBytes(at("nomes"));
    ASSERT_EQ(mkdir(folder.constData(), 0755), 0);
    const QList<QByteArray> names{"caf\xe9.txt", "caf\xe8.txt", "cor\x1b[0m", "linha\nnova"};
    for (const QByteArray& name : names) makeFile(folder + '/' + name);
    const QList<CatalogueItem> items = walkSelection({at("nomes")}, {});
    ASSERT_EQ(items.size(), names.size() + 1);
    QList<QByteArray> walked;
    for (const CatalogueItem& item : items) {
        walked << nameToBytes(item.name);
        EXPECT_EQ(item.uid, getuid());
        EXPECT_EQ(item.gid, getgid());
        EXPECT_FALSE(item.user.isEmpty());
    }
    for (const QByteArray& name : names)
        EXPECT_TRUE(walked.contains(folder.mid(1) + '/' + name)) << name.toStdString();
}

// Names that are not UTF-8 (a file, a folder, a pattern's match), a control
// character and a line break, a "?" that takes one byte or one whole
// character, and a folder and a file left out by an exclusion among the
// sources: the walk names exactly what the writer archives, in its order.
TEST_F(SelectionWalkTest, AgreesWithTheWriterOnAnOddTree) {
    const QByteArray odd = nameToBytes(at("odd"));
    for (const char* folder : {"", "/pasta\xff", "/arvore", "/arvore/lixo", "/arvore/lixo/fundo"})
        ASSERT_EQ(mkdir(odd + folder, 0755), 0) << folder;
    for (const char* file :
         {"/caf\xe9.txt", "/caf\xc3\xa9.txt", "/cafe.txt", "/cafeh.txt", "/pasta\xff/\x01nome",
          "/arvore/linha\nnova", "/arvore/lixa", "/arvore/lixo/fundo/x"})
        makeFile(odd + file);
    const QStringList names = {nameFromBytes(odd + "/caf?.txt"), nameFromBytes(odd + "/pasta\xff"),
                               nameFromBytes(odd + "/arvore"),
                               "-x " + nameFromBytes(odd + "/arvore/lix?")};
    const QString zip = at("odd.zip");
    ASSERT_EQ(TtsqZip().writeArchive(zip, names, {}, nullptr, nullptr), Archiver::Result::Complete);

    QStringList walked;
    for (const CatalogueItem& item : walkSelection(names, {})) walked << item.name;

    EXPECT_EQ(walked, rawEntryNames(zip));
    QList<QByteArray> expected;
    for (const char* name : {"/cafe.txt", "/caf\xc3\xa9.txt", "/caf\xe9.txt", "/pasta\xff",
                             "/pasta\xff/\x01nome", "/arvore", "/arvore/linha\nnova"})
        expected << odd.mid(1) + name;
    QList<QByteArray> walkedBytes;
    for (const QString& name : walked) walkedBytes << nameToBytes(name);
    EXPECT_EQ(walkedBytes, expected);
}

TEST_F(SelectionWalkTest, KeepsTheNanosecondsOfTheModificationTime) {
    const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 123'456'789}};
    utimensat(AT_FDCWD, QFile::encodeName(at("outside/alvo.txt")).constData(), times, 0);
    const QList<CatalogueItem> items = walkSelection({at("outside/alvo.txt")}, {});
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].mtimeNs, 1'700'000'000'123'456'789LL);
}

}  // namespace
