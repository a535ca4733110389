/*
 * Copies a file in blocks of 1 MiB into a temporary that replaces the target only at commit(), so
 * a failed read or write leaves an existing target as it was; an empty string means success.
 */
#include "app/CopiaSegura.h"

#include <QFile>
#include <QSaveFile>

QString CopiaSegura(const QString& origem, const QString& destino) {
    QFile entrada(origem);
    if (!entrada.open(QIODevice::ReadOnly)) return entrada.errorString();
    QSaveFile saida(destino);
    // With the fallback on, a folder that refuses the temporary would have its target overwritten
    // in place.
    saida.setDirectWriteFallback(false);
    if (!saida.open(QIODevice::WriteOnly)) return saida.errorString();
    QByteArray bloco(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 lidos = entrada.read(bloco.data(), bloco.size());
        if (lidos < 0) return entrada.errorString();
        if (lidos == 0) break;
        if (saida.write(bloco.constData(), lidos) != lidos) return saida.errorString();
    }
    // QSaveFile removes its temporary file when it is not committed.
    if (!saida.commit()) return saida.errorString();
    return {};
}
