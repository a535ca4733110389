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

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <functional>

#include "backup/catalogue.h"
#include "backup/run_plan.h"
#include "cli_fixture.h"
#include "history/history.h"
#include "job/job_endings.h"
#include "platform/file_name.h"
#include "settings/Criptografar.h"
#include "support/destination_servers.h"
#include "support/qt_print.h"
#include "support/ssh_server.h"
#include "support/zip_reader.h"

namespace {

// The tree as a restore must give it back: each name (its bytes, shown)
// with its kind, bytes or link target, permission bits and modification
// time to the nanosecond.
using TreeState = QMap<QString, QString>;

QByteArray linkText(const QByteArray& path) {
    char target[4096];
    const ssize_t length = ::readlink(path.constData(), target, sizeof target);
    return length < 0 ? QByteArray() : QByteArray(target, length);
}

QByteArray fileBytes(const QByteArray& path) {
    QFile file;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return {};
    return file.readAll();
}

// Walked by bytes: QDir would fold names that are not UTF-8 into one.
void addState(const QByteArray& root, const QByteArray& below, TreeState& state) {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir((root + below).constData()),
                                                  ::closedir);
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir.get())) {
        const QByteArray name = entry->d_name;
        if (name == "." || name == "..") continue;
        const QByteArray relative = below + '/' + name;
        const QByteArray path = root + relative;
        struct stat st {};
        ::lstat(path.constData(), &st);
        const QString when = QStringLiteral(" %1.%2")
                                 .arg(st.st_mtim.tv_sec)
                                 .arg(st.st_mtim.tv_nsec, 9, 10, QLatin1Char('0'));
        const QString mode = QString::number(st.st_mode & 07777, 8);
        const QString key = shownName(nameFromBytes(relative.mid(1)));
        if (S_ISLNK(st.st_mode)) {
            state[key] = QStringLiteral("link ") + shownName(nameFromBytes(linkText(path))) + when;
        } else if (S_ISDIR(st.st_mode)) {
            state[key] = QStringLiteral("pasta ") + mode + when;
            addState(root, relative, state);
        } else {
            const QByteArray sum =
                QCryptographicHash::hash(fileBytes(path), QCryptographicHash::Sha256).toHex();
            state[key] =
                QStringLiteral("arquivo ") + mode + ' ' + QString::fromLatin1(sum.left(16)) + when;
        }
    }
}

TreeState stateOf(const QString& root) {
    TreeState state;
    addState(nameToBytes(root), {}, state);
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
    ::lutimes(nameToBytes(path).constData(), times);
}

