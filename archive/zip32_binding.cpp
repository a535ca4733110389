/*
 * Holds the process's single load of the library and passes calls and callbacks through it.
 * LoadZip32Dll checks the file, opens it, binds the entry points and compares the version before
 * it stores anything; further loads only raise a count. The Zp functions get their entry point
 * from loadedEntryPoints, which raises Error when nothing is loaded. Reports come back the other
 * way: FillUserFunctions stores the handlers in the same state, where the plain C callbacks look
 * them up.
 */
#include "archive/zip32_binding.h"

#include <dlfcn.h>
#include <QFile>
#include <memory>

#include "archive/Zip32.h"
#include "platform/error.h"

namespace {

// unique_ptr calls this only for a non-null handle, so a failed dlopen does not lead to dlclose.
struct LibraryCloser {
    void operator()(void* handle) const { dlclose(handle); }
};
using LibraryHandle = std::unique_ptr<void, LibraryCloser>;

// These point into the library's code and are valid only while its handle is open.
struct EntryPoints {
    ZpVersionFn version = nullptr;
    ZpInitFn init = nullptr;
    ZpSetOptionsFn setOptions = nullptr;
    ZpGetOptionsFn getOptions = nullptr;
    ZpArchiveFn archive = nullptr;
};

struct Handlers {
    TZipPrint print;
    TZipPassword password;
    TZipComment comment;
    TZipService service;
};

// The one state of the process. A load is all or nothing: the handle is set only
// together with every entry point.
struct Zip32State {
    LibraryHandle handle;
    int32_t loadCount = 0;
    EntryPoints entry;
    Handlers handlers;
};

// Created at the first use; a load still held when the process exits is closed with it.
Zip32State& state() {
    static Zip32State instance;
    return instance;
}

template <typename Fn>
Fn bindEntryPoint(void* handle, const char* name, const QString& dllName) {
    void* address = dlsym(handle, name);
    // The first missing function ends the load; the handle's owner in LoadZip32Dll then closes the
    // library.
    if (!address)
        throw Error(QStringLiteral("Failed to load function \"%1\" from %2").arg(name, dllName));
    return reinterpret_cast<Fn>(address);
}

EntryPoints bindEntryPoints(void* handle, const QString& dllName) {
    EntryPoints entry;
    entry.version = bindEntryPoint<ZpVersionFn>(handle, "ZpVersion", dllName);
    entry.init = bindEntryPoint<ZpInitFn>(handle, "ZpInit", dllName);
    entry.setOptions = bindEntryPoint<ZpSetOptionsFn>(handle, "ZpSetOptions", dllName);
    entry.getOptions = bindEntryPoint<ZpGetOptionsFn>(handle, "ZpGetOptions", dllName);
    entry.archive = bindEntryPoint<ZpArchiveFn>(handle, "ZpArchive", dllName);
    return entry;
}

// A descriptive text of the version record: up to its first NUL or its end.
template <std::size_t N>
QString fieldText(const char (&field)[N]) {
    // A text that fills its whole array has no NUL, so the search stops at N.
    return QString::fromUtf8(field, static_cast<qsizetype>(qstrnlen(field, N)));
}

QString versionText(ZpVersionFn zpVersion, bool detailed) {
    ZpVer record{};
    zpVersion(&record);
    // The patch number follows without a dot: 2, 3 and patch 0 give "2.3", patch 1 gives "2.31",
    // which no longer equals the binding version.
    QString text = QStringLiteral("%1.%2").arg(record.major).arg(record.minor);
    if (record.patch != 0) text += QString::number(record.patch);
    if (!detailed) return text;
    for (const QString& part :
         {fieldText(record.label), fieldText(record.date), fieldText(record.engine)}) {
        // Empty parts are left out together with their comma.
        if (!part.isEmpty()) text += ", " + part;
    }
    return text;
}

QString versionMismatchMessage(const QString& dllName, const QString& found) {
    // All three texts are put in by one arg call, so a percent sign inside one of them is not
    // taken for a place marker.
    return QStringLiteral(
               "The version of this program's declarations for %1 does not match the library.\r\n"
               "The declarations are of version %2, whereas \r\n"
               "The version of %1 is %3.")
        .arg(dllName, Zip32BindingVersion, found);
}

const EntryPoints& loadedEntryPoints() {
    // Testing the handle is enough, as the entry points are set and cleared together with it.
    if (!state().handle) throw Error(QStringLiteral("%1 is not loaded.").arg(Zip32DllName));
    return state().entry;
}

int32_t ZipPrintCallback(const char* buffer, uint32_t size) {
    // Without a handler the library gets the full size back; a handler may change the result.
    int32_t result = static_cast<int32_t>(size);
    if (state().handlers.print) state().handlers.print(buffer, size, result);
    return result;
}

int32_t ZipCommentCallback(char* buffer) {
    int32_t result = 1;
    if (state().handlers.comment) state().handlers.comment(buffer, result);
    return result;
}

int32_t ZipPasswordCallback(char* p, int32_t n, const char* m, const char* name) {
    // The result stays 1 unless the handler changes it. The handler that writeArchive sets only
    // fills `p` and leaves the result alone.
    int32_t result = 1;
    if (state().handlers.password) state().handlers.password(p, n, m, name, result);
    return result;
}

int32_t ZipServiceCallback(const char* buffer, uint32_t size) {
    // 0 lets the archive call go on; the handler that writeArchive sets turns it into 1 to cancel.
    int32_t result = 0;
    if (state().handlers.service) state().handlers.service(buffer, size, result);
    return result;
}

}  // namespace

