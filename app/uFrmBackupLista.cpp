// The source list: the folder tree, the list box and the list file.
#include <QFileSystemModel>
#include <QListWidget>
#include <QMouseEvent>
#include <QTreeView>

#include "app/source_list_item.h"
#include "app/uFrmBackup.h"
#include "platform/app_paths.h"
#include "util/funcoes.h"
#include "util/source_list.h"

namespace {

QString listFile() {
    return AppPaths::programFile(QStringLiteral("arquivos.ini"));
}

}  // namespace

void TForm1::connectListAndTree() {
    caminho->viewport()->installEventFilter(this);
    pastas->viewport()->installEventFilter(this);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == caminho->viewport() && event->type() == QEvent::MouseButtonRelease) {
        guarded([this] { caminhoMouseUp(); });
    } else if (watched == pastas->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* click = static_cast<QMouseEvent*>(event);
        if (click->button() == Qt::RightButton) {
            const QModelIndex item = pastas->indexAt(click->position().toPoint());
            if (item.isValid()) pastas->setCurrentIndex(item);
        }
    }
    return QWidget::eventFilter(watched, event);
}

int TForm1::TipoCaminho(const QString& pathOfItem) const {
    return ::TipoCaminho(pathOfItem);
}

void TForm1::loadSourceList() {
    caminho->clear();
    for (const QString& entry : readSourceList(listFile()))
        caminho->addItem(newSourceListItem(entry));
}

QStringList TForm1::listEntries() const {
    QStringList all;
    for (int i = 0; i < caminho->count(); ++i) all.append(caminho->item(i)->text());
    return all;
}

void TForm1::saveSourceList() {
    writeSourceList(listFile(), listEntries());
}

void TForm1::cxButton1Click() {
    const QModelIndex selected = pastas->currentIndex();
    const QString pathOfItem = selected.isValid() ? pastasModel->filePath(selected) : QString();
    const int kind = TipoCaminho(pathOfItem);
    if (kind == PathIsInvalid) {
        MensagemAviso(QStringLiteral("Caminho ou Arquivo Inválido"));
        return;
    }
    caminho->addItem(newSourceListItem(listEntryFor(pathOfItem, kind)));
    saveSourceList();
}

void TForm1::cxButton2Click() {
    const int line = caminho->currentRow();
    if (line >= 0 && caminho->currentItem() && caminho->currentItem()->isSelected())
        delete caminho->takeItem(line);
    saveSourceList();
}

void TForm1::caminhoMouseUp() {
    caminho->setToolTip(sourceListText(listEntries()));
}
