/*
 * Streams the source into a temporary file beside the target and gives it the target's name as the
 * last step. Failures travel as text, empty meaning success, and an Error thrown on the way
 * becomes its message. A return before the commit leaves the target alone.
 */
#include "backup/safe_copy.h"

#include <QFile>
#include <QFileInfo>

#include "platform/error.h"
#include "platform/temporary_file.h"

namespace {

// Copies `source` into the open file `output` block by block.
QString copyBlocks(QFile& source, QFile& output, const std::atomic<bool>& cancel) {
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        if (cancel) return QStringLiteral("the copy was cancelled");
        const qint64 count = source.read(block.data(), block.size());
        if (count < 0) return source.errorString();
        // A count of 0 is the end of the source. QFile buffers writes, so a full disk may show
        // only at this flush; its result decides whether the copy counts as complete.
        if (count == 0) return output.flush() ? QString() : output.errorString();
        if (output.write(block.constData(), count) != count) return output.errorString();
    }
}

}  // namespace

QByteArray temporaryPrefixFor(const QString& target) {
    const QFileInfo place(target);
    return QFile::encodeName(place.path() + QStringLiteral("/.") + place.fileName() +
                             QLatin1Char('.'));
}

QString safeCopy(const QString& sourcePath, const QString& target,
                 const std::atomic<bool>& cancel) {
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly)) return source.errorString();
    try {
        TemporaryFile temporary(temporaryPrefixFor(target), ".tmp", 0600);
        QFile output;
        // DontCloseHandle leaves the handle to `temporary`, so output.close() does not close it
        // before the commit.
        if (!output.open(temporary.file().get(), QIODevice::WriteOnly,
                         QFileDevice::DontCloseHandle))
            return output.errorString();
        const QString failure = copyBlocks(source, output, cancel);
        if (!failure.isEmpty()) return failure;
        output.close();
        temporary.commitTo(QFile::encodeName(target));
    } catch (const Error& error) {
        return error.message();
    }
    return {};
}
