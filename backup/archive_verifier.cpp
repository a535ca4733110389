#include "backup/archive_verifier.h"

#include <QFileInfo>
#include <QStringList>

#include <cstring>

#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/process.h"

namespace {

QString findVerifier() {
    for (const QString& folder : AppPaths::privateDirs()) {
        const QFileInfo candidate(folder + QStringLiteral("/") + QLatin1String(kVerifierProgram));
        if (candidate.isFile() && candidate.isExecutable()) return candidate.absoluteFilePath();
    }
    return {};
}

// The reader's report: the entries on the first line, a failure's reason after.
Verification fromReport(const QByteArray& output, bool ok) {
    Verification result;
    const qsizetype lineEnd = output.indexOf('\n');
    result.entries = output.left(lineEnd).toLongLong();
    result.ok = ok;
    if (!ok) result.reason = QString::fromUtf8(output.mid(lineEnd + 1));
    return result;
}

Verification failure(const QString& reason) {
    Verification result;
    result.reason = reason;
    return result;
}

}  // namespace

Verification verifyArchive(const QString& path, const QByteArray& password,
                           const std::atomic<bool>& cancel) {
    const QString verifier = findVerifier();
    if (verifier.isEmpty())
        return failure(QStringLiteral("the archive reader %1 is in none of %2")
                           .arg(QLatin1String(kVerifierProgram),
                                AppPaths::privateDirs().join(QStringLiteral(", "))));
    const Process::Collected run = Process::runCollecting(verifier, {path}, password, cancel);
    if (!run.ending.started)
        return failure(QStringLiteral("cannot start the archive reader %1: %2")
                           .arg(verifier, AtomicFile::systemReason(run.startError)));
    if (run.ending.cancelled) return failure(QStringLiteral("the read-back was cancelled"));
    if (run.ending.signal)
        return failure(QStringLiteral("the archive reader %1 ended by signal %2 (%3)")
                           .arg(verifier)
                           .arg(*run.ending.signal)
                           .arg(QString::fromLocal8Bit(strsignal(*run.ending.signal))));
    const int code = run.ending.exitCode.value_or(-1);
    if ((code == 0 || code == 1) && run.output.contains('\n'))
        return fromReport(run.output, code == 0);
    return failure(QStringLiteral("the archive reader %1 ended with code %2 and no report")
                       .arg(verifier)
                       .arg(code));
}
