// files, verify and restore through the command line agreeing on one verdict:
// archives written byte by byte with two entries for one place or entries
// sharing bytes; a restore point whose middle archive has a byte flipped;
// names with control and Latin-1 bytes from a real tree; the run lock shared
// by restores and taken by a backup; SIGTERM during a restore; a target
// without room; the exit code and the history's word of each ending. Full
// and incremental settings where the case has a restore point.
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>

#include "cli_fixture.h"
#include "history/history.h"
#include "job/job_endings.h"
#include "platform/run_lock.h"
#include "support/qt_print.h"

namespace {

// --- Archives written byte by byte ---

// A local header and its stored data.
struct RawBody {
    QByteArray name;
    QByteArray data;
};

// A central directory record: it points at the local header of `body` and
// may claim another compressed size or CRC than the body's.
struct RawRecord {
    QByteArray name;
    int body;
    quint32 mode = S_IFREG | 0644;
    qint64 claimedSize = -1;  // -1: the body's
    bool wrongCrc = false;
};

void put(QByteArray& out, quint64 value, int bytes) {
    for (int at = 0; at < bytes; ++at) out.append(char(value >> (8 * at) & 0xFF));
}

quint32 crcOf(const QByteArray& data) {
    return quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
}

QByteArray rawZip(const QList<RawBody>& bodies, const QList<RawRecord>& records) {
    QByteArray out;
    QList<qsizetype> offsets;
    for (const RawBody& body : bodies) {
        offsets << out.size();
        put(out, 0x04034b50, 4);
        put(out, 20, 2);
        put(out, 0, 4);  // flags, stored
        put(out, 0, 2);
        put(out, 0x21, 2);  // 1980-01-01
        put(out, crcOf(body.data), 4);
        put(out, quint64(body.data.size()), 4);
        put(out, quint64(body.data.size()), 4);
        put(out, quint64(body.name.size()), 2);
        put(out, 0, 2);
        out += body.name + body.data;
    }
    const qsizetype directory = out.size();
    for (const RawRecord& record : records) {
        const RawBody& body = bodies[record.body];
        const quint64 size =
            quint64(record.claimedSize < 0 ? body.data.size() : record.claimedSize);
        put(out, 0x02014b50, 4);
        put(out, 3 << 8 | 20, 2);  // made on Unix
        put(out, 20, 2);
        put(out, 0, 4);  // flags, stored
        put(out, 0, 2);
        put(out, 0x21, 2);
        put(out, crcOf(body.data) ^ (record.wrongCrc ? 1 : 0), 4);
        put(out, size, 4);
        put(out, size, 4);
        put(out, quint64(record.name.size()), 2);
        put(out, 0, 6);  // extra, comment, disk
        put(out, 0, 2);  // internal attributes
        put(out, quint64(record.mode) << 16, 4);
        put(out, quint64(offsets[record.body]), 4);
        out += record.name;
    }
    put(out, 0x06054b50, 4);
    put(out, 0, 4);
    put(out, quint64(records.size()), 2);
    put(out, quint64(records.size()), 2);
    put(out, quint64(out.size() - directory - 12), 4);
    put(out, quint64(directory), 4);
    put(out, 0, 2);
    return out;
}

// Each body with a record of its own.
QByteArray plainZip(const QList<RawBody>& bodies, const QList<quint32>& modes = {}) {
    QList<RawRecord> records;
    for (int at = 0; at < bodies.size(); ++at)
        records.append({bodies[at].name, at, modes.value(at, S_IFREG | 0644)});
    return rawZip(bodies, records);
}

const RawBody kSound{"ok.txt", "inteiro"};

struct VerdictCase {
    const char* name;
    QByteArray archive;
    QStringList faulted;  // the entries every face names
    const char* reason;   // what the restore says of the first
};

void PrintTo(const VerdictCase& c, std::ostream* os) {
    *os << c.name;
}

QByteArray sharedBytes() {
    QList<RawRecord> records{{"ok.txt", 0}};
    for (int copy = 0; copy < 40; ++copy)
        records.append({"copia" + QByteArray::number(copy) + ".bin", 1});
    return rawZip({kSound, {"grande.bin", QByteArray(65536, 'z')}}, records);
}

QStringList copies() {
    QStringList names;
    for (int copy = 0; copy < 40; ++copy) names << QStringLiteral("copia%1.bin").arg(copy);
    return names;
}

class VerdictTest : public CliTest, public ::testing::WithParamInterface<VerdictCase> {
protected:
    QString archive() const { return scratch.filePath("feito.zip"); }
    QString target() const { return scratch.filePath("destino"); }
};

// files lists every entry and warns of the faulted ones; verify fails naming
// them; restore refuses them, restores the rest and is partial.
TEST_P(VerdictTest, EveryFaceNamesTheSameEntries) {
    settingsWith(iniBase(), {});
    writeBytes(archive(), GetParam().archive);
    const QStringList& faulted = GetParam().faulted;

    const CliRun files = run({"files", archive()});
    EXPECT_EQ(files.exitCode, ExitCode::kSuccess) << files.errors.toStdString();
    for (const QString& name : faulted) {
        EXPECT_TRUE(files.errors.contains("Aviso: " + name.toUtf8() + ": "))
            << name.toStdString() << files.errors.toStdString();
        EXPECT_TRUE(files.output.contains(name.toUtf8())) << name.toStdString();
    }
    EXPECT_FALSE(files.errors.contains("ok.txt")) << files.errors.toStdString();

    const CliRun verify = run({"verify", archive()});
    EXPECT_EQ(verify.exitCode, ExitCode::kFailure) << verify.errors.toStdString();
    EXPECT_TRUE(verify.errors.contains(faulted.first().toUtf8())) << verify.errors.toStdString();
    EXPECT_FALSE(verify.errors.contains("Arquivo íntegro")) << verify.errors.toStdString();

    const CliRun restore = run({"restore", archive(), "--to", target()});
    EXPECT_EQ(restore.exitCode, ExitCode::kPartial) << restore.errors.toStdString();
    EXPECT_EQ(readBytes(target() + "/ok.txt"), "inteiro");
    for (const QString& name : faulted) {
        EXPECT_TRUE(restore.errors.contains("Recusado: " + name.toUtf8() + ": "))
            << name.toStdString() << restore.errors.toStdString();
        EXPECT_FALSE(QFileInfo::exists(target() + '/' + name)) << name.toStdString();
    }
    EXPECT_TRUE(restore.errors.contains(GetParam().reason)) << restore.errors.toStdString();
    const QList<RestoreRecord> restores =
        RunHistory(settings.filePath("historico.jsonl")).read().restores;
    ASSERT_EQ(restores.size(), 1);
    EXPECT_EQ(restores[0].outcome, RestoreOutcome::Partial);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, VerdictTest,
    ::testing::Values(VerdictCase{"name_twice",
                                  plainZip({kSound, {"a.txt", "um"}, {"a.txt", "dois"}}),
                                  {"a.txt"},
                                  "outra entrada para o mesmo lugar: a.txt"},
                      VerdictCase{"file_where_a_folder_must_be",
                                  plainZip({kSound, {"a", "arquivo"}, {"a/b", "dentro"}}),
                                  {"a", "a/b"},
                                  "a/b: passa por um arquivo: a"},
                      VerdictCase{"link_where_a_folder_must_be",
                                  plainZip({kSound, {"a", "/tmp"}, {"a/b", "dentro"}},
                                           {S_IFREG | 0644, S_IFLNK | 0777}),
                                  {"a", "a/b"},
                                  "a/b: passa por um link: a"},
                      VerdictCase{"forty_names_on_one_data", sharedBytes(), copies(),
                                  "ocupa os mesmos bytes do arquivo que copia"},
                      VerdictCase{"data_into_the_directory",
                                  rawZip({kSound, {"longo.bin", "abc"}},
                                         {{"ok.txt", 0}, {"longo.bin", 1, S_IFREG | 0644, 4000}}),
                                  {"longo.bin"},
                                  "longo.bin: seus dados avançam sobre o diretório central"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Restore points through real runs ---

struct KindCase {
    const char* name;
    int kind;  // TIPO_BACKUP
};

void PrintTo(const KindCase& c, std::ostream* os) {
    *os << c.name;
}

const KindCase kKinds[] = {{"full", 0}, {"incremental", 2}};

class PointCliTest : public CliTest {
protected:
    QString data() const { return sources.filePath("dados"); }
    QString file(const QString& name) const { return data() + '/' + name; }
    QString target() const { return scratch.filePath("destino"); }
    QString history() const { return settings.filePath("historico.jsonl"); }

    void useKind(int kind) {
        QDir().mkpath(data());
        settingsWith(
            iniBase() + "TIPO_BACKUP=" + QByteArray::number(kind) + "\r\nCOMPLETO_A_CADA=100\r\n",
            {data()});
    }
    // One run; its archive's name: the newest in the primary folder (a
    // full setting's names may repeat, the run replacing the archive).
    QString backUp() {
        const CliRun run = this->run({"backup"});
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        const QStringList names = QDir(primary.path()).entryList(QDir::Files, QDir::Time);
        EXPECT_FALSE(names.isEmpty());
        return names.value(0);
    }
};

// --- Names as bytes ---

// Names with an escape sequence, a line feed and a Latin-1 byte.
const QList<QByteArray> kOddNames = {"esc\x1b[1m.txt", "linha\nnova.txt", "caf\xe9.txt"};

void writeRaw(const QByteArray& path, const QByteArray& bytes) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path.toStdString();
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(fd);
}

// The names in a folder as bytes, with their contents.
QMap<QByteArray, QByteArray> rawFolder(const QByteArray& folder) {
    QMap<QByteArray, QByteArray> found;
    DIR* dir = ::opendir(folder.constData());
    if (!dir) return found;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..") continue;
        const QByteArray path = folder + '/' + name;
        const int fd = ::open(path.constData(), O_RDONLY);
        QByteArray content(4096, '\0');
        const ssize_t got = fd >= 0 ? ::read(fd, content.data(), size_t(content.size())) : -1;
        if (fd >= 0) ::close(fd);
        found[name] = content.left(qMax<ssize_t>(got, 0));
    }
    ::closedir(dir);
    return found;
}

// Removes the files of a folder by their bytes: Qt's own removal cannot
// name a file whose name is not UTF-8.
void removeFilesIn(const QByteArray& folder) {
    for (const QByteArray& name : rawFolder(folder).keys()) ::unlink(folder + '/' + name);
}

class NamesTest : public PointCliTest, public ::testing::WithParamInterface<KindCase> {
protected:
    void TearDown() override {
        removeFilesIn(QFile::encodeName(data()));
        removeFilesIn(QFile::encodeName(target() + data()));
    }
};

// Listed escaped (text) and exactly or by their bytes (JSON); restored
// byte-exact, from a full archive and from an incremental point.
TEST_P(NamesTest, OddNamesListEscapedAndRestoreByteExact) {
    useKind(GetParam().kind);
    const QByteArray folder = QFile::encodeName(data());
    QMap<QByteArray, QByteArray> expected;
    for (const QByteArray& name : kOddNames) {
        expected[name] = "conteúdo de " + name;
        writeRaw(folder + '/' + name, expected[name]);
    }
    const QString first = backUp();
    writeRaw(folder + "/depois.txt", "segunda execução");
    expected["depois.txt"] = "segunda execução";
    const QString archive = backUp();

    const CliRun files = run({"files", first});
    EXPECT_EQ(files.exitCode, 0) << files.errors.toStdString();
    for (const char* shown : {"esc\\x1B[1m.txt", "linha\\x0Anova.txt", "caf\\xE9.txt"})
        EXPECT_TRUE(files.output.contains(shown)) << shown << files.output.toStdString();
    EXPECT_FALSE(files.output.contains("\x1b")) << files.output.toStdString();
    EXPECT_FALSE(files.output.contains("linha\nnova")) << files.output.toStdString();

    QMap<QString, QJsonObject> listed;
    const CliRun json = run({"files", first, "--json"});
    for (const QJsonValue& entry : QJsonDocument::fromJson(json.output).array())
        listed[entry.toObject()["nome"].toString()] = entry.toObject();
    const QString prefix = data().mid(1) + '/';
    EXPECT_TRUE(listed.contains(prefix + "esc\x1b[1m.txt")) << json.output.toStdString();
    EXPECT_TRUE(listed.contains(prefix + "linha\nnova.txt")) << json.output.toStdString();
    const QJsonObject latin = listed.value(prefix + "caf\\xE9.txt");
    EXPECT_EQ(QByteArray::fromBase64(latin["nome_bytes"].toString().toLatin1()),
              QFile::encodeName(prefix) + "caf\xe9.txt")
        << json.output.toStdString();

    const CliRun restore = run({"restore", archive, "--to", target()});
    EXPECT_EQ(restore.exitCode, 0) << restore.errors.toStdString();
    const QMap<QByteArray, QByteArray> restored = rawFolder(QFile::encodeName(target()) + folder);
    EXPECT_EQ(restored.keys(), expected.keys());
    EXPECT_EQ(restored, expected);
}

INSTANTIATE_TEST_SUITE_P(Cli, NamesTest, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Damage in a middle archive ---

struct DamageCase {
    const char* name;
    int kind;
    const char* damaged;  // the file whose data is flipped
    int archive;          // in which run's archive
};

void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

class DamageTest : public PointCliTest, public ::testing::WithParamInterface<DamageCase> {};

// Three runs: a.txt and m.txt, then m.txt changed, then z.txt changed. One
// data byte of the file the newest point takes from an older archive is
// flipped: verify of the newest names that archive and entry, and its
// restore fails that entry naming the archive, restoring the others.
TEST_P(DamageTest, VerifyAndRestoreNameTheDamagedHolder) {
    useKind(GetParam().kind);
    QMap<QString, QByteArray> contents{
        {"a.txt", randomBytes(100000, 1)}, {"m.txt", randomBytes(100000, 2)}, {"z.txt", "z"}};
    for (auto it = contents.begin(); it != contents.end(); ++it) writeBytes(file(it.key()), *it);
    QStringList runs{backUp()};
    contents["m.txt"] = randomBytes(100000, 3);
    writeBytes(file("m.txt"), contents["m.txt"]);
    runs << backUp();
    contents["z.txt"] = "z mudou";
    writeBytes(file("z.txt"), contents["z.txt"]);
    runs << backUp();

    const QString holder = primary.filePath(runs[GetParam().archive]);
    QByteArray bytes = readBytes(holder);
    const qsizetype at = bytes.indexOf(contents[GetParam().damaged].mid(50000, 32));
    ASSERT_GT(at, 0);
    bytes[at] = char(bytes[at] ^ 0x5A);
    writeBytes(holder, bytes);

    const CliRun verify = run({"verify", runs.last()});
    EXPECT_EQ(verify.exitCode, ExitCode::kFailure) << verify.errors.toStdString();
    EXPECT_TRUE(verify.errors.contains(runs[GetParam().archive].toUtf8()))
        << verify.errors.toStdString();
    EXPECT_TRUE(verify.errors.contains(GetParam().damaged)) << verify.errors.toStdString();

    const CliRun restore = run({"restore", runs.last(), "--to", target()});
    EXPECT_EQ(restore.exitCode, ExitCode::kPartial) << restore.errors.toStdString();
    const QByteArray failure = "Falhou: " + file(GetParam().damaged).mid(1).toUtf8();
    const qsizetype line = restore.errors.indexOf(failure);
    ASSERT_GE(line, 0) << restore.errors.toStdString();
    EXPECT_TRUE(restore.errors.mid(line, restore.errors.indexOf('\n', line) - line)
                    .contains(runs[GetParam().archive].toUtf8()))
        << restore.errors.toStdString();
    for (auto it = contents.begin(); it != contents.end(); ++it) {
        const QString restored = target() + file(it.key());
        if (it.key() == GetParam().damaged)
            EXPECT_FALSE(QFileInfo::exists(restored));
        else
            EXPECT_EQ(readBytes(restored), *it) << it.key().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, DamageTest,
                         ::testing::Values(DamageCase{"incremental_middle", 2, "m.txt", 1},
                                           DamageCase{"differential_base", 1, "a.txt", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The run lock ---

class LockTest : public PointCliTest, public ::testing::WithParamInterface<KindCase> {};

// A restore holds the lock shared: a backup beside it is refused (10),
// another restore runs; a restore beside a backup is refused (10) with the
// reason and writes nothing, not even its history line.
TEST_P(LockTest, RestoresShareTheLockAndABackupExcludesThem) {
    useKind(GetParam().kind);
    writeBytes(file("a.txt"), "a");
    const QString archive = backUp();
    {
        const RunLock restoring(settings.path(), RunLock::Mode::Shared);
        ASSERT_TRUE(restoring.held());
        const CliRun backup = run({"backup"});
        EXPECT_EQ(backup.exitCode, ExitCode::kLocked) << backup.errors.toStdString();
        EXPECT_EQ(namesIn(primary.path()), QStringList{archive});
        const CliRun restore = run({"restore", archive, "--to", target()});
        EXPECT_EQ(restore.exitCode, ExitCode::kSuccess) << restore.errors.toStdString();
        EXPECT_EQ(readBytes(target() + file("a.txt")), "a");
    }
    const RunLock backingUp(settings.path());
    ASSERT_TRUE(backingUp.held());
    const CliRun refused = run({"restore", archive, "--to", scratch.filePath("outro")});
    EXPECT_EQ(refused.exitCode, ExitCode::kLocked) << refused.errors.toStdString();
    EXPECT_TRUE(refused.errors.contains("Um backup desta pasta")) << refused.errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(scratch.filePath("outro") + file("a.txt")));
    EXPECT_EQ(RunHistory(history()).read().restores.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cli, LockTest, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// --- SIGTERM during a restore ---

class CancelTest : public PointCliTest, public ::testing::WithParamInterface<KindCase> {};

// Sent once the restore writes its large file: it says it was cancelled,
// exits 130, leaves nothing under the file's name, and the history says
// "cancelado".
TEST_P(CancelTest, SigtermCancelsTheRestoreAndSaysSo) {
    useKind(GetParam().kind);
    {
        QFile large(file("grande.bin"));  // sparse: zeros that cost no disk
        ASSERT_TRUE(large.open(QIODevice::WriteOnly));
        ASSERT_TRUE(large.resize(qint64(1) << 30));
    }
    const QString archive = backUp();
    ChildProcess child;
    start(child, {"restore", archive, "--to", target()});
    const QString folder = target() + data();
    for (int waited = 0; waited < 60000 && namesIn(folder).isEmpty() && child.isRunning(); ++waited)
        QThread::msleep(1);
    ASSERT_FALSE(namesIn(folder).isEmpty()) << "the restore never started writing";
    ::kill(child.pid(), SIGTERM);
    EXPECT_EQ(child.waitForExit(60000), ExitCode::kInterrupted);
    EXPECT_TRUE(readBytes(scratch.filePath("stderr")).contains("cancelada"))
        << readBytes(scratch.filePath("stderr")).toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder + "/grande.bin"));
    const QList<RestoreRecord> restores = RunHistory(history()).read().restores;
    ASSERT_EQ(restores.size(), 1);
    EXPECT_EQ(restores[0].outcome, RestoreOutcome::Cancelled);
}

INSTANTIATE_TEST_SUITE_P(Cli, CancelTest, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The target's free space ---

// A file system of 1 MiB (tmpfs, which needs root; skipped without it).
class SmallFileSystem {
public:
    explicit SmallFileSystem(const QString& folder) : folder_(QFile::encodeName(folder)) {
        QDir().mkpath(folder);
        mounted_ = ::mount("tmpfs", folder_.constData(), "tmpfs", 0, "size=1m") == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) ::umount(folder_.constData());
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool mounted() const { return mounted_; }

private:
    QByteArray folder_;
    bool mounted_ = false;
};

// A point of 2 MiB is refused on a target of 1 MiB before anything is
// written.
TEST_F(PointCliTest, APointTooLargeForTheTargetWritesNothing) {
    const SmallFileSystem small(target());
    if (!small.mounted()) GTEST_SKIP() << "tmpfs cannot be mounted here";
    useKind(2);
    writeBytes(file("grande.bin"), randomBytes(2 * 1024 * 1024, 5));
    const QString archive = backUp();
    const CliRun refused = run({"restore", archive, "--to", target()});
    EXPECT_EQ(refused.exitCode, ExitCode::kFailure) << refused.errors.toStdString();
    EXPECT_TRUE(refused.errors.contains("espaço insuficiente")) << refused.errors.toStdString();
    EXPECT_TRUE(namesIn(target()).isEmpty()) << namesIn(target()).join(' ').toStdString();
}

// --- Exit codes and the history's words ---

struct EndingCase {
    const char* name;
    QByteArray archive;
    QStringList paths;
    int exitCode;
    RestoreOutcome outcome;
};

void PrintTo(const EndingCase& c, std::ostream* os) {
    *os << c.name;
}

class EndingTest : public CliTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(EndingTest, TheExitCodeAndTheHistoryAgree) {
    settingsWith(iniBase(), {});
    writeBytes(scratch.filePath("feito.zip"), GetParam().archive);
    const CliRun restore = run(
        QStringList{"restore", scratch.filePath("feito.zip"), "--to", scratch.filePath("destino")} +
        GetParam().paths);
    EXPECT_EQ(restore.exitCode, GetParam().exitCode) << restore.errors.toStdString();
    const QList<RestoreRecord> restores =
        RunHistory(settings.filePath("historico.jsonl")).read().restores;
    ASSERT_EQ(restores.size(), 1);
    EXPECT_EQ(restores[0].outcome, GetParam().outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, EndingTest,
    ::testing::Values(
        EndingCase{"whole", plainZip({kSound}), {}, 0, RestoreOutcome::Done},
        EndingCase{"an_entry_refused",
                   plainZip({kSound, {"../fora.txt", "x"}}),
                   {},
                   3,
                   RestoreOutcome::Partial},
        EndingCase{"an_entry_failed",
                   rawZip({kSound, {"ruim.txt", "dados"}},
                          {{"ok.txt", 0}, {"ruim.txt", 1, S_IFREG | 0644, -1, true}}),
                   {},
                   3,
                   RestoreOutcome::Partial},
        EndingCase{"nothing_matched", plainZip({kSound}), {"nada"}, 1, RestoreOutcome::Failed}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
