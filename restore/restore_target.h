// The target folder of a restore and the way into it that never leaves it.
//
// Entry names reach here checked (no absolute name, no ".."; entry_selection.h),
// so the only way out of the target is a link already on disk. Folders are
// walked one part at a time from the target: a missing part is made, a
// folder is entered, a link is followed only when its real path (realpath)
// stays inside the target's; anything else stops the walk. A file or a link
// is then placed by a rename in the folder reached, which replaces a link
// standing at its own name rather than writing through it.
//
// The checks race with a process that changes the target's folders while the
// restore runs; the target is the user's own, so that is not guarded against.
//
// One thread: the folders are made before the files are written in parallel.
// Failures are returned, not raised.
#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

struct WayProblem {
    bool outsideTarget = false;  // refused: a link would lead out of the target
    QString reason;              // in Portuguese
};

class RestoreTarget {
public:
    // Makes the target folder when missing; raises Error when it cannot be
    // made or resolved.
    explicit RestoreTarget(const QString& folder);

    // The place of the entry whose name has these parts.
    QByteArray placeOf(const QStringList& parts) const;
    // Makes the folders of the first `count` parts, or enters them.
    std::optional<WayProblem> makeFolders(const QStringList& parts, qsizetype count);

private:
    std::optional<WayProblem> enter(const QByteArray& place);
    bool staysInside(const QByteArray& realPath) const;

    QByteArray root_;      // as given, without a trailing '/' ("" for "/")
    QByteArray realRoot_;  // its real path
    QSet<QByteArray> entered_;
};
