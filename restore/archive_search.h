// What the history asks of the archives: the archive of a run, wherever a
// copy of it is now, and the versions of a file across the local archives.
// The window's history tab runs them away from its UI thread.
//
// Any thread; both block while they read central directories, and the
// lookup of a run's archive may ask the server for its listing.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "restore/archive_entries.h"
#include "restore/archive_places.h"

struct FoundArchive {
    std::optional<ArchiveCopy> copy;  // none: no copy anywhere
    QList<ArchiveEntry> entries;      // of a local copy, when asked for
    QStringList problems;             // the places that could not be read
};

// The run's archive at `archivePath` when the file is there, else a copy of
// its name in the places the settings name (secondary or remote). With
// `readEntries`, a local copy's restore point is read too: the tree as it
// was at that run, from its catalogue, or the archive's own entries (an
// unreadable one, or a wrong password, raises Error).
FoundArchive findRunArchive(const QString& archivePath, const SettingsSnapshot& settings,
                            bool readEntries);

struct FileVersion {
    ArchiveCopy archive;
    ArchiveEntry entry;
};

struct VersionSearch {
    QList<FileVersion> versions;  // newest archive first, as the listing gives them
    QStringList problems;         // "<archive>: <reason>" for an archive that could not be read
    bool cut = false;             // more matched than kMaxVersions
};

constexpr int kMaxVersions = 1000;

// The files and links whose file name (the last part of the entry's name)
// holds `text`, ignoring case, in every local archive the settings name;
// an archive found in both folders is searched once, in the primary one.
VersionSearch findVersions(const QString& text, const SettingsSnapshot& settings);
