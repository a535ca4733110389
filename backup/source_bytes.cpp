/*
 * Sums file sizes from metadata; a source whose last part holds * or ? stands for its folder's
 * whole tree.
 */
#include "backup/source_bytes.h"

#include <QDirIterator>
#include <QFileInfo>

qint64 sourceBytes(const QStringList& sources) {
    qint64 total = 0;
    for (const QString& source : sources) {
        const QFileInfo info(source);
        if (info.fileName().contains('*') || info.fileName().contains('?')) {
            QDirIterator it(info.path(),
                            QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                it.next();
                if (!it.fileInfo().isSymLink()) total += it.fileInfo().size();
            }
        } else if (info.isFile()) {
            // isFile() follows a link; a folder listed without a pattern, or a missing source,
            // adds 0.
            total += info.size();
        }
    }
    return total;
}
