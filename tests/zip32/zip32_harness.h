// What the tests of libzip32.so share: the library mapped as the program maps
// it (only its exported entry points are reachable), callbacks that record
// what the library reports, a scratch folder and test data.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/zip_reader.h"
#include "zip32.h"

// The five entry points, bound by name from QUORVEL_BIN_DIR/libzip32.so.
struct Zip32Library {
    void* handle = nullptr;
    ZpVersionFn version = nullptr;
    ZpInitFn init = nullptr;
    ZpSetOptionsFn setOptions = nullptr;
    ZpGetOptionsFn getOptions = nullptr;
    ZpArchiveFn archive = nullptr;

    static const Zip32Library& get();  // mapped once per test program
    static QString path();
};

struct Announcement {
    std::string name;
    uint32_t size;
};

// What one archive call reported.
struct ArchiveRun {
    int32_t result = -1;
    QStringList lines;                        // print callback
    std::vector<Announcement> announcements;  // service callback
    bool callbacksOnCallingThread = true;
    int passwordCalls = 0;  // password callback
};

// What the password callback writes into the library's buffer and answers.
struct PasswordReply {
    std::string text;
    int32_t answer = 1;
};

// The option record the program sends: level 6, no recursion, no flag (so
// entries carry their extra attributes).
ZPOPT programOptions();

// Sets `options`, registers recording callbacks and archives `names` into
// `target`. The service callback cancels at announcement `cancelAt` (0-based).
ArchiveRun runArchive(const QString& target, const QStringList& names, const ZPOPT& options,
                      int cancelAt = -1);

// Called from inside the service callback with each announcement and its
// 0-based number, after it was recorded: drives timing without sleeping.
using ServiceHook = std::function<void(const Announcement& call, int number)>;

// As above, with `hook` run at every service call (none cancels).
ArchiveRun runArchive(const QString& target, const QStringList& names, const ZPOPT& options,
                      const ServiceHook& hook);

// As runArchive, with the encryption flag set and the password callback
// giving `reply`.
ArchiveRun runEncrypted(const QString& target, const QStringList& names, const ZPOPT& options,
                        const PasswordReply& reply);

// The sum of the sizes the service callback was given.
uint64_t announcedBytes(const ArchiveRun& run);

// Reads `archive` with Python's zipfile and unzip -t; a test failure unless
// both read it without an error or a warning.
ZipReport readCleanly(const QString& archive);

// The entry names of `report`, for comparing without regard to order.
QSet<QString> nameSet(const ZipReport& report);

// Deterministic contents: word-based text that deflate shrinks, with matches
// reaching across any cut, and bytes that it cannot shrink.
QByteArray textData(qint64 size, uint64_t seed);
QByteArray randomData(qint64 size, uint64_t seed);

// The owner a test gives its sources, to find again in the archive: 1234:5678
// when it runs as root, else its own ids, which it cannot change.
struct Owner {
    uid_t uid;
    gid_t gid;
};
Owner testOwner();

// Gives `path` itself (a link is not followed) testOwner() and the
// modification time `mtime`.
void setOwnerAndTime(const QString& path, int64_t mtime);

// The name of a table row's test: its plain-language label with every
// character that a test name cannot hold replaced by "_".
std::string testName(const char* label);

template <typename Case>
std::string labelOf(const ::testing::TestParamInfo<Case>& info) {
    return testName(info.param.label);
}

// A scratch folder per test, and the entry-name form of paths in it.
class Zip32Test : public ::testing::Test {
protected:
    QString path(const QString& relative) const { return dir_.filePath(relative); }
    // The entry name of a path in the scratch folder: the full path without the leading "/".
    QString entry(const QString& relative) const { return path(relative).mid(1); }
    void writeFile(const QString& relative, const QByteArray& contents) const;
    void makeFolder(const QString& relative) const;
    QStringList folderListing() const;  // names in the scratch folder's top level, hidden too

    QTemporaryDir dir_;
};
