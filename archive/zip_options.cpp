#include "archive/zip_options.h"

#include "archive/tsqZip.h"

void TZipOptions::setRootDir(const QString& value) {
    if (value == FRootDir) return;
    FRootDir = value.isEmpty() || value.endsWith('/') ? value : value + '/';
}

QString TZipOptions::Encryption() const {
    return FOwner.EncryptionSupported() ? QStringLiteral("Supported")
                                        : QStringLiteral("Not Supported");
}
