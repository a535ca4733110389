#include "archive/zip_command.h"

#include <QFile>

#include "platform/file_name.h"

ZipCommand::ZipCommand(const QString& zipFileName, const QStringList& names)
    : zipFileName_(QFile::encodeName(zipFileName)) {
    names_.reserve(names.size());
    for (const QString& name : names) names_.push_back(nameToBytes(name));
    // Taken once every copy is in place, so no later growth can move one.
    nameAddresses_.reserve(names_.size());
    for (QByteArray& name : names_) nameAddresses_.push_back(name.data());
}

ZCL ZipCommand::record() {
    ZCL command{};
    command.argc = static_cast<int32_t>(nameAddresses_.size());
    command.zipFileName = zipFileName_.data();
    command.fileArray = nameAddresses_.data();
    return command;
}
