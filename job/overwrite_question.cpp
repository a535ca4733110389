/*
 * Fills in the question's fixed texts and sets its time limit, 60 seconds, for an unattended
 * request; for others the limit stays empty.
 */
#include "job/overwrite_question.h"

namespace {
constexpr int kUnattendedAnswerSeconds = 60;
}

OverwriteQuestion overwriteQuestion(const JobRequest& request) {
    OverwriteQuestion question{
        QStringLiteral("Confirm"),
        QStringLiteral(
            "O Arquivo Selecionado Já Existe na Pasta Indicada... Deseja Sobrescreve-Lo?"),
        std::nullopt};
    if (request.unattended()) question.answersItselfAfterSeconds = kUnattendedAnswerSeconds;
    return question;
}
