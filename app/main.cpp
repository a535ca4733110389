#include "app/AplicacaoQuorvel.h"
#include "app/Inicio.h"
#include "platform/qt_dialogs.h"

int main(int argc, char** argv) {
    AplicacaoQuorvel app(argc, argv);
    AplicacaoQuorvel::aplicaTemaEscuro();
    QtDialogs qtDialogs;
    setDialogs(&qtDialogs);
    return IniciaPrograma(app);
}
