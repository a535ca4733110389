// The walk of the selection against the archive our real writer makes of the
// same sources: the same entry names (read back with Python's zipfile), and
// each item's kind, size, time and mode as the file system has them.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/tsqZip.h"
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
    for (const QByteArray& name : names) {
        const int fd = ::open((folder + '/' + name).constData(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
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

TEST_F(SelectionWalkTest, KeepsTheNanosecondsOfTheModificationTime) {
    const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 123'456'789}};
    utimensat(AT_FDCWD, QFile::encodeName(at("outside/alvo.txt")).constData(), times, 0);
    const QList<CatalogueItem> items = walkSelection({at("outside/alvo.txt")}, {});
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].mtimeNs, 1'700'000'000'123'456'789LL);
}

}  // namespace
