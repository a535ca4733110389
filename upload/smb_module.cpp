#include "upload/smb_module.h"

#include <dlfcn.h>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "platform/app_paths.h"
#include "upload/UploadError.h"

namespace {

struct ModuleCloser {
    void operator()(void* handle) const { dlclose(handle); }
};

UploadError unavailable(const QString& reason) {
    return UploadError(QStringLiteral("O envio por SMB não está disponível: %1.").arg(reason),
                       UploadError::Kind::Permanent);
}

QString findModule() {
    for (const QString& folder : AppPaths::privateDirs()) {
        const QFileInfo candidate(folder + QLatin1Char('/') + QLatin1String(kSmbModuleName));
        if (candidate.isFile()) return candidate.absoluteFilePath();
    }
    return {};
}

// The factory of the module, which is never unloaded: the destinations it
// made and libsmbclient's own state (SmbClient.cpp) live until the end.
SmbFactory loadFactory() {
    const QString path = findModule();
    if (path.isEmpty())
        throw unavailable(QStringLiteral("o módulo %1 não está em nenhuma de %2")
                              .arg(QLatin1String(kSmbModuleName),
                                   AppPaths::privateDirs().join(QStringLiteral(", "))));
    // By its path: the loader's search would also look where the environment says.
    std::unique_ptr<void, ModuleCloser> module(
        dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL));
    if (!module)
        throw unavailable(QStringLiteral("o módulo %1 não pôde ser carregado (%2)")
                              .arg(path, QString::fromLocal8Bit(dlerror())));
    void* factory = dlsym(module.get(), kSmbFactoryName);
    if (!factory)
        throw unavailable(QStringLiteral("o módulo %1 não tem a função %2")
                              .arg(path, QLatin1String(kSmbFactoryName)));
    module.release();
    return reinterpret_cast<SmbFactory>(factory);
}

}  // namespace

std::unique_ptr<Destination> newSmbDestination() {
    // Made once, under the lock of a static's first use; a failure leaves it
    // unmade, and the next call looks for the module again.
    static const SmbFactory factory = loadFactory();
    std::unique_ptr<Destination> made(factory(QUORVEL_VERSION));
    if (!made)
        throw unavailable(QStringLiteral("o módulo %1 é de outra versão do programa (esta é a %2)")
                              .arg(QLatin1String(kSmbModuleName), QStringLiteral(QUORVEL_VERSION)));
    return made;
}
