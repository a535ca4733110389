/*
 * The interface of libzip32.so, shared by the library and by the program's
 * binding (archive/tsqZip). Five entry points with C linkage; the records are
 * packed (no gaps) and carry this platform's address width, so on x86-64 an
 * address takes 8 bytes and the offsets after one move accordingly. Code that
 * needs an offset takes it with offsetof, never from a constant.
 */
#ifndef QUORVEL_ZIP32_H
#define QUORVEL_ZIP32_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

/* Filled by ZpVersion; 60 bytes. */
typedef struct ZpVer {
    uint8_t header[8];     /* unused by the binding */
    char label[10];        /* first descriptive text, NUL-padded */
    char date[20];         /* second descriptive text */
    char engine[10];       /* third descriptive text */
    uint8_t major;         /* version: major number */
    uint8_t minor;         /* version: minor number */
    uint8_t patch;         /* version: patch level */
    uint8_t reserved[9];
} ZpVer;

/* Callbacks, all called on the thread that called ZpArchive. */
typedef int32_t (*ZipPrintFn)(const char* buffer, uint32_t size);
typedef int32_t (*ZipCommentFn)(char* buffer);
typedef int32_t (*ZipPasswordFn)(char* p, int32_t n, const char* m, const char* name);
/* Service: the entry's name and its size; a non-zero answer cancels. */
typedef int32_t (*ZipServiceFn)(const char* buffer, uint32_t size);

typedef struct ZIPUSERFUNCTIONS {
    ZipPrintFn print;
    ZipCommentFn comment;
    ZipPasswordFn password;
    ZipServiceFn service;
} ZIPUSERFUNCTIONS;

enum { ZP_FLAG_WORDS = 25 };

/* Flag word indexes (the ordinal of each option). */
enum {
    ZP_FLAG_USE_TEMP_DIR = 0,
    ZP_FLAG_INCLUDE_SUFFIXES = 1,
    ZP_FLAG_ENCRYPT_FILES = 2,
    ZP_FLAG_INCLUDE_SYSTEM_FILES = 3,
    ZP_FLAG_INCLUDE_VOLUME_LABEL = 4,
    ZP_FLAG_EXCLUDE_EXTRA_ATTRIBUTES = 5,
    ZP_FLAG_NO_DIR_ENTRIES = 6,
    ZP_FLAG_EXCLUDE_DATE = 7,
    ZP_FLAG_INCLUDE_DATE = 8,
    ZP_FLAG_VERBOSE = 9,
    ZP_FLAG_QUIET = 10,
    ZP_FLAG_CRLF_TO_LF = 11,
    ZP_FLAG_LF_TO_CRLF = 12,
    ZP_FLAG_JUNK_DIR = 13,
    ZP_FLAG_GROW = 14,
    ZP_FLAG_DOS_NAME_ENTRIES = 15,
    ZP_FLAG_DELETE_FILE_AFTER_ZIP = 16,
    ZP_FLAG_DELETE_ENTRIES = 17,
    ZP_FLAG_UPDATE_ZIP_FILE = 18,
    ZP_FLAG_FRESHEN_ZIP_FILE = 19,
    ZP_FLAG_JUNK_SFX = 20,
    ZP_FLAG_LATEST_TIME = 21,
    ZP_FLAG_COMMENT_ZIP_FILE = 22,
    ZP_FLAG_UPDATE_SFX_OFFSETS = 23,
    ZP_FLAG_USE_PRIVILEGE = 24
};

/* The option record. Flag words hold -1 for on and 0 for off. */
typedef struct ZPOPT {
    const char* date;               /* NUL-terminated, or null */
    const char* rootDir;            /* NUL-terminated, or null */
    const char* tempDir;            /* NUL-terminated, or null */
    int32_t flags[ZP_FLAG_WORDS];   /* one word per option, see above */
    int32_t encryption;             /* sent 0; from ZpGetOptions: non-zero = supported */
    int32_t recurse;                /* 0, 1 or 2 */
    int32_t repair;
    char level;                     /* '0' ... '9' */
} ZPOPT;

/* The command record, passed by value. */
typedef struct ZCL {
    int32_t argc;          /* number of names */
    char* zipFileName;     /* the archive's path */
    char** fileArray;      /* argc NUL-terminated names */
} ZCL;

#pragma pack(pop)

/* ZpArchive's results. */
enum {
    ZP_RESULT_OK = 0,              /* every source archived */
    ZP_RESULT_NO_ARCHIVE = 15,     /* nothing written: target folder missing or unwritable,
                                      disk full, cancelled, bad command record, or no source
                                      gave a single entry; an earlier archive is untouched */
    ZP_RESULT_SOURCES_MISSING = 18 /* archive written, but some sources were missing or
                                      unreadable (each reported through the print callback) */
};

typedef void (*ZpVersionFn)(ZpVer* version);
typedef int32_t (*ZpInitFn)(ZIPUSERFUNCTIONS* functions);
typedef int32_t (*ZpSetOptionsFn)(ZPOPT* options);
typedef ZPOPT (*ZpGetOptionsFn)(void);
typedef int32_t (*ZpArchiveFn)(ZCL command);

#ifdef __cplusplus
}
#endif

#endif
