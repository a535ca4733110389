// What every command writes: messages on stderr (UTF-8), one JSON document on
// stdout, and progress only where stderr is a terminal. A run that asked for
// JSON always gets exactly one document: a command that ends before its own
// (a usage error, a setting it cannot read) gets the ending's, whose "motivo"
// is what was said on stderr. A write to stdout that fails fails the run, so
// a script never takes a cut-off answer for a whole one.
#pragma once

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

void say(const QString& line);
// SIGINT and SIGTERM go to `handler` from now on; false, with the reason said,
// when they cannot, and then the command must not start what only they end
// cleanly.
bool handleInterrupts(void (*handler)(int));
void printJson(const QJsonDocument& document);
bool onTerminal();

// Whether the run's words asked for JSON; set once, before the command runs.
void answerInJson(bool json);
// The run's exit code once its output is out: the ending's JSON when asked
// for and none was printed, then stdout flushed; a failed write makes a
// success a failure (1) and is said on stderr.
int finishOutput(int exitCode);

// An entry's name in a JSON object: "nome" the name itself when it is UTF-8
// (JSON escapes its control characters), else its shown form (shownName())
// beside "nome_bytes", the name's exact bytes in base64.
void putName(QJsonObject& object, const QString& name);

// ISO 8601 with the local offset: "2026-12-14T10:30:00-03:00".
QString isoTime(const QDateTime& moment);

// The words of a command: its options and the rest, in order. An unknown
// option, or one that wants a value and has none, is a usage error; a word
// starting with "--" is never a value (so "--to --json" is refused, not a
// folder named "--json").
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

// Whether `word` may be the value of an option: present and not an option itself.
bool isOptionValue(const QStringList& words, qsizetype at);
