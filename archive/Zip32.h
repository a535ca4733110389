// The values that bind libzip32.so to this program, and its check.
#pragma once

#include <QString>

inline constexpr char Zip32DllName[] = "libzip32.so";
inline constexpr char Zip32BindingVersion[] = "2.3";
inline constexpr char Zip32Company[] = "Info-ZIP";

// CheckDllVersion of libzip32.so with version "2.3" and company "Info-ZIP".
bool CheckZip32Dll(QString* foundPath = nullptr);
