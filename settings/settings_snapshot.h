// What a backup job reads of Quorvel.ini when it starts: every setting of the
// table (settings/setting_keys.h), decoded, with the table's default for a key
// the file does not hold. The window writes every change through to the file,
// so the window and the command line start their jobs from the same values.
// Any thread; reads the file once per call.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>

struct SettingsSnapshot {
    QString program;             // pre-backup program, trimmed; empty: none
    QString primary;             // primary folder, trimmed
    QString secondary;           // secondary folder, trimmed; empty: no copy
    QByteArray archivePassword;  // as typed, UTF-8; empty: archives not encrypted
    bool sendsToServer = false;
    QString host;                                  // as the field holds it, untrimmed
    QString user;                                  // as the field holds it, untrimmed
    QString password;                              // as typed
    QString serverKey;                             // the pin stored for the host; empty: none yet
    QString region = QStringLiteral("us-east-1");  // S3's signing region
    bool scheduleOn = false;
    std::array<QString, 4> slotTexts;  // "HH:mm:ss" each
    int namingScheme = 1;
    bool verify = true;
    int keepNewest = 0;  // archives each folder keeps; 0: all
    bool catchUp = false;
    int backupKind = 0;  // 0 full, 1 differential, 2 incremental
    int fullEvery = 7;   // runs from one full run to the next, at least 1
    // Why a password the keyring holds could not be read (gone, locked);
    // empty when it was. Only the steps that need it fail with it.
    QString passwordUnreadable;         // the server's
    QString archivePasswordUnreadable;  // the archive's
};

// Reads the settings file at `iniPath`, and the passwords where they are kept
// (settings/password_store.h); a missing file gives every default. Raises
// Error when something stands there that cannot be read. A password the
// keyring holds and does not give (gone, locked) is left empty with its
// reason, so that a listing or a backup that is not sent still runs.
SettingsSnapshot readSettingsSnapshot(const QString& iniPath);

// A yes-or-no setting: "S" and "N" say it; any other value reads as the key's default.
bool settingIsYes(const QString& value, const struct SettingKey& key);

// The value of one key, decoded to its text (a password unscrambled), or its
// default when the file does not hold it.
QString settingText(const QString& iniPath, const struct SettingKey& key);
