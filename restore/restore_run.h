// One restore as both faces start it: the archive copy made local (a remote
// one downloaded to a temporary file beside the primary folder's archives
// and read back in full first, once per restore), its entries restored
// (restorer.h), the temporary file removed, and a history line
// {"tipo":"restauracao"} written.
//
// Any thread but the UI thread: it blocks until the restore ends. `cancel`
// stops the download, the read-back and the restore.
#pragma once

#include <atomic>
#include <functional>

#include "restore/archive_places.h"
#include "restore/restorer.h"

class RunHistory;

// The history's word for a restore's ending: "sucesso", "parcial", "falhou",
// "senha_incorreta", "cancelado".
QString restoreOutcomeName(RestoreEnding ending);

enum class RestorePhase { Downloading, Checking, Restoring };

struct RestoreRunCallbacks {
    std::function<void(RestorePhase)> phase;
    RestoreProgress progress;  // bytes of the download, then of the restore
    // The history line could not be written (the restore itself is done).
    std::function<void(const QString& reason)> historyProblem;
};

// `request.archivePath` is ignored: `copy` names the archive. The history
// line goes to `history`.
RestoreReport runRestore(const ArchiveCopy& copy, const RestoreRequest& request,
                         const SettingsSnapshot& settings, RunHistory& history,
                         const std::atomic<bool>& cancel,
                         const RestoreRunCallbacks& callbacks = {});
