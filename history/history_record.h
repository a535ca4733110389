// The records of the run history (historico.jsonl): one JSON object a line,
// a backup run ("tipo": "backup"), an upload ("tipo": "envio") or a restore
// ("tipo": "restauracao"). The keys and
// values are the file's, in Portuguese; times are local with their offset
// ("2026-12-14T10:30:00+01:00"), so a line reads the same after a move to
// another time zone. fromJson() takes what toJson() gives and answers nothing
// for an object that is not a record of its kind.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

#include "backup/catalogue.h"
#include "backup/outcome.h"
#include "history/restore_kinds.h"
#include "platform/process.h"
#include "upload/upload_outcome.h"

// manual, agendado, recuperado, comando (the command line)
enum class RunTrigger { Manual, Scheduled, CatchUp, Command };
enum class Verification { Absent, Ok, Failed, Off };  // (no key), ok, falhou, desligada

struct RunRecord {
    QDateTime start;
    QDateTime end;
    RunTrigger trigger = RunTrigger::Manual;
    int slot = 0;         // 1 to 4 for a scheduled run, else 0
    QString archivePath;  // empty when the run named none
    qint64 bytes = 0;     // the archive's size
    QString sha256;       // "sha256": the archive's, as made; empty: none
    qint64 entries = 0;   // entries in the archive
    double seconds = 0;   // the run's duration
    BackupOutcome outcome = BackupOutcome::NoArchive;
    QStringList reasons;  // the archive writer's lines and the run's own
    SecondaryCopy secondaryCopy = SecondaryCopy::None;
    Verification verification = Verification::Absent;
    std::optional<Process::Ending> preBackup;  // none: no pre-backup program set
    QStringList removedArchives;               // old archives deleted after the run
    bool uploadRequested = false;              // its archive was queued for upload
    std::optional<RunKind> kind;  // "tipo_backup": what a run with a catalogue archived
    QString base;                 // "base": the archive it builds on; empty: none

    QJsonObject toJson() const;
    static std::optional<RunRecord> fromJson(const QJsonObject& object);
};

struct UploadRecord {
    QDateTime start;
    QDateTime end;
    QString archivePath;
    QString destination;  // written without a password, whatever it holds
    qint64 bytes = 0;
    double seconds = 0;
    UploadOutcome outcome = UploadOutcome::Failed;
    QString serverReply;  // the server's last reply, or the failure's text
    int attempts = 0;
    QString pinnedKey;  // the server's key pin this upload stored; empty: none
    // "cadeia_enviada": earlier archives of the point it sent first, the server lacking them
    QStringList chainSent;
    QStringList notes;  // "notas": what the destination said on the way (a session in the clear)

    QJsonObject toJson() const;
    static std::optional<UploadRecord> fromJson(const QJsonObject& object);
};

// A restore of entries from an archive; its kinds are written in the file's
// words (restore_kinds.h), and a line with a word the file does not know is
// not a record.
struct RestoreRecord {
    QDateTime start;
    QDateTime end;
    QString archive;  // the archive's path, or its name on the server
    ArchivePlace place = ArchivePlace::Primary;
    QString target;
    ExistingFiles rule = ExistingFiles::Skip;
    RestoreOutcome outcome = RestoreOutcome::Failed;
    qint64 restored = 0;
    qint64 skipped = 0;
    qint64 keptBoth = 0;
    qint64 bytes = 0;
    QStringList reasons;  // refused and failed entries, each with its reason

    QJsonObject toJson() const;
    static std::optional<RestoreRecord> fromJson(const QJsonObject& object);
};

// The file's name for an outcome: "sucesso", "parcial", "sem_arquivo" ...
QString outcomeName(BackupOutcome outcome);
