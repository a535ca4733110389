// The backup command, its result messages and the scheduled start.
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimeEdit>

#include "app/AplicacaoQuorvel.h"
#include "app/ExecucaoBackup.h"
#include "app/uFrmBackup.h"
#include "app/widgets/ButtonEdit.h"
#include "app/widgets/RadioGroup.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "upload/UploadQueue.h"
#include "util/agendamento.h"
#include "util/funcoes.h"

void TForm1::ConectaExecucao() {
    execucao->confirmaSobrescrita = [] {
        return dialogs().confirm(
            QStringLiteral("Confirm"),
            QStringLiteral(
                "O Arquivo Selecionado Já Existe na Pasta Indicada... Deseja Sobrescreve-Lo?"));
    };
    connect(execucao.get(), &ExecucaoBackup::nomeado, this,
            [this](const QString& nome, const QString& caminhoZip) {
                FNomeZip = nome;
                FCaminhoZip = caminhoZip;
            });
    connect(execucao.get(), &ExecucaoBackup::progresso, this, &TForm1::showProgress);
    connect(execucao.get(), &ExecucaoBackup::terminado, this, &TForm1::TerminaBackup);
}

bool TForm1::backupEmAndamento() const {
    return FEmAndamento;
}

// One run at a time: a start request while a run is in progress, by the
// button or by the schedule, is refused without a message.
void TForm1::BtnConfirmarClick() {
    if (FEmAndamento) return;
    FEmAndamento = true;
    BtnConfirmar->setEnabled(false);
    repaint();
    ExecutaBackup();
    if (!execucao->emAndamento()) {
        FEmAndamento = false;
        BtnConfirmar->setEnabled(true);
    }
}

void TForm1::ExecutaBackup() {
    FotoBackup foto;
    foto.principal = Apara(DESTINO_PRINCIPAL->text());
    if (foto.principal.isEmpty()) {
        dialogs().message(TituloAplicacao(),
                          QStringLiteral("É Necessario Indicar o Caminho Principal"),
                          DialogIcon::None);
        if (DESTINO_PRINCIPAL->isVisible() && DESTINO_PRINCIPAL->isEnabled())
            DESTINO_PRINCIPAL->setFocus();
        return;
    }
    if (caminho->count() == 0) {
        MensagemAviso(QStringLiteral("A Lista de Arquivos Para o Backup Está Vazia!"));
        return;
    }
    foto.secundario = Apara(DESTINO_SECUNDARIO->text());
    foto.programa = Apara(EXECUTAR_APLICACAO->text());
    foto.esquemaNome = RGNomeArquivo->itemIndex();
    foto.fontes = EntradasDaLista();
    FEnviaFtp = cxRadioGroup2->itemIndex() == 0;
    progresso->setValue(0);
    progresso->show();
    execucao->inicia(foto);
}

// On the UI thread once the worker has ended: the upload starts before the
// result box, and the run no longer counts as in progress while the box is
// open, so an unattended box never blocks the next scheduled run.
void TForm1::TerminaBackup(const ResultadoExecucao& resultado) {
    if (resultado.arquivoGravado && FEnviaFtp) IdFTP1->enqueue(FCaminhoZip, FNomeZip);
    progresso->hide();
    FEmAndamento = false;
    BtnConfirmar->setEnabled(true);
    repaint();
    switch (resultado.desfecho) {
        case DesfechoBackup::Sucesso:
            MensagemAviso(QStringLiteral("Backup Efetuado com Sucesso!"));
            break;
        case DesfechoBackup::Parcial:
            MensagemAviso(
                QStringLiteral("Backup Efetuado, Mas Alguns Arquivos Não Puderam Ser Lidos!"));
            break;
        case DesfechoBackup::SemArquivo:
            MensagemTitulo(
                QStringLiteral("Ocorreu Algum problema Durante o Backup, Tente Refazer!"),
                QStringLiteral("Erro"));
            break;
        case DesfechoBackup::CopiaFalhou:
            MensagemTitulo(
                QStringLiteral("Não Foi Possível Copiar o Backup Para o Destino Secundario!"),
                QStringLiteral("Erro"));
            break;
    }
}

void TForm1::Timer1Timer() {
    const std::array<QString, 4> horarios = {HORA_AGENDADA1->text(), HORA_AGENDADA2->text(),
                                             HORA_AGENDADA3->text(), HORA_AGENDADA4->text()};
    const QList<int> disparos =
        agendador->Disparos(Clock::now(), cxRadioGroup1->itemIndex() == 0, horarios);
    for (int i = 0; i < disparos.size(); ++i) BtnConfirmarClick();
}
