// The source list: the folder tree, the list box and the list file.
#include <QFileSystemModel>
#include <QListWidget>
#include <QMouseEvent>
#include <QTreeView>

#include "app/uFrmBackup.h"
#include "platform/app_paths.h"
#include "util/funcoes.h"
#include "util/source_list.h"

namespace {

QString arquivoLista() {
    return AppPaths::programFile(QStringLiteral("arquivos.ini"));
}

}  // namespace

void TForm1::ConectaListaEArvore() {
    caminho->viewport()->installEventFilter(this);
    pastas->viewport()->installEventFilter(this);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == caminho->viewport() && event->type() == QEvent::MouseButtonRelease) {
        protegido([this] { caminhoMouseUp(); });
    } else if (watched == pastas->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* clique = static_cast<QMouseEvent*>(event);
        if (clique->button() == Qt::RightButton) {
            const QModelIndex item = pastas->indexAt(clique->position().toPoint());
            if (item.isValid()) pastas->setCurrentIndex(item);
        }
    }
    return QWidget::eventFilter(watched, event);
}

int TForm1::TipoCaminho(const QString& caminhoDoItem) const {
    return ::TipoCaminho(caminhoDoItem);
}

void TForm1::CarregaLista() {
    caminho->clear();
    caminho->addItems(LeListaArquivos(arquivoLista()));
}

QStringList TForm1::EntradasDaLista() const {
    QStringList todas;
    for (int i = 0; i < caminho->count(); ++i) todas.append(caminho->item(i)->text());
    return todas;
}

void TForm1::GravaLista() {
    GravaListaArquivos(arquivoLista(), EntradasDaLista());
}

void TForm1::cxButton1Click() {
    const QModelIndex selecionado = pastas->currentIndex();
    const QString caminhoDoItem =
        selecionado.isValid() ? pastasModelo->filePath(selecionado) : QString();
    const int tipo = TipoCaminho(caminhoDoItem);
    if (tipo == CaminhoInvalido) {
        MensagemAviso(QStringLiteral("Caminho ou Arquivo Inválido"));
        return;
    }
    caminho->addItem(EntradaDaLista(caminhoDoItem, tipo));
    GravaLista();
}

void TForm1::cxButton2Click() {
    const int linha = caminho->currentRow();
    if (linha >= 0 && caminho->currentItem() && caminho->currentItem()->isSelected())
        delete caminho->takeItem(linha);
    GravaLista();
}

void TForm1::caminhoMouseUp() {
    caminho->setToolTip(TextoDaLista(EntradasDaLista()));
}
