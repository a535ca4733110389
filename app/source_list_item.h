// How the source list box shows an entry: its text exactly as stored (the list
// file is written from these texts), with the platform's folder or file icon
// and a tooltip saying what the entry takes into the archive.
#pragma once

#include <QString>

class QListWidgetItem;

QListWidgetItem* newSourceListItem(const QString& entry);
