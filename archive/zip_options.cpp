/*
 * Normalises the root folder and turns the owner's encryption answer into text.
 */
#include "archive/zip_options.h"

#include "archive/tsqZip.h"

void TZipOptions::setRootDir(const QString& value) {
    if (value == rootDir_) return;
    // "/data" becomes "/data/"; "/" and empty stay unchanged.
    rootDir_ = value.isEmpty() || value.endsWith('/') ? value : value + '/';
}

QString TZipOptions::Encryption() const {
    return owner_.EncryptionSupported() ? QStringLiteral("Supported")
                                        : QStringLiteral("Not Supported");
}
