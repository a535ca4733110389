// The version section the binding checks before it maps the library.
#include "zip32_version.h"

ZIP32_EMBED_VERSION_INFO(
    "CompanyName\0"
    "Info-ZIP\0"
    "FileDescription\0"
    "Quorvel Backup ZIP archive writer\0"
    "FileVersion\0"
    "2.3\0"
    "InternalName\0"
    "zip32\0"
    "OriginalFilename\0"
    "libzip32.so\0"
    "ProductName\0"
    "Quorvel Backup\0"
    "ProductVersion\0"
    "2.3\0");
