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
    uint8_t header[8]; /* unused by the binding */
    char label[10];    /* first descriptive text, NUL-padded */
    char date[20];     /* second descriptive text */
    char engine[10];   /* third descriptive text */
    uint8_t major;     /* version: major number */
    uint8_t minor;     /* version: minor number */
    uint8_t patch;     /* version: patch level */
    uint8_t reserved[9];
} ZpVer;

/*
 * Callbacks, all called on the thread that called ZpArchive, while it runs;
 * a null callback is skipped.
 *
 * Print: one call per line. `buffer` holds one line of plain UTF-8 text,
 * NUL-terminated, with no line end; `size` is its length in bytes without
 * the NUL. Each byte of a path that is not part of valid UTF-8, and each
 * control character (below 0x20, or 0x7F), shows as "\xHH" in uppercase hex
 * ("caf\xE9.txt", "a\x1B[31m"), so a name can neither break the text nor
 * forge a line. The answer is
 * ignored. Every reason that keeps a source out of the archive or the
 * archive from being written gets its own line, always (the quiet flag does
 * not silence them), among them:
 *   name not matched: /home/u/gone.txt (No such file or directory)
 *   name not matched: /home/u/link (link target missing: No such file or directory)
 *   name not matched: /home/u/loop (link loop: Too many levels of symbolic links)
 *   name not matched: /home/u/x...x (path too long: File name too long)
 *   could not read /home/u/secret.txt (Permission denied), not added
 *   could not read folder: /home/u/private (Permission denied)
 *   /home/u/app.log: changed while being read, stored as read
 *   not a regular file, not added: /home/u/pipe
 *   left out 3 files matching /backups/Backup_*.zip
 * and, when no archive is written (result 15), one last line that says why:
 *   zip error: cannot write the archive into the folder /backups: No such file or directory
 *   zip error: could not write the archive: No space left on device
 *   zip error: cancelled, no archive written
 *   zip error: nothing to archive, no archive written
 * A named pipe, socket or device met inside a folder (or matched by a
 * pattern) is skipped with a line that does not change the result:
 *   skipped special file: /home/u/run/app.sock (socket)
 * With the verbose flag (and not quiet) each entry written also gets a line
 * "  adding: <name> (deflated 61%)".
 *
 * Service: progress as the archive is written. Each call names an entry
 * (`buffer`, its name in the archive) and gives in `size` the bytes of its
 * source that the call accounts for; the calls for an entry come once its
 * data has gone into the archive, piece by piece:
 *   - a file compressed whole (up to 8 MiB at present): one call with its size;
 *   - a larger file, cut into blocks (of 1 MiB at present): one call per
 *     block with the block's size (a 2 GiB file gives 2048 calls), so progress
 *     moves within one large file;
 *   - a folder: one call with 0; a symbolic link: one call with the length
 *     of its target text.
 * Sizes are those the sources had when they were selected, so the calls of
 * one archive call add up to the total of those sizes, also when a file
 * changed while it was read; a file that cannot be read gets no call (or,
 * when it fails part way, calls for the blocks before). Calls come in the
 * order of the entries, an entry's calls one after another. A non-zero
 * answer to any call cancels: no archive is written (result 15) and an
 * earlier archive of the same name is left as it was.
 */
/*
 * Password: asked once per archive call, and only when the encryption flag
 * is set, before any source is read. `p` is a zeroed buffer of `n` bytes
 * (256); the callback writes the password into it as NUL-terminated text of
 * at most n - 1 bytes. `m` is the prompt "Enter password: ", `name` the
 * archive's path. A negative answer declines. A declined, empty or
 * unterminated password writes no archive (result 15, "zip error: no
 * password" or "zip error: password too long"). The library wipes the buffer
 * once it has copied the text, and its copy when the call ends; it never
 * prints the password.
 *
 * Encryption: with the flag set, every file entry is encrypted with AES-256
 * in the WinZip format (method 99 with the AES extra field 0x9901, a fresh
 * 16-byte salt per entry, PBKDF2-HMAC-SHA1 keys, a 10-byte authentication
 * code): AE-1 with the CRC-32 for entries of 20 bytes or more, AE-2 with CRC
 * field 0 below. Folders and links carry no secret data and are not
 * encrypted. The traditional ZIP cipher is never used.
 */
typedef int32_t (*ZipPrintFn)(const char* buffer, uint32_t size);
typedef int32_t (*ZipCommentFn)(char* buffer);
typedef int32_t (*ZipPasswordFn)(char* p, int32_t n, const char* m, const char* name);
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
    const char* date;             /* NUL-terminated, or null */
    const char* rootDir;          /* NUL-terminated, or null */
    const char* tempDir;          /* NUL-terminated, or null */
    int32_t flags[ZP_FLAG_WORDS]; /* one word per option, see above */
    int32_t encryption;           /* sent 0; from ZpGetOptions: non-zero = supported (it is) */
    int32_t recurse;              /* 0, 1 or 2 */
    int32_t repair;
    char level; /* '0' ... '9' */
} ZPOPT;

/*
 * The command record, passed by value.
 *
 * Names. Each name is a source: the path of a file or a folder (taken whole),
 * or a folder's path followed by a pattern for its last part ("*" and "?";
 * "*.*" and "*" take the folder whole). A relative name is relative to the
 * root folder of the options, or else to the current folder. A symbolic link
 * given as a name is followed: the file or folder it leads to is archived
 * under the link's own name; a dangling link or a link loop is a missing
 * source. Links met inside a folder are stored as links.
 *
 * Exclusions. A name that begins with "-x " (dash, x, space) is not a source
 * but an exclusion pattern: the rest of the name is an absolute path (a
 * relative one is taken like a relative source name) whose parts may hold
 * "*" (any run of characters) and "?" (one character), matching within one
 * part of a path, never across a "/"; "*.*" matches any part. Every file,
 * link or folder that any source reaches and whose path matches a pattern
 * is left out, a folder with everything below it. Where a pattern's folder
 * part, or a source, leads through links, the place they lead to is
 * matched as well. Each pattern that left something out gets one print
 * line ("left out 2 files matching /backups/Backup_*.zip"); exclusions do
 * not change the result. The order of names does not matter. A file whose
 * relative name begins with "-x " is named "./-x ...". Example:
 *   "-x /backups/Backup_*.zip", "-x /backups/.Backup_*.zip.*.tmp", "/home/u"
 *
 * Whatever the names, the archive never contains the archive it replaces
 * (the target) nor a temporary file of this library for that target.
 *
 * The target. The archive is written to a temporary file beside it, named
 * ".<name>.<16 hex digits>.tmp" (for "/backups/Backup_x.zip" that is
 * "/backups/.Backup_x.zip.0123456789abcdef.tmp"), and renamed over the
 * target once complete and on disk. A failed or cancelled call removes it.
 */
typedef struct ZCL {
    int32_t argc;      /* number of names */
    char* zipFileName; /* the archive's path */
    char** fileArray;  /* argc NUL-terminated names */
} ZCL;

#pragma pack(pop)

/* ZpArchive's results. Every reason behind 15 or 18 has its print line. */
enum {
    ZP_RESULT_OK = 0,              /* every source archived as it was */
    ZP_RESULT_NO_ARCHIVE = 15,     /* nothing written: target folder missing or unwritable,
                                      disk full, cancelled, bad command record, or no source
                                      gave a single entry; an earlier archive is untouched */
    ZP_RESULT_SOURCES_MISSING = 18 /* archive written, but some sources were missing or
                                      unreadable, or a file changed while it was read (it is
                                      stored as read, a valid entry of the bytes read) */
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
