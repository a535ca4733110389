// The options of an archive call: what the archive component hands to the
// library's ZpSetOptions before each archive call.
#pragma once

#include <QString>
#include <cstdint>
#include <initializer_list>

#include "zip32.h"

class TtsqZip;

enum TZipCompressLevel {
    zcl0NoCompression,
    zcl1Lowest,
    zcl2,
    zcl3,
    zcl4,
    zcl5,
    zcl6,
    zcl7,
    zcl8,
    zcl9Highest
};

enum TRecurseSubDir { rsdNotRecursive, rsdRecursive, rsdRecursiveFromCurDir };

// One member per flag word of the option record, with the word's index as ordinal.
enum TZipFlagOption {
    zfoUseTempDir = ZP_FLAG_USE_TEMP_DIR,
    zfoIncludeSuffixes = ZP_FLAG_INCLUDE_SUFFIXES,
    zfoEncryptFiles = ZP_FLAG_ENCRYPT_FILES,
    zfoIncludeSystemFiles = ZP_FLAG_INCLUDE_SYSTEM_FILES,
    zfoIncludeVolumeLabel = ZP_FLAG_INCLUDE_VOLUME_LABEL,
    zfoExcludeExtraAttributes = ZP_FLAG_EXCLUDE_EXTRA_ATTRIBUTES,
    zfoNoDirEntries = ZP_FLAG_NO_DIR_ENTRIES,
    zfoExcludeDate = ZP_FLAG_EXCLUDE_DATE,
    zfoIncludeDate = ZP_FLAG_INCLUDE_DATE,
    zfoVerbose = ZP_FLAG_VERBOSE,
    zfoQuiet = ZP_FLAG_QUIET,
    zfoCRLF_TO_LF = ZP_FLAG_CRLF_TO_LF,
    zfoLF_TO_CRLF = ZP_FLAG_LF_TO_CRLF,
    zfoJunkDir = ZP_FLAG_JUNK_DIR,
    zfoGrow = ZP_FLAG_GROW,
    zfoDosNameEntries = ZP_FLAG_DOS_NAME_ENTRIES,
    zfoDeleteFileAfterZip = ZP_FLAG_DELETE_FILE_AFTER_ZIP,
    zfoDeleteEntries = ZP_FLAG_DELETE_ENTRIES,
    zfoUpdateZipFile = ZP_FLAG_UPDATE_ZIP_FILE,
    zfoFreshenZipFile = ZP_FLAG_FRESHEN_ZIP_FILE,
    zfoJunkSFX = ZP_FLAG_JUNK_SFX,
    zfoLatestTime = ZP_FLAG_LATEST_TIME,
    zfoCommentZipFile = ZP_FLAG_COMMENT_ZIP_FILE,
    zfoUpdateSFXOffsets = ZP_FLAG_UPDATE_SFX_OFFSETS,
    zfoUsePrivilege = ZP_FLAG_USE_PRIVILEGE
};
inline constexpr int TZipFlagOptionCount = ZP_FLAG_WORDS;

// A set of TZipFlagOption: bit n stands for the member of ordinal n.
class TZipFlagOptions {
public:
    constexpr TZipFlagOptions() = default;
    constexpr TZipFlagOptions(std::initializer_list<TZipFlagOption> members) {
        for (TZipFlagOption member : members) bits_ |= bit(member);
    }
    static constexpr TZipFlagOptions fromBits(uint32_t bits) {
        TZipFlagOptions set;
        set.bits_ = bits & ((1u << TZipFlagOptionCount) - 1);
        return set;
    }
    static constexpr TZipFlagOptions all() { return fromBits(~0u); }

    constexpr bool contains(TZipFlagOption member) const { return (bits_ & bit(member)) != 0; }
    constexpr uint32_t bits() const { return bits_; }
    constexpr bool operator==(const TZipFlagOptions&) const = default;

private:
    static constexpr uint32_t bit(TZipFlagOption member) { return 1u << member; }
    uint32_t bits_ = 0;
};

// The options object a TtsqZip owns. Encryption asks the owner's library.
class TZipOptions {
public:
    explicit TZipOptions(TtsqZip& owner) : owner_(owner) {}

    const QString& DateAfter() const { return dateAfter_; }
    void setDateAfter(const QString& value) { dateAfter_ = value; }

    // A new value is stored with a trailing "/" added when missing; empty clears.
    const QString& RootDir() const { return rootDir_; }
    void setRootDir(const QString& value);

    const QString& TempDir() const { return tempDir_; }
    void setTempDir(const QString& value) { tempDir_ = value; }

    TRecurseSubDir RecurseSubDirs() const { return recurseSubDirs_; }
    void setRecurseSubDirs(TRecurseSubDir value) { recurseSubDirs_ = value; }

    int32_t Repair() const { return repair_; }
    void setRepair(int32_t value) { repair_ = value; }

    TZipCompressLevel CompressLevel() const { return compressLevel_; }
    void setCompressLevel(TZipCompressLevel value) { compressLevel_ = value; }

    TZipFlagOptions ZipFlagOptions() const { return zipFlagOptions_; }
    void setZipFlagOptions(TZipFlagOptions value) { zipFlagOptions_ = value; }

    // "Supported" or "Not Supported", as the loaded library answers.
    QString Encryption() const;

private:
    TtsqZip& owner_;
    QString dateAfter_;
    QString rootDir_;
    QString tempDir_;
    TRecurseSubDir recurseSubDirs_ = rsdNotRecursive;
    int32_t repair_ = 0;
    TZipCompressLevel compressLevel_ = zcl6;
    // No flag: every entry carries its time in UTC and its owner, which a
    // restore needs to give both back unchanged.
    TZipFlagOptions zipFlagOptions_;
};
