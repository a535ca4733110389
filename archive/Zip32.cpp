/*
 * Checks libzip32.so by handing its expected values to CheckDllVersion.
 */
#include "archive/Zip32.h"

#include "archive/DLLCheckerUtl.h"

bool CheckZip32Dll(QString* foundPath) {
    return CheckDllVersion(Zip32DllName, Zip32BindingVersion, Zip32Company, foundPath);
}
