// The restore points' index beside the settings: trees round-trip exactly,
// and a file that is missing, damaged or stale gives nothing; stores
// replace, old files go, and the files are private.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>

#include "backup/point_index.h"
#include "platform/error.h"
#include "platform/file_name.h"
#include "support/catalogue_texts.h"
#include "support/qt_print.h"
#include "support/test_files.h"

namespace {

// Stores trees through PointIndex next to small archives in a temporary folder, then loads them
// after something has or has not been disturbed. The archive has to exist before a store, and its
// size and time must stay as they were for a later load to answer. Builder functions supply trees
// that strain the format in different ways, and the fixture turns them into index files. Damage
// tests rewrite the bytes of such a file, some with a fresh checksum so that the checks behind it
// are reached. The remaining tests cover replacement, clean-up, permissions and errors.
constexpr qint64 kTime = 1'700'000'000'123'456'789;

// Gathers values at the edges of what an item and a catalogue can hold, so that a field stored too
// narrowly or a name converted with loss shows in the round trip.
PointTree oddTree() {
    PointTree tree;
    tree.catalogue.id = "id-inc";
    tree.catalogue.kind = RunKind::Incremental;
    tree.catalogue.archive = "Backup_Ter_inc.zip";
    tree.catalogue.base = CatalogueBase{"Backup_Seg_dif.zip", "id-dif"};
    tree.catalogue.sums = {{"Backup_Dom.zip", QString(64, 'a')},
                           {"Backup_Seg_dif.zip", QString(64, 'b')}};
    tree.catalogue.needs = {"Backup_Seg_dif.zip", "Backup_Dom.zip"};
    // 313 characters, more than a single byte can count; the item after it repeats the whole name
    // and adds one character, so what two neighbours share is long as well.
    const QString longName = "home/ana/" + QString(300, QChar(0xE9)) + "/fim";
    // 5'000'000'000 bytes do not fit in 32 bits, -5 is a time before 1970 and 07777 sets every
    // permission bit. The two caf names end in bytes that are not valid UTF-8 and must not fall
    // together. The last name sorts before the others, so a tree need not arrive in order.
    tree.items = {
        {"home/ana", ItemKind::Folder, 0, kTime, 0755, "Backup_Dom.zip"},
        {nameFromBytes("home/ana/caf\xe9\xff"), ItemKind::File, 5'000'000'000, -5, 07777,
         "Backup_Ter_inc.zip"},
        {nameFromBytes("home/ana/caf\xe8"), ItemKind::File, 1, 0, 0600, "Backup_Dom.zip"},
        {"home/ana/\x01\n\t\x7f fim", ItemKind::Link, 12, kTime, 0777, "Backup_Seg_dif.zip"},
        // Names that differ within a surrogate pair.
        {"home/ana/\U0001F600", ItemKind::File, 0, 1, 0644, "Backup_Dom.zip"},
        {"home/ana/\U0001F601", ItemKind::File, 0, 2, 0644, "Backup_Dom.zip"},
        {longName, ItemKind::File, 7, kTime, 0640, "Backup_Ter_inc.zip"},
        {longName + "2", ItemKind::File, 8, kTime, 0640, "Backup_Ter_inc.zip"},
        {"b", ItemKind::File, 0, 0, 0, "Backup_Dom.zip"},
    };
    tree.items[1].uid = 1000;
    // Zero is a real group id and must come back as such, not as an absent group.
    tree.items[1].gid = 0;
    tree.items[1].user = "ana";
    tree.items[1].group = nameFromBytes("grupo\xe9");
    tree.items[2].uid = 0;  // an owner without a name, no group
    // The largest value 32 bits can hold, so no id may be set aside to mean "none".
    tree.items[6].uid = 4'294'967'295u;
    tree.items[6].gid = 4'294'967'295u;
    tree.items[6].user = "ana";
    tree.items[6].group = "ana";
    return tree;
}

// Many ordinary items, with no base and no owner set: 3000 files, 100 to a folder, from p0 to p29.
// Size and time follow the index, so an item read out of place would not match.
PointTree fullTreeWithoutOwners() {
    PointTree tree;
    tree.catalogue.id = "id-full";
    tree.catalogue.archive = "Backup_Dom.zip";
    for (int i = 0; i < 3000; ++i)
        tree.items.append({QStringLiteral("home/ana/p%1/file%2.txt").arg(i / 100).arg(i),
                           ItemKind::File, i, kTime + i, 0644, "Backup_Dom.zip"});
    return tree;
}

// Items of the fewest bytes: each the previous one's name, every number 0.
PointTree smallestItems() {
    PointTree tree;
    tree.catalogue.id = "id-small";
    tree.catalogue.archive = "Backup_Min.zip";
    // Fifty equal items, so names may repeat and a limit on the item count drawn from the file's
    // size must still let this tree through.
    tree.items.fill({"a", ItemKind::File, 0, 0, 0, ""}, 50);
    return tree;
}

// No items at all, yet a base is present. Tests that need just some stored tree use it too.
PointTree emptyTree() {
    PointTree tree;
    tree.catalogue.id = "id-empty";
    tree.catalogue.kind = RunKind::Differential;
    tree.catalogue.archive = "Backup_Seg_dif.zip";
    tree.catalogue.base = CatalogueBase{"Backup_Dom.zip", ""};
    return tree;
}

// Sets the file's modification time `secondsAgo` before now, `extraNs` on.
void setAge(const QString& path, qint64 secondsAgo, long extraNs = 0) {
    // Whole seconds are counted back from now and extraNs is added on top, so it must stay below
    // one second. The access time is left alone.
    const timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - secondsAgo, extraNs}};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// A damaged file sealed again with a checksum that agrees: only the format's
