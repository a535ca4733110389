// Restore points' trees kept beside the settings, so that the next run's
// base, a one-file restore and a search by name read one file instead of a
// chain of catalogues. A cache, never trusted over the archives: a stored
// tree is given only for the archive it was stored for, unchanged since
// (its folder and file name, size, modification time to the nanosecond and
// catalogue id). A file that is missing, stale, damaged or unreadable gives
// nothing, and the caller rebuilds the tree from the archives and stores it
// again.
//
// One file a point, "<folder hash>-<name hash>.idx" (the first 64 bits of
// the SHA-256 of the archive's absolute folder and of its file name), 0600 in
// a folder of 0700: it names the user's files, their owners and sizes. At
// most kKeptPerFolder files per folder of archives, the newest stored; a
// store also removes the folder's temporary files left over an hour by a
// store that was killed.
//
// The file, little-endian; "uint" an unsigned LEB128 varint, "int" a signed
// one (zigzag), "text" a uint count of UTF-16 code units and the units, so a
// name with lone surrogates (bytes that are not UTF-8, platform/
// file_name.h) comes back bit for bit:
//   "QRVLIDX\n", uint version (1)
//   identity: text folder, text file name, int size, int mtime_ns
//   text id, byte kind (0 full, 1 differential, 2 incremental), text archive,
//   byte has base [text base archive, text base id],
//   uint sums, each: text archive, text sha-256
//   uint needs, each: text archive             (the other archives the point needs)
//   uint strings, each: text                 (holders, owners and groups)
//   uint items, each:
//     byte flags: kind (bits 0-1: 0 file, 1 folder, 2 link), 4 uid, 8 gid
//     uint units shared with the previous item's name, text the rest
//     int bytes, int mtime_ns, uint mode, uint holder (a string's index),
//     [uint uid], [uint gid], uint user, uint group
//   the SHA-256 of every byte before it (32 bytes)
// A file whose magic, version, checksum or counts do not agree is damaged.
// The checksum is checked before anything is decoded, so a damaged count
// never sizes an allocation.
//
// An item's name shares most of its units with the name before it (their
// folders), so it costs a few bytes.
//
// Memory: loading holds the tree, each holder, owner and group one string
// shared by its items, and a buffer of 1 MiB; storing, a table of the
// distinct strings and the same buffer. At a million items with names such
// as "home/ana/projetos/p123/src/file456.txt", on two CPUs: a file of 33 MB,
// stored in 0.25-0.3 s (its fsync included) and loaded in 0.35-0.5 s with
// 2 MB beside the tree's own 250 MB; the catalogue's JSON of the same tree
// is 196 MB and parses in 4.9 s at a peak of 1.7 GB.
//
// Any thread; no shared state. Stores of one point that race leave one of
// them whole.
#pragma once

#include <QString>

#include <optional>

#include "backup/catalogue.h"

class PointIndex {
public:
    // The newest point, which the next run builds on, and the few before it
    // that a restore or a search opened.
    static constexpr int kKeptPerFolder = 3;

    // `folder` is made at the first store, with mode 0700 (the settings
    // folder's "indice").
    explicit PointIndex(QString folder);

    // The tree stored for the archive at `archivePath`, whose catalogue's id
    // is `id`; nothing when none is stored for that archive as it stands.
    std::optional<PointTree> load(const QString& archivePath, const QString& id) const;

    // Stores `tree`, the point of the archive at `archivePath` as it stands
    // now, replacing the one stored for that archive, and removes the oldest
    // files of the archive's folder beyond kKeptPerFolder. Raises Error
    // naming the file when the archive cannot be looked at or the index
    // cannot be written.
    void store(const QString& archivePath, const PointTree& tree) const;

    // The file that holds the tree of the archive at `archivePath`.
    QString fileFor(const QString& archivePath) const;

private:
    // Removes the files of the archive's folder beyond the newest
    // kKeptPerFolder, the archive's own kept, and the left-over temporaries.
    void removeOldFiles(const QString& archivePath) const;

    QString folder_;
};
