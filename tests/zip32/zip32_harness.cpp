/*
 * Loads the archiving library at run time, drives it through its C entry points and records what
 * it calls back, and supplies test data and scratch files. Each run goes through runRecorded(),
 * which points one global recorder at a fresh ArchiveRun, sets the options, registers the
 * callbacks and only then starts the archive. The callbacks reach their run through that global,
 * so runs must not overlap in one process. Failures of the set-up throw, while a failed archive is
 * returned as a result for the test to judge.
 */
#include "zip32_harness.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <stdexcept>
#include <thread>

namespace {

// Throws when the symbol is missing, so a renamed export is reported by name instead of crashing
// at the first call through a null pointer.
template <typename Fn>
Fn bind(void* handle, const char* name) {
    auto fn = reinterpret_cast<Fn>(dlsym(handle, name));
    if (!fn) throw std::runtime_error(std::string("missing entry point ") + name);
    return fn;
}

// The recording callbacks' state: the library calls plain functions.
struct Recorder {
    ArchiveRun* run = nullptr;
    // Zero-based number of the announcement to cancel at. Announcements count from 0, so -1 never
    // matches.
    int cancelAt = -1;
    ServiceHook hook;
    std::thread::id caller;
    PasswordReply password;

    // Only ever clears the flag, so one callback from another thread marks the whole run.
    void checkThread() {
        if (std::this_thread::get_id() != caller) run->callbacksOnCallingThread = false;
    }
};
Recorder recorder;

int32_t recordPrint(const char* buffer, uint32_t size) {
    recorder.checkThread();
    recorder.run->lines.append(QString::fromUtf8(buffer, size));
    return static_cast<int32_t>(size);
}

// The announcement is stored before the hook runs, so the hook sees it along with its number.
// Returning 1 asks the library to cancel: with cancelAt 2 that is the third call.
int32_t recordService(const char* buffer, uint32_t size) {
    recorder.checkThread();
    auto& announced = recorder.run->announcements;
    announced.push_back({buffer, size});
    const int number = static_cast<int>(announced.size()) - 1;
    if (recorder.hook) recorder.hook(announced.back(), number);
    return number == recorder.cancelAt ? 1 : 0;
}

int32_t recordPassword(char* buffer, int32_t size, const char*, const char*) {
    recorder.checkThread();
    ++recorder.run->passwordCalls;
    const std::string& text = recorder.password.text;
    // Copies no more than the buffer holds, so a longer password is cut. The answer is returned
    // separately, which lets a test combine any text with any reply code.
    std::memcpy(buffer, text.data(), std::min<size_t>(text.size(), static_cast<size_t>(size)));
    return recorder.password.answer;
}

}  // namespace

QString Zip32Library::path() {
    return QStringLiteral(QUORVEL_BIN_DIR "/libzip32.so");
}

const Zip32Library& Zip32Library::get() {
    // Loaded on first use and kept until the process ends. If loading throws, the static stays
    // uninitialised and the next call tries again.
    static const Zip32Library library = [] {
        Zip32Library lib;
        // RTLD_NOW makes unresolved symbols fail here rather than in the middle of a test.
        lib.handle = dlopen(path().toUtf8().constData(), RTLD_NOW | RTLD_LOCAL);
        if (!lib.handle) throw std::runtime_error(dlerror());
        lib.version = bind<ZpVersionFn>(lib.handle, "ZpVersion");
        lib.init = bind<ZpInitFn>(lib.handle, "ZpInit");
        lib.setOptions = bind<ZpSetOptionsFn>(lib.handle, "ZpSetOptions");
        lib.getOptions = bind<ZpGetOptionsFn>(lib.handle, "ZpGetOptions");
        lib.archive = bind<ZpArchiveFn>(lib.handle, "ZpArchive");
        return lib;
    }();
    return library;
}

ZPOPT programOptions() {
    // The braces zero everything, so all flags are off, recurse is 0 and there is no root folder.
    ZPOPT options{};
    options.level = '6';
    return options;
}

namespace {

ArchiveRun runRecorded(const QString& target, const QStringList& names, const ZPOPT& options,
                       int cancelAt, const ServiceHook& hook, const PasswordReply& password = {}) {
    const Zip32Library& lib = Zip32Library::get();
    ArchiveRun run;
    recorder = Recorder{&run, cancelAt, hook, std::this_thread::get_id(), password};
    // ZpSetOptions takes a pointer to non-const, so it gets a copy and the caller's options stay
    // as they were.
    ZPOPT copy = options;
    if (!lib.setOptions(&copy)) throw std::runtime_error("options refused");
    ZIPUSERFUNCTIONS callbacks{recordPrint, nullptr, recordPassword, recordService};
    lib.init(&callbacks);

    QByteArray targetBytes = target.toUtf8();
    std::vector<QByteArray> nameBytes;
    for (const QString& name : names) nameBytes.push_back(name.toUtf8());
    // The command holds raw pointers into nameBytes. They are taken once that vector is complete,
    // and the byte arrays must live until the archive call returns.
    std::vector<char*> pointers;
    for (QByteArray& bytes : nameBytes) pointers.push_back(bytes.data());
    ZCL command{static_cast<int32_t>(pointers.size()), targetBytes.data(), pointers.data()};
    run.result = lib.archive(command);
    // The recorder points at the local run, so it is cleared before that goes out of scope.
    recorder = Recorder{};
    return run;
}

}  // namespace

