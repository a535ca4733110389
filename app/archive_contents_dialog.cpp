/*
 * Lays out a read-only view of one archive: its path, a tree without check boxes, the entry count
 * and a Close button.
 */
#include "app/archive_contents_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "app/archive_tree.h"

ArchiveContentsDialog::ArchiveContentsDialog(const ArchiveCopy& copy,
                                             const QList<ArchiveEntry>& entries, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("conteudoArquivo"));
    // The dialog deletes itself when closed, so it must be created with new and its pointer not
    // used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Conteúdo de ") + copy.name);
    auto* layout = new QVBoxLayout(this);
    auto* where = new QLabel(copy.path, this);
    where->setTextFormat(Qt::PlainText);
    layout->addWidget(where);
    tree = new ArchiveTree(false, this);
    tree->setEntries(entries);
    layout->addWidget(tree);
    // Counts the archive's entries, which may be fewer than the tree's rows: folders known only
    // from their children have no entry.
    auto* summary = new QLabel(QStringLiteral("%1 entradas").arg(entries.size()), this);
    layout->addWidget(summary);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so the box emits rejected for it.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(560, 420);
}
