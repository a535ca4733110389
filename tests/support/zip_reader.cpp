/*
 * Checks archives by running outside programs and turning what they print or their exit codes into
 * results. readZip() runs a Python script that prints one JSON object, copies it into a ZipReport
 * and can add a run of unzip; sevenZipTests() relies on the exit code of 7z alone. The SHA-256
 * helpers return lowercase hex, to compare with the hashes in the report.
 */
#include "support/zip_reader.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "support/child_process.h"

namespace {

// The readers check archives of several GiB in the large tests.
constexpr int kToolWaitMs = 10 * 60 * 1000;

}  // namespace

// When an archive holds the same name twice, the later entry replaces the earlier one here;
// names() and entries keep both.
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
    ChildProcess python;
    python.start("/usr/bin/python3", {QString(QUORVEL_TEST_SUPPORT_DIR) + "/zipcheck.py", path},
                 QString());
    const QByteArray printed = python.readAll(kToolWaitMs);
    const QJsonObject json = QJsonDocument::fromJson(printed).object();
    report.readable = json.value("readable").toBool();
    report.error = json.value("error").toString();
    // Output that is not a JSON object parses to an empty one, which leaves readable false. The
    // raw output then becomes the error, so a crash of the script can be read in the test's
    // message.
    if (json.isEmpty()) report.error = python.error() + QString::fromUtf8(printed);
    for (const QJsonValue& w : json.value("warnings").toArray())
        report.warnings.append(w.toString());
    for (const QJsonValue& v : json.value("entries").toArray()) {
        const QJsonObject o = v.toObject();
        ZipEntryInfo e;
        e.name = o.value("name").toString();
        e.isDir = o.value("is_dir").toBool();
        // toInt() would give 0 for a size beyond the range of int, such as 5 GiB. A double holds
        // whole numbers exactly up to 2^53.
        e.size = static_cast<qint64>(o.value("size").toDouble());
        e.sha256 = e.isDir ? QByteArray() : o.value("sha256").toString().toLatin1();
        e.mode = static_cast<quint32>(o.value("mode").toInt());
        e.method = o.value("method").toInt();
        e.flags = o.value("flags").toInt();
        e.extraLength = o.value("extra_len").toInt();
        report.entries.append(e);
    }
    if (runUnzipTest) {
        ChildProcess unzip;
        unzip.start("/usr/bin/unzip", {"-tq", path}, QString());
        report.unzipOutput = QString::fromUtf8(unzip.readAll(kToolWaitMs));
        report.unzipTestOk = unzip.waitForExit(kToolWaitMs) == 0 &&
                             !report.unzipOutput.contains("warning", Qt::CaseInsensitive);
    }
    return report;
}

QByteArray sha256OfBytes(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray sha256OfFile(const QString& path) {
    QFile file(path);
    // A file that cannot be opened gives an empty result, while an empty file gives the 64 digits
    // of its hash.
    if (!file.open(QIODevice::ReadOnly)) return {};
    // In blocks of 1 MiB: the archives of the ZIP64 cases hold files over 4 GiB.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 read; (read = file.read(block.data(), block.size())) > 0;)
        hash.addData(QByteArrayView(block.constData(), read));
    return hash.result().toHex();
}

bool sevenZipTests(const QString& path, const QString& password) {
    ChildProcess process;  // its standard input is closed: it never waits for a typed password
    // The password is joined to its switch: "abc" becomes "-pabc".
    process.start("/usr/bin/7z", {"t", "-p" + password, path}, QString());
    process.readAll(kToolWaitMs);
    return process.waitForExit(kToolWaitMs) == 0;
}
