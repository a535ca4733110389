// Qt's own texts are Portuguese after the start-up's preparation, which the
// tests' main runs as the program's main does: standard buttons, the
// program's question box and the file dialogs.
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "app/qt_dialogs.h"
#include "window_fixture.h"

namespace {

QString withoutMnemonic(QString text) {
    return text.remove(u'&');
}

TEST(TranslationTest, StandardButtonsArePortuguese) {
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(withoutMnemonic(box.button(QMessageBox::Yes)->text()), QStringLiteral("Sim"));
    EXPECT_EQ(withoutMnemonic(box.button(QMessageBox::No)->text()), QStringLiteral("Não"));
    EXPECT_EQ(withoutMnemonic(box.button(QMessageBox::Cancel)->text()), QStringLiteral("Cancelar"));
}

// The real question box: its buttons read "Sim" and "Não", and No answers No.
TEST(TranslationTest, TheProgramsQuestionBoxAsksSimOrNao) {
    QtDialogs dialogs;
    QStringList buttons;
    QTimer::singleShot(0, [&buttons] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return ADD_FAILURE() << "no question box";
        for (QAbstractButton* b : box->buttons()) buttons << withoutMnemonic(b->text());
        box->button(QMessageBox::No)->click();
    });
    EXPECT_FALSE(
        dialogs.confirm(QStringLiteral("Confirm"), QStringLiteral("Deseja Sobrescreve-Lo?")));
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("Não"), QStringLiteral("Sim")}));
}

TEST(TranslationTest, TheFileDialogIsPortuguese) {
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    const auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_TRUE(buttons);
    EXPECT_EQ(withoutMnemonic(buttons->button(QDialogButtonBox::Cancel)->text()),
              QStringLiteral("Cancelar"));
    EXPECT_EQ(withoutMnemonic(buttons->button(QDialogButtonBox::Open)->text()),
              QStringLiteral("Abrir"));
}

}  // namespace
