// The five entry points, the only symbols the library exports. They keep the
// options and callbacks of this library instance; one archive call runs at a
// time and works on its own copy of both.
#include <cstring>
#include <mutex>

#include "archive_call.h"
#include "archive_options.h"
#include "zip32.h"

#define ZIP32_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct LibraryState {
    std::mutex mutex;  // guards the two fields below
    zip32::ArchiveOptions options;
    ZIPUSERFUNCTIONS callbacks{};
};

LibraryState& state() {
    static LibraryState instance;
    return instance;
}

void copyText(char* field, size_t width, const char* text) {
    std::strncpy(field, text, width);  // NUL-padded; the field's end may end the text
}

}  // namespace

ZIP32_EXPORT void ZpVersion(ZpVer* version) {
    if (!version) return;
    std::memset(version, 0, sizeof *version);
    copyText(version->label, sizeof version->label, "Quorvel");
    copyText(version->date, sizeof version->date, "14 Dec 2026");
    copyText(version->engine, sizeof version->engine, "deflate");
    version->major = 2;
    version->minor = 3;
    version->patch = 0;
}

ZIP32_EXPORT int32_t ZpInit(ZIPUSERFUNCTIONS* functions) {
    if (!functions) return 0;
    LibraryState& s = state();
    std::lock_guard lock(s.mutex);
    s.callbacks = *functions;
    return 1;
}

ZIP32_EXPORT int32_t ZpSetOptions(ZPOPT* options) {
    LibraryState& s = state();
    std::lock_guard lock(s.mutex);
    return zip32::optionsFromRecord(options, s.options) ? 1 : 0;
}

ZIP32_EXPORT ZPOPT ZpGetOptions(void) {
    LibraryState& s = state();
    std::lock_guard lock(s.mutex);
    return zip32::recordFromOptions(s.options);
}

ZIP32_EXPORT int32_t ZpArchive(ZCL command) {
    LibraryState& s = state();
    zip32::ArchiveOptions options;
    ZIPUSERFUNCTIONS callbacks;
    {
        std::lock_guard lock(s.mutex);
        options = s.options;
        callbacks = s.callbacks;
    }
    return zip32::runArchive(command, options, callbacks);
}
