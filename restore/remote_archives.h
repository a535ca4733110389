// The server's side of restore: the program's archives in the folder of the
// destination the settings name (FTP, FTPS, SFTP, WebDAV, S3 or SMB), and the
// download of one. The connection is the upload's (AnyDestination): its time
// limits, its transport and the key pin stored for the host, required when
// there is one. A pin
// this connection sees for the first time is not stored: that is the
// upload's decision, made when the user sends.
//
// Any thread; each call opens a connection of its own and blocks until the
// server answers. Failures raise UploadError (an Error) with the server's or
// libcurl's text, never the password.
#pragma once

#include <QList>
#include <QString>

#include <atomic>
#include <memory>

#include "platform/temporary_file.h"
#include "restore/archive_places.h"
#include "restore/restorer.h"

// Whether the settings name a server to look in.
bool serverNamed(const SettingsSnapshot& settings);

// The files of the destination's folder whose names match `pattern` (a wildcard),
// with their sizes and times as the server tells them, and the sum the
// history recorded for each name. A wildcard never
// matches '/', so no name a server lists can lead a download out of its
// folder.
QList<ArchiveCopy> remoteArchives(const SettingsSnapshot& settings, const QString& pattern);

// Downloads a remote copy to a temporary file, removed when the object goes.
// It waits beside the primary folder's archives, as a run's archive waits for
// its read-back: under a name the next run's sweep removes if this process is
// killed (without a primary folder, in the system's temporary folder).
// `cancel` turning true ends the transfer within a progress call. A copy
// whose SHA-256 is known (ArchiveCopy::sha256: the history's, or a
// catalogue's) is refused, with both sums, unless the download has it.
std::unique_ptr<TemporaryFile> downloadCopy(const ArchiveCopy& copy,
                                            const SettingsSnapshot& settings,
                                            const std::atomic<bool>& cancel,
                                            const RestoreProgress& progress);
