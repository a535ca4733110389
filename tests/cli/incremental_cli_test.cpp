// Differential and incremental runs through the command line: a sequence of
// changes to a real tree, a run after each, then every run's restore point
// restored and compared with the tree as it was at that run; every archive
// read by unzip and 7z; a removed middle archive told by the read-back, the
// next run and the restore.
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <functional>

#include "backup/history.h"
#include "cli_fixture.h"
#include "job/job_endings.h"
#include "support/qt_print.h"
#include "support/zip_reader.h"

namespace {

// The tree as a restore must give it back: each path with its kind, bytes
// or link target, and permission bits.
using TreeState = QMap<QString, QString>;

// The link's own text, as readlink gives it.
QString linkText(const QString& path) {
    char target[4096];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
    return length < 0 ? QString() : QFile::decodeName(QByteArray(target, length));
}

TreeState stateOf(const QString& root) {
    TreeState state;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = path.mid(root.size() + 1);
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        const QString mode = QString::number(st.st_mode & 07777, 8);
        if (info.isSymLink())
            state[name] = QStringLiteral("link ") + linkText(path);
        else if (info.isDir())
            state[name] = QStringLiteral("pasta ") + mode;
        else
            state[name] = QStringLiteral("arquivo ") + mode + ' ' +
                          QString::fromLatin1(
                              QCryptographicHash::hash(readBytes(path), QCryptographicHash::Sha256)
                                  .toHex()
                                  .left(16));
    }
    return state;
}

std::string describe(const TreeState& expected, const TreeState& actual) {
    std::string text;
    for (auto it = expected.begin(); it != expected.end(); ++it)
        if (actual.value(it.key()) != it.value())
            text += "  " + it.key().toStdString() + ": expected " +
                    it.value().left(60).toStdString() + ", got " +
                    actual.value(it.key(), "<absent>").left(60).toStdString() + "\n";
    for (auto it = actual.begin(); it != actual.end(); ++it)
        if (!expected.contains(it.key()))
            text += "  " + it.key().toStdString() + ": not expected\n";
    return text;
}

void setModified(const QString& path, qint64 seconds) {
    const timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ::lutimes(QFile::encodeName(path).constData(), times);
}

class IncrementalCliTest : public CliTest {
public:  // the steps' table changes the tree through file()
    QString data() const { return sources.filePath("dados"); }
    QString file(const QString& name) const { return data() + '/' + name; }

protected:
    void useKind(int kind, int fullEvery) {
        settingsWith(iniBase() + "TIPO_BACKUP=" + QByteArray::number(kind) +
                         "\r\nCOMPLETO_A_CADA=" + QByteArray::number(fullEvery) + "\r\n",
                     {data()});
    }
    // One run; its archive's name (the newest in the primary folder).
    QString backUp() {
        const QStringList before = namesIn(primary.path());
        const CliRun run = this->run({"backup"});
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        for (const QString& name : namesIn(primary.path()))
            if (!before.contains(name)) return name;
        ADD_FAILURE() << "no new archive";
        return {};
    }
    TreeState restoredState(const QString& archive, const QString& into) {
        const CliRun run = this->run({"restore", archive, "--to", into});
        EXPECT_EQ(run.exitCode, 0) << archive.toStdString() << ": " << run.errors.toStdString();
        return stateOf(into + data());
    }
    void initialTree() {
        QDir().mkpath(file("sub"));
        writeBytes(file("a.txt"), "primeira versão de a");
        writeBytes(file("b.txt"), "b");
        writeBytes(file("sub/c.txt"), QByteArray(50000, 'c'));
        writeBytes(file("script.sh"), "#!/bin/sh\necho oi\n");
        QFile::setPermissions(file("script.sh"), QFile::ReadOwner | QFile::WriteOwner |
                                                     QFile::ExeOwner | QFile::ReadGroup);
        QFile::link("a.txt", file("link-a"));
    }
};

// The changes, in order, each followed by a run.
const QList<std::pair<const char*, std::function<void(IncrementalCliTest&)>>>& steps() {
    static const QList<std::pair<const char*, std::function<void(IncrementalCliTest&)>>> list = {
        {"add", [](IncrementalCliTest& t) { writeBytes(t.file("sub/nova.txt"), "nova"); }},
        {"change",
         [](IncrementalCliTest& t) { writeBytes(t.file("a.txt"), "segunda versão, maior"); }},
        {"delete", [](IncrementalCliTest& t) { QFile::remove(t.file("b.txt")); }},
        {"rename",
         [](IncrementalCliTest& t) { QFile::rename(t.file("sub/c.txt"), t.file("sub/c2.txt")); }},
        {"size_in_the_same_second",
         [](IncrementalCliTest& t) {
             const qint64 was = QFileInfo(t.file("sub/nova.txt")).lastModified().toSecsSinceEpoch();
             writeBytes(t.file("sub/nova.txt"), "nova, agora maior");
             setModified(t.file("sub/nova.txt"), was);
         }},
        {"modification_time_only",
         [](IncrementalCliTest& t) { setModified(t.file("a.txt"), 1700000000); }},
        {"mode_only",
         [](IncrementalCliTest& t) {
             QFile::setPermissions(t.file("script.sh"), QFile::ReadOwner | QFile::WriteOwner);
         }},
        {"file_replaced_by_a_folder",
         [](IncrementalCliTest& t) {
             QFile::remove(t.file("a.txt"));
             QDir().mkpath(t.file("a.txt"));
             writeBytes(t.file("a.txt/dentro.txt"), "dentro");
         }},
        {"new_link", [](IncrementalCliTest& t) { QFile::link("sub/c2.txt", t.file("link-c")); }},
    };
    return list;
}

