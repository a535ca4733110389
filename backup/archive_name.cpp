/*
 * Builds a zip file name from a moment and a scheme number, without looking at what exists on
 * disk.
 */
#include "backup/archive_name.h"

#include "util/funcoes.h"

QString backupFileName(int scheme, const QDateTime& now) {
    const QString month = ZeroEsquerda(MesDaData(now), 2);
    const QString year = QString::number(AnoDaData(now));
    QString middle;
    if (scheme == 0) {
        // The time plays no part, so two runs on one day share a name.
        middle = QString::number(DiaDaData(now)) + month + year;
    } else if (scheme == 1) {
        QString hour;
        RemoveCaracteres(now.time().toString(QStringLiteral("HH:mm:ss")), QStringLiteral(":"),
                         hour);
        middle = ZeroEsquerda(DiaDaData(now), 2) + month + year + hour;
    } else {
        // The same names come round every week.
        middle = DiaSemanaExtenso(now).left(3);
    }
    return QStringLiteral("Backup_") + middle + QStringLiteral(".zip");
}
