// One backup job's snapshot: the settings and the source list as they stood
// when it was asked for, and what asked for it. The job reads nothing else of
// the settings folder while it runs.
#pragma once

#include <QStringList>

#include "history/history_record.h"
#include "settings/settings_snapshot.h"

struct JobRequest {
    SettingsSnapshot settings;
    QStringList sources;
    RunTrigger trigger = RunTrigger::Manual;
    int slot = 0;          // 1 to 4 for a scheduled run
    bool watched = false;  // someone sees the face (the window is shown)

    bool unattended() const { return trigger != RunTrigger::Manual; }
};

// The snapshot of the settings folder (AppPaths::settingsDir): Quorvel.ini and
// arquivos.ini. Raises Error when one of them stands there but cannot be read,
// and KeyringUnavailable when the keyring holds the archive's password and
// does not give it (the server's is needed only by the upload, which then
// fails with that reason).
JobRequest readJobRequest(RunTrigger trigger, int slot = 0);