struct KindCase {
    const char* name;
    int kind;
    int fullEvery;
};

void PrintTo(const KindCase& c, std::ostream* os) {
    *os << c.name;
}

class RestorePoints : public IncrementalCliTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(RestorePoints, EachRunGivesBackTheTreeAsItWasThen) {
    useKind(GetParam().kind, GetParam().fullEvery);
    initialTree();
    QList<std::pair<QString, TreeState>> runs{{backUp(), stateOf(data())}};
    for (const auto& [name, change] : steps()) {
        change(*this);
        runs.append({backUp(), stateOf(data())});
    }
    for (qsizetype at = 0; at < runs.size(); ++at) {
        const auto& [archive, expected] = runs[at];
        const QString path = primary.filePath(archive);
        EXPECT_TRUE(readZip(path).unzipTestOk) << archive.toStdString();
        EXPECT_TRUE(sevenZipTests(path, {})) << archive.toStdString();
        const TreeState restored = restoredState(archive, scratch.filePath(QString::number(at)));
        EXPECT_TRUE(restored == expected)
            << "after " << (at ? steps()[at - 1].first : "the first run") << " ("
            << archive.toStdString() << ")\n"
            << describe(expected, restored);
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, RestorePoints,
                         ::testing::Values(KindCase{"differential", 1, 100},
                                           KindCase{"incremental", 2, 100},
                                           KindCase{"incremental_full_every_three", 2, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// Partial runs carry only what changed, their kind and their base.
TEST_F(IncrementalCliTest, APartialRunHoldsWhatChangedAndNamesItsBase) {
    useKind(2, 100);
    initialTree();
    const QString full = backUp();
    writeBytes(file("sub/nova.txt"), "nova");
    const QString partial = backUp();
    EXPECT_TRUE(partial.endsWith("_inc.zip")) << partial.toStdString();
    const QStringList names = readZip(primary.filePath(partial)).names();
    EXPECT_TRUE(names.contains(file("sub/nova.txt").mid(1))) << names.join(' ').toStdString();
    EXPECT_FALSE(names.contains(file("a.txt").mid(1))) << names.join(' ').toStdString();
    const CliRun list = run({"list", "--json"});
    QMap<QString, QJsonObject> byName;
    for (const QJsonValue& copy : QJsonDocument::fromJson(list.output).array())
        byName[copy.toObject()["arquivo"].toString()] = copy.toObject();
    EXPECT_EQ(byName[partial]["tipo"].toString(), QStringLiteral("incremental"));
    EXPECT_EQ(byName[partial]["base"].toString(), full);
    EXPECT_EQ(byName[full]["tipo"].toString(), QStringLiteral("completo"));
    const HistoryView history = RunHistory(settings.filePath("historico.jsonl")).read();
    ASSERT_FALSE(history.runs.isEmpty());
    EXPECT_EQ(history.runs[0].base, full);
}

// A middle archive removed: the read-back of the newest says so, the next
// run is full and says why, the restore names it and writes nothing.
TEST_F(IncrementalCliTest, ARemovedMiddleArchiveIsToldAndNothingWrongIsRestored) {
    useKind(2, 100);
    initialTree();
    backUp();
    writeBytes(file("a.txt"), "mudou");
    const QString middle = backUp();
    writeBytes(file("b.txt"), "mudou também");
    const QString newest = backUp();
    ASSERT_TRUE(QFile::remove(primary.filePath(middle)));

    const CliRun verify = run({"verify", newest});
    EXPECT_EQ(verify.exitCode, ExitCode::kFailure);
    EXPECT_TRUE(verify.errors.contains(middle.toUtf8())) << verify.errors.toStdString();

    const CliRun restore = run({"restore", newest, "--to", scratch.filePath("r")});
    EXPECT_EQ(restore.exitCode, ExitCode::kFailure);
    EXPECT_TRUE(restore.errors.contains(middle.toUtf8())) << restore.errors.toStdString();
    EXPECT_TRUE(namesIn(scratch.filePath("r")).isEmpty());

    const QString next = backUp();
    EXPECT_FALSE(next.contains("_inc")) << next.toStdString();
    const RunRecord line = RunHistory(settings.filePath("historico.jsonl")).read().runs.value(0);
    EXPECT_TRUE(line.reasons.join('\n').contains(middle)) << line.reasons.join('\n').toStdString();
}

}  // namespace
