// The catalogue every archive carries from the first differential or
// incremental setting on: the whole selection as it stood at the run (each
// item's entry name, kind, size, modification time, mode, and the archive
// that holds its data) and the identity of the archive it builds on. Kept
// inside the archive as the entry ".quorvel/catalogo.json" (encrypted like
// the others), so any reader opens the archive and a restore point, the
// tree as it was at that run with the files deleted before it absent, is
// rebuilt from the archives alone: each item from its holder.
//
// The holder passes down the chain: an item a run finds unchanged keeps its
// base's holder, one it archives names the run's own archive. So a run's
// catalogue says at once which earlier archives it needs.
//
// The CRC-32 of each file is the one in its holder's central directory,
// where every reader checks it; the catalogue does not repeat it, since it is
// written before the archive's data.
//
// Any thread. JSON: UTF-8, one object; see toJson() for the keys.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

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
};

struct CatalogueBase {
    QString archive;  // the base archive's file name
    QString id;       // its catalogue's id
};

struct Catalogue {
    QString id;  // made at the run, random
    RunKind kind = RunKind::Full;
    QString archive;                    // the archive's own file name
    std::optional<CatalogueBase> base;  // none for a full run
    QList<CatalogueItem> items;
    // The SHA-256 (hex) of the other archives the point needs, where known
    // when it was made: a copy fetched later is checked against it.
    QMap<QString, QString> sums;

    QByteArray toJson() const;
    // Nothing when the text is not a catalogue of this program.
    static std::optional<Catalogue> fromJson(const QByteArray& json);

    // The archives the restore point needs, this one included.
    QStringList holders() const;
    // The other archives the point needs: its holders and its base (which
    // its chain is checked by), this one left out.
    QStringList needs() const;
};

// The entry's name inside the archive.
inline constexpr char kCatalogueEntry[] = ".quorvel/catalogo.json";
// The folder part, which restores of the user's files leave out.
inline constexpr char kCatalogueFolder[] = ".quorvel/";

QString runKindName(RunKind kind);  // "completo", "diferencial", "incremental"
std::optional<RunKind> runKindFrom(const QString& name);

// The catalogue of the archive at `path` (libzip; `password` opens an
// encrypted one); nothing when the archive has none (an archive of a full
// setting, or another program's). Raises Error when the archive or its
// catalogue cannot be read (a wrong password included). The last few read
// are kept in memory while their archive stays unchanged: a run reads the
// same ones several times.
std::optional<Catalogue> readCatalogue(const QString& path, const QByteArray& password);
