#include "backup/outcome.h"

std::optional<OutcomeMessage> messageFor(BackupOutcome outcome) {
    const QString warning = QStringLiteral("Atenção");
    const QString error = QStringLiteral("Erro");
    switch (outcome) {
        case BackupOutcome::Success:
            return OutcomeMessage{QStringLiteral("Backup Efetuado com Sucesso!"), warning};
        case BackupOutcome::Partial:
            return OutcomeMessage{
                QStringLiteral("Backup Efetuado, Mas Alguns Arquivos Não Puderam Ser Lidos!"),
                warning};
        case BackupOutcome::NoArchive:
            return OutcomeMessage{
                QStringLiteral("Ocorreu Algum problema Durante o Backup, Tente Refazer!"), error};
        case BackupOutcome::CopyFailed:
            return OutcomeMessage{
                QStringLiteral("Não Foi Possível Copiar o Backup Para o Destino Secundario!"),
                error};
        case BackupOutcome::EmptyList:
            return OutcomeMessage{QStringLiteral("A Lista de Arquivos Para o Backup Está Vazia!"),
                                  warning};
        case BackupOutcome::Cancelled:
            break;
    }
    return std::nullopt;
}