ArchiveRun runArchive(const QString& target, const QStringList& names, const ZPOPT& options,
                      int cancelAt) {
    return runRecorded(target, names, options, cancelAt, ServiceHook());
}

ArchiveRun runArchive(const QString& target, const QStringList& names, const ZPOPT& options,
                      const ServiceHook& hook) {
    return runRecorded(target, names, options, -1, hook);
}

ArchiveRun runEncrypted(const QString& target, const QStringList& names, const ZPOPT& options,
                        const PasswordReply& reply) {
    // Works on a copy, so the same options can be used again for a plain run.
    ZPOPT encrypted = options;
    encrypted.flags[ZP_FLAG_ENCRYPT_FILES] = -1;
    return runRecorded(target, names, encrypted, -1, ServiceHook(), reply);
}

uint64_t announcedBytes(const ArchiveRun& run) {
    uint64_t sum = 0;
    for (const Announcement& call : run.announcements) sum += call.size;
    return sum;
}

// Uses EXPECT throughout, so the report comes back even when a check fails and the caller's own
// checks still run.
ZipReport readCleanly(const QString& archive) {
    const ZipReport report = readZip(archive);
    EXPECT_TRUE(report.readable) << report.error.toStdString();
    EXPECT_TRUE(report.warnings.isEmpty()) << report.warnings.join('\n').toStdString();
    EXPECT_TRUE(report.unzipTestOk) << report.unzipOutput.toStdString();
    return report;
}

// Duplicate names collapse here; compare with entries.size() to detect them.
QSet<QString> nameSet(const ZipReport& report) {
    const QStringList names = report.names();
    return QSet<QString>(names.begin(), names.end());
}

QByteArray textData(qint64 size, uint64_t seed) {
    static const char* const words[] = {"backup", "archive", "folder", "quorvel",  "deflate",
                                        "block",  "window",  "server", "schedule", "record",
                                        "the",    "of",      "and",    "data",     "copy"};
    // The standard fixes this generator's output, and plain remainders are used instead of
    // distributions, whose results differ between libraries. A seed thus gives the same text
    // everywhere.
    std::mt19937_64 random(seed);
    QByteArray text;
    // One round adds at most 12 bytes: a word of 8, a separator and 3 digits. The spare 32
    // therefore cover the overshoot that truncate() removes.
    text.reserve(size + 32);
    while (text.size() < size) {
        text += words[random() % std::size(words)];
        text += (random() % 12 == 0) ? '\n' : ' ';
        if (random() % 7 == 0) text += QByteArray::number(static_cast<int>(random() % 1000));
    }
    text.truncate(size);
    return text;
}

QByteArray randomData(qint64 size, uint64_t seed) {
    std::mt19937_64 random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; i += 8) {
        const uint64_t word = random();
        // The last copy may be partial: for size 13 the rounds write 8 and then 5 bytes. Every
        // uninitialised byte is thus filled and none past the end.
        std::memcpy(bytes.data() + i, &word, static_cast<size_t>(std::min<qint64>(8, size - i)));
    }
    return bytes;
}

std::string testName(const char* label) {
    std::string name;
    for (const char* p = label; *p; ++p) {
        // Turns "one byte" into one_byte, as test names need. Labels that differ only in
        // punctuation would become the same name. The cast is there because isalnum() is undefined
        // for negative char values.
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return name;
}

Owner testOwner() {
    // Only root may give files away, so other users test with their own ids.
    return ::geteuid() == 0 ? Owner{1234, 5678} : Owner{::getuid(), ::getgid()};
}

void setOwnerAndTime(const QString& path, int64_t mtime) {
    const QByteArray bytes = QFile::encodeName(path);
    const Owner owner = testOwner();
    const struct timespec times[2] = {{static_cast<time_t>(mtime), 0},
                                      {static_cast<time_t>(mtime), 0}};
    // Both calls act on a link itself, not its target. Set a folder's time after filling it, since
    // adding an item changes it again.
    if ((::geteuid() == 0 && ::lchown(bytes.constData(), owner.uid, owner.gid) != 0) ||
        ::utimensat(AT_FDCWD, bytes.constData(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        throw std::runtime_error("cannot set the owner and time of " + path.toStdString());
    }
}

void Zip32Test::writeFile(const QString& relative, const QByteArray& contents) const {
    const QString full = path(relative);
    QDir().mkpath(QFileInfo(full).path());
    QFile file(full);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size()) {
        throw std::runtime_error("cannot write " + full.toStdString());
    }
}

void Zip32Test::makeFolder(const QString& relative) const {
    QDir().mkpath(path(relative));
}

QStringList Zip32Test::folderListing() const {
    // Lists the top level only, hidden names included.
    return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}
