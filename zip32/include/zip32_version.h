/*
 * The version section that libzip32.so carries, the counterpart here of a
 * Windows version resource. It is an ELF section named ZIP32_VERSION_SECTION
 * holding pairs of NUL-terminated texts, key then value, for instance
 * "FileVersion\0" "2.3\0" "CompanyName\0" "Info-ZIP\0". The binding reads it from
 * the file, without mapping the library. Keys are the version-resource names
 * (CompanyName, FileDescription, FileVersion, ...).
 */
#ifndef QUORVEL_ZIP32_VERSION_H
#define QUORVEL_ZIP32_VERSION_H

#define ZIP32_VERSION_SECTION ".quorvel_version"

/* Embeds the pairs given as one string literal into the section. */
#define ZIP32_EMBED_VERSION_INFO(pairs)                                                            \
    __attribute__((section(ZIP32_VERSION_SECTION), used)) static const char zip32_version_info[] = \
        pairs

#endif
