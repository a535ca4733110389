/*
 * Turns a flat list of entry names into a folder tree whose rows are made on demand. setEntries
 * builds the whole model first: children_ holds each folder's nodes in display order and nodeAt_
 * gives each path's position in that list. makeRows then turns one folder's list into rows, when
 * the folder is expanded or when rowOf has to pass through it. Rows keep the order of their list,
 * so a position in nodeAt_ is also a row's index under its parent; sorting or inserting rows in
 * the widget would break rowOf.
 */
#include "app/archive_tree.h"

#include <QHeaderView>
#include <QStyle>
#include <algorithm>

#include "app/size_text.h"

namespace {

const QString kDate = QStringLiteral("dd/MM/yyyy HH:mm");

// "home/ana/doc.txt" gives "home/ana"; "home" gives the empty string, the key of the top level.
QString parentOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

}  // namespace

ArchiveTree::ArchiveTree(bool checkable, QWidget* parent)
    : QTreeWidget(parent), checkable_(checkable) {
    setObjectName(QStringLiteral("arvoreArquivo"));
    setHeaderLabels({QStringLiteral("Nome"), QStringLiteral("Tamanho"), QStringLiteral("Data")});
    setUniformRowHeights(true);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* row) {
        // Having no children means the rows were not made yet; the test keeps a second expansion
        // from adding them twice.
        if (row->childCount() == 0) makeRows(row, row->data(0, kPathRole).toString());
    });
}

void ArchiveTree::setEntries(const QList<ArchiveEntry>& entries) {
    clear();
    entries_ = entries;
    children_.clear();
    nodeAt_.clear();
    for (qsizetype i = 0; i < entries_.size(); ++i) addEntry(i);
    // Folders first, then by name.
    for (QList<Node>& nodes : children_) {
        // Names that differ only in case compare equal, so their order among themselves is not
        // fixed.
        std::sort(nodes.begin(), nodes.end(), [](const Node& a, const Node& b) {
            return a.folder != b.folder ? a.folder
                                        : a.name.compare(b.name, Qt::CaseInsensitive) < 0;
        });
        // Sorting moved the nodes, so the positions addNode recorded are renumbered before rows
        // are made from them.
        for (qsizetype i = 0; i < nodes.size(); ++i) nodeAt_[nodes[i].path] = i;
    }
    makeRows(nullptr, {});
    openLoneFolders();
    const QFontMetrics metrics(font());
    header()->resizeSection(1, metrics.horizontalAdvance(QStringLiteral("999,9 MB")) + 16);
    header()->resizeSection(2, metrics.horizontalAdvance(QStringLiteral("00/00/0000 00:00")) + 16);
}

// A backup's names begin with the sources' whole paths ("home/ana/..."): the
// folders down to the first that holds more than one row are opened, so the
// tree opens on what was backed up.
void ArchiveTree::openLoneFolders() {
    QTreeWidgetItem* row = topLevelItemCount() == 1 ? topLevelItem(0) : nullptr;
    // The indicator policy marks folders, as newRow sets it on them alone. Expanding makes the
    // children at once through itemExpanded, so the count read next is right. With "home/ana"
    // holding two files, "home" and "ana" open and the walk stops.
    while (row && row->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator) {
        row->setExpanded(true);
        row = row->childCount() == 1 ? row->child(0) : nullptr;
    }
}

// The entry's node and those of the folders above it that are not there yet.
void ArchiveTree::addEntry(qsizetype index) {
    const ArchiveEntry& entry = entries_[index];
    // Skipping empty parts drops a folder's trailing '/', so "docs/" and a folder "docs" seen
    // through its children share one path.
    const QStringList parts = entry.name.split(u'/', Qt::SkipEmptyParts);
    QString path;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString parent = path;
        path = parent.isEmpty() ? parts[i] : parent + u'/' + parts[i];
        const bool last = i + 1 == parts.size();
        if (!last && nodeAt_.contains(path)) continue;
        // For "home/ana/doc.txt" at index 7, "home" and "home/ana" become folders with entry -1
        // and "doc.txt" gets entry 7.
        Node node{parts[i], path, !last || entry.kind == EntryKind::Folder, last ? index : -1};
        if (last && nodeAt_.contains(path)) {  // a folder met first through its children
            // The node is kept and only its entry replaced, so a name listed twice has one row,
            // showing the later entry.
            children_[parent][nodeAt_[path]].entry = index;
            continue;
        }
        addNode(parent, node);
    }
}

