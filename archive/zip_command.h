// The command record of one archive call and the buffers it points at: the
// archive's path and one NUL-terminated copy of each name, in list order. The
// buffers belong to this object, so they are released on every path.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

#include "zip32.h"

class ZipCommand {
public:
    // Names go unchanged: no trimming, no test whether they exist.
    ZipCommand(const QString& zipFileName, const QStringList& names);
    ZipCommand(const ZipCommand&) = delete;
    ZipCommand& operator=(const ZipCommand&) = delete;

    // Valid while this object lives.
    ZCL record();

private:
    QByteArray zipFileName_;
    std::vector<QByteArray> names_;
    std::vector<char*> nameAddresses_;
};
