#include "support/zip_reader.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

QMap<QString, ZipEntryInfo> ZipReport::byName() const {
    QMap<QString, ZipEntryInfo> map;
    for (const ZipEntryInfo& e : entries) map.insert(e.name, e);
    return map;
}

QStringList ZipReport::names() const {
    QStringList list;
    for (const ZipEntryInfo& e : entries) list.append(e.name);
    return list;
}

ZipReport readZip(const QString& path, bool runUnzipTest) {
    ZipReport report;
    QProcess python;
    python.start("/usr/bin/python3", {QString(QUORVEL_TEST_SUPPORT_DIR) + "/zipcheck.py", path});
    python.waitForFinished(-1);
    const QJsonObject json = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    report.readable = json.value("readable").toBool();
    report.error = json.value("error").toString();
    if (json.isEmpty()) report.error = QString::fromUtf8(python.readAllStandardError());
    for (const QJsonValue& w : json.value("warnings").toArray())
        report.warnings.append(w.toString());
    for (const QJsonValue& v : json.value("entries").toArray()) {
        const QJsonObject o = v.toObject();
        ZipEntryInfo e;
        e.name = o.value("name").toString();
        e.isDir = o.value("is_dir").toBool();
        e.size = static_cast<qint64>(o.value("size").toDouble());
        e.sha256 = e.isDir ? QByteArray() : o.value("sha256").toString().toLatin1();
        e.mode = static_cast<quint32>(o.value("mode").toInt());
        e.method = o.value("method").toInt();
        e.flags = o.value("flags").toInt();
        e.extraLength = o.value("extra_len").toInt();
        report.entries.append(e);
    }
    if (runUnzipTest) {
        QProcess unzip;
        unzip.setProcessChannelMode(QProcess::MergedChannels);
        unzip.start("unzip", {"-tq", path});
        unzip.waitForFinished(-1);
        report.unzipOutput = QString::fromUtf8(unzip.readAll());
        report.unzipTestOk = unzip.exitStatus() == QProcess::NormalExit && unzip.exitCode() == 0 &&
                             !report.unzipOutput.contains("warning", Qt::CaseInsensitive);
    }
    return report;
}

QByteArray sha256OfBytes(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray sha256OfFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

bool sevenZipTests(const QString& path, const QString& password) {
    QProcess process;
    process.start("7z", {"t", "-p" + password, path});
    process.closeWriteChannel();  // never waits for a typed password
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}
