/*
 * Builds the archive's name from a scheme and a moment: scheme 1 includes the time to the second,
 * while scheme 0 repeats its name within a day and any other value, -1 included, from week to
 * week.
 */
#include "app/NomeArquivo.h"

#include "util/funcoes.h"

QString NomeDoBackup(int esquema, const QDateTime& agora) {
    const QString mes = ZeroEsquerda(MesDaData(agora), 2);
    const QString ano = QString::number(AnoDaData(agora));
    QString meio;
    if (esquema == 0) {
        // The day is not padded: 5 March 2024 starts with "5", not "05".
        meio = QString::number(DiaDaData(agora)) + mes + ano;
    } else if (esquema == 1) {
        QString hora;
        RemoveCaracteres(agora.time().toString(QStringLiteral("HH:mm:ss")), QStringLiteral(":"),
                         hora);
        meio = ZeroEsquerda(DiaDaData(agora), 2) + mes + ano + hora;
    } else {
        meio = DiaSemanaExtenso(agora).left(3);
    }
    return QStringLiteral("Backup_") + meio + QStringLiteral(".zip");
}
