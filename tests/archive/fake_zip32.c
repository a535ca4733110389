/*
 * Variants, chosen at build time:
 *   FAKE_INFO_GOOD      version section: FileVersion "2.3", CompanyName "Info-ZIP"
 *   FAKE_INFO_2_31      version section: FileVersion "2.31", CompanyName "Info-ZIP"
 *   FAKE_INFO_LOWER     version section: FileVersion "2.3", CompanyName "info-zip"
 *                       (none of them: no version section)
 *   FAKE_PATCH          the patch level ZpVersion reports (0 when undefined)
 *   FAKE_NO_ZP_ARCHIVE  leaves ZpArchive out
 * Every variant records its calls.
 */
#include "fake_zip32.h"

#include <stdio.h>
#include <string.h>

#include "zip32_version.h"

#if defined(FAKE_INFO_GOOD)
/* Builds a small shared library that exports the Zp entry points and records how they are used.
   Each entry point adds its name to one static log, copies the records and texts it receives into
   it, and answers from constants or from a static setup. A test reaches both through the pointers
   the two FakeZip32 functions return, so it can change the answers between calls. ZpInit has to
   run before ZpArchive, which calls back through the table ZpInit copied. */
ZIP32_EMBED_VERSION_INFO(
    "FileVersion\0"
    "2.3\0"
    "CompanyName\0"
    "Info-ZIP\0");
#elif defined(FAKE_INFO_2_31)
ZIP32_EMBED_VERSION_INFO(
    "FileVersion\0"
    "2.31\0"
    "CompanyName\0"
    "Info-ZIP\0");
#elif defined(FAKE_INFO_LOWER)
ZIP32_EMBED_VERSION_INFO(
    "FileVersion\0"
    "2.3\0"
    "CompanyName\0"
    "info-zip\0");
#endif
#ifndef FAKE_PATCH
#define FAKE_PATCH 0
#endif

#define FAKE_EXPORT __attribute__((visibility("default")))

static FakeZip32Log fakeLog;
static FakeZip32Setup fakeSetup = {1, 0, 0, "", "", ""};
static ZIPUSERFUNCTIONS callbacks;

/* The 2 held back leave room for the blank and the closing NUL: with "ZpVersion " (10 characters)
   already logged, at most 1024 - 10 - 2 = 1012 characters of the next name are copied. */
static void record(const char* call) {
    strncat(fakeLog.calls, call, sizeof fakeLog.calls - strlen(fakeLog.calls) - 2);
    strcat(fakeLog.calls, " ");
}

/* A null text is logged as an empty one, so the log alone does not tell them apart; a text over
   255 characters is cut to fit with its NUL. */
static void copyText(char* out, const char* text) {
    snprintf(out, FAKE_TEXT, "%s", text ? text : "");
}

FAKE_EXPORT FakeZip32Log* FakeZip32_Log(void) {
    return &fakeLog;
}
FAKE_EXPORT FakeZip32Setup* FakeZip32_Setup(void) {
    return &fakeSetup;
}

FAKE_EXPORT void ZpVersion(ZpVer* version) {
    record("ZpVersion");
    memset(version, 0, sizeof *version);
    version->major = 2;
    version->minor = 3;
    version->patch = FAKE_PATCH;
    /* Copies the whole field width, not up to a NUL, so a ten-character label arrives without a
       terminator, just as the test set it. */
    memcpy(version->label, fakeSetup.label, sizeof version->label);
    memcpy(version->date, fakeSetup.date, sizeof version->date);
    memcpy(version->engine, fakeSetup.engine, sizeof version->engine);
}

FAKE_EXPORT int32_t ZpInit(ZIPUSERFUNCTIONS* functions) {
    record("ZpInit");
    memcpy(fakeLog.functions, functions, sizeof *functions);
    /* The log keeps raw bytes for comparison; this typed copy is the one ZpArchive calls through. */
    callbacks = *functions;
    return 1;
}

FAKE_EXPORT int32_t ZpSetOptions(ZPOPT* options) {
    record("ZpSetOptions");
    memcpy(fakeLog.options, options, sizeof *options);
    copyText(fakeLog.optionTexts[0], options->date);
    copyText(fakeLog.optionTexts[1], options->rootDir);
    copyText(fakeLog.optionTexts[2], options->tempDir);
    return fakeSetup.setOptionsResult;
}

FAKE_EXPORT ZPOPT ZpGetOptions(void) {
    ZPOPT options;
    record("ZpGetOptions");
    memset(&options, 0, sizeof options);
    options.encryption = fakeSetup.encryption;
    return options;
}

#ifndef FAKE_NO_ZP_ARCHIVE
FAKE_EXPORT int32_t ZpArchive(ZCL command) {
    char comment[FAKE_TEXT] = "";
    char password[FAKE_TEXT] = "";
    int i;
    record("ZpArchive");
    memcpy(fakeLog.command, &command, sizeof command);
    copyText(fakeLog.zipFileName, command.zipFileName);
    /* Names past the eighth are not logged, though the command bytes saved above still hold the
       full argc. */
    for (i = 0; i < command.argc && i < FAKE_MAX_NAMES; ++i)
        copyText(fakeLog.names[i], command.fileArray[i]);
    fakeLog.callbackResults[0] = callbacks.print("printed", 7);
    fakeLog.callbackResults[1] = callbacks.comment(comment);
    fakeLog.callbackResults[2] =
        callbacks.password(password, sizeof password, "Enter password", command.zipFileName);
    fakeLog.callbackResults[3] = callbacks.service("entry", 42);
    return fakeSetup.archiveResult;
}
#endif
