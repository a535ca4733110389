/*
 * Runs the reader program on an archive as a separate process and turns the way it ended into a
 * ReadBackReport. verifyArchive finds the program, derives a time limit from the archive's size,
 * and then tests the endings from the earliest trouble to the last: not started, cancelled, timed
 * out, signalled, and finally exit code and output. The time limit set for tests is shared by the
 * whole process.
 */
#include "backup/archive_verifier.h"

#include <QFileInfo>
#include <QStringList>

#include <cstring>

#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/process.h"

namespace {

constexpr std::chrono::minutes kReadBackBase{5};
constexpr qint64 kSlowestBytesPerSecond = 2'000'000;

// Since 0 stands for none, a test limit of zero brings back the normal rule.
std::atomic<std::chrono::milliseconds::rep> limitForTests{0};  // 0: none

QString findVerifier() {
    for (const QString& folder : AppPaths::privateDirs()) {
        const QFileInfo candidate(folder + QStringLiteral("/") + QLatin1String(kVerifierProgram));
        if (candidate.isFile() && candidate.isExecutable()) return candidate.absoluteFilePath();
    }
    return {};
}

// The reader's report: the entries on the first line, a failure's reason after.
ReadBackReport fromReport(const QByteArray& output, bool ok) {
    ReadBackReport result;
    const qsizetype lineEnd = output.indexOf('\n');
    // "12\nreason" gives 12 entries and "reason"; a first line that is not a number counts as 0.
    result.entries = output.left(lineEnd).toLongLong();
    result.ok = ok;
    if (!ok) result.reason = QString::fromUtf8(output.mid(lineEnd + 1));
    return result;
}

ReadBackReport failure(const QString& reason) {
    ReadBackReport result;
    result.reason = reason;
    return result;
}

}  // namespace

std::chrono::milliseconds readBackTimeLimit(qint64 bytes) {
    if (const auto forTests = limitForTests.load()) return std::chrono::milliseconds(forTests);
    // Whole seconds only: 4 GB adds 2000 s to the 300 s base, while anything under 2 MB adds
    // nothing.
    return kReadBackBase + std::chrono::seconds(qMax<qint64>(0, bytes) / kSlowestBytesPerSecond);
}

void setReadBackTimeLimitForTests(std::optional<std::chrono::milliseconds> limit) {
    limitForTests = limit ? limit->count() : 0;
}

bool failedForPassword(const QString& reason) {
    // Matches exact words, case included, so rewording the reader's text would make this return
    // false.
    return reason.contains(QLatin1String("Wrong password")) ||
           reason.contains(QLatin1String("No password"));
}

ReadBackReport verifyArchive(const QString& path, const QByteArray& password,
                             const std::atomic<bool>& cancel) {
    const QString verifier = findVerifier();
    if (verifier.isEmpty())
        return failure(QStringLiteral("the archive reader %1 is in none of %2")
                           .arg(QLatin1String(kVerifierProgram),
                                AppPaths::privateDirs().join(QStringLiteral(", "))));
    // A file that does not exist has size 0 here and gets the base limit.
    const std::chrono::milliseconds limit = readBackTimeLimit(QFileInfo(path).size());
    const Process::Collected run =
        Process::runCollecting(verifier, {path}, password, cancel, limit);
    if (!run.ending.started)
        return failure(QStringLiteral("cannot start the archive reader %1: %2")
                           .arg(verifier, AtomicFile::systemReason(run.startError)));
    // Cancel and time limit are tested before the signal, because a reader killed for either may
    // also show one, and the report should name the cause.
    if (run.ending.cancelled) return failure(QStringLiteral("the read-back was cancelled"));
    if (run.ending.timedOut)
        return failure(
            QStringLiteral("the archive reader %1 did not end within %2 s and was stopped")
                .arg(verifier)
                .arg(double(limit.count()) / 1000));
    if (run.ending.signal)
        return failure(QStringLiteral("the archive reader %1 ended by signal %2 (%3)")
                           .arg(verifier)
                           .arg(*run.ending.signal)
                           .arg(QString::fromLocal8Bit(strsignal(*run.ending.signal))));
    const int code = run.ending.exitCode.value_or(-1);
    // Codes 0 and 1 both come with a report, 0 for success; another code, or output without a line
    // end, is taken as no report. The -1 above stands for an absent exit code and lands there too.
    if ((code == 0 || code == 1) && run.output.contains('\n'))
        return fromReport(run.output, code == 0);
    return failure(QStringLiteral("the archive reader %1 ended with code %2 and no report")
                       .arg(verifier)
                       .arg(code));
}
