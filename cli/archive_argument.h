// What the commands that take an ARCHIVE share: the settings they read, the
// archive found by path or by name (primary folder, secondary, then remote),
// a remote one downloaded when the command reads it locally, and the
// password given on stdin (secret_input.h).
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

#include "cli/secret_input.h"
#include "platform/temporary_file.h"
#include "restore/archive_places.h"

// The settings folder's snapshot; says why and answers nothing when it cannot be read.
std::optional<SettingsSnapshot> commandSettings();

struct ArchiveArgument {
    ArchiveCopy copy;
    QString localPath;                        // where to read it
    std::unique_ptr<TemporaryFile> download;  // a remote copy's download, removed with this
};

// Finds ARCHIVE; with `local`, downloads a remote copy. Says why and answers
// nothing when it is not found or cannot be downloaded.
std::optional<ArchiveArgument> findArchiveArgument(const QString& given,
                                                   const SettingsSnapshot& settings, bool local);
