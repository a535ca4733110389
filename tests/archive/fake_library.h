// Test helpers: a program folder offering one variant of the test libraries
// under the name libzip32.so, a fixture that leaves nothing loaded behind, and
// access to what the loaded recording library received.
#pragma once

#include <gtest/gtest.h>
#include <QString>
#include <QTemporaryDir>
#include <functional>

#include "fake_zip32.h"

// The built variant's file, testlibs/<variant>/libzip32.so.
QString fakeLibraryFile(const QString& variant);

// A temporary program folder; with a variant, it holds a link named
// libzip32.so to that variant.
class ProgramFolder {
public:
    explicit ProgramFolder(const QString& variant = {});
    ~ProgramFolder();
    QString path() const { return dir_.path(); }
    QString libraryPath() const { return dir_.filePath("libzip32.so"); }
    // Puts `bytes` in the folder as libzip32.so, replacing what was there.
    void writeLibrary(const QByteArray& bytes) const;

private:
    QTemporaryDir dir_;
};

// Releases the library whatever the test left loaded.
class Zip32Test : public ::testing::Test {
protected:
    void TearDown() override;
};

// Whether the file at `path` is mapped in this process.
bool isMapped(const QString& path);

// The log and setup of the recording library mapped from `path`; they stay
// valid while the binding keeps it loaded. Fail the test when it is not mapped.
FakeZip32Log& fakeLog(const QString& path);
FakeZip32Setup& fakeSetup(const QString& path);
// The calls logged since the last clearFakeLog, each followed by a blank.
QString fakeCalls(const QString& path);
void clearFakeLog(const QString& path);

// The message of the Error that `action` raises, or "nothing raised".
QString raisedBy(const std::function<void()>& action);
