// The program's folder: where Quorvel.ini, arquivos.ini and libzip32.so live.
// Tests point it at a folder of their own.
#pragma once

#include <QString>

namespace AppPaths {

// The executable's folder, without a trailing "/", or the folder a test set.
QString programDir();

// programDir() + "/" + name.
QString programFile(const QString& name);

// Empty text restores the executable's folder.
void setProgramDirForTests(const QString& dir);

}  // namespace AppPaths