// own checks can refuse it.
QByteArray resealed(QByteArray payload) {
    // Follows the layout of a stored file: the payload, then its SHA-256 as 32 raw bytes.
    return payload + QCryptographicHash::hash(payload, QCryptographicHash::Sha256);
}

QByteArray payloadOf(const QByteArray& file) {
    // Drops the 32 bytes of the checksum, the reverse of resealed.
    return file.left(file.size() - 32);
}

// The members are built in the order they are declared, and each path is made from the ones above
// it, so temp_ has to stay first and index_ last.
class PointIndexTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp_.isValid());
        ASSERT_TRUE(QDir().mkpath(archives_));
        // The settings folder is made here but the index's own folder inside it is not: making
        // that one is left to the store.
        ASSERT_TRUE(QDir().mkpath(settings_));
    }

    // An archive of `bytes` bytes (the index never reads its content).
    QString archive(const QString& name, int bytes = 100) {
        const QString path = archives_ + "/" + name;
        // Calling this again for the same name rewrites the file, which gives it a new time and
        // makes an index stored earlier stale.
        writeBytes(path, QByteArray(bytes, 'z'));
        return path;
    }

    // Stores the tree for its archive and gives the index file's bytes.
    QByteArray stored(const PointTree& tree) {
        const QString path = archive(tree.catalogue.archive);
        index_.store(path, tree);
        return readBytes(index_.fileFor(path));
    }

    QTemporaryDir temp_;
    const QString archives_ = temp_.path() + "/arquivos";
    const QString settings_ = temp_.path() + "/config";
    const QString folder_ = settings_ + "/indice";
    const PointIndex index_{folder_};
};

TEST_F(PointIndexTest, ATreeComesBackExactlyWithItsStringsShared) {
    for (const PointTree& tree :
         {oddTree(), fullTreeWithoutOwners(), smallestItems(), emptyTree()}) {
        SCOPED_TRACE(tree.catalogue.archive.toStdString());
        const QString path = archive(tree.catalogue.archive);
        index_.store(path, tree);
        const std::optional<PointTree> loaded = index_.load(path, tree.catalogue.id);
        ASSERT_TRUE(loaded);
        expectSameTree(*loaded, tree);
        // Starts at 1 to compare with the first item, so an empty tree never touches items[0].
        for (qsizetype i = 1; i < loaded->items.size(); ++i)
            if (loaded->items[i].holder == loaded->items[0].holder) {
                // Compares addresses, not text: equal holders must share one buffer, or a large
                // tree would carry a copy of the same archive name for each item.
                EXPECT_EQ(loaded->items[i].holder.constData(), loaded->items[0].holder.constData());
            }
    }
}

TEST_F(PointIndexTest, NoStoredFileIsNothing) {
    const QString path = archive("Backup_Dom.zip");
    EXPECT_FALSE(index_.load(path, "id"));
    EXPECT_FALSE(QFileInfo::exists(folder_)) << "only a store makes the folder";

    // Also makes the index folder on the way; the folder standing at the file's path must go again
    // before the store below can put a file there.
    ASSERT_TRUE(QDir().mkpath(index_.fileFor(path)));
    EXPECT_FALSE(index_.load(path, "id")) << "a folder in the file's place";
    ASSERT_TRUE(QDir().rmdir(index_.fileFor(path)));

    PointTree tree = emptyTree();
    tree.catalogue.archive = "Backup_Dom.zip";
    index_.store(path, tree);
    const QString moved = temp_.path() + "/elsewhere.idx";
    // The moved file is a good one, stored for this very archive, so only the link itself can be
    // the reason for the refusal.
    ASSERT_TRUE(QFile::rename(index_.fileFor(path), moved));
    ASSERT_TRUE(QFile::link(moved, index_.fileFor(path)));
    EXPECT_FALSE(index_.load(path, tree.catalogue.id))
        << "a link in the file's place is not followed";
}

