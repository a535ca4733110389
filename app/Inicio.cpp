#include "app/Inicio.h"

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "app/AplicacaoQuorvel.h"
#include "app/uFrmBackup.h"
#include "archive/tsqZip.h"
#include "platform/dialogs.h"
#include "platform/single_instance.h"

int IniciaPrograma(QApplication& app) {
    SingleInstance guarda(QStringLiteral("AplicativoMutex"));
    if (!guarda.isFirst()) {
        dialogs().message(QStringLiteral("Aviso"), QStringLiteral("Programa já em execução."),
                          DialogIcon::Error);
        return 0;
    }

    std::unique_ptr<TForm1> janela;
    try {
        janela = std::make_unique<TForm1>();
    } catch (const std::exception& erro) {
        // The archive library failed to load: its message, and the program
        // ends without a window and without reading either file.
        MostraErro(erro);
        return 1;
    }
    janela->show();
    const int codigo = app.exec();
    if (!janela->Encerra()) {
        // A run still waits for its pre-backup program: its worker would use
        // the window and the library after they are gone. Every file is
        // written whole or not at all, so the process ends here.
        std::_Exit(codigo);
    }
    // The forced release at the end, whatever the count; the component's own
    // release then finds nothing mapped.
    UnloadZip32Dll(true);
    return codigo;
}
