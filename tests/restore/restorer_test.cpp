// Restores of real archives, written by our library, by zip and by 7z, into
// temporary folders; hostile, damaged and encrypted archives; the rules for
// existing files; the paths asked for; a cancel in the middle.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/tsqZip.h"
#include "archive_makers.h"
#include "restore/entry_reader.h"
#include "restore/restorer.h"
#include "restore_checks.h"
#include "support/older_aes_form.h"
#include "support/program_folder.h"
#include "support/qt_print.h"
#include "support/test_files.h"

namespace {

constexpr qint64 kTime = 1600000000;  // an even second, which a DOS time keeps
const std::atomic<bool> kNeverCancelled{false};

// Both times get the same whole second with no nanoseconds, so a later comparison in seconds is
// exact. AT_SYMLINK_NOFOLLOW stamps a link itself; without it, stamping "elo" would touch "a.txt"
// and leave the link with the time it was made.
void setModified(const QString& path, qint64 seconds) {
    const timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
    utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

// Like setModified, this looks at a link and not at what it leads to. The struct starts zeroed, so
// where lstat fails the answer is 0, far from kTime, instead of whatever was in memory.
qint64 modifiedOf(const QString& path) {
    struct stat info {};
    lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mtime;
}

// Adds whole lines until the size is reached, so the result may be a little longer than asked,
// never shorter. Callers that count bytes must use the size of the result. The running number
// keeps the lines from being identical while they still deflate well.
QByteArray compressible(qsizetype size) {
    QByteArray text;
    for (int line = 0; text.size() < size; ++line)
        text += "linha " + QByteArray::number(line) + " do relatório\n";
    return text;
}

// Each test gets its own temporary folder with three neighbours in it: the archive, the target and
// a folder outside the target. Only the outside folder is made here. The target is left for the
// restore or the test to make, so that a test can check that a refused restore did not even create
// it.
class RestorerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(outside())); }

    QString target() const { return work.filePath("destino"); }
    QString outside() const { return work.filePath("fora"); }
    QString archive() const { return work.filePath("arquivo.zip"); }

    // The request is taken by value and its archive and target are overwritten, so a test fills in
    // only what it varies, and restore({}) runs with the defaults. The cancel flag goes on by
    // reference: a test may change it while the restore runs.
    RestoreReport restore(RestoreRequest request, const std::atomic<bool>& cancel = kNeverCancelled,
                          const RestoreProgress& progress = {}) {
        request.archivePath = archive();
        request.target = target();
        return restoreArchive(request, cancel, progress);
    }

    QTemporaryDir work;
};

// --- A tree kept whole, by every writer ---

enum class Maker { Ours, OursEncrypted, Zip, SevenZip, SevenZipEncrypted };

struct MakerCase {
    const char* name;
    Maker maker;
    // The most seconds a restored time may be away from kTime. DOS times move in steps of two
    // seconds.
    qint64 timeSlack;  // 7z keeps the DOS time only
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type. A failure then shows the case's name instead of a dump of its bytes. The other PrintTo
// functions below serve the same end.
void PrintTo(const MakerCase& c, std::ostream* out) {
    *out << c.name;
}

const QByteArray kPassword = "s3nh@ forte";

// One source tree and one set of checks, run once for each writer. What differs between writers is
// kept to makeArchive, which knows where each one makes the tree land, and to timeSlack.
class TreeTest : public RestorerTest, public ::testing::WithParamInterface<MakerCase> {
protected:
    // The order matters: contents first, then modes, then times. Writing a file or adding one to a
    // folder moves its modification time, and on Linux a write can also clear the setuid bit.
    void SetUp() override {
        RestorerTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(tree() + "/sub"));
        ASSERT_TRUE(QDir().mkpath(tree() + "/vazia"));
        writeBytes(tree() + "/a.txt", "alfa\n");
        writeBytes(tree() + "/run.sh", "#!/bin/sh\necho oi\n");
        writeBytes(tree() + "/suid.sh", "#!/bin/sh\n");
        writeBytes(tree() + "/sub/grande.txt", big);
        writeBytes(tree() + "/sub/maior.txt", bigger);
        // The link's text is relative, so it can be compared as it stands wherever the tree is
        // restored.
        ASSERT_EQ(symlink("a.txt", QFile::encodeName(tree() + "/elo").constData()), 0);
        // The modes are set explicitly because those of new files and folders depend on the umask
        // of whoever runs the tests.
        chmod(QFile::encodeName(tree() + "/a.txt").constData(), 0640);
        chmod(QFile::encodeName(tree() + "/run.sh").constData(), 0755);
        chmod(QFile::encodeName(tree() + "/suid.sh").constData(), 04755);
        chmod(QFile::encodeName(tree() + "/sub").constData(), 0750);
        for (const char* name :
             {"a.txt", "run.sh", "suid.sh", "sub/grande.txt", "sub/maior.txt", "elo", "sub"})
            setModified(tree() + "/" + name, kTime);
    }

