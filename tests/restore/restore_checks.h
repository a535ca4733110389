// What the restore tests look at after a restore: its report's problems,
// the temporary names and the names left under a folder, a link's target;
// and the random bytes that no deflate shrinks.
#pragma once

#include <QDirIterator>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <unistd.h>

#include <string>

#include "restore/restorer.h"
#include "support/test_files.h"

// Temporary files left anywhere under `folder`.
inline QStringList leftovers(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, {".*.tmp"}, QDir::AllEntries | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) found.append(it.next());
    return found;
}

// Every name under `folder`, relative to it, sorted.
inline QStringList everythingUnder(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) found.append(it.next().mid(folder.size() + 1));
    found.sort();
    return found;
}

inline std::string problemsOf(const RestoreReport& report) {
    QString text = report.reason;
    for (const EntryProblem& problem : report.refused)
        text += "\nrefused " + problem.entry + ": " + problem.reason;
    for (const EntryProblem& problem : report.failed)
        text += "\nfailed " + problem.entry + ": " + problem.reason;
    return text.toStdString();
}

inline QString reasonFor(const QList<EntryProblem>& problems, const QString& entry) {
    for (const EntryProblem& problem : problems) {
        if (problem.entry == entry) return problem.reason;
    }
    return QStringLiteral("<none>");
}

inline QString linkTargetOf(const QString& path) {
    char target[4096];
    const ssize_t length = readlink(QFile::encodeName(path).constData(), target, sizeof target);
    return length < 0 ? QStringLiteral("<no link>") : QFile::decodeName(QByteArray(target, length));
}