TEST_F(PointIndexTest, AnyDamageIsNothing) {
    const PointTree tree = oddTree();
    const QString path = archive(tree.catalogue.archive);
    const QByteArray good = stored(tree);
    const QString file = index_.fileFor(path);
    // Shows that the file loads before it is harmed, so the refusals below come from the damage.
    ASSERT_TRUE(index_.load(path, tree.catalogue.id));

    // Only the index file is rewritten; the archive keeps its size and time, so a refusal cannot
    // be put down to a stale archive.
    const auto refused = [&](const QByteArray& bytes, const std::string& what) {
        writeBytes(file, bytes);
        EXPECT_FALSE(index_.load(path, tree.catalogue.id)) << what;
    };
    // One bit is flipped in each byte in turn, the checksum's own 32 included.
    for (qsizetype at = 0; at < good.size(); ++at) {
        QByteArray flipped = good;
        flipped[at] = char(flipped[at] ^ 0x10);
        refused(flipped, "a byte flipped at " + std::to_string(at));
    }
    // From an empty file up to one that lacks just its last byte.
    for (qsizetype size = 0; size < good.size(); ++size)
        refused(good.left(size), "cut to " + std::to_string(size) + " bytes");
    refused(good + 'x', "a byte after the checksum");

    const QByteArray payload = payloadOf(good);
    QByteArray otherVersion = payload;
    // The version lies at offset 8, behind the magic that opens the file.
    otherVersion[8] = 2;
    refused(resealed(otherVersion), "version 2, sealed");
    QByteArray otherMagic = payload;
    otherMagic[0] = 'X';
    refused(resealed(otherMagic), "another magic, sealed");
    // The checksum agrees in both cases, so the reader itself has to notice that the items end
    // before the payload does, or after it.
    refused(resealed(payload + '\0'), "a byte more than the items, sealed");
    refused(resealed(payload.chopped(1)), "the last item cut short, sealed");
}

// A damaged file whose checksum was made to agree is refused or read as some
// tree, never read past its end: the format's own bounds hold alone (run
// under the sanitizers).
TEST_F(PointIndexTest, AForgedChecksumNeverReadsOutOfBounds) {
    const PointTree tree = oddTree();
    const QString path = archive(tree.catalogue.archive);
    const QByteArray payload = payloadOf(stored(tree));
    const QString file = index_.fileFor(path);
    for (qsizetype at = 0; at < payload.size(); ++at) {
        // The lowest bit and the highest: in a byte that holds a number, a change of 1 and a
        // change of 128.
        for (const char mask : {'\x01', '\x80'}) {
            QByteArray flipped = payload;
            flipped[at] = char(flipped[at] ^ mask);
            writeBytes(file, resealed(flipped));
            const std::optional<PointTree> loaded = index_.load(path, tree.catalogue.id);
            // Either answer passes, but a tree that is accepted may not hold more items than the 9
            // that were written, whatever a flipped count claims.
            if (loaded) {
                EXPECT_LE(loaded->items.size(), tree.items.size()) << "flipped at " << at;
            }
        }
    }
}

TEST_F(PointIndexTest, AChangedArchiveOrAnotherIdIsNothing) {
    // The default id is that of the tree stored for each row, so only the last row, which leaves
    // the archive alone, asks for another one.
    struct Case {
        const char* what;
        std::function<void(const QString& path)> change;
        QString id = "id-full";
    };
    const QList<Case> cases = {
        {"the archive grew", [](const QString& path) { writeBytes(path, QByteArray(101, 'z')); }},
        {"the archive's time moved by a nanosecond",
         [](const QString& path) { setAge(path, 60, 6); }},
        {"the archive was replaced by one of its size",
         [](const QString& path) {
             writeBytes(path + ".new", QByteArray(100, 'y'));
             // The new file has the old one's 100 bytes, and the rename keeps this time, an hour
             // back against 60 seconds, so the size alone would not reveal the swap.
             setAge(path + ".new", 3600);
             ASSERT_TRUE(QFile::remove(path));
             ASSERT_TRUE(QFile::rename(path + ".new", path));
         }},
        {"the archive is gone", [](const QString& path) { ASSERT_TRUE(QFile::remove(path)); }},
        {"another catalogue's id", [](const QString&) {}, "id-other"},
    };
    const PointTree tree = fullTreeWithoutOwners();
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        const QString path = archive(tree.catalogue.archive);
        // Has to come before the store, which must see the archive's final time. The row for a
        // nanosecond then goes from 5 to 6.
        setAge(path, 60, 5);
        index_.store(path, tree);
        ASSERT_TRUE(index_.load(path, tree.catalogue.id));
        row.change(path);
        EXPECT_FALSE(index_.load(path, row.id));
    }
}

