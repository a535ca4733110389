// What an upload needs of the backup job (job/BackupJob.h) besides its face:
// the connection values, where a new pin goes, and who records its end. The
// upload queue calls it on the job's thread only, except ConnectionValues::
// readNeeds, which runs on the upload's worker.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "upload/UploadFace.h"
#include "upload/UploadReport.h"

// What the archive's restore point needs of the server, told by the local
// catalogues.
struct PointNeeds {
    // The archives the kept restore points need; nothing when they could not
    // be read, and then none goes.
    std::optional<QStringList> neededArchives = QStringList();
    // The other archives the archive's restore point needs, oldest first,
    // each with its local path (empty when no local folder has it): sent
    // first wherever the server lacks them, so the server's copy of the
    // point can be restored.
    QList<std::pair<QString, QString>> chain{};
    // What could not be read of the point, for the upload's notes.
    QStringList notes{};
};

// The connection's settings as stored, untrimmed.
struct ConnectionValues {
    QString username;    // USUARIO
    QString password;    // SENHA, in plain
    QString host;        // HOST
    QString serverKey;   // the pin stored for HOST (CHAVE_SERVIDOR); empty: none yet
    int keepNewest = 0;  // archives kept on the server (MANTER); 0: all
    QString region = QStringLiteral("us-east-1");  // REGIAO: S3's signing region
    // Reads the point's needs on the upload's worker, since the catalogues
    // take seconds at scale; it holds copies of what it reads with. Unset:
    // the point needs nothing else.
    std::function<PointNeeds()> readNeeds{};
};

class UploadView : public UploadFace {
public:
    virtual ConnectionValues connectionValues(const QString& archivePath) = 0;

    // Stores the pin of the server HOST names, trusted at its first successful
    // login (by the system's authorities or on first use).
    virtual void storeServerKey(const QString& pin) = 0;

    // The upload has ended, whatever its outcome (not when the program ends
    // it): the history line and the notification. Comes before any box.
    virtual void uploadFinished(const UploadReport& report) = 0;
};
