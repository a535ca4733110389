// What every command writes: messages on stderr (UTF-8), one JSON document on
// stdout, and progress only where stderr is a terminal.
#pragma once

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

void say(const QString& line);
void printJson(const QJsonDocument& document);
bool onTerminal();

// An entry's name in a JSON object: "nome" the name itself when it is UTF-8
// (JSON escapes its control characters), else its shown form (shownName())
// beside "nome_bytes", the name's exact bytes in base64.
void putName(QJsonObject& object, const QString& name);

// ISO 8601 with the local offset: "2026-12-14T10:30:00-03:00".
QString isoTime(const QDateTime& moment);

// The words of a command: its options and the rest, in order. An unknown
// option, or one that wants a value and has none, is a usage error.
struct Words {
    QStringList flags;              // given options without a value ("--json")
    QStringList positional;         // the other words
    QMap<QString, QString> values;  // given options with a value ("--to DIR")
    QString number;                 // the value of -n
    bool error = false;
};
Words splitWords(const QStringList& words, const QStringList& knownFlags, bool takesNumber,
                 const QStringList& valued = {});

// Says the usage error and gives the exit code for it.
int usageError(const QString& message);
