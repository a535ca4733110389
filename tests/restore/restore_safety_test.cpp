// What a restore touches and what it gives back, through real trees: links
// planted where the archive holds folders (at a temporary target and at the
// original place "/"), existing folders kept as they are, owners as root,
// times to the nanosecond in two time zones, entries that inflate past their
// size, a target without the room, temporary names a killed restore left,
// names too long, kept copies twice in a second, names with a line feed.
// Archives are written by zip and by Python's zipfile.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive_makers.h"
#include "backup/libzip_handles.h"
#include "platform/clock.h"
#include "platform/cpu_count.h"
#include "platform/file_name.h"
#include "restore/entry_writer.h"
#include "restore/restore_target.h"
#include "restore/restorer.h"
#include "restore_checks.h"
#include "support/qt_print.h"
#include "support/test_files.h"
#include "support/throwaway_user.h"
#include "support/time_zone.h"
#include "support/untouched_folder.h"

namespace {

const std::atomic<bool> kNeverCancelled{false};
constexpr qint64 kOld = 1500000000;       // the time of what stood on disk before
constexpr qint64 kArchived = 1600000001;  // an odd second, which no DOS time holds
const quint32 kFolder = S_IFDIR;
const quint32 kLink = S_IFLNK | 0777;

QByteArray bytesOf(const QString& path) {
    return nameToBytes(path);
}

struct stat lstatOf(const QString& path) {
    struct stat info {};
    lstat(bytesOf(path).constData(), &info);
    return info;
}

void setTime(const QString& path, qint64 seconds, long nanoseconds = 0) {
    const timespec times[2] = {{time_t(seconds), nanoseconds}, {time_t(seconds), nanoseconds}};
    utimensat(AT_FDCWD, bytesOf(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

// A small tmpfs mounted for one test, as root; skipReason() says why not.
class SmallFileSystem {
public:
    SmallFileSystem(const QString& folder, const char* size) : folder_(bytesOf(folder)) {
        QDir().mkpath(folder);
        if (geteuid() != 0) {
            skip_ = "mounting a small file system needs root";
            return;
        }
        const QByteArray options = QByteArray("size=") + size;
        mounted_ = mount("tmpfs", folder_.constData(), "tmpfs", 0, options.constData()) == 0;
        if (!mounted_) skip_ = "mount tmpfs: " + std::string(strerror(errno));
    }
    ~SmallFileSystem() {
        if (mounted_) umount2(folder_.constData(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    const std::string& skipReason() const { return skip_; }

private:
    QByteArray folder_;
    bool mounted_ = false;
    std::string skip_;
};

class SafetyTest : public ::testing::Test {
protected:
    QString archive() const { return work.filePath("arquivo.zip"); }
    QString target() const { return work.filePath("destino"); }
    QString outside() const { return work.filePath("alvo"); }

    RestoreReport restore(const QString& target, ExistingFiles rule = ExistingFiles::Skip) {
        RestoreRequest request;
        request.archivePath = archive();
        request.target = target;
        request.existing = rule;
        return restoreArchive(request, kNeverCancelled);
    }

    QTemporaryDir work;
};

// --- Links planted where the archive holds a folder ---

struct PlantedCase {
    const char* name;
    ExistingFiles rule;
    bool originalPlace;  // the target "/", the tree under the test's folder
    bool folderEntry;    // the archive holds the folder itself, not only what is in it
};

void PrintTo(const PlantedCase& c, std::ostream* out) {
    *out << c.name;
}

class PlantedLinkTest : public SafetyTest, public ::testing::WithParamInterface<PlantedCase> {};

TEST_P(PlantedLinkTest, NeverGoesThroughTheLink) {
    const PlantedCase& c = GetParam();
    const UntouchedFolderForTest untouched(outside());
    const QString place = c.originalPlace ? work.filePath("original") : target();
    const QString prefix = c.originalPlace ? place.mid(1) + "/" : QString();
    ASSERT_TRUE(QDir().mkpath(place));
    ASSERT_EQ(symlink(bytesOf(outside()).constData(), bytesOf(place + "/casa").constData()), 0);
    QList<MadeEntry> entries{{prefix + "bom.txt", "bom"},
                             {prefix + "casa/segredo", "novo"},
                             {prefix + "casa/sub/novo.txt", "n"}};
    if (c.folderEntry) entries.prepend({prefix + "casa/", {}, kFolder | 0777});
    ASSERT_TRUE(pythonZip(archive(), entries));

    const RestoreReport report = restore(c.originalPlace ? "/" : target(), c.rule);

    untouched.expectUntouched();
    EXPECT_EQ(readBytes(place + "/bom.txt"), "bom");
    EXPECT_EQ(leftovers(place), QStringList());
    if (c.rule == ExistingFiles::Overwrite) {
        EXPECT_EQ(report.outcome, RestoreOutcome::Done) << problemsOf(report);
        EXPECT_FALSE(QFileInfo(place + "/casa").isSymLink());
        EXPECT_EQ(readBytes(place + "/casa/segredo"), "novo");
        EXPECT_EQ(readBytes(place + "/casa/sub/novo.txt"), "n");
        if (c.folderEntry) {
            EXPECT_EQ(modeOf(place + "/casa"), 0777u);
        }
        return;
    }
    EXPECT_EQ(report.outcome, RestoreOutcome::Partial);
    EXPECT_EQ(linkTargetOf(place + "/casa"), outside());
    const QString reason = "não passa pelo link " + place + "/casa, no lugar de uma pasta";
    for (const QString& refused : {prefix + "casa/segredo", prefix + "casa/sub/novo.txt"})
        EXPECT_EQ(reasonFor(report.refused, refused), reason) << problemsOf(report);
    if (c.folderEntry) {
        EXPECT_EQ(reasonFor(report.refused, prefix + "casa/"), reason);
    }
    EXPECT_EQ(report.restored, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Safety, PlantedLinkTest,
    ::testing::Values(PlantedCase{"skip", ExistingFiles::Skip, false, true},
                      PlantedCase{"skip_files_only", ExistingFiles::Skip, false, false},
                      PlantedCase{"keep_both", ExistingFiles::KeepBoth, false, true},
                      PlantedCase{"overwrite", ExistingFiles::Overwrite, false, true},
                      PlantedCase{"overwrite_files_only", ExistingFiles::Overwrite, false, false},
                      PlantedCase{"original_place_skip", ExistingFiles::Skip, true, true},
                      PlantedCase{"original_place_overwrite", ExistingFiles::Overwrite, true,
                                  true}),
    [](const auto& info) { return std::string(info.param.name); });

// A file where the archive holds a folder is no way either, and no rule
// replaces it.
TEST_F(SafetyTest, AFileWhereTheArchiveHoldsAFolderStays) {
    for (const ExistingFiles rule : {ExistingFiles::Skip, ExistingFiles::Overwrite}) {
        ASSERT_TRUE(QDir().mkpath(target()));
        writeBytes(target() + "/casa", "arquivo");
        ASSERT_TRUE(pythonZip(archive(), {{"casa/x", "x"}}));
        const RestoreReport report = restore(target(), rule);
        EXPECT_EQ(report.outcome, RestoreOutcome::Partial);
        EXPECT_EQ(reasonFor(report.failed, "casa/x"), target() + "/casa: não é uma pasta");
        EXPECT_EQ(readBytes(target() + "/casa"), "arquivo");
    }
}

// The target is the user's choice: a link named as the target is followed.
TEST_F(SafetyTest, TheTargetItselfMayBeALink) {
    ASSERT_TRUE(QDir().mkpath(work.filePath("real")));
    ASSERT_EQ(symlink("real", bytesOf(target()).constData()), 0);
    ASSERT_TRUE(pythonZip(archive(), {{"pasta/a.txt", "a"}}));
    const RestoreReport report = restore(target());
    EXPECT_EQ(report.outcome, RestoreOutcome::Done) << problemsOf(report);
    EXPECT_EQ(readBytes(work.filePath("real/pasta/a.txt")), "a");
}

// A name with a line feed is shown escaped, on one line.
TEST_F(SafetyTest, ANameWithALineFeedIsShownEscaped) {
    const UntouchedFolderForTest untouched(outside());
    ASSERT_TRUE(QDir().mkpath(target()));
    ASSERT_EQ(
        symlink(bytesOf(outside()).constData(), bytesOf(target() + "/linha\nfalsa").constData()),
        0);
    ASSERT_TRUE(pythonZip(archive(), {{"linha\nfalsa/x.txt", "x"}}));
    const RestoreReport report = restore(target());
    const QString reason = reasonFor(report.refused, "linha\nfalsa/x.txt");
    EXPECT_EQ(reason,
              "não passa pelo link " + target() + "/linha\\x0Afalsa, no lugar de uma pasta");
    untouched.expectUntouched();
}

// --- Existing folders stay as they are ---

struct RuleCase {
    const char* name;
    ExistingFiles rule;
};

void PrintTo(const RuleCase& c, std::ostream* out) {
    *out << c.name;
}

class ExistingFolderTest : public SafetyTest, public ::testing::WithParamInterface<RuleCase> {};

// A shared folder such as /tmp (1777) keeps its sticky bit, its mode and its
// time; only the folders the restore makes get the archive's.
TEST_P(ExistingFolderTest, KeepsItsModeTimeAndOwner) {
    const QString shared = target() + "/partilha";
    ASSERT_TRUE(QDir().mkpath(shared));
    writeBytes(shared + "/x.txt", "velho");
    chmod(bytesOf(shared).constData(), 01777);
    if (geteuid() == 0) chown(bytesOf(shared).constData(), 65534, 65534);
    const uid_t owner = lstatOf(shared).st_uid;
    setTime(shared, kOld);
    ASSERT_TRUE(pythonZip(archive(), {{"partilha/", {}, kFolder | 0755},
                                      {"partilha/x.txt", "novo"},
                                      {"nova/", {}, kFolder | 0700}}));
    const qint64 started = QDateTime::currentSecsSinceEpoch();

    const RestoreReport report = restore(target(), GetParam().rule);

    EXPECT_EQ(report.outcome, RestoreOutcome::Done) << problemsOf(report);
    EXPECT_EQ(modeOf(shared), 01777u);
    EXPECT_EQ(lstatOf(shared).st_uid, owner);
    // Writing in it is what changes its time, never the archive.
    if (GetParam().rule == ExistingFiles::Skip) {
        EXPECT_EQ(lstatOf(shared).st_mtime, kOld);
    } else {
        EXPECT_GE(lstatOf(shared).st_mtime, started);
    }
    EXPECT_EQ(modeOf(target() + "/nova"), 0700u);
    EXPECT_EQ(report.folders, 1);
}

INSTANTIATE_TEST_SUITE_P(Safety, ExistingFolderTest,
                         ::testing::Values(RuleCase{"skip", ExistingFiles::Skip},
                                           RuleCase{"overwrite", ExistingFiles::Overwrite},
                                           RuleCase{"keep_both", ExistingFiles::KeepBoth}),
                         [](const auto& info) { return std::string(info.param.name); });

// A restore point restores its folder entries last, in a call of their own:
// the folders an earlier call made still get their modes and times, and an
// existing one still keeps its own.
TEST_F(SafetyTest, SharesOfOneRestoreKnowTheFoldersEachMade) {
    ASSERT_TRUE(QDir().mkpath(target() + "/velha"));
    chmod(bytesOf(target() + "/velha").constData(), 0751);
    ASSERT_TRUE(pythonZip(archive(), {{"casa/", {}, kFolder | 0700},
                                      {"casa/x.txt", "x"},
                                      {"velha/", {}, kFolder | 0700},
                                      {"velha/y.txt", "y"}}));
    RestoreRequest request;
    request.archivePath = archive();
    request.target = target();
    request.madeFolders = std::make_shared<QSet<QByteArray>>();
    request.exactEntries = QStringList{"casa/x.txt", "velha/y.txt"};
    const RestoreReport files = restoreArchive(request, kNeverCancelled);
    request.exactEntries = QStringList{"casa/", "velha/"};
    const RestoreReport folders = restoreArchive(request, kNeverCancelled);

    EXPECT_EQ(files.outcome, RestoreOutcome::Done) << problemsOf(files);
    EXPECT_EQ(folders.outcome, RestoreOutcome::Done) << problemsOf(folders);
    EXPECT_EQ(modeOf(target() + "/casa"), 0700u);
    EXPECT_EQ(modeOf(target() + "/velha"), 0751u);
    EXPECT_EQ(folders.folders, 1);
}

// --- Times and the tree, compared with the source ---

// Every file, folder and link under `source` is under `restored` with the
// same kind, bytes, link target, mode and modification time.
void expectSameTree(const QString& source, const QString& restored) {
    QDirIterator it(source, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    int compared = 0;
    while (it.hasNext()) {
        const QString from = it.next();
        const QString to = restored + from.mid(source.size());
        const struct stat a = lstatOf(from);
        const struct stat b = lstatOf(to);
        SCOPED_TRACE(to.toStdString());
        ++compared;
        EXPECT_EQ(a.st_mode & S_IFMT, b.st_mode & S_IFMT);
        EXPECT_EQ(a.st_mtim.tv_sec, b.st_mtim.tv_sec);
        if (S_ISLNK(a.st_mode)) {
            EXPECT_EQ(linkTargetOf(from), linkTargetOf(to));
            continue;
        }
        EXPECT_EQ(a.st_mode & 0777, b.st_mode & 0777);
        if (S_ISREG(a.st_mode)) {
            EXPECT_EQ(readBytes(from), readBytes(to));
        }
    }
    EXPECT_GT(compared, 0);
}

// zip keeps the extended timestamp (UTC seconds): the restored times are the
// source's in any time zone.
TEST_F(SafetyTest, TimesAreTheSourcesInEveryTimeZone) {
    const QString tree = work.filePath("fontes/arvore");
    ASSERT_TRUE(QDir().mkpath(tree + "/sub"));
    writeBytes(tree + "/a.txt", "alfa");
    writeBytes(tree + "/sub/b.bin", randomBytes(70000));
    ASSERT_EQ(symlink("a.txt", bytesOf(tree + "/elo").constData()), 0);
    chmod(bytesOf(tree + "/sub").constData(), 0750);
    chmod(bytesOf(tree + "/a.txt").constData(), 0604);
    qint64 time = kArchived;
    for (const char* name : {"a.txt", "sub/b.bin", "elo", "sub", ""})
        setTime(tree + "/" + name, time += 3);
    ASSERT_TRUE(zipFolder(work.filePath("fontes"), "arvore", archive()));

    for (const char* zone : {"UTC", "America/Sao_Paulo", "Asia/Kathmandu"}) {
        SCOPED_TRACE(zone);
        const TimeZoneForTest inZone(zone);
        const QString into = work.filePath(
            QStringLiteral("destino_%1").arg(QDir::cleanPath(zone).replace('/', '_')));
        const RestoreReport report = restore(into);
        ASSERT_EQ(report.outcome, RestoreOutcome::Done) << problemsOf(report);
        expectSameTree(tree, into + "/arvore");
    }
}

// Nanoseconds, as a restore point's catalogue gives them, on files, links
// and folders, and times before 1970, in two zones.
TEST_F(SafetyTest, TimesKeepTheirNanoseconds) {
    ASSERT_TRUE(pythonZip(archive(), {{"f.txt", "f"}, {"elo", "f.txt", kLink}}));
    QString reason;
    const ArchiveHandle zip = openLibzipArchive(bytesOf(archive()), ZIP_RDONLY, {}, reason);
    ASSERT_TRUE(zip) << reason.toStdString();
    QList<ArchiveEntry> entries = readArchiveEntries(zip.get(), archive());
    ASSERT_EQ(entries.size(), 2);
    const qint64 times[] = {1600000000123456789, -1500000001};  // -1.500000001 s: 1969

    for (const char* zone : {"UTC", "Pacific/Chatham"}) {
        SCOPED_TRACE(zone);
        const TimeZoneForTest inZone(zone);
        const QString folder = work.filePath(QString::fromLatin1(zone).replace('/', '_'));
        ASSERT_TRUE(QDir().mkpath(folder + "/pasta"));
        const FileDescriptor fd(open(bytesOf(folder).constData(), O_RDONLY | O_DIRECTORY));
        EntryWriting writing;
        writing.cancel = &kNeverCancelled;
        writing.wrote = [](qint64) {};
        EntryReader reader;
        for (qsizetype at = 0; at < 2; ++at) {
            entries[at].mtimeNs = times[at];
            const PlannedEntry planned{entries[at], {entries[at].name}};
            const EntryPlace place{fd.get(), bytesOf(entries[at].name), entries[at].name};
            const auto placement = at == 0
                                       ? writeFileEntry(zip.get(), planned, place, writing, reader)
                                       : writeLinkEntry(zip.get(), planned, place, writing, reader);
            EXPECT_EQ(placement, Placement::Restored);
        }
        const FileDescriptor pasta(
            open(bytesOf(folder + "/pasta").constData(), O_RDONLY | O_DIRECTORY));
        ArchiveEntry folderEntry;
        folderEntry.mtimeNs = 1600000002987654321;
        giveBack(pasta.get(), folderEntry, 0755, nullptr);

        const struct stat file = lstatOf(folder + "/f.txt");
        EXPECT_EQ(file.st_mtim.tv_sec, 1600000000);
        EXPECT_EQ(file.st_mtim.tv_nsec, 123456789);
        const struct stat link = lstatOf(folder + "/elo");
        EXPECT_TRUE(S_ISLNK(link.st_mode));
        EXPECT_EQ(link.st_mtim.tv_sec, -2);
        EXPECT_EQ(link.st_mtim.tv_nsec, 499999999);
        const struct stat made = lstatOf(folder + "/pasta");
        EXPECT_EQ(made.st_mtim.tv_sec, 1600000002);
        EXPECT_EQ(made.st_mtim.tv_nsec, 987654321);
    }
}

// --- Owners, as root ---

struct OwnerCase {
    const char* name;
    bool userName, groupName;         // the throw-away user's names in the entry
    std::optional<quint32> uid, gid;  // the entry's numbers
    bool expectUser, expectGroup;     // the throw-away user's ids come back
    std::optional<uid_t> uidBack;     // else these numbers
    std::optional<gid_t> gidBack;
};

void PrintTo(const OwnerCase& c, std::ostream* out) {
    *out << c.name;
}

class OwnerTest : public SafetyTest, public ::testing::WithParamInterface<OwnerCase> {};

TEST_P(OwnerTest, FilesLinksAndFoldersGetTheirOwnersBack) {
    if (geteuid() != 0) GTEST_SKIP() << "owners are given back only by a restore run as root";
    const OwnerCase& c = GetParam();
    ThrowawayUser user;
    ASSERT_EQ(user.make("qvr", "/nonexistent", "/usr/sbin/nologin", work.filePath("useradd.log")),
              QString());
    const passwd* record = getpwnam(user.name().toUtf8().constData());
    ASSERT_NE(record, nullptr);
    const uid_t userId = record->pw_uid;
    const gid_t groupId = record->pw_gid;
    ASSERT_NE(userId, 4242u);

    ASSERT_TRUE(pythonZip(archive(), {{"f.txt", "f", S_IFREG | 0750}, {"elo", "f.txt", kLink}}));
    QString reason;
    const ArchiveHandle zip = openLibzipArchive(bytesOf(archive()), ZIP_RDONLY, {}, reason);
    ASSERT_TRUE(zip) << reason.toStdString();
    QList<ArchiveEntry> entries = readArchiveEntries(zip.get(), archive());
    ASSERT_EQ(entries.size(), 2);
    ArchiveEntry folderEntry;
    folderEntry.permissions = 0710;
    entries.append(folderEntry);
    for (ArchiveEntry& entry : entries) {
        entry.user = c.userName ? user.name() : QStringLiteral("ninguem_qvr_inexistente");
        entry.group = c.groupName ? user.name() : QString();
        entry.uid = c.uid;
        entry.gid = c.gid;
    }
    ASSERT_TRUE(QDir().mkpath(target() + "/pasta"));
    const FileDescriptor fd(open(bytesOf(target()).constData(), O_RDONLY | O_DIRECTORY));
    const Owners owners;
    EntryWriting writing;
    writing.cancel = &kNeverCancelled;
    writing.owners = &owners;
    writing.wrote = [](qint64) {};
    EntryReader reader;
    const auto place = [&](const ArchiveEntry& entry) {
        return EntryPlace{fd.get(), bytesOf(entry.name), entry.name};
    };
    EXPECT_TRUE(
        writeFileEntry(zip.get(), {entries[0], {"f.txt"}}, place(entries[0]), writing, reader));
    EXPECT_TRUE(
        writeLinkEntry(zip.get(), {entries[1], {"elo"}}, place(entries[1]), writing, reader));
    const FileDescriptor pasta(
        open(bytesOf(target() + "/pasta").constData(), O_RDONLY | O_DIRECTORY));
    giveBack(pasta.get(), entries[2], 0755, &owners);

    const uid_t uidBack = c.expectUser ? userId : c.uidBack.value_or(0);
    const gid_t gidBack = c.expectGroup ? groupId : c.gidBack.value_or(0);
    for (const char* name : {"f.txt", "elo", "pasta"}) {
        SCOPED_TRACE(name);
        const struct stat info = lstatOf(target() + "/" + name);
        EXPECT_EQ(info.st_uid, uidBack);
        EXPECT_EQ(info.st_gid, gidBack);
    }
    EXPECT_EQ(modeOf(target() + "/f.txt"), 0750u) << "the mode after the owner";
    EXPECT_EQ(modeOf(target() + "/pasta"), 0710u);
}

INSTANTIATE_TEST_SUITE_P(
    Safety, OwnerTest,
    ::testing::Values(
        OwnerCase{"names_win_over_numbers", true, true, 4242, 4243, true, true, {}, {}},
        OwnerCase{"numbers_where_names_are_unknown", false, false, 4242, 4243, false, false, 4242,
                  4243},
        OwnerCase{"user_name_and_group_number", true, false, 4242, 4243, true, false, {}, 4243},
        OwnerCase{"neither_keeps_the_restorers", false, false, {}, {}, false, false, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Entries that inflate past their size, and the free space ---

// 64 MiB of zeros whose directory and local header say `declared` bytes;
// libzip hands out all of them, its CRC being right.
bool writeBomb(const QString& path, qint64 declared) {
    const QString script = QStringLiteral(
        "import struct, sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    z.writestr('bom.txt', b'bom')\n"
        "    z.writestr('bomba.bin', bytes(64 << 20))\n"
        "    local = z.getinfo('bomba.bin').header_offset\n"
        "b = bytearray(open(sys.argv[1], 'rb').read())\n"
        "struct.pack_into('<I', b, local + 22, int(sys.argv[2]))\n"
        "central = b.rindex(b'PK\\x01\\x02')\n"
        "struct.pack_into('<I', b, central + 24, int(sys.argv[2]))\n"
        "open(sys.argv[1], 'wb').write(b)\n");
    return runIn(QStringLiteral("/"), QStringLiteral("python3"),
                 {"-c", script, path, QString::number(declared)}) == 0;
}

struct BombCase {
    const char* name;
    qint64 declared;
    const char* room;  // the file system's size: less than the zeros, more than declared
};

void PrintTo(const BombCase& c, std::ostream* out) {
    *out << c.name;
}

class BombTest : public SafetyTest, public ::testing::WithParamInterface<BombCase> {};

// As root on a small file system, which reading on would have filled, with
// "No space left on device" for a reason: an entry inflated whole, and one
// inflated piece by piece.
TEST_P(BombTest, AnEntryInflatingPastItsSizeIsRefused) {
    ASSERT_TRUE(writeBomb(archive(), GetParam().declared));
    const SmallFileSystem small(target(), GetParam().room);
    const RestoreReport report = restore(target());
    EXPECT_EQ(report.outcome, RestoreOutcome::Partial);
    EXPECT_EQ(
        reasonFor(report.refused, "bomba.bin"),
        QStringLiteral("os dados passam do tamanho declarado (%1 bytes)").arg(GetParam().declared))
        << problemsOf(report);
    EXPECT_EQ(namesIn(target()), QStringList({"bom.txt"}));
}

INSTANTIATE_TEST_SUITE_P(
    Safety, BombTest,
    ::testing::Values(BombCase{"whole", 1000, "4m"},
                      BombCase{"piece_by_piece",
                               qint64(EntryReader::kWholeEntryBytes) + 1024 * 1024, "16m"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SafetyTest, SpaceIsComparedFirst) {
    EXPECT_EQ(lacksSpaceFor(work.path(), 1), std::nullopt);
    const QString missing = work.filePath("nao/existe");
    const std::optional<QString> lack = lacksSpaceFor(missing, qint64(1) << 60);
    ASSERT_TRUE(lack);
    EXPECT_TRUE(lack->startsWith("espaço insuficiente em " + missing + ": 1,2 EB necessários, "))
        << lack->toStdString();
    EXPECT_TRUE(lack->endsWith(" livres")) << lack->toStdString();
}

TEST_F(SafetyTest, ARestoreThatDoesNotFitWritesNothing) {
    const SmallFileSystem small(target(), "1m");
    if (!small.skipReason().empty()) GTEST_SKIP() << small.skipReason();
    ASSERT_TRUE(pythonZip(archive(), {{"a.txt", "a"}, {"pasta/grande.bin", randomBytes(3 << 20)}}));
    const QString into = target() + "/novo";
    const RestoreReport report = restore(into);
    EXPECT_EQ(report.outcome, RestoreOutcome::Failed);
    EXPECT_TRUE(
        report.reason.startsWith("espaço insuficiente em " + into + ": 3,1 MB necessários, "))
        << report.reason.toStdString();
    EXPECT_TRUE(report.reason.endsWith(" livres"));
    EXPECT_EQ(namesIn(target()), QStringList());
}

// The free space that counts is that of the file system each file lands on:
// a small target with a large disk mounted inside it takes a large file
// there, and a small file system inside a large target refuses one.
TEST_F(SafetyTest, SpaceIsThatOfTheFileSystemEachFileLandsOn) {
    const QString small = work.filePath("pequeno");
    const SmallFileSystem smallTarget(small, "1m");
    if (!smallTarget.skipReason().empty()) GTEST_SKIP() << smallTarget.skipReason();
    const QString large = work.filePath("grande");
    ASSERT_TRUE(QDir().mkpath(large));
    ASSERT_TRUE(QDir().mkpath(small + "/grande"));
    ASSERT_EQ(mount(bytesOf(large).constData(), bytesOf(small + "/grande").constData(), nullptr,
                    MS_BIND, nullptr),
              0)
        << strerror(errno);
    ASSERT_TRUE(pythonZip(archive(), {{"grande/a.bin", randomBytes(3 << 20)}}));
    const RestoreReport fits = restore(small);
    EXPECT_EQ(fits.outcome, RestoreOutcome::Done) << problemsOf(fits);
    EXPECT_EQ(QFileInfo(large + "/a.bin").size(), 3 << 20);
    umount2(bytesOf(small + "/grande").constData(), MNT_DETACH);

    ASSERT_TRUE(pythonZip(archive(), {{"a.txt", "a"}, {"pequeno/b.bin", randomBytes(3 << 20)}}));
    const RestoreReport lacks = restore(work.path());
    EXPECT_EQ(lacks.outcome, RestoreOutcome::Failed);
    EXPECT_TRUE(lacks.reason.startsWith("espaço insuficiente em " + small + ": 3,1 MB necessários"))
        << lacks.reason.toStdString();
    EXPECT_FALSE(QFileInfo::exists(work.filePath("a.txt")));
}

// --- Left-overs ---

// What a killed restore leaves beside a.txt goes; what only looks like it,
// another name's, a link, a FIFO, a file being written (locked) and, as
// root, another user's file stay.
TEST_F(SafetyTest, StaleTemporaryNamesOfTheSameNameAreSwept) {
    const QString folder = target() + "/pasta";
    ASSERT_TRUE(QDir().mkpath(folder));
    QStringList kept{".a.txt.ABC.tmp", ".a.txt.tmp",    ".b.txt.k3j4h5.tmp",
                     ".a.txt.q1.tmp",  ".a.txt.w2.tmp", ".a.txt.zz9.tmp"};
    for (const char* name : {".a.txt.k3j4h5.tmp", ".a.txt.0.tmp", ".a.txt.ABC.tmp", ".a.txt.tmp",
                             ".b.txt.k3j4h5.tmp", ".a.txt.zz9.tmp"})
        writeBytes(folder + "/" + name, "metade");
    ASSERT_EQ(symlink("a.txt", bytesOf(folder + "/.a.txt.q1.tmp").constData()), 0);
    ASSERT_EQ(mkfifo(bytesOf(folder + "/.a.txt.w2.tmp").constData(), 0600), 0);
    const FileDescriptor writer(open(bytesOf(folder + "/.a.txt.zz9.tmp").constData(), O_RDONLY));
    ASSERT_EQ(flock(writer.get(), LOCK_EX), 0);
    if (geteuid() == 0) {
        writeBytes(folder + "/.a.txt.u3.tmp", "alheio");
        chown(bytesOf(folder + "/.a.txt.u3.tmp").constData(), 65534, 65534);
        kept << ".a.txt.u3.tmp";
    }
    ASSERT_TRUE(pythonZip(archive(), {{"pasta/a.txt", "a"}}));

    const RestoreReport report = restore(target());
    EXPECT_EQ(report.outcome, RestoreOutcome::Done) << problemsOf(report);
    kept << "a.txt";
    kept.sort();
    EXPECT_EQ(namesIn(folder), kept);
}

struct LongNameCase {
    const char* name;
    QList<MadeEntry> entries;
    QString failedEntry;    // empty: every entry restores
    QStringList remaining;  // under the target, every name
};

void PrintTo(const LongNameCase& c, std::ostream* out) {
    *out << c.name;
}

class LongNameTest : public SafetyTest, public ::testing::WithParamInterface<LongNameCase> {};

// A part longer than a name may be fails its entry and leaves none of the
// folders made for it; the longest name a file may have restores.
TEST_P(LongNameTest, FoldersMadeForAFailedEntryGo) {
    const LongNameCase& c = GetParam();
    ASSERT_TRUE(pythonZip(archive(), c.entries));
    const RestoreReport report = restore(target());
    if (c.failedEntry.isEmpty()) {
        EXPECT_EQ(report.outcome, RestoreOutcome::Done) << problemsOf(report);
    } else {
        EXPECT_TRUE(reasonFor(report.failed, c.failedEntry).endsWith("File name too long"))
            << problemsOf(report);
    }
    EXPECT_EQ(everythingUnder(target()), c.remaining);
}

const QString kLongest(255, 'n');
const QString kTooLong(256, 'n');

INSTANTIATE_TEST_SUITE_P(
    Safety, LongNameTest,
    ::testing::Values(LongNameCase{"long_folder",
                                   {{"nova/funda/" + kTooLong + "/a.txt", "a"}},
                                   "nova/funda/" + kTooLong + "/a.txt",
                                   {}},
                      LongNameCase{"long_file_beside_another",
                                   {{"outra/ok.txt", "ok"}, {"outra/sub/" + kTooLong, "x"}},
                                   "outra/sub/" + kTooLong,
                                   {"outra", "outra/ok.txt"}},
                      LongNameCase{"folder_entry_stays",
                                   {{"vazia/", {}, kFolder | 0755}, {"vazia/" + kTooLong, "x"}},
                                   "vazia/" + kTooLong,
                                   {"vazia"}},
                      LongNameCase{"longest_name",
                                   {{"pasta/" + kLongest, "x"}},
                                   {},
                                   {"pasta", "pasta/" + kLongest}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Kept copies ---

class ClockForTest {
public:
    explicit ClockForTest(const QDateTime& moment) { Clock::setNowForTests(moment); }
    ~ClockForTest() { Clock::resetForTests(); }
};

// Two restores in one second keep both copies: the second takes the next
// number. The names of the seconds a slow run may reach are taken already.
TEST_F(SafetyTest, KeptCopiesInOneSecondAreNumbered) {
    const QDateTime moment(QDate(2024, 3, 9), QTime(8, 5, 7));
    const ClockForTest clock(moment);
    ASSERT_TRUE(QDir().mkpath(target()));
    writeBytes(target() + "/a.txt", "velho");
    for (int second = 0; second < 30; ++second)
        writeBytes(target() + "/" + keptBothName("a.txt", moment.addSecs(second)), "anterior");
    ASSERT_TRUE(pythonZip(archive(), {{"a.txt", "novo"}}));

    for (int run = 0; run < 2; ++run) {
        const RestoreReport report = restore(target(), ExistingFiles::KeepBoth);
        EXPECT_EQ(report.outcome, RestoreOutcome::Done) << problemsOf(report);
        EXPECT_EQ(report.keptBoth, 1);
    }
    const QStringList numbered = namesIn(target()).filter(
        QRegularExpression(R"(^a \(restaurado 2024-03-09 080[5-9]\d\d [23]\)\.txt$)"));
    ASSERT_EQ(numbered.size(), 2) << namesIn(target()).join('|').toStdString();
    for (const QString& name : numbered) EXPECT_EQ(readBytes(target() + "/" + name), "novo");
    EXPECT_EQ(readBytes(target() + "/a.txt"), "velho");
}

// --- Names as bytes ---

// A name that is not UTF-8 reaches the disk byte for byte.
TEST_F(SafetyTest, FolderNamesAreTheirBytes) {
    RestoreTarget restoreTarget(target(), ExistingFiles::Skip);
    const QStringList parts{nameFromBytes("caf\xE9"), nameFromBytes("caf\xE8")};
    EXPECT_EQ(restoreTarget.makeFolders(parts, 2), std::nullopt);
    struct stat info {};
    EXPECT_EQ(stat((bytesOf(target()) + "/caf\xE9/caf\xE8").constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_TRUE(restoreTarget.made(parts));
    EXPECT_EQ(restoreTarget.shownPlace(parts, 1), target() + "/caf\\xE9");
}

// --- Threads ---

TEST(CpuCountTest, CountsTheCpusTheProcessMayUse) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    EXPECT_LE(usableCpuCount(), CPU_COUNT(&before));
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &before)) continue;
        CPU_SET(cpu, &one);
        break;
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(usableCpuCount(), 1);
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
}

}  // namespace