    QString sources() const { return work.filePath("fontes"); }
    QString tree() const { return sources() + "/arvore"; }

    // Writes the archive; where the tree lands under the target.
    QString makeArchive() {
        // zip and 7z are run from sources() with the name "arvore", so the tree lands at
        // target()/arvore. Our writer is given full paths and keeps them, so there the tree lands
        // at target() followed by its whole source path. A writer that fails gives an empty path,
        // on which the test stops.
        const Maker maker = GetParam().maker;
        if (maker == Maker::Zip)
            return zipFolder(sources(), "arvore", archive()) ? target() + "/arvore" : "";
        if (maker == Maker::SevenZip || maker == Maker::SevenZipEncrypted) {
            const QString password = maker == Maker::SevenZip ? "" : QString::fromUtf8(kPassword);
            return sevenZipFolder(sources(), "arvore", archive(), password) ? target() + "/arvore"
                                                                            : "";
        }
        TtsqZip zip;
        const QByteArray password = maker == Maker::Ours ? QByteArray() : kPassword;
        const Archiver::Result result =
            zip.writeArchive(archive(), {tree() + "/*.*"}, password, {}, {});
        return result == Archiver::Result::Complete ? target() + tree() : "";
    }

    // Inflated whole, and piece by piece: past EntryReader::kWholeEntryBytes.
    const QByteArray big = compressible(3 * 1024 * 1024);
    // Since compressible only rounds up, this is sure to be past the limit, whatever the limit is
    // changed to. The size of "big" is fixed instead, so it covers the whole-entry route only
    // while the limit is not below it.
    const QByteArray bigger = compressible(qsizetype(EntryReader::kWholeEntryBytes) + 4096);
    ProgramFolderForTest program;
};

TEST_P(TreeTest, RestoresContentsModesLinksAndTimes) {
    const QString restored = makeArchive();
    ASSERT_FALSE(restored.isEmpty()) << "the archive was not written";
    RestoreRequest request;
    // The password is given for the plain archives too, so these cases also check that an unneeded
    // password does no harm.
    request.password = kPassword;
    // Starting at -1 tells "never called" from a report of 0, and a first report of 0 does not
    // count as a step back.
    qint64 lastDone = -1;
    qint64 lastTotal = -1;
    bool backwards = false;
    const RestoreReport report = restore(request, kNeverCancelled, [&](qint64 done, qint64 total) {
        // Once set, the flag stays set, so a single step back is caught even if later reports
        // climb again.
        backwards = backwards || done < lastDone;
        lastDone = done;
        lastTotal = total;
    });
    ASSERT_EQ(report.outcome, RestoreOutcome::Done) << problemsOf(report);

    EXPECT_EQ(readBytes(restored + "/a.txt"), "alfa\n");
    EXPECT_EQ(readBytes(restored + "/sub/grande.txt"), big);
    EXPECT_EQ(readBytes(restored + "/sub/maior.txt"), bigger);
    EXPECT_EQ(modeOf(restored + "/a.txt"), 0640u);
    EXPECT_EQ(modeOf(restored + "/run.sh"), 0755u);
    EXPECT_EQ(modeOf(restored + "/suid.sh"), 0755u) << "the setuid bit is dropped";
    EXPECT_EQ(modeOf(restored + "/sub"), 0750u);
    EXPECT_TRUE(QFileInfo(restored + "/vazia").isDir());
    EXPECT_EQ(linkTargetOf(restored + "/elo"), "a.txt");
    // The time of "sub" holds only if it is set after the files inside it are written, as creating
    // them moves the folder's time. The time of "elo" is that of the link itself.
    for (const char* name : {"a.txt", "sub/grande.txt", "sub", "elo"}) {
        EXPECT_LE(qAbs(modifiedOf(restored + "/" + name) - kTime), GetParam().timeSlack) << name;
    }

    // The small files are "alfa\n" with 5 bytes, run.sh with 10 + 8 = 18 and suid.sh with 10.
    // Folders and the link add nothing to the count, which must agree in the report and in the
    // last progress call.
    const qint64 fileBytes = 5 + 18 + 10 + big.size() + bigger.size();
    EXPECT_EQ(report.bytes, fileBytes);
    EXPECT_EQ(lastDone, fileBytes);
    EXPECT_EQ(lastTotal, fileBytes);
    EXPECT_FALSE(backwards);
    EXPECT_EQ(leftovers(target()), QStringList());
}

