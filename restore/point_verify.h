// The read-back of a restore point's other archives, wherever they are: the
// archives its catalogue names as holders, and its base, each read back in
// full. One that no local folder has is looked for on the server, downloaded
// (checked against its recorded sum) and read back there: a point whose
// copy is the server's is whole only when the server's chain is, so a local
// folder that lost its archives must not make it fail, nor hide a link the
// server lacks.
//
// Any thread but the UI thread; blocks until every archive was read.
#pragma once

#include <QByteArray>
#include <QStringList>

#include <atomic>

#include "backup/catalogue.h"
#include "settings/settings_snapshot.h"

// One line per problem, each naming its archive (and the entry); empty: whole.
QStringList verifyPointHolders(const Catalogue& catalogue, const QStringList& folders,
                               const SettingsSnapshot& settings, const QByteArray& password,
                               const std::atomic<bool>& cancel);
