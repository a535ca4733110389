#include "util/source_list.h"

#include <sys/stat.h>

#include <QFile>

#include "platform/atomic_file.h"
#include "util/error.h"
#include "util/funcoes.h"
#include "util/texto.h"

int TipoCaminho(const QString& path) {
    const QString aparado = Apara(path);
    struct stat info {};
    if (aparado.isEmpty() || ::stat(QFile::encodeName(aparado).constData(), &info) != 0)
        return CaminhoInvalido;
    return S_ISDIR(info.st_mode) ? CaminhoPasta : CaminhoArquivo;
}

QString EntradaDaLista(const QString& path, int tipo) {
    return tipo == CaminhoPasta ? path + QStringLiteral("/*.*") : path;
}

QString TextoDaLista(const QStringList& entries) {
    return JuntaLinhas(entries);
}

QStringList LeListaArquivos(const QString& path) {
    std::optional<QByteArray> bytes;
    try {
        bytes = AtomicFile::readIfExists(path);
    } catch (const Erro& e) {
        throw Erro(QStringLiteral("Cannot open file \"%1\". %2").arg(path, e.message()));
    }
    if (!bytes) return {};
    const qsizetype nul = bytes->indexOf('\0');
    return DivideLinhas(DecodificaTexto(nul < 0 ? *bytes : bytes->left(nul)));
}

void GravaListaArquivos(const QString& path, const QStringList& entries) {
    try {
        AtomicFile::replace(path, TextoDaLista(entries).toUtf8(), 0644);
    } catch (const Erro& e) {
        throw Erro(QStringLiteral("Cannot create file \"%1\". %2").arg(path, e.message()));
    }
}
