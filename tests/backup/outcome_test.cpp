// The result box of each way a run can end.
#include <gtest/gtest.h>

#include "backup/outcome.h"
#include "support/qt_print.h"

namespace {

// Pairs outcomes that end in a box with the exact Portuguese text and title messageFor must
// return, and checks separately that a cancelled run returns no message at all.
struct OutcomeCase {
    BackupOutcome outcome;
    const char* text;
    const char* title;
};

class OutcomeMessageTest : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(OutcomeMessageTest, EachOutcomeHasItsTextAndTitle) {
    const auto message = messageFor(GetParam().outcome);
    // Stops here when there is no message, since the lines below read through the optional.
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->text, QString::fromUtf8(GetParam().text));
    EXPECT_EQ(message->title, QString::fromUtf8(GetParam().title));
}

// The texts are compared whole, capitals and accents included, so rewording a message means
// changing its row too.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, OutcomeMessageTest,
    ::testing::Values(
        OutcomeCase{BackupOutcome::Success, "Backup Efetuado com Sucesso!", "Atenção"},
        OutcomeCase{BackupOutcome::Partial,
                    "Backup Efetuado, Mas Alguns Arquivos Não Puderam Ser Lidos!", "Atenção"},
        OutcomeCase{BackupOutcome::NoArchive,
                    "Ocorreu Algum problema Durante o Backup, Tente Refazer!", "Erro"},
        OutcomeCase{BackupOutcome::CopyFailed,
                    "Não Foi Possível Copiar o Backup Para o Destino Secundario!", "Erro"},
        OutcomeCase{BackupOutcome::EmptyList, "A Lista de Arquivos Para o Backup Está Vazia!",
                    "Atenção"}));

// Kept out of the table because its test requires a message, while here the empty optional is the
// right answer.
TEST(OutcomeWithoutBoxTest, ACancelledRunShowsNoBox) {
    EXPECT_FALSE(messageFor(BackupOutcome::Cancelled).has_value());
}

}  // namespace
