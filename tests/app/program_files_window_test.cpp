// The program's two files, Quorvel.ini and arquivos.ini, whatever stands in
// their place: a start and a change never hang, never write through a link,
// never replace a special file, and report what they refused. And a file of
// UTF-8 lines with one Windows-1252 line keeps every UTF-8 line as it was.
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "settings/Criptografar.h"
#include "settings/IniFile.h"
#include "support/test_files.h"
#include "window_fixture.h"

namespace {

using namespace std::chrono_literals;

// Ends the test program when an operation has not returned within 2 s, so a
// start blocked on a FIFO fails the test instead of stopping the run.
class HangGuard {
public:
    explicit HangGuard(std::string what)
        : thread_([this, what = std::move(what)] {
              std::unique_lock lock(mutex_);
              if (returned_.wait_for(lock, 2s, [this] { return done_; })) return;
              std::fprintf(stderr, "%s did not return within 2 s\n", what.c_str());
              std::abort();
          }) {}
    ~HangGuard() {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        returned_.notify_one();
        thread_.join();
    }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable returned_;
    bool done_ = false;
    std::thread thread_;  // last: starts once the members above exist
};

enum class Kind {
    Regular,
    LinkToOthersFile,
    LinkToDevZero,
    Fifo,
    Socket,
    Folder,
    Missing,
    TooLarge,  // a regular file one byte over the 16 MiB read bound
};

// What must not change in what stands at a path, and in what a link names.
struct Snapshot {
    mode_t mode = 0;  // type and permissions
    ino_t inode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    QByteArray bytes;  // regular files only: nothing else is opened
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshotOf(const QString& path, bool followLink) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if ((followLink ? stat(name.constData(), &info) : lstat(name.constData(), &info)) != 0)
        return {};
    Snapshot taken{info.st_mode, info.st_ino, info.st_uid, info.st_gid, {}};
    if (S_ISREG(info.st_mode)) taken.bytes = readBytes(path);
    return taken;
}

void PrintTo(const Snapshot& s, std::ostream* out) {
    *out << "mode " << std::oct << s.mode << std::dec << ", inode " << s.inode << ", owner "
         << s.owner << ":" << s.group << ", " << s.bytes.size() << " bytes";
}

// One of the two files, with the change that writes it and its messages.
struct ProgramFile {
    const char* name;
    QByteArray content;  // of the regular file, and of the other user's file a link names
    bool (*showsTheContent)(const TForm1&);
    void (*change)(TForm1&);
    QString (*readRefused)(const QString& path, const QString& reason);
    QString (*writeRefused)(const QString& path, const QString& reason);
    bool (*holdsTheChange)(const QString& path);
};

const ProgramFile kSettings{
    "Quorvel.ini",
    "[FTP]\r\nHOST=antes\r\n",
    [](const TForm1& j) { return j.HOST->text() == QStringLiteral("antes"); },
    [](TForm1& j) { j.HOST->setText(QStringLiteral("depois")); },
    [](const QString& path, const QString& reason) {
        return QStringLiteral("Unable to read %1: %2").arg(path, reason);
    },
    [](const QString& path, const QString&) {
        return QStringLiteral("Unable to write to ") + path;
    },
    [](const QString& path) {
        return IniFile(path).ReadString("FTP", "HOST", "") == QStringLiteral("depois");
    },
};

const ProgramFile kSourceList{
    "arquivos.ini",
    "/antes\r\n/depois\r\n",
    [](const TForm1& j) { return j.caminho->count() == 2; },
    // Removes the first entry, or rewrites the empty list when none was loaded.
    [](TForm1& j) {
        if (j.caminho->count() > 0) j.caminho->setCurrentRow(0);
        j.cxButton2->click();
    },
    [](const QString& path, const QString& reason) {
        return QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason);
    },
    [](const QString& path, const QString& reason) {
        return QStringLiteral("Cannot create file \"%1\". %2").arg(path, reason);
    },
    // The list that was loaded less its first entry, or the empty list.
    [](const QString& path) {
        return readBytes(path) == "/depois\r\n" || readBytes(path).isEmpty();
    },
};

