// One verdict on an archive's entries, for every face that reads one:
// `quorvel-cli files` warns of it, a restore refuses the entries it names,
// and the read-back (quorvel-verify) fails on it. Compiled into both the
// backup layer and quorvel-verify, which links no layer of ours but the
// platform.
//
// Two kinds of fault. Places: two entries for one place (a name twice, one of
// them not a folder), or a file or a link where another entry needs a folder
// ("a" and "a/b"); a restore could keep only one of them. Bytes: two entries
// whose data share bytes of the archive, or an entry whose data runs into
// the central directory, which is how a small archive claims a huge content.
// An entry's bytes are taken from its local header to the end of its
// compressed data, the header counted at its least (its 30 fixed bytes; the
// local name need not be the directory's): an entry shorter than that cannot
// be, so no sound archive is faulted.
//
// libzip tells no entry's offset, so the central directory is walked here
// once more, record by record through a buffered file, keeping two numbers
// per entry. Names are keyed by their parts (split on '/', empty and "."
// parts left out), as a restore places them.
//
// Any thread; pure but for readArchiveLayout(), which raises Error.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

enum class EntryKind { File, Folder, Link };

// What the checks need of one entry.
struct EntrySpan {
    QString name;  // as stored (nameFromBytes form); a folder's may end with '/'
    EntryKind kind = EntryKind::File;
    quint64 start = 0;  // its local header's offset in the archive
    quint64 end = 0;    // past its data at the least; 0 when unknown (a catalogue's item)
};

struct EntryFault {
    qsizetype entry;  // its place in the list checked
    QString reason;   // in Portuguese, naming the entry it clashes with
};

// Where an archive's entries lie: one span per central directory record, in
// the directory's order (libzip's indexes), and where the directory starts.
struct ArchiveLayout {
    struct Span {
        quint64 start;
        quint64 end;
    };
    std::vector<Span> spans;
    quint64 directoryStart = 0;
};

// Raises Error (in Portuguese) when the archive's end record or its central
// directory cannot be walked, or the directory does not hold the `entries`
// libzip read.
ArchiveLayout readArchiveLayout(const QString& path, quint64 entries);

// Each faulted entry once, in the list's order; a fault names both entries.
// `directoryStart`: where no entry's data may reach.
QList<EntryFault> entryFaults(const std::vector<EntrySpan>& entries, quint64 directoryStart);

// The parts of a name under a target: split on '/', empty and "." parts left
// out. A part equal to the one of `like` at its place shares its text, so
// that the names of entries in one folder hold its parts once.
QStringList nameParts(QStringView name, const QStringList& like = {});

// The kind the name and the Unix mode of an entry give (0: no Unix mode).
EntryKind entryKindOf(QStringView name, quint32 unixMode);