void ArchiveTree::addNode(const QString& parentPath, const Node& node) {
    QList<Node>& siblings = children_[parentPath];
    nodeAt_[node.path] = siblings.size();
    siblings.append(node);
}

void ArchiveTree::makeRows(QTreeWidgetItem* parent, const QString& parentPath) {
    // Top rows start checked. Children take the state of their folder, so a folder's box means the
    // same before and after its rows exist.
    const Qt::CheckState state = parent ? parent->checkState(0) : Qt::Checked;
    QList<QTreeWidgetItem*> rows;
    for (const Node& node : children_.value(parentPath)) rows.append(newRow(node, state));
    if (parent)
        parent->addChildren(rows);
    else
        addTopLevelItems(rows);
}

QTreeWidgetItem* ArchiveTree::newRow(const Node& node, Qt::CheckState state) {
    auto* row = new QTreeWidgetItem({node.name});
    row->setData(0, kPathRole, node.path);
    // A folder without an entry of its own has no date to show; a folder with one shows its date
    // but no size.
    if (node.entry >= 0) {
        const ArchiveEntry& entry = entries_[node.entry];
        if (!node.folder) row->setText(1, sizeText(entry.bytes));
        row->setText(2, entry.modified.toString(kDate));
        row->setToolTip(0, entry.name);
    }
    if (node.folder) {
        // Shows the arrow while the folder has no child rows; without it the user couldn't expand
        // the folder and its rows would never be made.
        row->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        row->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
    } else {
        row->setIcon(0, style()->standardIcon(QStyle::SP_FileIcon));
    }
    if (checkable_) {
        // Auto-tristate passes a folder's box down to its child rows and shows it as partial when
        // they differ.
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable |
                      (node.folder ? Qt::ItemIsAutoTristate : Qt::NoItemFlags));
        row->setCheckState(0, state);
    }
    return row;
}

// Looks at each top row even after one is found unchecked, as the paths are needed then. A tree
// without rows also answers with an empty list.
QStringList ArchiveTree::checkedPaths() const {
    QStringList paths;
    bool all = true;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        all = all && topLevelItem(i)->checkState(0) == Qt::Checked;
        collectChecked(topLevelItem(i), paths);
    }
    return all ? QStringList() : paths;
}

void ArchiveTree::collectChecked(const QTreeWidgetItem* row, QStringList& paths) const {
    // A checked folder stands for its whole content, so the walk stops here and needs no rows
    // below. A partial state can only come from existing child rows, so descending misses nothing.
    if (row->checkState(0) == Qt::Checked) {
        paths << row->data(0, kPathRole).toString();
        return;
    }
    if (row->checkState(0) == Qt::PartiallyChecked)
        for (int i = 0; i < row->childCount(); ++i) collectChecked(row->child(i), paths);
}

bool ArchiveTree::nothingChecked() const {
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->checkState(0) != Qt::Unchecked) return false;
    return true;
}

// Works from the top down by recursion: the parent's row is found or made first, then the child is
// taken by its position. "home/ana/" is looked up as "home/ana".
QTreeWidgetItem* ArchiveTree::rowOf(const QString& path) {
    const QString wanted = path.split(u'/', Qt::SkipEmptyParts).join(u'/');
    if (wanted.isEmpty() || !nodeAt_.contains(wanted)) return nullptr;
    const QString parent = parentOf(wanted);
    const qsizetype index = nodeAt_.value(wanted);
    if (parent.isEmpty()) return topLevelItem(int(index));
    QTreeWidgetItem* folder = rowOf(parent);
    if (!folder) return nullptr;
    // The same test as in the expand handler, so expanding this folder later adds no second set.
    if (folder->childCount() == 0) makeRows(folder, parent);
    return folder->child(int(index));
}

bool ArchiveTree::checkOnly(const QString& entryName) {
    // Done before rowOf, so the rows it makes inherit the unchecked state. If the name is not
    // found, everything stays unchecked.
    for (int i = 0; i < topLevelItemCount(); ++i) topLevelItem(i)->setCheckState(0, Qt::Unchecked);
    QTreeWidgetItem* row = rowOf(entryName);
    if (!row) return false;
    for (QTreeWidgetItem* folder = row->parent(); folder; folder = folder->parent())
        folder->setExpanded(true);
    row->setCheckState(0, Qt::Checked);
    setCurrentItem(row);
    scrollToItem(row);
    return true;
}
