// What an upload needs of its face and of the backup job. The upload queue
// calls it on the UI thread only, so an implementation touches its widgets
// directly. Plain interfaces, not QObjects, so that a window class (already a
// QObject) can implement them.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "upload/UploadReport.h"

// A font colour of the status label.
struct StatusColour {
    int red = 0;
    int green = 0;
    int blue = 0;
    bool operator==(const StatusColour&) const = default;
};

// What is repainted at once after the status label changes.
enum class Repaint { Label, LabelAndWindow };

// The texts of the FTP fields as they show them, untrimmed.
struct ConnectionValues {
    QString username;    // USUARIO
    QString password;    // SENHA, in plain
    QString host;        // HOST
    QString serverKey;   // the pin stored for HOST (CHAVE_SERVIDOR); empty: none yet
    int keepNewest = 0;  // archives kept on the server (MANTER); 0: all
    // The archives the kept restore points need, told by the local
    // catalogues; nothing when they could not be read, and then none goes.
    std::optional<QStringList> neededArchives = QStringList();
    QString region = QStringLiteral("us-east-1");  // REGIAO: S3's signing region
    // The other archives the archive's restore point needs, oldest first,
    // each with its local path (empty when no local folder has it): sent
    // first wherever the server lacks them, so the server's copy of the
    // point can be restored.
    QList<std::pair<QString, QString>> chain{};
};

// What a person sees of an upload: the window's tabs, status label, box and
// progress bar; the command line's terminal. Called on the UI thread.
class UploadDisplay {
public:
    virtual ~UploadDisplay() = default;

    // The page control `paginas`: disabled while uploads run.
    virtual void disableTabs() = 0;
    virtual void enableTabs() = 0;

    // Sets the text of the status label `mensagem`, and its font colour when
    // one is given, then repaints at once what `repaint` names.
    virtual void showStatus(const QString& text, std::optional<StatusColour> colour,
                            Repaint repaint) = 0;

    // The plain message box of a failed upload: the text as plain text, one
    // OK button, no icon, the application's title. Does not wait: the box
    // stays open beside the window, and a newer one replaces it, so at most
    // one is open. Called after uploadFinished().
    virtual void showMessage(const QString& text) = 0;

    // Bytes sent of the archive's size, for the progress bar.
    virtual void showProgress(qint64 sent, qint64 total) = 0;
};

// What an upload needs besides: its connection values, where a new pin goes,
// and who records its end (the backup job, job/BackupJob.h).
class UploadView : public UploadDisplay {
public:
    virtual ConnectionValues connectionValues(const QString& zipPath) = 0;

    // Stores the pin of the server HOST names, trusted at its first successful
    // login (by the system's authorities or on first use).
    virtual void storeServerKey(const QString& pin) = 0;

    // The upload has ended, whatever its outcome (not when the program ends
    // it): the history line and the notification. Comes before any box.
    virtual void uploadFinished(const UploadReport& report) = 0;
};