TEST_F(PointIndexTest, AStoreReplacesTheArchivesTree) {
    const QString path = archive("Backup_Dom.zip");
    index_.store(path, fullTreeWithoutOwners());
    PointTree newer = oddTree();
    newer.catalogue.archive = "Backup_Dom.zip";
    // The archive changes first and the store follows, so the index must describe the file of 7
    // bytes for the load below to succeed.
    writeBytes(path, QByteArray(7, 'n'));
    index_.store(path, newer);

    EXPECT_FALSE(index_.load(path, "id-full"));
    const std::optional<PointTree> loaded = index_.load(path, newer.catalogue.id);
    ASSERT_TRUE(loaded);
    expectSameTree(*loaded, newer);
    // One file in the folder: the second store took the place of the first and left no temporary
    // file behind.
    EXPECT_EQ(namesIn(folder_), QStringList{QFileInfo(index_.fileFor(path)).fileName()});
}

TEST_F(PointIndexTest, EachFolderOfArchivesKeepsItsNewestFiles) {
    const QString otherFolder = temp_.path() + "/secundaria";
    ASSERT_TRUE(QDir().mkpath(otherFolder));
    // Shares its file name with the first archive of the loop, so the index files must be told
    // apart by folder as well as by name.
    const QString other = otherFolder + "/Backup_0.zip";
    writeBytes(other, "z");
    // The same tree is stored under many archive names that differ from its own, so both store and
    // load go by the path they are given.
    const PointTree tree = emptyTree();
    index_.store(other, tree);
    // Older than any file made below: if the limit counted all folders together, this one would be
    // the first to go.
    setAge(index_.fileFor(other), 10'000);

    QStringList paths;
    // The bound is inclusive, which makes one archive more than the limit. Ages fall from 1000
    // seconds as i grows, so Backup_0 is the oldest and the one to be dropped.
    for (int i = 0; i <= PointIndex::kKeptPerFolder; ++i) {
        paths.append(archive(QStringLiteral("Backup_%1.zip").arg(i)));
        index_.store(paths.last(), tree);
        setAge(index_.fileFor(paths.last()), 1000 - i);
    }
    const QString leftOver = index_.fileFor(paths.first()) + ".tmp-old";
    const QString fresh = index_.fileFor(paths.first()) + ".tmp-new";
    writeBytes(leftOver, "half");
    setAge(leftOver, 2 * 3600);
    writeBytes(fresh, "half");
    // Storing the last archive again adds no file but runs the clean-up once more, now with both
    // temporary files present. The one two hours old goes, the one just written stays.
    index_.store(paths.last(), tree);

    EXPECT_FALSE(QFileInfo::exists(index_.fileFor(paths.first())));
    for (qsizetype i = 1; i < paths.size(); ++i)
        EXPECT_TRUE(index_.load(paths[i], tree.catalogue.id)) << paths[i].toStdString();
    EXPECT_TRUE(index_.load(other, tree.catalogue.id)) << "another folder's files are its own";
    EXPECT_FALSE(QFileInfo::exists(leftOver)) << "a killed store's file";
    EXPECT_TRUE(QFileInfo::exists(fresh)) << "a store that may still run";
}

TEST_F(PointIndexTest, TheFilesArePrivateWhateverTheUmask) {
    // With a mask of 0 the system takes no bits away, so the modes checked below are those the
    // store itself asks for. The mask belongs to the whole process and is put back before the
    // checks.
    const mode_t old = umask(0);
    const QString path = archive("Backup_Dom.zip");
    index_.store(path, oddTree());
    umask(old);
    EXPECT_EQ(modeOf(folder_), 0700u);
    EXPECT_EQ(modeOf(index_.fileFor(path)), 0600u);
}

TEST_F(PointIndexTest, AStoreThatCannotWriteRaisesNamingTheFile) {
    // Never created, so there is no size or time to record, and the error must name the archive,
    // not the index file.
    const QString missing = archives_ + "/Backup_Falta.zip";
    try {
        index_.store(missing, emptyTree());
        ADD_FAILURE() << "stored for a missing archive";
    } catch (const Error& error) {
        EXPECT_TRUE(error.message().startsWith(missing + ": ")) << error.what();
    }

    // A plain file where the folder belongs keeps it from being made. The error still has to name
    // the index file that could not be written.
    writeBytes(folder_, "a file where the folder goes");
    const QString path = archive("Backup_Dom.zip");
    try {
        index_.store(path, emptyTree());
        ADD_FAILURE() << "stored into a file";
    } catch (const Error& error) {
        EXPECT_TRUE(error.message().startsWith(index_.fileFor(path) + ": ")) << error.what();
    }
}

}  // namespace
