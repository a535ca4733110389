// The target folder of a restore and the ways into it, which never go
// through a link on disk.
//
// Entry names reach here checked (no absolute name, no ".."; entry_selection.h),
// so the only way out of the target would be a link on disk. The target is
// opened as the user named it (it may be a link); below it each folder is
// opened from its parent's descriptor, one part at a time, with O_NOFOLLOW,
// and made there when missing. Where the archive holds a folder and the disk
// holds a link, the way stops and the entry is refused, or under Overwrite
// the link itself is removed and a folder made in its place; anything else
// that is not a folder fails the entry. This holds at every target, "/"
// included: a link inside the target is no safer, since whoever planted it
// chose where it leads. No path is ever resolved again from the top, so a
// link planted after a folder was checked is met by the next walk itself.
//
// The folders the restore made are remembered (by their parts under the
// target): only they get modes, times and owners, existing ones stay as they
// are, and those a failed entry made and left empty are removed. A restore
// point's shares share one such record (RestoreRequest::madeFolders).
//
// Threads: folders are made by one thread before the files are written;
// enter() is then called from any thread, each with its own FolderChain.
// Memory: one descriptor per part of the deepest way per chain, and the
// name of each folder made.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <optional>

#include "platform/temporary_file.h"
#include "restore/entry_selection.h"
#include "restore/restorer.h"

struct WayProblem {
    bool refused = false;  // a link stands where the archive holds a folder
    QString reason;        // in Portuguese, names shown escaped
};

// The descriptors of the folders of the last way walked, kept so that the
// next way walks only the parts it does not share with it. One thread.
class FolderChain {
public:
    FolderChain() = default;
    FolderChain(const FolderChain&) = delete;
    FolderChain& operator=(const FolderChain&) = delete;

private:
    friend class RestoreTarget;
    QStringList names_;  // the parts walked, as the entries name them
    std::deque<FileDescriptor> folders_;
    std::optional<bool> made_;  // whether the restore made the last folder, once asked
};

class RestoreTarget {
public:
    // Makes the target folder when missing and opens it; raises Error when
    // it cannot. `made` records the folders made, shared between calls when
    // given.
    RestoreTarget(const QString& folder, ExistingFiles rule,
                  std::shared_ptr<QSet<QByteArray>> made = {});

    // Makes or enters the folders of the first `count` parts. `isEntry`: the
    // last of them is a folder entry of its own, never removed as left over.
    // One thread.
    std::optional<WayProblem> makeFolders(const QStringList& parts, qsizetype count,
                                          bool isEntry = false);
    // The descriptor of the folder of the first `count` parts (the target for
    // 0), entered without making anything; the chain owns it until its next
    // walk. Raises Error, with the reason, where a part is not a folder.
    int enter(FolderChain& chain, const QStringList& parts, qsizetype count) const;

    // Whether this restore made the folder of these parts.
    bool made(const QStringList& parts) const;
    // Whether it made the folder `chain` entered last (not the target),
    // asked once per walk.
    bool madeEntered(FolderChain& chain) const;
    qint64 madeCount() const { return made_->size(); }
    // Removes, deepest first, the folders this restore made for the first
    // `count` parts while they are empty and not folder entries. One thread.
    void removeLeftFolders(const QStringList& parts, qsizetype count);

    // The place of the first `count` parts as reasons show it.
    QString shownPlace(const QStringList& parts, qsizetype count) const;

private:
    std::optional<WayProblem> makeOne(int parent, const QStringList& parts, qsizetype at,
                                      int& folder);
    std::optional<WayProblem> replaceLink(int parent, const QStringList& parts, qsizetype at);
    template <typename Step>
    std::optional<WayProblem> walk(FolderChain& chain, const QStringList& parts, qsizetype count,
                                   Step step) const;

    QString root_;  // as given, without a trailing '/' ("" for "/")
    FileDescriptor rootFolder_;
    ExistingFiles rule_;
    std::shared_ptr<QSet<QByteArray>> made_;
    QSet<QByteArray> entries_;  // folders that are entries of their own
    FolderChain chain_;         // the making thread's
};

// Why `bytes` do not fit in the free space of the file system of `target`
// (or of its nearest existing folder); nothing when they fit or when the
// space cannot be told.
std::optional<QString> lacksSpaceFor(const QString& target, qint64 bytes);
// The same for the files of a restore, by the file system each lands on (the
// one of its nearest existing folder): a restore to "/" writes to /home as
// much as to /. A file system other than the target's is named by the
// shallowest existing folder of it a file lands under.
std::optional<QString> lacksSpaceFor(const QString& target, const QList<PlannedEntry>& files);
