/*
 * Lists and downloads archive copies at the configured destination, over a connection opened for
 * the call and closed with its client object. Listing joins what the server tells of a file with
 * the sum recorded for its name, and a download later compares the received bytes with that sum.
 * Failures leave as exceptions, and a partly written download is then removed with its owner.
 */
#include "restore/remote_archives.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "backup/archive_digest.h"
#include "history/history.h"
#include "platform/error.h"
#include "upload/any_destination.h"
#include "util/funcoes.h"

namespace {

// Logs in as the upload does; the connection ends with the object.
void connect(AnyDestination& client, const SettingsSnapshot& settings) {
    // Thrown before any connection is tried, so the user sees why the password could not be read
    // instead of a refused login.
    if (!settings.passwordUnreadable.isEmpty()) throw Error(settings.passwordUnreadable);
    client.Username = trimBlanks(settings.user);
    client.Password = settings.password;  // as typed: blanks may belong to it
    client.Host = trimBlanks(settings.host);
    client.ServerKey = settings.serverKey;
    client.Region = settings.region;
    client.connect();
}

// A changed bit in a server's copy (a mode in its central directory) turns
// a file into a link with no CRC noticing: a copy whose sum was recorded is
// believed only when it still has it.
void checkSum(const ArchiveCopy& copy, const QString& path, const std::atomic<bool>& cancel) {
    if (copy.sha256.isEmpty()) return;
    const QString got = sha256OfFile(path, cancel);
    if (got.isEmpty() || got == copy.sha256) return;  // empty: cancelled
    throw Error(QStringLiteral("a cópia de %1 no servidor não é a que foi enviada: SHA-256 "
                               "registrado %2, recebido %3; nada foi lido dela")
                    .arg(copy.name, copy.sha256, got));
}

}  // namespace

bool serverNamed(const SettingsSnapshot& settings) {
    return settings.sendsToServer && !settings.host.trimmed().isEmpty();
}

QList<ArchiveCopy> remoteArchives(const SettingsSnapshot& settings, const QString& pattern) {
    AnyDestination client;
    connect(client, settings);
    // The converted pattern is anchored at both ends: Backup_*.zip takes Backup_1.zip but not
    // Backup_1.zip.tmp.
    const QRegularExpression matches(QRegularExpression::wildcardToRegularExpression(pattern));
    const QHash<QString, QString> sums = recordedSums();
    QList<ArchiveCopy> copies;
    for (const QString& name : client.list()) {
        if (!matches.match(name).hasMatch()) continue;
        ArchiveCopy copy;
        copy.name = name;
        copy.place = ArchivePlace::Remote;
        copy.path = name;
        // Size and time are asked for after the name filter, so unrelated files in the folder cost
        // no further queries.
        copy.bytes = client.size(name);
        copy.modified = client.modifiedTime(name).toLocalTime();
        // A name without a record gets an empty sum, which checkSum() takes as nothing to compare.
        copy.sha256 = sums.value(name);
        copies << copy;
    }
    return copies;
}

std::unique_ptr<TemporaryFile> downloadCopy(const ArchiveCopy& copy,
                                            const SettingsSnapshot& settings,
                                            const std::atomic<bool>& cancel,
                                            const RestoreProgress& progress) {
    const QString folder =
        QFileInfo(settings.primary).isDir() ? settings.primary : QDir::tempPath();
    auto download = std::make_unique<TemporaryFile>(
        QFile::encodeName(folder + QStringLiteral("/.") + copy.name + '.'), ".tmp", 0600);
    QFile file;
    // The handle belongs to the temporary file; DontCloseHandle keeps QFile from closing it a
    // second time when it goes out of scope.
    if (!file.open(download->file().get(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
        throw Error(file.errorString());
    AnyDestination client;
    client.onProgress = [&](qint64 received, qint64 total) {
        if (cancel) client.abort();
        if (progress) progress(received, total);
    };
    connect(client, settings);
    client.get(copy.path, file);
    // The sum is read through the path, not this QFile, so bytes still in its buffer would be
    // missing from it.
    if (!file.flush()) throw Error(file.errorString());
    checkSum(copy, QFile::decodeName(download->path()), cancel);
    return download;
}
