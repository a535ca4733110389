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

// Loading and saving both take the path from here, so the list is read back from the file it was
// written to.
QString listFile() {
    return AppPaths::settingsFile(QStringLiteral("arquivos.ini"));
}

}  // namespace

void TForm1::connectListAndTree() {
    // Mouse and wheel events of an item view arrive at its viewport, key presses at the view
    // itself, so the tree is filtered at both.
    caminho->viewport()->installEventFilter(this);
    pastas->viewport()->installEventFilter(this);
    pastas->installEventFilter(this);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == caminho->viewport() && event->type() == QEvent::MouseButtonRelease) {
        guarded([this] { caminhoMouseUp(); });
    } else if (watched == pastas->viewport() || watched == pastas) {
        watchTree(watched, event);
    }
    // Nothing is swallowed here: the watched widget still gets the event and does its own
    // selecting and scrolling.
    return QWidget::eventFilter(watched, event);
}

// A right click selects the item under the pointer. The home stays in view
// while the tree resizes, until the user clicks, turns the wheel or types in it.
void TForm1::watchTree(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            followsHome_ = false;
            const auto* click = static_cast<QMouseEvent*>(event);
            const QModelIndex item = pastas->indexAt(click->position().toPoint());
            if (click->button() == Qt::RightButton && item.isValid()) pastas->setCurrentIndex(item);
            break;
        }
        case QEvent::Wheel:
        case QEvent::KeyPress:
            followsHome_ = false;
            break;
        case QEvent::Resize:
            // The tree and its viewport both report a resize; answering only the viewport's avoids
            // scrolling twice.
            if (followsHome_ && watched == pastas->viewport()) showHomeFolder();
            break;
        default:
            break;
    }
}

int TForm1::TipoCaminho(const QString& pathOfItem) const {
    // The leading :: picks the free function; without it the method would call itself without end.
    return ::TipoCaminho(pathOfItem);
}

void TForm1::loadSourceList() {
    // Emptying first makes a second load replace the entries instead of doubling them.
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
    AppPaths::makeSettingsDir();
    writeSourceList(listFile(), listEntries());
}

void TForm1::cxButton1Click() {
    const QModelIndex selected = pastas->currentIndex();
    // With nothing selected the path is empty and goes through the same check as a real one; an
    // invalid kind returns before the list or its file changes.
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
    // A list can have a current row that is not selected, so both are checked. takeItem hands the
    // item over to the caller, hence the delete.
    if (line >= 0 && caminho->currentItem() && caminho->currentItem()->isSelected())
        delete caminho->takeItem(line);
    saveSourceList();
}

void TForm1::caminhoMouseUp() {
    caminho->setToolTip(sourceListText(listEntries()));
}
