/*
 * Finds a library by walking a fixed list of folders and compares the version texts stored in its
 * file. CheckDllVersion takes the first match of SearchLibrary and reads its values through
 * GetVersionInfoValue. That first match decides: when its values are wrong the check fails, and
 * later folders are not tried.
 */
#include "archive/DLLCheckerUtl.h"

#include <QFileInfo>
#include <QStringList>

#include "archive/elf_version_section.h"
#include "platform/app_paths.h"
#include "platform/error.h"
#include "zip32_version.h"

const std::array<const char*, 10> VersionInfoKeys = {
    "CompanyName",     "FileDescription",  "FileVersion", "InternalName",   "LegalCopyright",
    "LegalTradeMarks", "OriginalFilename", "ProductName", "ProductVersion", "Comments"};

namespace {

// Indexes into VersionInfoKeys; they must follow any change of its order.
constexpr int kCompanyNameKey = 0;
constexpr int kFileVersionKey = 2;

QString notFoundMessage(const QString& dllName) {
    return QStringLiteral("Cannot find %1.\n").arg(dllName) +
           "The Dll must be in the application directory, the path,\n"
           "the Windows directory or the Windows System directory.";
}

QString wrongVersionMessage(const QString& dllName) {
    return QStringLiteral("%1 has the wrong version number.\n").arg(dllName) +
           "Insure that you have the correct dll's installed, and that \n"
           "an older dll is not in your path or Windows System directory.";
}

bool valueEquals(const QString& fileName, int keyIndex, const QString& expected) {
    QString value;
    // A value that cannot be read counts as a mismatch, so it ends in the wrong-version message.
    return GetVersionInfoValue(fileName, keyIndex, value) && value == expected;
}

}  // namespace

bool GetVersionInfoValue(const QString& fileName, int keyIndex, QString& value) {
    if (keyIndex < 0 || keyIndex >= static_cast<int>(VersionInfoKeys.size())) return false;
    const auto section = readElfSection(fileName, ZIP32_VERSION_SECTION);
    if (!section) return false;
    const auto found = findVersionValue(*section, VersionInfoKeys[keyIndex]);
    if (!found) return false;
    value = QString::fromUtf8(*found);
    return true;
}

QStringList LibrarySearchFolders() {
    QStringList folders = AppPaths::privateDirs();
    folders << "/usr/local/lib";
    const QString multiarch = QStringLiteral(QUORVEL_LIBRARY_ARCHITECTURE);
    // An empty name adds no folders here; the plain system folders follow in either case.
    if (!multiarch.isEmpty()) folders << "/lib/" + multiarch << "/usr/lib/" + multiarch;
    folders << "/lib"
            << "/usr/lib";
    return folders;
}

QString SearchLibrary(const QString& name) {
    // The suffix is what follows the last dot: "libzip32" becomes "libzip32.so", while
    // "libzip32.so" and "libzip32.so.2" stay as they are.
    const QString fileName = QFileInfo(name).suffix().isEmpty() ? name + ".so" : name;
    for (const QString& folder : LibrarySearchFolders()) {
        const QFileInfo candidate(folder + "/" + fileName);
        // A folder of that name is passed over; a link to a regular file counts as one.
        if (candidate.isFile()) return candidate.absoluteFilePath();
    }
    return {};
}

bool CheckDllVersion(const QString& dllName, const QString& requiredVersion,
                     const QString& requiredCompany, QString* foundPath) {
    const QString path = SearchLibrary(dllName);
    if (path.isEmpty()) throw Error(notFoundMessage(dllName));
    const bool passed =
        valueEquals(path, kFileVersionKey, requiredVersion) &&
        (requiredCompany.isEmpty() || valueEquals(path, kCompanyNameKey, requiredCompany));
    if (!passed) throw Error(wrongVersionMessage(dllName));
    // Written only after both checks passed, so a raised Error leaves the caller's text as it was.
    if (foundPath) *foundPath = path;
    return true;
}