// GoogleTest takes only letters, digits and underscores in these names, and they must differ
// within a suite. The same goes for the other suites below that are named from their cases.
INSTANTIATE_TEST_SUITE_P(
    Restorer, TreeTest,
    ::testing::Values(MakerCase{"ours", Maker::Ours, 0},
                      MakerCase{"ours_encrypted", Maker::OursEncrypted, 0},
                      MakerCase{"zip", Maker::Zip, 0}, MakerCase{"sevenzip", Maker::SevenZip, 2},
                      MakerCase{"sevenzip_encrypted", Maker::SevenZipEncrypted, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Hostile names ---

struct HostileCase {
    const char* name;
    QList<MadeEntry> entries;  // besides a harmless "bom.txt"
    // May hold "@FORA@", which the test replaces just as it does in the entries.
    QString refusedEntry;
    // Only the start of the reported reason is compared with this.
    QString reason;
};

void PrintTo(const HostileCase& c, std::ostream* out) {
    *out << c.name;
}

class HostileTest : public RestorerTest, public ::testing::WithParamInterface<HostileCase> {
protected:
    // "@FORA@" in the case's names and data stands for the folder outside the target.
    QList<MadeEntry> entries() const {
        // The harmless entry comes first in each archive. It must still be restored, which is why
        // the expected outcome is Partial and not Failed.
        QList<MadeEntry> entries{{"bom.txt", "bom"}};
        // Each entry is copied before the replacement, because the case is shared and constant
        // while the outside folder's path is new for each test. In a link entry the data is the
        // link's target, so it needs the replacement as much as the name.
        for (MadeEntry entry : GetParam().entries) {
            entry.name.replace("@FORA@", outside());
            entry.data.replace("@FORA@", QFile::encodeName(outside()));
            entries.append(entry);
        }
        return entries;
    }
};

TEST_P(HostileTest, RefusesTheEntryAndWritesNothingOutside) {
    ASSERT_TRUE(QDir().mkpath(target()));
    // Planted for every case, though only the "no_disco" cases go through it. It leads out of the
    // target and is there before the restore starts.
    ASSERT_EQ(symlink(QFile::encodeName(outside()).constData(),
                      QFile::encodeName(target() + "/no_disco").constData()),
              0);
    ASSERT_TRUE(pythonZip(archive(), entries()));

    const RestoreReport report = restore({});
    EXPECT_EQ(report.outcome, RestoreOutcome::Partial) << problemsOf(report);
    QString refused = GetParam().refusedEntry;
    refused.replace("@FORA@", outside());
    EXPECT_TRUE(reasonFor(report.refused, refused).startsWith(GetParam().reason))
        << problemsOf(report);
    EXPECT_EQ(readBytes(target() + "/bom.txt"), "bom");
    // From "destino", both ../fora/x and a/../../fora/x come out at fora/x, so a name that got
    // through would show up here.
    EXPECT_EQ(namesIn(outside()), QStringList());
    // The listing of the parent folder catches anything written beside the target rather than in
    // the outside folder.
    EXPECT_EQ(namesIn(work.path()), QStringList({"arquivo.zip", "destino", "fora"}));
}

// The file type bits make the entry a symbolic link, with its data as the target.
const quint32 kLink = S_IFLNK | 0777;

// The first three names leave the target, or would, by their own text. The other three look
// harmless and get out only through a link: "mau" is brought by the archive itself, while
// "no_disco" is already on disk. The two kinds of link give different reasons.
INSTANTIATE_TEST_SUITE_P(
    Restorer, HostileTest,
    ::testing::Values(
        HostileCase{"absolute", {{"@FORA@/x", "mal"}}, "@FORA@/x", "nome absoluto"},
        HostileCase{"parent", {{"../fora/x", "mal"}}, "../fora/x", "contém .."},
        HostileCase{"parent_inside", {{"a/../../fora/x", "mal"}}, "a/../../fora/x", "contém .."},
        HostileCase{"through_link_entry",
                    {{"mau", "@FORA@", kLink}, {"mau/x", "mal"}},
                    "mau/x",
                    "passa por um link"},
        HostileCase{
            "through_link_on_disk", {{"no_disco/x", "mal"}}, "no_disco/x", "não passa pelo link"},
        HostileCase{"folder_through_link_on_disk",
                    {{"no_disco/sub/", {}, S_IFDIR | 0755}},
                    "no_disco/sub/",
                    "não passa pelo link"}),
    [](const auto& info) { return std::string(info.param.name); });

// A link on disk is not gone through even where it stays inside the target
// (whoever planted it chose where it leads); a link entry pointing out is
// restored as a link, never followed.
TEST_F(RestorerTest, GoesThroughNoLinkOnDiskAndRestoresLinksAsLinks) {
    ASSERT_TRUE(QDir().mkpath(target() + "/real"));
    ASSERT_EQ(symlink("real", QFile::encodeName(target() + "/atalho").constData()), 0);
    ASSERT_TRUE(pythonZip(
        archive(), {{"atalho/x", "dentro"}, {"para_fora", QFile::encodeName(outside()), kLink}}));
    const RestoreReport report = restore({});
    EXPECT_EQ(report.outcome, RestoreOutcome::Partial) << problemsOf(report);
    EXPECT_TRUE(reasonFor(report.refused, "atalho/x").startsWith("não passa pelo link"))
        << problemsOf(report);
    EXPECT_EQ(namesIn(target() + "/real"), QStringList());
    EXPECT_EQ(linkTargetOf(target() + "/para_fora"), outside());
    // Only "para_fora" counts: a link made as a link is a restored entry, a refused entry is not.
    EXPECT_EQ(report.restored, 1);
}

// --- Damaged data ---

// Random bytes deflate to stored blocks, so the changed byte keeps the size
// and only the CRC tells: in an entry inflated whole, and in one inflated
// piece by piece.
class DamagedTest : public RestorerTest, public ::testing::WithParamInterface<qsizetype> {};

TEST_P(DamagedTest, DamagedEntryLeavesNothingUnderItsNameAndTheOthersRestore) {
    const QByteArray text = randomBytes(GetParam());
    // The entry to damage must come first, because the offsets below are read from the start of
    // the archive, where its local header lies.
    ASSERT_TRUE(pythonZip(archive(), {{"pasta/grande.txt", text}, {"pasta/bom.txt", "bom"}}));
    QByteArray bytes = readBytes(archive());
    // The data follows the 30 fixed bytes of the local header, the name and the extra field, whose
    // lengths are at 26 and 28. "pasta/grande.txt" has 16 bytes, so with no extra field the data
    // would start at 46. The compressed size is at 18, and half of it leads to the middle.
    const qsizetype data = 30 + u16At(bytes, 26) + u16At(bytes, 28);
    const qsizetype middle = data + u32At(bytes, 18) / 2;
    // An exclusive or with a value other than zero is sure to change the byte, whatever it was.
    bytes[middle] = char(bytes[middle] ^ 0x5a);
    writeBytes(archive(), bytes);

    const RestoreReport report = restore({});
    EXPECT_EQ(report.outcome, RestoreOutcome::Partial);
    EXPECT_EQ(reasonFor(report.failed, "pasta/grande.txt"), "dados danificados: CRC error")
        << problemsOf(report);
    // The listing shows that neither the damaged file nor a partial one under another name stays
    // behind.
    EXPECT_EQ(namesIn(target() + "/pasta"), QStringList({"bom.txt"}));
    EXPECT_EQ(report.restored, 1);
}

INSTANTIATE_TEST_SUITE_P(Restorer, DamagedTest,
                         ::testing::Values(qsizetype(1024 * 1024),
                                           qsizetype(EntryReader::kWholeEntryBytes) + 4096),
                         [](const auto& info) {
                             // The name depends on the limit. Were kWholeEntryBytes set below 1
                             // MiB, both cases would be called "piece_by_piece", and GoogleTest
                             // does not accept the same name twice.
                             return info.param > qsizetype(EntryReader::kWholeEntryBytes)
                                        ? std::string("piece_by_piece")
                                        : std::string("whole");
                         });

// --- Existing files ---

enum class Existing { File, Folder, LinkOut };

struct ExistingCase {
    const char* name;
    ExistingFiles rule;
    Existing existing;
    // Reading follows a link, so "intocado" here means that the link is still in place and still
    // leads to the file outside.
    QByteArray atPlace;  // what reading the place gives afterwards
    bool placeIsLink;
    // Each case has one entry, so at most one of these is 1. A kept copy counts in keptBoth and
    // not in restored; a failed entry counts in none of them.
    qint64 restored, skipped, keptBoth;
    QString failure;  // the reason the entry failed, if it does
};

void PrintTo(const ExistingCase& c, std::ostream* out) {
    *out << c.name;
}

class ExistingTest : public RestorerTest, public ::testing::WithParamInterface<ExistingCase> {};

TEST_P(ExistingTest, FollowsTheRule) {
    const ExistingCase& c = GetParam();
    ASSERT_TRUE(pythonZip(archive(), {{"a.txt", "novo"}}));
    ASSERT_TRUE(QDir().mkpath(target()));
    const QString place = target() + "/a.txt";
    // Written for every case, so the check that it is untouched can be made without conditions. It
    // matters most for "overwrite_link", where the link must be replaced and not written through.
    writeBytes(outside() + "/alvo.txt", "intocado");
    if (c.existing == Existing::File) writeBytes(place, "velho");
    if (c.existing == Existing::Folder) {
        ASSERT_TRUE(QDir().mkpath(place));
    }
    if (c.existing == Existing::LinkOut) {
        ASSERT_EQ(symlink(QFile::encodeName(outside() + "/alvo.txt").constData(),
                          QFile::encodeName(place).constData()),
                  0);
    }

    RestoreRequest request;
    request.existing = c.rule;
    const RestoreReport report = restore(request);

    EXPECT_EQ(report.outcome, c.failure.isEmpty() ? RestoreOutcome::Done : RestoreOutcome::Partial)
        << problemsOf(report);
    EXPECT_EQ(readBytes(place), c.atPlace);
    EXPECT_EQ(QFileInfo(place).isSymLink(), c.placeIsLink);
    EXPECT_EQ(readBytes(outside() + "/alvo.txt"), "intocado");
    EXPECT_EQ(report.restored, c.restored);
    EXPECT_EQ(report.skipped, c.skipped);
    EXPECT_EQ(report.keptBoth, c.keptBoth);
    if (!c.failure.isEmpty()) {
        EXPECT_EQ(reasonFor(report.failed, "a.txt"), c.failure);
    }
    // The copy's name carries the moment of the restore, which the test cannot know, so it is
    // found by a pattern.
    const QStringList kept = QDir(target()).entryList({"a (restaurado *).txt"});
    // This has to stop the test on a mismatch, because kept[0] is read next.
    ASSERT_EQ(kept.size(), c.keptBoth);
    if (c.keptBoth) {
        EXPECT_EQ(readBytes(target() + "/" + kept[0]), "novo");
    }
    EXPECT_EQ(leftovers(target()), QStringList());
}

const QByteArray kFolderRead = "<missing>";  // readBytes of a folder

// Three rules against three things in the way. Overwriting a file or a link replaces it, but a
// folder is never replaced by a file: that entry fails and the folder stays. Skip and KeepBoth
// treat all three alike.
INSTANTIATE_TEST_SUITE_P(
    Restorer, ExistingTest,
    ::testing::Values(
        ExistingCase{"skip_file", ExistingFiles::Skip, Existing::File, "velho", false, 0, 1, 0, {}},
        ExistingCase{
            "overwrite_file", ExistingFiles::Overwrite, Existing::File, "novo", false, 1, 0, 0, {}},
        ExistingCase{
            "keep_both_file", ExistingFiles::KeepBoth, Existing::File, "velho", false, 0, 0, 1, {}},
        ExistingCase{
            "skip_folder", ExistingFiles::Skip, Existing::Folder, kFolderRead, false, 0, 1, 0, {}},
        ExistingCase{"overwrite_folder", ExistingFiles::Overwrite, Existing::Folder, kFolderRead,
                     false, 0, 0, 0, "é uma pasta"},
        ExistingCase{"keep_both_folder",
                     ExistingFiles::KeepBoth,
                     Existing::Folder,
                     kFolderRead,
                     false,
                     0,
                     0,
                     1,
                     {}},
        ExistingCase{
            "skip_link", ExistingFiles::Skip, Existing::LinkOut, "intocado", true, 0, 1, 0, {}},
        ExistingCase{"overwrite_link",
                     ExistingFiles::Overwrite,
                     Existing::LinkOut,
                     "novo",
                     false,
                     1,
                     0,
                     0,
                     {}},
        ExistingCase{"keep_both_link",
                     ExistingFiles::KeepBoth,
                     Existing::LinkOut,
                     "intocado",
                     true,
                     0,
                     0,
                     1,
                     {}}),
    [](const auto& info) { return std::string(info.param.name); });

// An existing folder for a folder entry is used, not skipped, and keeps its
// own mode.
TEST_F(RestorerTest, ExistingFolderTakesTheEntrysContents) {
    // The entry says 0700 and the folder on disk gets 0751, so the final mode shows which of the
    // two won.
    ASSERT_TRUE(pythonZip(archive(), {{"pasta/", {}, S_IFDIR | 0700}, {"pasta/x", "x"}}));
    ASSERT_TRUE(QDir().mkpath(target() + "/pasta"));
    chmod(QFile::encodeName(target() + "/pasta").constData(), 0751);
    const RestoreReport report = restore({});
    EXPECT_EQ(report.outcome, RestoreOutcome::Done) << problemsOf(report);
    EXPECT_EQ(report.skipped, 0);
    // Only folders the restore makes itself are counted, and this one was already there.
    EXPECT_EQ(report.folders, 0);
    EXPECT_EQ(readBytes(target() + "/pasta/x"), "x");
    EXPECT_EQ(modeOf(target() + "/pasta"), 0751u);
}

// --- Passwords ---

struct PasswordCase {
    const char* name;
    QByteArray password;
    RestoreOutcome outcome;
};

void PrintTo(const PasswordCase& c, std::ostream* out) {
    *out << c.name;
}

class PasswordTest : public RestorerTest, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(PasswordTest, AWrongPasswordWritesNothing) {
    const QString sources = work.filePath("fontes");
    // The file lies two folders deep, so folders could be made before any data is decrypted. The
    // check that the target does not exist shows that the password is tried before that.
    ASSERT_TRUE(QDir().mkpath(sources + "/cofre/sub"));
    writeBytes(sources + "/cofre/sub/segredo.txt", "segredo");
    ASSERT_TRUE(sevenZipFolder(sources, "cofre", archive(), QString::fromUtf8(kPassword)));

    RestoreRequest request;
    request.password = GetParam().password;
    const RestoreReport report = restore(request);
    EXPECT_EQ(report.outcome, GetParam().outcome) << problemsOf(report);
    if (GetParam().outcome == RestoreOutcome::Done) {
        EXPECT_EQ(readBytes(target() + "/cofre/sub/segredo.txt"), "segredo");
    } else {
        // A wrong password ends the whole restore, so the reason is that of the report and not of
        // one entry. Giving no password at all ends the same way.
        EXPECT_EQ(report.reason, "Senha do Arquivo Incorreta!");
        EXPECT_FALSE(QFileInfo::exists(target())) << "not even a folder is made";
    }
}

INSTANTIATE_TEST_SUITE_P(Restorer, PasswordTest,
                         ::testing::Values(PasswordCase{"right", kPassword, RestoreOutcome::Done},
                                           PasswordCase{"wrong", "outra",
                                                        RestoreOutcome::WrongPassword},
                                           PasswordCase{"none", {}, RestoreOutcome::WrongPassword}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Paths asked for ---

struct PathsCase {
    const char* name;
    QStringList paths;
    RestoreOutcome outcome;
    // Includes the parent folders that had to be made: asking for "casa/a.txt" alone also gives
    // "casa".
    QStringList written;  // under the target, every file and folder
    QStringList unmatched;
};

void PrintTo(const PathsCase& c, std::ostream* out) {
    *out << c.name;
}

class PathsTest : public RestorerTest, public ::testing::WithParamInterface<PathsCase> {};

TEST_P(PathsTest, TakesWhatThePathsName) {
    // "casa/subsolo.txt" is there because it begins with "casa/sub". Matching by plain prefix
    // would take it along with the folder; matching by whole path parts leaves it out.
    ASSERT_TRUE(pythonZip(archive(), {{"casa/", {}, S_IFDIR | 0755},
                                      {"casa/a.txt", "a"},
                                      {"casa/sub/", {}, S_IFDIR | 0755},
                                      {"casa/sub/b.txt", "b"},
                                      {"casa/subsolo.txt", "c"}}));
    RestoreRequest request;
    request.paths = GetParam().paths;
    const RestoreReport report = restore(request);
    EXPECT_EQ(report.outcome, GetParam().outcome) << problemsOf(report);
    EXPECT_EQ(everythingUnder(target()), GetParam().written);
    EXPECT_EQ(report.unmatched, GetParam().unmatched);
    if (GetParam().outcome == RestoreOutcome::Failed) {
        EXPECT_FALSE(QFileInfo::exists(target())) << "nothing written";
    }
}

// Slashes at the start or end of a path make no difference: "casa/sub" and "/casa/sub/" give the
// same list. One path that matches nothing makes the outcome Partial, and Failed comes when none
// matches. Unmatched paths are reported back in either case.
INSTANTIATE_TEST_SUITE_P(
    Restorer, PathsTest,
    ::testing::Values(
        PathsCase{"one_file", {"/casa/a.txt"}, RestoreOutcome::Done, {"casa", "casa/a.txt"}, {}},
        PathsCase{"folder",
                  {"casa/sub"},
                  RestoreOutcome::Done,
                  {"casa", "casa/sub", "casa/sub/b.txt"},
                  {}},
        PathsCase{"folder_with_slash",
                  {"/casa/sub/"},
                  RestoreOutcome::Done,
                  {"casa", "casa/sub", "casa/sub/b.txt"},
                  {}},
        PathsCase{"one_unmatched",
                  {"casa/a.txt", "casa/nada"},
                  RestoreOutcome::Partial,
                  {"casa", "casa/a.txt"},
                  {"casa/nada"}},
        PathsCase{"none_matched", {"nada"}, RestoreOutcome::Failed, {}, {"nada"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Our writer's older AES form ---

struct OlderAesCase {
    const char* name;
    QByteArray data;  // random bytes do not deflate: stored
    bool damaged;     // a byte in the middle of its encrypted data flipped
    QString failure;  // the start of the reason it fails with, if it does
};

void PrintTo(const OlderAesCase& c, std::ostream* out) {
    *out << c.name;
}

class OlderAesTest : public RestorerTest, public ::testing::WithParamInterface<OlderAesCase> {};

TEST_P(OlderAesTest, DeflatedEntriesRestoreWhenTheirCodeChecks) {
    ProgramFolderForTest program;
    const QString source = work.filePath("fontes/dados.txt");
    ASSERT_TRUE(QDir().mkpath(work.filePath("fontes")));
    writeBytes(source, GetParam().data);
    TtsqZip zip;
    ASSERT_EQ(zip.writeArchive(archive(), {source}, kPassword, {}, {}), Archiver::Result::Complete);
    QByteArray bytes = readBytes(archive());
    makeOlderAesForm(bytes);
    if (GetParam().damaged) {
        // The place is worked out after the change of form, so the lengths are those of the bytes
        // that go to disk. As in DamagedTest, it is the middle of the first entry's data.
        const qsizetype data = 30 + u16At(bytes, 26) + u16At(bytes, 28) + u32At(bytes, 18) / 2;
        bytes[data] = char(bytes[data] ^ 0x5a);
    }
    writeBytes(archive(), bytes);

    RestoreRequest request;
    request.password = kPassword;
    const RestoreReport report = restore(request);
    // Our writer keeps the full source path, so the file lands at the target followed by that
    // path.
    const QString restored = target() + source;
    if (GetParam().failure.isEmpty()) {
        EXPECT_EQ(report.outcome, RestoreOutcome::Done) << problemsOf(report);
        EXPECT_EQ(readBytes(restored), GetParam().data);
    } else {
        EXPECT_EQ(report.outcome, RestoreOutcome::Partial);
        // The entry's name has no leading slash, so the first character of the source path is
        // dropped to find it in the report.
        EXPECT_TRUE(reasonFor(report.failed, source.mid(1)).startsWith(GetParam().failure))
            << problemsOf(report);
        EXPECT_FALSE(QFileInfo::exists(restored));
        EXPECT_EQ(leftovers(target()), QStringList());
    }
}

// The "stored" case is not damaged and still must fail: in this form an entry that was not
// deflated is turned down for what it is. Random bytes are used to make the writer store it.
INSTANTIATE_TEST_SUITE_P(
    Restorer, OlderAesTest,
    ::testing::Values(OlderAesCase{"deflated", compressible(3 * 1024 * 1024), false, {}},
                      OlderAesCase{"deflated_damaged", compressible(3 * 1024 * 1024), true,
                                   "dados danificados: "},
                      OlderAesCase{"stored", randomBytes(4096), false,
                                   "entrada AES de uma versão anterior"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Cancel ---

TEST_F(RestorerTest, CancelLeavesNoHalfWrittenFile) {
    // The entry must be large enough for progress to be reported while it is still being written.
    // Random bytes keep it just as large inside the archive.
    ASSERT_TRUE(pythonZip(archive(), {{"grande.bin", randomBytes(16 * 1024 * 1024)}}));
    std::atomic<bool> cancel{false};
    const RestoreReport report = restore({}, cancel, [&](qint64 done, qint64) {
        // Waiting for the first bytes puts the cancel in the middle of the file. Cancelling at 0
        // could stop the restore before it had anything to clean up.
        if (done > 0) cancel = true;
    });
    EXPECT_EQ(report.outcome, RestoreOutcome::Cancelled);
    EXPECT_EQ(namesIn(target()), QStringList());
}

// --- Names of kept copies ---

TEST(KeptBothNameTest, MarksTheNameBeforeItsExtension) {
    // Hour, minute and second have one digit each, so 8:05:07 must come out padded as 080507.
    const QDateTime when(QDate(2024, 3, 9), QTime(8, 5, 7));
    EXPECT_EQ(keptBothName("nota.txt", when), "nota (restaurado 2024-03-09 080507).txt");
    // Only what follows the last dot counts as the extension, so the mark goes between "copia.tar"
    // and ".gz".
    EXPECT_EQ(keptBothName("copia.tar.gz", when), "copia.tar (restaurado 2024-03-09 080507).gz");
    EXPECT_EQ(keptBothName("LEIAME", when), "LEIAME (restaurado 2024-03-09 080507)");
    // A dot at the very start does not begin an extension, so the mark goes at the end, as for a
    // name with no dot.
    EXPECT_EQ(keptBothName(".bashrc", when), ".bashrc (restaurado 2024-03-09 080507)");
    // The number goes inside the brackets after the time, which gives another name for the same
    // file in the same second.
    EXPECT_EQ(keptBothName("nota.txt", when, 2), "nota (restaurado 2024-03-09 080507 2).txt");
    EXPECT_EQ(keptBothName("LEIAME", when, 12), "LEIAME (restaurado 2024-03-09 080507 12)");
}

}  // namespace