void LoadZip32Dll(const QString& dllName) {
    Zip32State& zip32 = state();
    // With a library already open, `dllName` is not looked at and no check is repeated.
    if (zip32.handle) {
        ++zip32.loadCount;
        return;
    }
    QString checkedPath;
    // Raises Error for a missing file or wrong embedded values, before any code of the library has
    // run.
    CheckZip32Dll(&checkedPath);
    // The file checked above, by its path: a second search could find another one.
    LibraryHandle handle(dlopen(QFile::encodeName(checkedPath).constData(), RTLD_NOW | RTLD_LOCAL));
    // RTLD_NOW resolves every function at opening, so an unresolved one shows up here as a null
    // handle and not in the middle of an archive call.
    if (!handle) throw Error("Can't load " + dllName);
    const EntryPoints entry = bindEntryPoints(handle.get(), dllName);
    const QString reported = versionText(entry.version, false);
    // The check above read the version embedded in the file; this one asks the opened library
    // itself. On a mismatch the local handle closes it.
    if (reported != Zip32BindingVersion) throw Error(versionMismatchMessage(dllName, reported));
    // The state changes only from here on, where nothing can fail, so a failed load leaves it
    // unloaded with a count of 0.
    zip32.handle = std::move(handle);
    zip32.entry = entry;
    zip32.loadCount = 1;
}

void UnloadZip32Dll(bool force) {
    Zip32State& zip32 = state();
    if (!zip32.handle) return;
    // After two loads the first unload lowers the count to 1 and the second closes the library.
    // `force` closes it whatever the count, for all holders at once.
    if (force || zip32.loadCount <= 1) {
        // Cleared before the library is closed, so that no pointer into its code is left behind.
        zip32.entry = {};
        zip32.handle.reset();
        zip32.loadCount = 0;
    } else {
        --zip32.loadCount;
    }
}

int32_t Zip32LoadCount() {
    return state().loadCount;
}

bool Zip32Loaded() {
    return state().handle != nullptr;
}

QString GetZip32Version(bool detailed) {
    return versionText(loadedEntryPoints().version, detailed);
}

void FillUserFunctions(ZIPUSERFUNCTIONS& functions, const TZipPrint& print,
                       const TZipPassword& password, const TZipComment& comment,
                       const TZipService& service) {
    functions.print = ZipPrintCallback;
    functions.comment = ZipCommentCallback;
    functions.password = ZipPasswordCallback;
    functions.service = ZipServiceCallback;
    // There is one set for the process: each call replaces all four handlers, an empty one
    // included. The callbacks use these copies, so changing a component's handler later has no
    // effect until the next call.
    state().handlers = Handlers{print, password, comment, service};
}

void ZpVersion(ZpVer& version) {
    loadedEntryPoints().version(&version);
}

int32_t ZpInit(ZIPUSERFUNCTIONS& functions) {
    return loadedEntryPoints().init(&functions);
}

bool ZpSetOptions(ZPOPT& options) {
    // The library answers with a number; any value but 0 means it took the options.
    return loadedEntryPoints().setOptions(&options) != 0;
}

ZPOPT ZpGetOptions() {
    return loadedEntryPoints().getOptions();
}

int32_t ZpArchive(const ZCL& command) {
    // The result code goes back as it is; its meaning is left to the caller.
    return loadedEntryPoints().archive(command);
}
