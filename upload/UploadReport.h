// What became of one upload, handed to the backup job when it ends
// (UploadView::uploadFinished), for the run history and the notification. Holds no password: the
// destination is the host field without one (hostForDisplay) and the archive's name, and failure
// texts never carry it.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "upload/upload_outcome.h"

struct UploadReport {
    QString archive;      // the local archive's path
    QString destination;  // "<host field without its password>/<remote name>"
    QString user;
    qint64 bytes = 0;    // the archive's size
    double seconds = 0;  // from the first connection to the end
    UploadOutcome outcome = UploadOutcome::Failed;
    QString serverReply;  // the server's refusal, when one ended the upload
    // Each attempt's failure, in order; the successful attempt's is empty.
    QStringList attempts;
    // The pin stored before and the key the server presented: on a changed
    // identity both, on first use only the new one.
    QString storedKey;
    QString presentedKey;
    // The pin this upload stored for the server (its first successful login).
    QString pinnedKey;
    QStringList chainSent;     // earlier archives of the point sent first, the server lacking them
    QStringList removed;       // older archives removed from the server
    QString retentionFailure;  // why removing them stopped, when it did
    // Temporary files of uploads cut short long ago, removed from the server,
    // and why removing them stopped, when it did.
    QStringList leftoversRemoved;
    QString leftoverFailure;
    // What the last attempt's session met that the run's reasons keep
    // (Destination::notes()), in Portuguese.
    QStringList notes;
};
