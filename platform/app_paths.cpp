#include "platform/app_paths.h"

#include <QCoreApplication>

namespace {
QString& overrideDir() {
    static QString dir;
    return dir;
}
}  // namespace

namespace AppPaths {

QString programDir() {
    if (!overrideDir().isEmpty()) return overrideDir();
    return QCoreApplication::applicationDirPath();
}

QString programFile(const QString& name) {
    return programDir() + "/" + name;
}

void setProgramDirForTests(const QString& dir) {
    overrideDir() = dir;
}

}  // namespace AppPaths
