#include "backup/safe_copy.h"

#include <QFile>
#include <QSaveFile>

QString safeCopy(const QString& sourcePath, const QString& target,
                 const std::atomic<bool>& cancel) {
    QFile entry(sourcePath);
    if (!entry.open(QIODevice::ReadOnly)) return entry.errorString();
    QSaveFile output(target);
    output.setDirectWriteFallback(false);
    if (!output.open(QIODevice::WriteOnly)) return output.errorString();
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        if (cancel) return QStringLiteral("the copy was cancelled");
        const qint64 count = entry.read(block.data(), block.size());
        if (count < 0) return entry.errorString();
        if (count == 0) break;
        if (output.write(block.constData(), count) != count) return output.errorString();
    }
    // QSaveFile removes its temporary file when it is not committed.
    if (!output.commit()) return output.errorString();
    return {};
}
