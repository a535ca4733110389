/*
 * Looks a control's key up by linear scan; null means none matches.
 */
#include "settings/ChavesConfig.h"

const ChaveConfig* ChaveDoControle(QStringView controle) {
    for (const ChaveConfig& chave : kChavesConfig)
        if (chave.controle == controle) return &chave;
    return nullptr;
}
