// One restore as both faces start it: the settings folder's run lock taken
// shared (run_lock.h: restores run together, never beside a backup, whose
// retention could remove the archives being read), the archive copy made
// local (a remote one downloaded to a temporary file beside the primary
// folder's archives and read back in full first, once per restore), its
// entries restored (restorer.h; an archive with a catalogue as its restore
// point, restore_point.h), the temporary files removed, and one history line
// {"tipo":"restauracao"} written, its reasons naming entries as shownName()
// shows them. A restore refused for a running backup writes nothing, not
// even its history line.
//
// Any thread but the UI thread: it blocks until the restore ends. `cancel`
// stops the download, the read-back and the restore.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <variant>

#include "platform/temporary_file.h"
#include "restore/archive_places.h"
#include "restore/restorer.h"

class RunHistory;

// The reason of a restore refused while a backup of its settings folder
// runs (the outcome Failed; the faces tell it by this text, as the password's).
inline QString backupRunningText() {
    return QStringLiteral(
        "Um backup desta pasta de configurações está em andamento; restaure quando ele terminar");
}

enum class RestorePhase { Downloading, Checking, Restoring };
// The phase as both faces say it.
QString phaseText(RestorePhase phase);

struct RestoreRunCallbacks {
    std::function<void(RestorePhase)> phase;
    RestoreProgress progress;  // bytes of the download, then of the restore
    // The history line could not be written (the restore itself is done).
    std::function<void(const QString& reason)> historyProblem;
};

// `request.archivePath` is ignored: `copy` names the archive. The history
// line goes to `history`. The lock is the one of AppPaths::settingsDir().
RestoreReport runRestore(const ArchiveCopy& copy, const RestoreRequest& request,
                         const SettingsSnapshot& settings, RunHistory& history,
                         const std::atomic<bool>& cancel,
                         const RestoreRunCallbacks& callbacks = {});

// Downloads a remote copy and reads it back in full (phases Downloading, then
// Checking): the local file, removed when it goes, or the report that says
// why there is none (Cancelled, WrongPassword or Failed).
std::variant<std::unique_ptr<TemporaryFile>, RestoreReport> fetchCopy(
    const ArchiveCopy& copy, const SettingsSnapshot& settings, const QByteArray& password,
    const std::atomic<bool>& cancel, const RestoreRunCallbacks& callbacks);
