/*
 * Classifies source paths, forms their list entries, and loads and saves the list as lines of
 * text; file errors are rethrown with the path in the message.
 */
#include "util/source_list.h"

#include <sys/stat.h>

#include <QFile>

#include "platform/atomic_file.h"
#include "platform/error.h"
#include "util/funcoes.h"
#include "util/text_codec.h"

int TipoCaminho(const QString& path) {
    const QString trimmedText = trimBlanks(path);
    // stat() follows symbolic links, so a link to a folder counts as a folder and a dangling link
    // as invalid.
    struct stat info {};
    if (trimmedText.isEmpty() || ::stat(QFile::encodeName(trimmedText).constData(), &info) != 0)
        return PathIsInvalid;
    // Whatever exists and is no folder counts as a file, devices and sockets included.
    return S_ISDIR(info.st_mode) ? PathIsFolder : PathIsFile;
}

QString listEntryFor(const QString& path, int kind) {
    return kind == PathIsFolder ? path + QStringLiteral("/*.*") : path;
}

QString sourceListText(const QStringList& entries) {
    return joinLines(entries);
}

QStringList readSourceList(const QString& path) {
    std::optional<QByteArray> bytes;
    try {
        bytes = AtomicFile::readIfExists(path);
    } catch (const Error& e) {
        throw Error(QStringLiteral("Cannot open file \"%1\". %2").arg(path, e.message()));
    }
    // A missing file is an empty list, whereas a failed read throws above.
    if (!bytes) return {};
    // The list ends at the first NUL byte, and whatever follows it is ignored.
    const qsizetype nul = bytes->indexOf('\0');
    return decodeLines(nul < 0 ? *bytes : bytes->left(nul));
}

void writeSourceList(const QString& path, const QStringList& entries) {
    try {
        AtomicFile::replace(path, sourceListText(entries).toUtf8(), 0644,
                            AtomicFile::ModeRule::KeepExisting);
    } catch (const Error& e) {
        throw Error(QStringLiteral("Cannot create file \"%1\". %2").arg(path, e.message()));
    }
}
