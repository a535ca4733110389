/*
 * Puts a fixed opening before the lock's reason, one shared by Busy and Locked, another for
 * Failed; Started and Refused give nothing, whatever lockRefusal holds.
 */
#include "job/start_refusal.h"

std::optional<QString> startRefusal(BackupJob::Start start, const QString& lockRefusal) {
    switch (start) {
        case BackupJob::Start::Busy:
        case BackupJob::Start::Locked:
            return QStringLiteral("Outro backup está em andamento: ") + lockRefusal;
        case BackupJob::Start::Failed:
            return QStringLiteral("Não foi possível iniciar o backup: ") + lockRefusal;
        case BackupJob::Start::Started:
        case BackupJob::Start::Refused:
            break;
    }
    return std::nullopt;
}
