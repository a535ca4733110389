// The catalogue every archive carries from the first differential or
// incremental setting on, kept inside the archive as the entry
// ".quorvel/catalogo.jsonl" (encrypted like the others), so any reader opens
// the archive and a restore point, the tree as it was at that run with the
// files deleted before it absent, is rebuilt from the archives alone.
//
// Its first line is the header (Catalogue below): the run's identity, kind,
// base and the other archives the point needs. A full run then writes every
// item of the selection; a differential or incremental one only the items
// that differ from its base's tree in any field, and the base's items now
// absent, so its cost follows the change. The tree of a point is its chain's
// full tree with each delta applied in turn (readPointTree). The format, and
// the older whole-tree ".quorvel/catalogo.json" still read, are described in
// backup/catalogue_format.md.
//
// The holder passes down the chain: an item a run finds unchanged keeps its
// base's holder, one it archives names the run's own archive. The CRC-32 of
// each file is the one in its holder's central directory, where every reader
// checks it; the catalogue does not repeat it, since it is written before
// the archive's data.
//
// Memory: a tree holds per item one CatalogueItem (its name, the numbers,
// and the holder, owner and group as QStrings shared by every item of the
// same value); a read holds one line's text and parse beside the tree.
//
// Any thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QIODevice;

enum class RunKind { Full, Differential, Incremental };  // completo, diferencial, incremental
enum class ItemKind { File, Folder, Link };              // arquivo, pasta, link

struct CatalogueItem {
    QString name;  // the entry name the writer gives it ("home/ana/doc.txt"), no trailing '/'
    ItemKind kind = ItemKind::File;
    qint64 bytes = 0;              // a file's size; a link's target length; 0 for a folder
    qint64 mtimeNs = 0;            // modification time, nanoseconds since the epoch
    quint32 mode = 0;              // permission bits (st_mode & 07777)
    QString holder;                // the archive (file name) whose entry holds its data
    std::optional<quint32> uid{};  // owner; unset in catalogues made before owners were kept
    std::optional<quint32> gid{};  // group
    QString user{};                // the owner's name at the run; empty when it has none
    QString group{};               // the group's name at the run; empty when it has none

    bool operator==(const CatalogueItem&) const = default;
};

struct CatalogueBase {
    QString archive;  // the base archive's file name
    QString id;       // its catalogue's id
};

// A catalogue's header: what the point is and what it needs.
struct Catalogue {
    QString id;  // made at the run, random
    RunKind kind = RunKind::Full;
    QString archive;                    // the archive's own file name
    std::optional<CatalogueBase> base;  // none for a full run
    // The SHA-256 (hex) of the other archives the point needs, where known
    // when it was made: a copy fetched later is checked against it.
    QMap<QString, QString> sums;
    // The other archives the point needs, this one left out: its holders and
    // its base chain (whose catalogues rebuild its tree).
    QStringList needs;
};

// A restore point's whole tree: a folder comes before what is below it.
struct PointTree {
    Catalogue catalogue;
    QList<CatalogueItem> items;

    // The archives holding the items, the catalogue's own first.
    QStringList holders() const;
};

// The entry's name inside the archive, and the one catalogues had before
// they were written as lines.
inline constexpr char kCatalogueEntry[] = ".quorvel/catalogo.jsonl";
inline constexpr char kWholeCatalogueEntry[] = ".quorvel/catalogo.json";
// The folder part, which restores of the user's files leave out.
inline constexpr char kCatalogueFolder[] = ".quorvel/";

QString runKindName(RunKind kind);  // "completo", "diferencial", "incremental"
std::optional<RunKind> runKindFrom(const QString& name);

// Writes a catalogue line by line, through a buffer: the header, then the
// items, then the names gone since the base. Raises Error when a write fails.
class CatalogueWriter {
public:
    CatalogueWriter(QIODevice& out, const Catalogue& header);
    void item(const CatalogueItem& item);
    void removed(const QString& name);
    void finish();

private:
    void flushAbove(qsizetype bytes);

    QIODevice& out_;
    QByteArray buffer_;
};

// The header of the archive at `path`'s catalogue (libzip; `password` opens
// an encrypted one): its first line only; nothing when the archive has none
// (an archive of a full setting, or another program's). Raises Error when
// the archive or its catalogue cannot be read (a wrong password included).
// Kept in memory while the archive stays unchanged.
std::optional<Catalogue> readCatalogue(const QString& path, const QByteArray& password);

// The path of an archive of a chain that no folder given holds (a download),
// or empty.
using ChainLinkFinder = std::function<QString(const QString& name)>;

// The tree of the restore point at `path`, rebuilt from its chain: each base
// looked up by name in `folders`, in order, then through `elsewhere`; nothing
// when the archive has no catalogue. Raises Error naming the link when one is
// missing, unreadable, or not the catalogue its successor names (another id),
// and when a line cannot be read. The last tree read is kept while its
// archive stays unchanged.
std::optional<PointTree> readPointTree(const QString& path, const QStringList& folders,
                                       const QByteArray& password,
                                       const ChainLinkFinder& elsewhere = {});

// The index of points' trees readPointTree() uses from now on
// (backup/point_index.h): it looks a point's tree, or one of its chain's,
// up there before rebuilding it, and stores what it rebuilt from archives
// of the folders given. The faces choose the settings folder's "indice";
// empty: none. Set before threads run.
void usePointIndex(const QString& folder);
