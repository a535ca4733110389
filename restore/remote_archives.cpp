#include "restore/remote_archives.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "platform/error.h"
#include "upload/any_destination.h"
#include "util/funcoes.h"

namespace {

// Logs in as the upload does; the connection ends with the object.
void connect(AnyDestination& client, const SettingsSnapshot& settings) {
    if (!settings.passwordUnreadable.isEmpty()) throw Error(settings.passwordUnreadable);
    client.Username = trimBlanks(settings.user);
    client.Password = settings.password;  // as typed: blanks may belong to it
    client.Host = trimBlanks(settings.host);
    client.ServerKey = settings.serverKey;
    client.Region = settings.region;
    client.Connect();
}

}  // namespace

QList<ArchiveCopy> remoteArchives(const SettingsSnapshot& settings, const QString& pattern) {
    AnyDestination client;
    connect(client, settings);
    const QRegularExpression matches(QRegularExpression::wildcardToRegularExpression(pattern));
    QList<ArchiveCopy> copies;
    for (const QString& name : client.list()) {
        if (!matches.match(name).hasMatch()) continue;
        ArchiveCopy copy;
        copy.name = name;
        copy.place = ArchivePlace::Remote;
        copy.path = name;
        copy.bytes = client.size(name);
        copy.modified = client.modifiedTime(name).toLocalTime();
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
    if (!file.open(download->file().get(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
        throw Error(file.errorString());
    AnyDestination client;
    client.onProgress = [&](qint64 received, qint64 total) {
        if (cancel) client.abort();
        if (progress) progress(received, total);
    };
    connect(client, settings);
    client.Get(copy.path, file);
    if (!file.flush()) throw Error(file.errorString());
    return download;
}
