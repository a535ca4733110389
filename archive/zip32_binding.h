// The process-wide binding of libzip32.so: one load shared by every archive
// component and counted, the five entry points, and the four callback
// trampolines that forward the library's reports to the handlers of the
// component that last registered them. See tsqZip.h for the threading rules.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

#include "zip32.h"

// Handlers of the library's callbacks. Each gets the library's arguments and a
// result preset by the trampoline, which it may change. They are called from
// inside the library, on the thread that runs the archive call, and must not throw.
using TZipPrint = std::function<void(const char* buffer, uint32_t size, int32_t& result)>;
using TZipPassword =
    std::function<void(char* p, int32_t n, const char* m, const char* name, int32_t& result)>;
using TZipComment = std::function<void(char* buffer, int32_t& result)>;
using TZipService = std::function<void(const char* buffer, uint32_t size, int32_t& result)>;

// Takes one load. The first load checks libzip32.so (CheckZip32Dll), maps exactly
// the file it checked, binds ZpVersion, ZpInit, ZpSetOptions, ZpGetOptions and
// ZpArchive in this order and requires the library to report version "2.3"; later
// loads only count. A failed first load raises Error with its message and leaves
// nothing mapped. `dllName` names the library in the messages.
void LoadZip32Dll(const QString& dllName);

// Gives back one load; unmaps at the last one, or at once when `force`. Does
// nothing while nothing is mapped.
void UnloadZip32Dll(bool force);

// Loads not yet given back; 0 while nothing is mapped.
int32_t Zip32LoadCount();
bool Zip32Loaded();

// "major.minor", the patch level appended when not zero (2.3 patch 1 gives
// "2.31"); with `detailed`, each non-empty descriptive text after ", ".
QString GetZip32Version(bool detailed);

// Writes the four trampolines into `functions` (print, comment, password,
// service) and makes the handlers given the ones they call, replacing the set
// stored before. An empty handler leaves its trampoline's default answer: print
// the size it got, comment 1, password 1, service 0.
void FillUserFunctions(ZIPUSERFUNCTIONS& functions, const TZipPrint& print,
                       const TZipPassword& password, const TZipComment& comment,
                       const TZipService& service);

// The entry points, callable while the library is loaded (raise Error otherwise).
void ZpVersion(ZpVer& version);
int32_t ZpInit(ZIPUSERFUNCTIONS& functions);
bool ZpSetOptions(ZPOPT& options);  // the library's answer, any non-zero value true
ZPOPT ZpGetOptions();
int32_t ZpArchive(const ZCL& command);
