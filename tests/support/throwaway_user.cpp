/*
 * Creates a Unix account with useradd under a random name and deletes it with userdel when its
 * object is destroyed. make() records in made_ whether useradd succeeded, and the destructor runs
 * userdel only then.
 */
#include "support/throwaway_user.h"

#include <QRandomGenerator>

#include "support/child_process.h"

namespace {

constexpr int kWaitMs = 15000;

}  // namespace

QString randomText(int length) {
    static const char kLetters[] = "abcdefghijkmnpqrstuvwxyz23456789";
    QString text;
    // sizeof counts the closing NUL, 33 in all, so bounded(32) draws an index from 0 to 31 and
    // never the NUL.
    for (int i = 0; i < length; ++i)
        text +=
            QLatin1Char(kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))]);
    return text;
}

QString runTool(const QString& program, const QStringList& arguments, const QString& logFile,
                const QByteArray& input) {
    ChildProcess process;
    if (process.start(program, arguments, logFile, input) && process.waitForExit(kWaitMs) == 0)
        return {};
    return QStringLiteral("%1 failed: %2")
        .arg(program, process.error() + QString::fromUtf8(process.errorText()));
}

ThrowawayUser::~ThrowawayUser() {
    if (made_)
        runTool(QStringLiteral("/usr/sbin/userdel"), {QStringLiteral("-f"), name_}, logFile_);
}

QString ThrowawayUser::make(const QString& prefix, const QString& home, const QString& shell,
                            const QString& logFile) {
    name_ = prefix + randomText(8);
    // The password is only generated and kept for password(); useradd below is not given it.
    password_ = QStringLiteral("s ") + randomText(16);
    logFile_ = logFile;
    const QString error = runTool(
        QStringLiteral("/usr/sbin/useradd"),
        {QStringLiteral("-M"), QStringLiteral("-d"), home, QStringLiteral("-s"), shell, name_},
        logFile);
    made_ = error.isEmpty();
    return error;
}
