// One archive call as a backup run sees it: a list of names in, one archive
// out, reports on the calling thread while it runs. TtsqZip implements it over
// libzip32.so; tests of the run hand the run an archiver of their own.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

class Archiver {
public:
    // What the call left behind.
    enum class Result {
        Complete,        // the archive holds every source
        SourcesMissing,  // the archive was written; some sources were missing or unreadable
        NoArchive,       // no archive was written; an earlier one is untouched
    };
    // One line of the writer's reasons: a missing source, a write error ...
    using PrintHandler = std::function<void(const QString& line)>;
    // The entry being written and the bytes of source data this call
    // accounts for; answering true cancels the archive call.
    using ProgressHandler = std::function<bool(const QString& entry, qint64 bytes)>;

    virtual ~Archiver() = default;

    // Writes `archivePath` from `names`, the source list's lines unchanged, its
    // files encrypted with `password` unless that is empty. A source below
    // `namingRoot` (a folder; empty: none) is named relative to it, the
    // others by their whole path. Raises Error when the call cannot be made
    // at all.
    virtual Result writeArchive(const QString& archivePath, const QStringList& names,
                                const QByteArray& password, const PrintHandler& print,
                                const ProgressHandler& progress,
                                const QString& namingRoot = {}) = 0;
};
