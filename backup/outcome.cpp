/*
 * Turns a backup's outcome into the texts the user reads: messageFor() and outcomeLabel() both go
 * through textsOf(), which finds the table row by the enum value, so the order of the rows matters
 * only for the fallback to the last one.
 */
#include "backup/outcome.h"

#include <array>

namespace {

struct OutcomeTexts {
    BackupOutcome outcome;
    const char* label;  // the history's list
    const char* box;    // the result box; nullptr: none
    const char* title;
};

constexpr std::array<OutcomeTexts, 6> kTexts{{
    {BackupOutcome::Success, "Sucesso", "Backup Efetuado com Sucesso!", "Atenção"},
    {BackupOutcome::Partial, "Parcial",
     "Backup Efetuado, Mas Alguns Arquivos Não Puderam Ser Lidos!", "Atenção"},
    {BackupOutcome::NoArchive, "Sem arquivo",
     "Ocorreu Algum problema Durante o Backup, Tente Refazer!", "Erro"},
    {BackupOutcome::CopyFailed, "Cópia falhou",
     "Não Foi Possível Copiar o Backup Para o Destino Secundario!", "Erro"},
    {BackupOutcome::EmptyList, "Lista vazia", "A Lista de Arquivos Para o Backup Está Vazia!",
     "Atenção"},
    {BackupOutcome::Cancelled, "Cancelado", nullptr, nullptr},
}};

const OutcomeTexts& textsOf(BackupOutcome outcome) {
    for (const OutcomeTexts& texts : kTexts)
        if (texts.outcome == outcome) return texts;
    // An outcome without a row of its own is treated like Cancelled, the last row: it gets that
    // label and no box. Another row at the end would change this fallback.
    return kTexts.back();
}

}  // namespace

std::optional<OutcomeMessage> messageFor(BackupOutcome outcome) {
    const OutcomeTexts& texts = textsOf(outcome);
    if (!texts.box) return std::nullopt;
    return OutcomeMessage{QString::fromUtf8(texts.box), QString::fromUtf8(texts.title)};
}

QString outcomeLabel(BackupOutcome outcome) {
    return QString::fromUtf8(textsOf(outcome).label);
}
