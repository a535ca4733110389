#include "encrypted_readers.h"

#include <zip.h>

namespace {

QString libzipError(zip_t* archive) {
    return QString::fromUtf8(zip_strerror(archive));
}

// Reads one entry whole; an error text on failure.
QString readEntry(zip_t* archive, zip_uint64_t index, zip_uint64_t size, QByteArray& bytes) {
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (!file) return libzipError(archive);
    bytes.resize(static_cast<qsizetype>(size));
    const zip_int64_t got = zip_fread(file, bytes.data(), size);
    QString error;
    if (got != static_cast<zip_int64_t>(size)) error = QString::fromUtf8(zip_file_strerror(file));
    // The authentication code is checked when the entry has been read to its end.
    if (zip_fclose(file) != 0 && error.isEmpty()) error = "closing the entry failed";
    return error;
}

}  // namespace

DecryptedArchive readWithLibzip(const QString& archivePath, const QByteArray& password) {
    DecryptedArchive result;
    int code = 0;
    zip_t* archive = zip_open(archivePath.toUtf8().constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!archive) {
        result.error = QStringLiteral("libzip cannot open the archive: %1").arg(code);
        return result;
    }
    zip_set_default_password(archive, password.constData());
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count && result.error.isEmpty(); ++i) {
        zip_stat_t st;
        if (zip_stat_index(archive, i, 0, &st) != 0) {
            result.error = libzipError(archive);
            break;
        }
        const QString name = QString::fromUtf8(st.name);
        result.encryption[name] = st.encryption_method;
        if (name.endsWith('/')) continue;
        QByteArray bytes;
        const QString error = readEntry(archive, i, st.size, bytes);
        if (!error.isEmpty()) result.error = name + ": " + error;
        result.data[name] = bytes;
    }
    zip_discard(archive);
    return result;
}
