// What every command writes: messages on stderr (UTF-8), one JSON document on
// stdout, and progress only where stderr is a terminal.
#pragma once

#include <QJsonDocument>
#include <QString>
#include <QStringList>

void say(const QString& line);
void printJson(const QJsonDocument& document);
bool onTerminal();

// The words of a command: its options (each known name taken once) and the
// rest, in order. An unknown option is a usage error.
struct Words {
    QStringList flags;       // given options without a value ("--json")
    QStringList positional;  // the other words
    QString number;          // the value of -n
    bool error = false;
};
Words splitWords(const QStringList& words, const QStringList& knownFlags, bool takesNumber);

// Says the usage error and gives the exit code for it.
int usageError(const QString& message);
