/*
 * Checks which archives removeOldRestorePoints deletes from a temporary folder and which names
 * neededByNewest reports as still required. The first fixture uses two-byte stubs without a
 * catalogue, so name and age decide. The second writes real encrypted zips whose catalogues tie
 * each incremental or differential run to the run it builds on; its SetUp builds the chain of one
 * table row, and both parameterised tests judge that chain by the same survivor list. Ages are
 * modification times, set after the content is written because writing would move them to now.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QMap>
#include <QTemporaryDir>

#include <zip.h>

#include "backup/catalogue.h"
#include "backup/retention.h"
#include "support/catalogue_texts.h"
#include "support/qt_print.h"
#include "support/test_files.h"

namespace {

class RetentionTest : public ::testing::Test {
protected:
    // QTemporaryDir reports a failed creation through isValid, so a test stops here instead of
    // working on an empty path.
    void SetUp() override { ASSERT_TRUE(folder.isValid() && outside.isValid()); }

    // A file `name` in the folder, modified `daysAgo` days ago.
    QString file(const QString& name, int daysAgo) {
        const QString path = folder.filePath(name);
        writeBytes(path, "PK");
        QFile handle(path);
        // setFileTime needs an open file, and ReadWrite opens it without truncating, so the bytes
        // just written stay.
        EXPECT_TRUE(handle.open(QIODevice::ReadWrite));
        EXPECT_TRUE(handle.setFileTime(QDateTime::currentDateTime().addDays(-daysAgo),
                                       QFileDevice::FileModificationTime));
        return path;
    }

    QTemporaryDir folder;
    // Holds the target of a link, so a deletion that followed the link would show here.
    QTemporaryDir outside;
};

// Five recognised archives are 0 to 4 days old and three are kept, so those of 3 and 4 days go.
// The two middle names must be counted as well: were one not recognised, the 3-day-old archive
// would move into the third place and survive.
TEST_F(RetentionTest, DeletesOnlyTheProgramsOldestArchivesBeyondN) {
    const QString written = file(QStringLiteral("Backup_14122026103000.zip"), 0);
    file(QStringLiteral("Backup_Sáb.zip"), 1);
    file(QStringLiteral("Backup_1122026.zip"), 2);
    file(QStringLiteral("Backup_01122026.zip"), 3);
    file(QStringLiteral("Backup_Seg.zip"), 4);
    // Each name misses the recognised forms by one detail: nine or six digits where seven, eight
    // and fourteen are accepted, another extension or suffix, a lower-case prefix, a missing
    // accent, a weekday in full. At 30 days they are the oldest files present, so a looser match
    // would delete them first.
    const QStringList foreign{"Backup_notes.zip", "Backup_12.txt",      "Backup_123456789.zip",
                              "backup_Seg.zip",   "Backup_Seg.zip.tmp", "Backup_123456.zip",
                              "Backup_Sab.zip",   "Backup_Domingo.zip"};
    for (const QString& name : foreign) file(name, 30);
    // A folder and, below, a link carry valid archive names. Both are new, so if they were counted
    // they would take two of the three places and push out the archive of one day.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("Backup_Dom.zip")));
    const QString precious = outside.filePath("precious.zip");
    writeBytes(precious, "PK");
    ASSERT_TRUE(QFile::link(precious, folder.filePath("Backup_Qua.zip")));

    const RetentionResult result = removeOldRestorePoints(folder.path(), 3, written, {});

    // List equality is by position, so this also fixes the order of the report: the 3-day-old
    // archive before the 4-day-old one.
    EXPECT_EQ(result.removed, (QStringList{folder.filePath("Backup_01122026.zip"),
                                           folder.filePath("Backup_Seg.zip")}));
    EXPECT_TRUE(result.failures.isEmpty());
    QStringList survivors = foreign;
    survivors << "Backup_14122026103000.zip"
              << "Backup_Sáb.zip"
              << "Backup_1122026.zip"
              << "Backup_Dom.zip"
              << "Backup_Qua.zip";
    // The folder listing is compared by position too, hence the sort after the program's names are
    // appended to the foreign ones.
    survivors.sort();
    EXPECT_EQ(namesIn(folder.path()), survivors);
    EXPECT_EQ(readBytes(precious), "PK");
}

// With one place to fill, time alone would choose the one-day-old archive. The nine-day-old one
// takes the place because it was passed as just written, and the two newer ones go.
TEST_F(RetentionTest, TheArchiveJustWrittenIsKeptWhateverItsTime) {
    const QString written = file(QStringLiteral("Backup_Ter.zip"), 9);
    file(QStringLiteral("Backup_Qua.zip"), 1);
    file(QStringLiteral("Backup_Qui.zip"), 2);

    const RetentionResult result = removeOldRestorePoints(folder.path(), 1, written, {});

    EXPECT_EQ(namesIn(folder.path()), QStringList{"Backup_Ter.zip"});
    EXPECT_EQ(result.removed.size(), 2);
}

TEST_F(RetentionTest, NoneOrZeroKeepsAll) {
    const QString written = file(QStringLiteral("Backup_Ter.zip"), 0);
    file(QStringLiteral("Backup_Qua.zip"), 1);
    // Zero and negative values mean no limit; 2 equals the number of archives and 5 exceeds it, so
    // there is nothing beyond the limit to remove.
    for (int keep : {0, -1, 2, 5}) {
        const RetentionResult result = removeOldRestorePoints(folder.path(), keep, written, {});
        EXPECT_TRUE(result.removed.isEmpty()) << keep;
        EXPECT_EQ(namesIn(folder.path()).size(), 2) << keep;
    }
}

}  // namespace

namespace {

// One archive of a chain: its name, its age, and the archive it builds on.
struct Point {
    // Yes stores a valid catalogue, No stores an ordinary entry in its place, and Unreadable
    // stores a catalogue entry whose text cannot be parsed.
    enum Catalogued { Yes, No, Unreadable };
    Point(QString name, int daysAgo, QString base = {}, Catalogued catalogued = Yes)
        : name(std::move(name)), daysAgo(daysAgo), base(std::move(base)), catalogued(catalogued) {}

    QString name;
    int daysAgo;
    QString base;  // empty: a full run
    Catalogued catalogued;
};

struct PointsCase {
    // Becomes part of the test's name, so it must be unique in the table and hold just letters,
    // digits and underscores.
    const char* name;
    QList<Point> points;  // oldest first; the last is the archive just written
    // Counts the newest points, not the files left: keeping 1 of a four-link incremental chain
    // leaves four archives.
    int keep;
    QStringList survivors;
};

// Writes each archive with a catalogue of one file changed by its run and
// one held since the chain's full run, as the run's catalogue names them.
class RestorePointRetentionTest : public ::testing::TestWithParam<PointsCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // Filled while walking from the oldest point, so a base must come before the points built
        // on it; otherwise value() gives an empty name. For kF1, kI1, kI2 the lookup of kI2 finds
        // what kI1 was given, which is kF1.
        QMap<QString, QString> fullOf;  // an archive's chain's full run
        for (const Point& point : GetParam().points) {
            fullOf[point.name] = point.base.isEmpty() ? point.name : fullOf.value(point.base);
            write(point, fullOf[point.name]);
        }
    }

    void write(const Point& point, const QString& full) {
        PointTree tree;
        Catalogue& catalogue = tree.catalogue;
        // The id is derived from the name, so a later point can state its base's id without
        // reading the base's catalogue.
        catalogue.id = "id-" + point.name;
        catalogue.archive = point.name;
        catalogue.kind = point.base.isEmpty() ? RunKind::Full : RunKind::Incremental;
        if (!point.base.isEmpty()) catalogue.base = CatalogueBase{point.base, "id-" + point.base};
        // The first file is held by this archive and the second by the full run. In a full run
        // both holders are the archive itself.
        tree.items = {{"dados/novo.txt", ItemKind::File, 1, 0, 0644, point.name},
                      {"dados/velho.txt", ItemKind::File, 1, 0, 0644, full}};
        // A full run needs nothing, and a differential lists its full run once because base and
        // full are the same. In the chain kF1, kI1, kI2, kI3 the last lists kF1 and kI2 but not
        // kI1, so kI1 can be kept only by following kI2's own catalogue.
        for (const QString& name : {full, point.base})
            if (!name.isEmpty() && name != point.name && !catalogue.needs.contains(name))
                catalogue.needs << name;
        const QString path = folder.filePath(point.name);
        int error = 0;
        zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE, &error);
        ASSERT_NE(archive, nullptr);
        const QByteArray json =
            point.catalogued == Point::Unreadable ? QByteArray("{não") : catalogueLines(tree);
        const QByteArray data = "x";
        const QByteArray name = point.catalogued == Point::No ? "dados/novo.txt" : kCatalogueEntry;
        const QByteArray& bytes = point.catalogued == Point::No ? data : json;
        // libzip does not copy this buffer, and the final 0 leaves its ownership here. The bytes
        // are read in zip_close, so the arrays behind them must live until then.
        zip_source_t* source =
            zip_source_buffer(archive, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        const zip_int64_t index = zip_file_add(archive, name.constData(), source, 0);
        ASSERT_GE(index, 0);
        ASSERT_EQ(zip_file_set_encryption(archive, zip_uint64_t(index), ZIP_EM_AES_256,
                                          kPassword.constData()),
                  0);
        // The file is written to disk at this point, so its time can be set only afterwards.
        ASSERT_EQ(zip_close(archive), 0);
        QFile handle(path);
        ASSERT_TRUE(handle.open(QIODevice::ReadWrite));
        ASSERT_TRUE(handle.setFileTime(QDateTime::currentDateTime().addDays(-point.daysAgo),
                                       QFileDevice::FileModificationTime));
    }

    QString justWritten() const { return folder.filePath(GetParam().points.last().name); }

    static inline const QByteArray kPassword = "senha";
    QTemporaryDir folder;
};

TEST_P(RestorePointRetentionTest, KeepsEveryArchiveAKeptPointNeeds) {
    const PointsCase& c = GetParam();
    const RetentionResult result =
        removeOldRestorePoints(folder.path(), c.keep, justWritten(), kPassword);
    // Holds for the row with an unreadable old archive too: removing it must not be reported as a
    // failure.
    EXPECT_TRUE(result.failures.isEmpty()) << result.failures.join('\n').toStdString();
    QStringList survivors = c.survivors;
    survivors.sort();
    EXPECT_EQ(namesIn(folder.path()), survivors);
}

// What the server keeps beyond its newest: the same archives, by name.
TEST_P(RestorePointRetentionTest, TheServerKeepsWhatTheLocalCataloguesNeed) {
    const PointsCase& c = GetParam();
    QStringList names;
    for (const Point& point : c.points) names << point.name;
    const std::optional<QStringList> needed =
        neededByNewest(folder.path(), c.keep, justWritten(), kPassword);
    // An empty optional means the needs could not be told, and it must not be dereferenced below.
    ASSERT_TRUE(needed);
    for (const QString& name : c.survivors) {
        // The newest are the last keep names of the row: with five names and keep 2, indexes 3 and
        // 4. Position counts, not age, so the archive just written is among them even when its
        // time is the oldest.
        const bool newest = names.indexOf(name) >= names.size() - c.keep;
        EXPECT_TRUE(newest || needed->contains(name)) << name.toStdString();
    }
    // The opposite check: a name that goes locally must not be listed as needed, or the server
    // would hold on to it.
    for (const QString& name : names) {
        if (c.survivors.contains(name)) continue;
        EXPECT_FALSE(needed->contains(name)) << name.toStdString();
    }
}

// The leading digits rise from 01 to 06 in the order of the runs. The differential and incremental
// series share the stamps 02 to 04 and differ in their suffix.
const QString kF1 = "Backup_01012026100000.zip";
const QString kD1 = "Backup_02012026100000_dif.zip";
const QString kD2 = "Backup_03012026100000_dif.zip";
const QString kD3 = "Backup_04012026100000_dif.zip";
const QString kI1 = "Backup_02012026100000_inc.zip";
const QString kI2 = "Backup_03012026100000_inc.zip";
const QString kI3 = "Backup_04012026100000_inc.zip";
const QString kF2 = "Backup_05012026100000.zip";
const QString kI4 = "Backup_06012026100000_inc.zip";

// With keep 2, kD2 and kD3 hold kF1 while kD1 is needed by neither and goes. In the two rows with
// a later full run, keep 2 covers kF2 and kI4, which need nothing older, so the first chain goes
// whole; keep 3 adds kI2, which brings back kI1 and kF1.
INSTANTIATE_TEST_SUITE_P(
    Chains, RestorePointRetentionTest,
    ::testing::Values(PointsCase{"differentials_keep_their_full_run",
                                 {{kF1, 4}, {kD1, 3, kF1}, {kD2, 2, kF1}, {kD3, 1, kF1}},
                                 2,
                                 {kF1, kD2, kD3}},
                      PointsCase{"incrementals_keep_their_whole_chain",
                                 {{kF1, 4}, {kI1, 3, kF1}, {kI2, 2, kI1}, {kI3, 1, kI2}},
                                 1,
                                 {kF1, kI1, kI2, kI3}},
                      PointsCase{"a_later_full_run_frees_the_chain_before_it",
                                 {{kF1, 6}, {kI1, 5, kF1}, {kI2, 4, kI1}, {kF2, 2}, {kI4, 1, kF2}},
                                 2,
                                 {kF2, kI4}},
                      PointsCase{"a_kept_run_of_the_older_chain_keeps_it",
                                 {{kF1, 6}, {kI1, 5, kF1}, {kI2, 4, kI1}, {kF2, 2}, {kI4, 1, kF2}},
                                 3,
                                 {kF1, kI1, kI2, kF2, kI4}},
                      PointsCase{"an_archive_without_a_catalogue_is_a_full_run",
                                 {{kF1, 3, {}, Point::No}, {kF2, 2}, {kI4, 1, kF2}},
                                 2,
                                 {kF2, kI4}},
                      // Unreadable beyond the newest: no kept point can need it.
                      PointsCase{"an_unreadable_old_archive_no_point_needs_goes",
                                 {{kI1, 5, {}, Point::Unreadable}, {kF2, 2}, {kI4, 1, kF2}},
                                 2,
                                 {kF2, kI4}},
                      // The archive just written is the oldest by time; it stays with its base.
                      PointsCase{"the_archive_just_written_stays_with_its_base",
                                 {{kF1, 3}, {kF2, 1}, {kI4, 9, kF1}},
                                 1,
                                 {kF1, kI4}}),
    [](const auto& info) { return std::string(info.param.name); });

class RestorePointRetentionFolderTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
};

// A kept incremental whose catalogue cannot be read may need any older
// archive: none goes, and the failure says why.
TEST_F(RestorePointRetentionFolderTest, AnUnreadableKeptPointRemovesNothing) {
    // The name has the incremental suffix, so the content cannot be taken for a full run that
    // needs nothing.
    const QString written = folder.filePath(kI3);
    for (const QString& name : {kF1, kI1, kI2}) writeBytes(folder.filePath(name), "PK");
    writeBytes(written, "não é um zip");
    const RetentionResult result = removeOldRestorePoints(folder.path(), 1, written, {});
    EXPECT_TRUE(result.removed.isEmpty());
    // Stops the test before failures[0] is read from an empty list.
    ASSERT_EQ(result.failures.size(), 1);
    EXPECT_TRUE(result.failures[0].contains(kI3)) << result.failures[0].toStdString();
    EXPECT_EQ(namesIn(folder.path()).size(), 4);
    // No value, rather than an empty list, which would say that nothing older is needed.
    EXPECT_FALSE(neededByNewest(folder.path(), 1, written, {}));
}

}  // namespace
