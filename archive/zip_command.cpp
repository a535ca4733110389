#include "archive/zip_command.h"

#include <QFile>

ZipCommand::ZipCommand(const QString& zipFileName, const QStringList& names)
    : FZipFileName(QFile::encodeName(zipFileName)) {
    FNames.reserve(names.size());
    for (const QString& name : names) FNames.push_back(QFile::encodeName(name));
    // Taken once every copy is in place, so no later growth can move one.
    FNameAddresses.reserve(FNames.size());
    for (QByteArray& name : FNames) FNameAddresses.push_back(name.data());
}

ZCL ZipCommand::record() {
    ZCL command{};
    command.argc = static_cast<int32_t>(FNameAddresses.size());
    command.zipFileName = FZipFileName.data();
    command.fileArray = FNameAddresses.data();
    return command;
}
