// Placeholder until the writer lands: answers but writes nothing.
#include "zip32.h"
#include "zip32_version.h"

#include <cstring>

ZIP32_EMBED_VERSION_INFO("FileVersion\0" "2.3\0" "CompanyName\0" "Info-ZIP\0");

#define ZIP32_EXPORT extern "C" __attribute__((visibility("default")))

ZIP32_EXPORT void ZpVersion(ZpVer* v) {
    std::memset(v, 0, sizeof *v);
    v->major = 2;
    v->minor = 3;
}
ZIP32_EXPORT int32_t ZpInit(ZIPUSERFUNCTIONS*) { return 1; }
ZIP32_EXPORT int32_t ZpSetOptions(ZPOPT*) { return 1; }
ZIP32_EXPORT ZPOPT ZpGetOptions(void) { return ZPOPT{}; }
ZIP32_EXPORT int32_t ZpArchive(ZCL) { return ZP_RESULT_NO_ARCHIVE; }
