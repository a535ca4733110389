/*
 * The test stand-ins for libzip32.so, built in variants from fake_zip32.c. The
 * recording variant keeps what it receives in a log that tests read, and answers
 * as its setup says, both reached through FakeZip32_Log and FakeZip32_Setup.
 */
#ifndef QUORVEL_FAKE_ZIP32_H
#define QUORVEL_FAKE_ZIP32_H

#include <stdint.h>

#include "zip32.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { FAKE_TEXT = 256, FAKE_MAX_NAMES = 8 };

typedef struct FakeZip32Setup {
    int32_t setOptionsResult; /* ZpSetOptions' answer (1 at load) */
    int32_t encryption;       /* the encryption word of ZpGetOptions' record */
    int32_t archiveResult;    /* ZpArchive's answer */
    char label[10];           /* the descriptive texts of ZpVersion's record */
    char date[20];
    char engine[10];
} FakeZip32Setup;

typedef struct FakeZip32Log {
    char calls[1024]; /* entry point names in call order, each followed by a blank */
    unsigned char options[sizeof(ZPOPT)]; /* the last option record, byte for byte */
    char optionTexts[3][FAKE_TEXT];       /* date, root and temporary folder it pointed at */
    unsigned char functions[sizeof(ZIPUSERFUNCTIONS)]; /* the last record given to ZpInit */
    unsigned char command[sizeof(ZCL)];                /* the last command record */
    char zipFileName[FAKE_TEXT];
    char names[FAKE_MAX_NAMES][FAKE_TEXT];
    /* ZpArchive calls print, comment, password and service once each, in this
       order, and keeps their answers. */
    int32_t callbackResults[4];
} FakeZip32Log;

typedef FakeZip32Log* (*FakeZip32LogFn)(void);
typedef FakeZip32Setup* (*FakeZip32SetupFn)(void);

#ifdef __cplusplus
}
#endif

#endif
