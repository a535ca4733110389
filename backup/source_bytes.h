// Bytes the sources of a run hold, the total of its progress bar. A walk of
// the folders before the archive is written (sizes only, no reading), on the
// calling thread.
#pragma once

#include <QStringList>

// A folder pattern counts its folder whole, a file its size. A listed link
// counts what it points to, as the archive writer follows it; links inside a
// folder count nothing.
qint64 sourceBytes(const QStringList& sources);
