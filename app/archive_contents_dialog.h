// "Ver conteúdo": an archive's tree as its central directory lists it,
// read-only. Opened window-modal without waiting (open()), deleted on close.
#pragma once

#include <QDialog>

#include "restore/archive_entries.h"
#include "restore/archive_places.h"

class ArchiveTree;

class ArchiveContentsDialog : public QDialog {
    Q_OBJECT
public:
    ArchiveContentsDialog(const ArchiveCopy& copy, const QList<ArchiveEntry>& entries,
                          QWidget* parent);

    ArchiveTree* tree = nullptr;
};
