// What a person is told of the uploads, in the uploads' own words: one
// started, the steps of one, the bytes sent, a failure's message, and that
// none is left. Each face turns these into what it shows: the window its
// tabs, status label, box and progress bar; the command line its terminal.
// Called on the face's thread only. A plain interface, not a QObject, so that
// a window class (already a QObject) can implement it.
#pragma once

#include <QString>

// The step an upload has reached, which its status text tells.
enum class UploadStep {
    Connected,     // logged in to the server
    Transferring,  // sending the archive (and the archives it needs)
    Retrying,      // an attempt failed, the next one waits
    Sent,          // the archive stands on the server
};

class UploadFace {
public:
    virtual ~UploadFace() = default;

    // An upload begins: the face keeps the settings the upload connects with
    // from changing until uploadsDone().
    virtual void uploadStarted() = 0;
    // The last queued upload has ended; none waits.
    virtual void uploadsDone() = 0;

    // The upload reached `step`; `text` says it to a person.
    virtual void uploadStatus(UploadStep step, const QString& text) = 0;

    // Bytes sent of the archive's size.
    virtual void uploadProgress(qint64 sent, qint64 total) = 0;

    // Why an upload failed, after its report (UploadView::uploadFinished). A
    // face must not wait for a person here: the next upload goes on.
    virtual void uploadFailed(const QString& message) = 0;
};