struct Case {
    const char* name;
    const ProgramFile* file;
    Kind kind;
    QString readRefusal;   // the reason the start gives; empty when it reads
    QString writeRefusal;  // the reason the change gives; empty when it writes
};

const QString kLink = QStringLiteral("Is a symbolic link");
const QString kSpecial = QStringLiteral("Is not a regular file");
const QString kFolder = QStringLiteral("Is a directory");
const QString kTooLarge = QStringLiteral("File too large");

const Case kCases[] = {
    {"SettingsRegular", &kSettings, Kind::Regular, {}, {}},
    {"SettingsLinkToAnotherUsersFile", &kSettings, Kind::LinkToOthersFile, kLink, kLink},
    {"SettingsLinkToDevZero", &kSettings, Kind::LinkToDevZero, kLink, kLink},
    {"SettingsFifo", &kSettings, Kind::Fifo, kSpecial, kSpecial},
    {"SettingsSocket", &kSettings, Kind::Socket, kSpecial, kSpecial},
    {"SettingsFolder", &kSettings, Kind::Folder, kFolder, kFolder},
    {"SettingsMissing", &kSettings, Kind::Missing, {}, {}},
    // A write edits one key, so it needs the old file read.
    {"SettingsTooLarge", &kSettings, Kind::TooLarge, kTooLarge, kTooLarge},
    {"ListRegular", &kSourceList, Kind::Regular, {}, {}},
    {"ListLinkToAnotherUsersFile", &kSourceList, Kind::LinkToOthersFile, kLink, kLink},
    {"ListLinkToDevZero", &kSourceList, Kind::LinkToDevZero, kLink, kLink},
    {"ListFifo", &kSourceList, Kind::Fifo, kSpecial, kSpecial},
    {"ListSocket", &kSourceList, Kind::Socket, kSpecial, kSpecial},
    {"ListFolder", &kSourceList, Kind::Folder, kFolder, kFolder},
    {"ListMissing", &kSourceList, Kind::Missing, {}, {}},
    // A write replaces the whole list, as after any list file that did not load.
    {"ListTooLarge", &kSourceList, Kind::TooLarge, kTooLarge, {}},
};

class ProgramFilesWindowTest : public WindowTest, public ::testing::WithParamInterface<Case> {
protected:
    // Puts the kind of file at `path`; a link's file lives in another folder
    // and, when the test runs as root, belongs to another user.
    void place(Kind kind, const QString& path, const QByteArray& content) {
        const QByteArray name = QFile::encodeName(path);
        const QString othersFile = elsewhere.filePath("of another user");
        switch (kind) {
            case Kind::Regular:
                writeBytes(path, content);
                break;
            case Kind::LinkToOthersFile:
                writeBytes(othersFile, content);
                if (geteuid() == 0) {
                    ASSERT_EQ(chown(QFile::encodeName(othersFile).constData(), 4242, 4243), 0);
                }
                ASSERT_EQ(chmod(QFile::encodeName(othersFile).constData(), 0644), 0);
                ASSERT_TRUE(QFile::link(othersFile, path));
                break;
            case Kind::LinkToDevZero:
                ASSERT_TRUE(QFile::link("/dev/zero", path));
                break;
            case Kind::Fifo:
                ASSERT_EQ(mkfifo(name.constData(), 0644), 0);
                break;
            case Kind::Socket:
                ASSERT_TRUE(makeSocketFile(path));
                break;
            case Kind::Folder:
                ASSERT_TRUE(QDir().mkdir(path));
                break;
            case Kind::Missing:
                break;
            case Kind::TooLarge:
                writeBytes(path, content);
                ASSERT_EQ(truncate(name.constData(), 16 * 1024 * 1024 + 1), 0);
                break;
        }
    }

    QTemporaryDir elsewhere;
};

