// An archive's entries as a folder tree (name, size, date), read from its
// central directory. Rows are made lazily: a folder's children when it is
// first expanded, so an archive of a hundred thousand entries opens at once.
// Folders the archive lists only through the names under them appear too.
// The folders down to the first with more than one row open at once.
//
// Checkable for the restore: a folder's box takes what is under it, and a
// child made later takes its folder's state, so checkedPaths() answers the
// same whether a folder was ever opened or not. UI thread only.
#pragma once

#include <QHash>
#include <QList>
#include <QStringList>
#include <QTreeWidget>

#include "restore/archive_entries.h"

class ArchiveTree : public QTreeWidget {
    Q_OBJECT
public:
    ArchiveTree(bool checkable, QWidget* parent = nullptr);

    void setEntries(const QList<ArchiveEntry>& entries);

    // The paths to restore, without a trailing '/': a folder fully checked
    // stands for everything under it. Empty when every top row is checked
    // (the whole archive) and when nothing is: see nothingChecked().
    QStringList checkedPaths() const;
    bool nothingChecked() const;

    // Unchecks everything, then opens the folders down to `entryName` and
    // checks and shows its row. False when the archive has no such entry.
    bool checkOnly(const QString& entryName);

    // The row of a path ("home/ana/doc.txt"), made on the way when needed; null when none.
    QTreeWidgetItem* rowOf(const QString& path);

    static constexpr int kPathRole = Qt::UserRole;

private:
    struct Node {
        QString name;
        QString path;
        bool folder = false;
        qsizetype entry = -1;  // in entries_; -1 for a folder known only from its children
    };

    void openLoneFolders();
    void addEntry(qsizetype index);
    void addNode(const QString& parentPath, const Node& node);
    void makeRows(QTreeWidgetItem* parent, const QString& parentPath);
    QTreeWidgetItem* newRow(const Node& node, Qt::CheckState state);
    void collectChecked(const QTreeWidgetItem* row, QStringList& paths) const;

    bool checkable_;
    QList<ArchiveEntry> entries_;
    QHash<QString, QList<Node>> children_;  // by the parent folder's path; "" the top
    QHash<QString, qsizetype> nodeAt_;      // path -> index in its parent's list
};
