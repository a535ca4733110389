#include "app/source_list_item.h"

#include <QFileIconProvider>
#include <QListWidgetItem>

QListWidgetItem* newSourceListItem(const QString& entry) {
    // Generic icons: a list of thousands of entries loads without touching
    // the file system once per entry.
    const QFileIconProvider icons;
    const bool wholeFolder = entry.endsWith(QStringLiteral("/*.*"));
    auto* item = new QListWidgetItem(
        icons.icon(wholeFolder ? QFileIconProvider::Folder : QFileIconProvider::File), entry);
    item->setToolTip(wholeFolder ? QStringLiteral("Pasta inteira, com subpastas")
                                 : QStringLiteral("Arquivo"));
    return item;
}