TEST_P(ProgramFilesWindowTest, AStartAndAChangeNeverHangNorTouchWhatIsNotARegularFile) {
    const Case& c = GetParam();
    const QString path = program(QString::fromLatin1(c.file->name));
    place(c.kind, path, c.file->content);
    const Snapshot entryBefore = snapshotOf(path, false);
    const Snapshot targetBefore = snapshotOf(path, true);

    {
        const HangGuard guard(std::string(c.name) + ": the start");
        createWindow();
    }
    if (c.kind == Kind::Regular) {
        EXPECT_TRUE(c.file->showsTheContent(*window));
    }
    {
        const HangGuard guard(std::string(c.name) + ": a change");
        c.file->change(*window);
    }

    QStringList messages;
    if (!c.readRefusal.isEmpty()) messages << c.file->readRefused(path, c.readRefusal);
    if (!c.writeRefusal.isEmpty()) messages << c.file->writeRefused(path, c.writeRefusal);
    EXPECT_EQ(scriptedDialogs().messageTexts(), messages);
    EXPECT_EQ(programFiles(), QStringList{QString::fromLatin1(c.file->name)});
    if (c.writeRefusal.isEmpty()) {
        EXPECT_TRUE(c.file->holdsTheChange(path));
        EXPECT_TRUE(S_ISREG(snapshotOf(path, false).mode));
        return;
    }
    EXPECT_EQ(snapshotOf(path, false), entryBefore);
    EXPECT_EQ(snapshotOf(path, true), targetBefore);
}

INSTANTIATE_TEST_SUITE_P(FileKinds, ProgramFilesWindowTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

// One stray Windows-1252 line used to turn the whole file into Windows-1252,
// and the load's write-back then stored every other value garbled.
TEST_F(WindowTest, AWindows1252LineLeavesEveryUtf8LineOfBothFilesAsItWas) {
    const QByteArray password = Criptografar(QStringLiteral("pão&Queijo9")).toUtf8();
    const QByteArray utf8SettingsLines[] = {
        "HOST=h\xc3\xa9.exemplo.com.br",
        "SENHA=" + password,
        "DESTINO_PRINCIPAL=/srv/c\xc3\xb3pia",
    };
    writeBytes(program("Quorvel.ini"), "[BASICO]\r\n" + utf8SettingsLines[2] + "\r\n[FTP]\r\n" +
                                           utf8SettingsLines[0] + "\r\nUSUARIO=jos\xe9\r\n" +
                                           utf8SettingsLines[1] + "\r\n");
    writeBytes(program("arquivos.ini"),
               "/home/caf\xc3\xa9/*.*\r\n/home/jos\xe9/*.*\r\n/b\xc3\xa1\r\n");

    TForm1& j = createWindow();
    EXPECT_EQ(j.HOST->text(), QStringLiteral("hé.exemplo.com.br"));
    EXPECT_EQ(j.USUARIO->text(), QStringLiteral("josé"));
    EXPECT_EQ(j.SENHA->text(), QStringLiteral("pão&Queijo9"));
    EXPECT_EQ(j.caminho->item(0)->text(), QStringLiteral("/home/café/*.*"));
    EXPECT_EQ(j.caminho->item(1)->text(), QStringLiteral("/home/josé/*.*"));
    j.USUARIO->setText(QStringLiteral("joséfina"));
    j.cxButton2->click();  // nothing selected: the list is written as it is

    const QByteArray settings = readBytes(program("Quorvel.ini"));
    for (const QByteArray& line : utf8SettingsLines)
        EXPECT_TRUE(settings.contains("\r\n" + line + "\r\n")) << line.toStdString();
    EXPECT_TRUE(
        settings.contains("\r\nUSUARIO=jos\xc3\xa9"
                          "fina\r\n"));
    EXPECT_EQ(readBytes(program("arquivos.ini")),
              "/home/caf\xc3\xa9/*.*\r\n/home/jos\xc3\xa9/*.*\r\n/b\xc3\xa1\r\n");
    EXPECT_TRUE(scriptedDialogs().shown.isEmpty());
}

}  // namespace