void writeNamed(const QString& path, const QByteArray& bytes) {
    const int fd = ::open(nameToBytes(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << shownName(path).toStdString();
    QFile file;
    ASSERT_TRUE(file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Names every Linux folder may hold: bytes that are not UTF-8 (two that
// differ in one such byte), control characters, a line break.
const QStringList& oddNames() {
    static const QStringList names{nameFromBytes("caf\xe9.txt"), nameFromBytes("caf\xe8.txt"),
                                   nameFromBytes("cor\x1b[31m.txt"),
                                   nameFromBytes("linha\nnova\r.txt"), nameFromBytes("\x01\x7f")};
    return names;
}

class IncrementalCliTest : public CliTest {
public:  // the steps' table changes the tree through file()
    QString data() const { return sources.filePath("dados"); }
    QString file(const QString& name) const { return data() + '/' + name; }

protected:
    void useKind(int kind, int fullEvery, const QByteArray& basico = {}) {
        settingsWith(iniBase(basico) + "TIPO_BACKUP=" + QByteArray::number(kind) +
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
    // A full run and two incrementals, each changing a file: the last two.
    std::pair<QString, QString> threeRuns() {
        useKind(2, 100);
        initialTree();
        backUp();
        writeBytes(file("a.txt"), "mudou");
        const QString middle = backUp();
        writeBytes(file("b.txt"), "mudou também");
        return {middle, backUp()};
    }
    // A broken point: verify and restore fail naming `broken`; nothing is written.
    void expectVerifyAndRestoreName(const QString& point, const QString& broken) {
        const CliRun verify = run({"verify", point});
        EXPECT_EQ(verify.exitCode, ExitCode::kFailure);
        EXPECT_TRUE(verify.errors.contains(broken.toUtf8())) << verify.errors.toStdString();
        const CliRun restore = run({"restore", point, "--to", scratch.filePath("r")});
        EXPECT_EQ(restore.exitCode, ExitCode::kFailure);
        EXPECT_TRUE(restore.errors.contains(broken.toUtf8())) << restore.errors.toStdString();
        EXPECT_TRUE(namesIn(scratch.filePath("r")).isEmpty());
    }
    // A full run of the incremental setting whose archive then loses b.txt.
    QString fullRunLackingB() {
        useKind(2, 100);
        initialTree();
        const QString full = backUp();
        QProcess zip;
        zip.start("zip", {"-q", "-d", primary.filePath(full), file("b.txt").mid(1)});
        EXPECT_TRUE(zip.waitForFinished(30000));
        EXPECT_EQ(zip.exitCode(), 0) << zip.readAllStandardError().toStdString();
        return full;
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
        {"odd_names",
         [](IncrementalCliTest& t) {
             for (const QString& name : oddNames()) writeNamed(t.file(name), nameToBytes(name));
             QDir().mkpath(t.file("pasta\x1b"));
             writeNamed(t.file(nameFromBytes("pasta\x1b/ol\xe1")), "dentro");
         }},
        {"odd_name_changed",
         [](IncrementalCliTest& t) { writeNamed(t.file(oddNames()[0]), "outra versão"); }},
        {"odd_name_deleted",
         [](IncrementalCliTest& t) { ::unlink(nameToBytes(t.file(oddNames()[1])).constData()); }},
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
    // Each archive's sum as made, in its history line and in the catalogue
    // of the point that needs it.
    const QString fullSum = QString::fromLatin1(sha256OfFile(primary.filePath(full)));
    EXPECT_EQ(history.runs[0].sha256, QString::fromLatin1(sha256OfFile(primary.filePath(partial))));
    EXPECT_EQ(history.runs[1].sha256, fullSum);
    const std::optional<Catalogue> catalogue = readCatalogue(primary.filePath(partial), {});
    ASSERT_TRUE(catalogue.has_value());
    EXPECT_EQ(catalogue->sums.value(full), fullSum);
    // Its catalogue, read by unzip: the header, then only the new file and
    // its folder, whose time moved.
    QProcess unzip;
    unzip.start("unzip", {"-p", primary.filePath(partial), kCatalogueEntry});
    ASSERT_TRUE(unzip.waitForFinished(30000));
    const QList<QByteArray> lines = unzip.readAllStandardOutput().trimmed().split('\n');
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(QJsonDocument::fromJson(lines[0]).object()["base"].toObject()["arquivo"].toString(),
              full);
    QStringList carried;
    for (const QByteArray& line : lines.mid(1))
        carried << QJsonDocument::fromJson(line).object()["nome"].toString();
    EXPECT_EQ(carried, QStringList({file("sub").mid(1), file("sub/nova.txt").mid(1)}));
}

// A middle archive whose catalogue has a line that cannot be read (the
// archive itself sound, rewritten by Python's zipfile): verify and restore
// name it, and nothing is written.
TEST_F(IncrementalCliTest, ADamagedLineInAMiddleCatalogueIsToldByVerifyAndRestore) {
    const auto [middle, newest] = threeRuns();
    const QString script = QStringLiteral(
        "import sys, zipfile\n"
        "old = zipfile.ZipFile(sys.argv[1])\n"
        "with zipfile.ZipFile(sys.argv[1] + '.new', 'w', zipfile.ZIP_DEFLATED) as new:\n"
        "    for info in old.infolist():\n"
        "        data = old.read(info)\n"
        "        if info.filename == sys.argv[2]: data += b'{\"nome\":\"x\",\"tipo\":1}\\n'\n"
        "        new.writestr(info, data)\n");
    ASSERT_EQ(QProcess::execute("python3", {"-c", script, primary.filePath(middle),
                                            QString::fromLatin1(kCatalogueEntry)}),
              0);
    ASSERT_TRUE(QFile::remove(primary.filePath(middle)));
    ASSERT_TRUE(QFile::rename(primary.filePath(middle) + ".new", primary.filePath(middle)));

    expectVerifyAndRestoreName(newest, middle);
}

// A middle archive removed: the read-back of the newest says so, the next
// run is full and says why, the restore names it and writes nothing.
TEST_F(IncrementalCliTest, ARemovedMiddleArchiveIsToldAndNothingWrongIsRestored) {
    const auto [middle, newest] = threeRuns();
    ASSERT_TRUE(QFile::remove(primary.filePath(middle)));
    expectVerifyAndRestoreName(newest, middle);

    const QString next = backUp();
    EXPECT_FALSE(next.contains("_inc")) << next.toStdString();
    const RunRecord line = RunHistory(settings.filePath("historico.jsonl")).read().runs.value(0);
    EXPECT_TRUE(line.reasons.join('\n').contains(middle)) << line.reasons.join('\n').toStdString();
}

// An item its archive lacks (the writer could not read it then, or it went
// before it was read) is not passed on as held: the next run archives it
// again and says why, and its restore point has it. The entry is taken out
// of the full archive by Info-ZIP, as if the writer had not stored it.
TEST_F(IncrementalCliTest, AnItemItsArchiveLacksIsArchivedAgainAndSaidSo) {
    const QString full = fullRunLackingB();
    const TreeState expected = stateOf(data());

    const QString next = backUp();
    const RunRecord line = RunHistory(settings.filePath("historico.jsonl")).read().runs.value(0);
    EXPECT_TRUE(line.reasons.join('\n').contains(full + QStringLiteral(" não guarda 1 item")))
        << line.reasons.join('\n').toStdString();
    EXPECT_TRUE(readZip(primary.filePath(next)).names().contains(file("b.txt").mid(1)));
    const TreeState restored = restoredState(next, scratch.filePath("r"));
    EXPECT_TRUE(restored == expected) << describe(expected, restored);
}

// The same item gone from the tree too by the next run: its point lacks it,
// and its restore is whole.
TEST_F(IncrementalCliTest, AnItemItsArchiveLacksAndNowGoneIsNotInTheNextPoint) {
    fullRunLackingB();
    ASSERT_TRUE(QFile::remove(file("b.txt")));
    const TreeState expected = stateOf(data());

    const QString next = backUp();
    const TreeState restored = restoredState(next, scratch.filePath("r"));
    EXPECT_TRUE(restored == expected) << describe(expected, restored);
}

// Archives passed over never go unsaid: a newest archive cut short makes the
// next run build on the one before and say so, and a changed archive
// password makes it a full run that says why.
TEST_F(IncrementalCliTest, ArchivesThatCannotBeReadArePassedOverAndSaidSo) {
    const auto password = [](const char* typed) {
        return "SENHA_ARQUIVO=" + storedPassword(typed).toUtf8() + "\r\n";
    };
    useKind(2, 100, password("primeira"));
    initialTree();
    const QString full = backUp();
    writeBytes(file("a.txt"), "mudou");
    const QString cut = backUp();
    QFile::resize(primary.filePath(cut), QFileInfo(primary.filePath(cut)).size() / 2);
    writeBytes(file("b.txt"), "mudou também");
    backUp();
    RunRecord line = RunHistory(settings.filePath("historico.jsonl")).read().runs.value(0);
    EXPECT_EQ(line.base, full);
    EXPECT_TRUE(line.reasons.join('\n').contains(cut)) << line.reasons.join('\n').toStdString();

    useKind(2, 100, password("outra"));
    const QString afterNewPassword = backUp();
    EXPECT_FALSE(afterNewPassword.contains("_inc")) << afterNewPassword.toStdString();
    line = RunHistory(settings.filePath("historico.jsonl")).read().runs.value(0);
    EXPECT_TRUE(line.reasons.join('\n').contains("a senha do arquivo não o abre"))
        << line.reasons.join('\n').toStdString();
}

// One failed upload in a chain: run 2's upload fails (its server down), run
// 3's sends run 2's archive first, so that with every local folder lost the
// server's newest point still verifies and gives the tree back as it was.
class ChainOnServer : public IncrementalCliTest {
protected:
    struct Server {
        QString host;  // reaching the folder pc1
        QString user;
        QString password;
        std::function<QStringList()> storedNames;  // of pc1, read from the server's disk
    };

    // A refused login stands for the server being down: it fails the upload
    // at once, where a server down is tried again for minutes.
    void sendTo(const Server& server, bool refused = false) {
        const QString user = refused ? QStringLiteral("ninguem") : server.user;
        const QString password = refused ? QStringLiteral("outra senha") : server.password;
        useKind(2, 100,
                "[FTP]\r\nSALVA_FTP=S\r\nHOST=" + server.host.toUtf8() +
                    "\r\nUSUARIO=" + user.toUtf8() +
                    "\r\nSENHA=" + storedPassword(password).toUtf8() + "\r\n[BASICO]\r\n");
    }

    void failedUploadIsSentWithTheNextRun(const Server& server) {
        sendTo(server);
        initialTree();
        ASSERT_EQ(run({"backup"}).exitCode, ExitCode::kSuccess);

        sendTo(server, true);
        writeBytes(file("a.txt"), "mudou na segunda");
        const CliRun down = run({"backup"});
        EXPECT_EQ(down.exitCode, ExitCode::kCopyOrUpload) << down.errors.toStdString();
        const QString second = namesIn(primary.path()).filter("_inc").value(0);
        EXPECT_FALSE(server.storedNames().contains(second));

        sendTo(server);
        writeBytes(file("sub/nova.txt"), "nova na terceira");
        const CliRun third = run({"backup"});
        EXPECT_EQ(third.exitCode, ExitCode::kSuccess) << third.errors.toStdString();
        EXPECT_TRUE(server.storedNames().contains(second));
        const UploadRecord sent =
            RunHistory(settings.filePath("historico.jsonl")).read().uploads.value(0);
        EXPECT_EQ(sent.chainSent, QStringList{second});
        const TreeState expected = stateOf(data());

        QStringList newest = namesIn(primary.path());
        std::sort(newest.begin(), newest.end(),
                  [](const QString& a, const QString& b) { return runTimeOf(a) < runTimeOf(b); });
        for (const QString& name : namesIn(primary.path())) QFile::remove(primary.filePath(name));
        const CliRun verified = run({"verify", newest.last()});
        EXPECT_EQ(verified.exitCode, ExitCode::kSuccess) << verified.errors.toStdString();
        const TreeState restored = restoredState(newest.last(), scratch.filePath("r"));
        EXPECT_TRUE(restored == expected) << describe(expected, restored);
    }
};

class ChainOnEachServer : public ChainOnServer,
                          public ::testing::WithParamInterface<DestinationKind> {};

TEST_P(ChainOnEachServer, AFailedUploadIsSentWithTheNextRun) {
    const std::unique_ptr<DestinationServer> server = startDestinationServer(GetParam());
    if (!server->skipReason().isEmpty()) GTEST_SKIP() << server->skipReason().toStdString();
    failedUploadIsSentWithTheNextRun({server->hostField("pc1"), server->user(), server->password(),
                                      [&] { return server->storedNames("pc1"); }});
}

TEST_F(ChainOnServer, AFailedSftpUploadIsSentWithTheNextRun) {
    SshServer server;
    if (!server.skipReason().isEmpty()) GTEST_SKIP() << server.skipReason().toStdString();
    failedUploadIsSentWithTheNextRun({server.hostField() + "/pc1", server.user(), server.password(),
                                      [&] { return namesIn(server.home() + "/pc1"); }});
}

INSTANTIATE_TEST_SUITE_P(Destinations, ChainOnEachServer,
                         ::testing::ValuesIn(allDestinationKinds()),
                         [](const auto& info) { return destinationKindName(info.param); });

}  // namespace
