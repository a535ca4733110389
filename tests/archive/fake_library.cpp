/*
 * Offers a built variant of the test library in a temporary program folder and reads back what the
 * mapped copy recorded. ProgramFolder redirects AppPaths for as long as it lives, so it has to
 * exist before the binding loads the library. The log and setup helpers never load anything: they
 * look up exported functions in the copy already mapped, and throw when there is none.
 */
#include "fake_library.h"

#include <dlfcn.h>
#include <QFile>
#include <cstring>
#include <stdexcept>

#include "archive/zip32_binding.h"
#include "platform/app_paths.h"
#include "platform/error.h"

QString fakeLibraryFile(const QString& variant) {
    return QStringLiteral(QUORVEL_TESTLIBS_DIR "/%1/libzip32.so").arg(variant);
}

ProgramFolder::ProgramFolder(const QString& variant) {
    if (!dir_.isValid()) throw std::runtime_error("no temporary folder");
    if (!variant.isEmpty() && !QFile::link(fakeLibraryFile(variant), libraryPath()))
        throw std::runtime_error("cannot link the test library");
    AppPaths::setProgramDirForTests(dir_.path());
}

ProgramFolder::~ProgramFolder() {
    AppPaths::setProgramDirForTests({});
}

void ProgramFolder::writeLibrary(const QByteArray& bytes) const {
    // Removed first, because opening the link for writing would follow it and overwrite the built
    // variant.
    QFile::remove(libraryPath());
    QFile file(libraryPath());
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write the test library");
}

void Zip32Test::TearDown() {
    UnloadZip32Dll(true);
}

namespace {

// Looks `name` up in the already mapped file at `path`, without mapping it.
void* mappedSymbol(const QString& path, const char* name) {
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) throw std::runtime_error("the test library is not mapped");
    void* symbol = dlsym(handle, name);
    dlclose(handle);  // the binding's own load keeps it mapped
    if (!symbol) throw std::runtime_error("not a recording test library");
    return symbol;
}

}  // namespace

bool isMapped(const QString& path) {
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_NOLOAD);
    // Even with RTLD_NOLOAD a successful dlopen adds a reference; kept, it would hold the library
    // mapped after its unload.
    if (handle) dlclose(handle);
    return handle != nullptr;
}

FakeZip32Log& fakeLog(const QString& path) {
    return *reinterpret_cast<FakeZip32LogFn>(mappedSymbol(path, "FakeZip32_Log"))();
}

FakeZip32Setup& fakeSetup(const QString& path) {
    return *reinterpret_cast<FakeZip32SetupFn>(mappedSymbol(path, "FakeZip32_Setup"))();
}

QString fakeCalls(const QString& path) {
    return QString::fromLatin1(fakeLog(path).calls);
}

void clearFakeLog(const QString& path) {
    std::memset(&fakeLog(path), 0, sizeof(FakeZip32Log));
}

QString raisedBy(const std::function<void()>& action) {
    try {
        action();
        return "nothing raised";
    } catch (const Error& e) {
        // Only Error is turned into text; another exception passes through and fails the test.
        return e.message();
    }
}
