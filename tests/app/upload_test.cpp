// A backup run with FTP sending on: the archive reaches a real FTP server on
// 127.0.0.1 and the status label tells how it went.
#include <QLabel>
#include <QTabWidget>

#include "app/widgets/ButtonEdit.h"
#include "app/widgets/RadioGroup.h"
#include "janela_fixture.h"
#include "support/ftp_server.h"

namespace {

// Runs a whole backup and the upload that follows it through the main window, then judges the
// outcome by the server's folder, the status label and the boxes shown. janelaQueEnvia lists one
// source, fills in the connection fields and turns sending on. executaEEnvia presses the button
// and waits for the upload's end. The test that expects no upload does its own waiting, since
// neither end that executaEEnvia looks for would come.
class UploadJanelaTeste : public JanelaTeste {
protected:
    TForm1& janelaQueEnvia(const QString& usuario, const QString& senha) {
        escreve(fontes.filePath("a.txt"), QByteArray(50000, 'q'));
        escreve(programa("arquivos.ini"), fontes.filePath("a.txt").toUtf8() + "\r\n");
        TForm1& j = criaJanela();
        j.DESTINO_PRINCIPAL->setText(principal.path());
        // Blanks around the host must not keep the upload from reaching the server.
        j.HOST->setText(" " + servidor.hostField() + " ");
        j.USUARIO->setText(usuario);
        j.SENHA->setText(senha);
        j.cxRadioGroup2->button(0)->click();
        return j;
    }

    // Runs the backup and waits until the upload has ended: its last status
    // or its failure box, and the tabs back.
    void executaEEnvia(TForm1& j) {
        j.BtnConfirmar->click();
        const auto uploadTerminou = [&] {
            const bool sucesso =
                j.mensagem->text() == QStringLiteral("Transferencia Realizada Com Sucesso!");
            // A good upload adds no box of its own, so a second box can stand for failure. With
            // one box and the label unchanged, the wait goes on.
            const bool falha =
                dialogos().messageTexts().size() >= 2;  // the result box, then the upload's
            return (sucesso || falha) && j.paginas->isEnabled();
        };
        ASSERT_TRUE(espera(uploadTerminou));
    }

    QTemporaryDir principal, fontes;
    FtpServer servidor;
};

}  // namespace

TEST_F(UploadJanelaTeste, TheArchiveArrivesUnderItsBareNameAndTheLabelEndsInRed) {
    ASSERT_TRUE(servidor.isRunning()) << servidor.error().toStdString();
    TForm1& j = janelaQueEnvia(QStringLiteral("  ") + FtpServer::kWriter,
                               QString(FtpServer::kWriterPassword) + " ");
    executaEEnvia(j);
    EXPECT_EQ(j.mensagem->text(), QStringLiteral("Transferencia Realizada Com Sucesso!"));
    EXPECT_EQ(j.mensagem->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_EQ(le(servidor.root() + "/" + j.nomeZip()), le(j.caminhoZip()));
    EXPECT_EQ(dialogos().messageTexts(),
              QStringList{QStringLiteral("Backup Efetuado com Sucesso!")});
}

TEST_F(UploadJanelaTeste, AWrongPasswordShowsTheConnectionFailureAndLeavesTheLabel) {
    ASSERT_TRUE(servidor.isRunning()) << servidor.error().toStdString();
    TForm1& j = janelaQueEnvia(FtpServer::kWriter, QStringLiteral("errada"));
    executaEEnvia(j);
    // A refused login writes nothing to the label, which is empty in a new window; the box alone
    // tells of the failure.
    EXPECT_TRUE(j.mensagem->text().isEmpty());
    EXPECT_EQ(dialogos().messageTexts().last(),
              QStringLiteral("não Foi Possivel se Conectar ao Servidor Remoto!\r"
                             "Verifique os dados da Conexão e tente novamente mais tarde"));
    EXPECT_EQ(dialogos().shown.last().icon, DialogIcon::None);
}

TEST_F(UploadJanelaTeste, ARunThatWroteNoArchiveStartsNoUpload) {
    ASSERT_TRUE(servidor.isRunning()) << servidor.error().toStdString();
    TForm1& j = janelaQueEnvia(FtpServer::kWriter, FtpServer::kWriterPassword);
    // Replaces the folder set by janelaQueEnvia with one that does not exist, so the run ends
    // without an archive.
    j.DESTINO_PRINCIPAL->setText(principal.filePath("nao-existe"));
    j.BtnConfirmar->click();
    ASSERT_TRUE(espera([&] { return !j.backupEmAndamento() && !dialogos().shown.isEmpty(); }));
    // The condition is never true, so this spends the full 500 ms, time for an upload started by
    // mistake to show.
    espera([] { return false; }, 500);
    EXPECT_EQ(
        dialogos().messageTexts(),
        QStringList{QStringLiteral("Ocorreu Algum problema Durante o Backup, Tente Refazer!")});
    EXPECT_TRUE(j.mensagem->text().isEmpty());
    EXPECT_TRUE(QDir(servidor.root()).isEmpty());
}
