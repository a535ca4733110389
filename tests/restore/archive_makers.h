// Archives for the restore tests, made by writers we did not write: `zip -r
// -y` and `7z a -snl` (both keep links and Unix modes) from a folder, and
// Python's zipfile from a list of entries, hostile ones too.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

#include "support/child_process.h"

// Runs `program` in `folder`; its exit code, -1 when it did not end, with
// its output in `output`.
inline int runIn(const QString& folder, const QString& program, const QStringList& arguments,
                 QByteArray* output = nullptr) {
    ChildProcess child;
    const QStringList shell =
        QStringList{QStringLiteral("-c"), QStringLiteral("cd \"$0\" && exec \"$@\""), folder,
                    program} +
        arguments;
    if (!child.start(QStringLiteral("/bin/sh"), shell, QString())) return -1;
    const QByteArray text = child.readAll(120000);
    if (output) *output = text;
    return child.waitForExit(120000).value_or(-1);
}

// `zip -r -y <archive> <name>` in `folder`.
inline bool zipFolder(const QString& folder, const QString& name, const QString& archive) {
    return runIn(folder, QStringLiteral("zip"), {"-qry", archive, name}) == 0;
}

// `7z a -snl <archive> <name>` in `folder`, AES-256 with `password` when given.
inline bool sevenZipFolder(const QString& folder, const QString& name, const QString& archive,
                           const QString& password = {}) {
    QStringList arguments{"a", "-bd", "-tzip", "-snl", archive, name};
    if (!password.isEmpty()) arguments << "-p" + password << "-mem=AES256";
    return runIn(folder, QStringLiteral("7z"), arguments) == 0;
}

struct MadeEntry {
    QString name;
    QByteArray data;
    quint32 mode = S_IFREG | 0644;  // the Unix mode, file type included
};

// Writes the entries with Python's zipfile, deflated, dated 2020-05-17
// 10:20:30, just as named: zipfile leaves absolute and ".." names alone.
inline bool pythonZip(const QString& archive, const QList<MadeEntry>& entries) {
    QJsonArray list;
    for (const MadeEntry& entry : entries) {
        list.append(QJsonObject{{"name", entry.name},
                                {"data", QString::fromLatin1(entry.data.toBase64())},
                                {"mode", qint64(entry.mode)}});
    }
    const QString script = QStringLiteral(
        "import base64, json, sys, zipfile\n"
        "with open(sys.argv[2]) as listed, zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    for e in json.load(listed):\n"
        "        info = zipfile.ZipInfo(e['name'], date_time=(2020, 5, 17, 10, 20, 30))\n"
        "        info.create_system = 3\n"
        "        info.external_attr = e['mode'] << 16\n"
        "        info.compress_type = zipfile.ZIP_DEFLATED\n"
        "        z.writestr(info, base64.b64decode(e['data']))\n");
    // The entries go through a file: an argument holds 128 KiB at most.
    const QString entriesFile = archive + QStringLiteral(".json");
    QFile file(entriesFile);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(QJsonDocument(list).toJson(QJsonDocument::Compact));
    file.close();
    const int code =
        runIn(QStringLiteral("/"), QStringLiteral("python3"), {"-c", script, archive, entriesFile});
    file.remove();
    return code == 0;
}
