// quorvel-cli history [--json] [-n N]: the newest N lines of the run history
// (20 by default), newest first; --json gives them as the file holds them.
#include <QJsonArray>
#include <QJsonObject>

#include "cli/cli_output.h"
#include "cli/command.h"
#include "cli/command_table.h"
#include "history/history.h"
#include "job/job_endings.h"
#include "platform/error.h"

namespace {

constexpr int kDefaultLines = 20;

// Fields keep this fixed order. An absent key is left out, so later fields move left; a key whose
// value is not a string still adds an empty field.
QString lineText(const QJsonObject& line) {
    QStringList fields;
    for (const char* key : {"inicio", "tipo", "gatilho", "resultado", "arquivo"})
        if (line.contains(QLatin1String(key))) fields << line[QLatin1String(key)].toString();
    return fields.join(QStringLiteral("  "));
}

}  // namespace

int historyCommand(const QStringList& words) {
    const Words split = splitWords(words, {QStringLiteral("--json")}, true);
    bool numberOk = true;
    // Without -n the flag stays true and the default applies. Text that is no number, or one too
    // large for an int, clears it and is refused below; 0 is accepted, a negative is not.
    const int newest = split.number.isEmpty() ? kDefaultLines : split.number.toInt(&numberOk);
    if (split.error || !split.positional.isEmpty() || !numberOk || newest < 0)
        return usageError(usageOf(QStringLiteral("history")));
    QList<QJsonObject> lines;
    try {
        // Read in full before anything is printed, so a failure leaves stdout empty, even with
        // --json.
        lines = RunHistory().newestLines(newest);
    } catch (const Error& error) {
        say(QStringLiteral("Histórico indisponível: ") + error.message());
        return ExitCode::kFailure;
    }
    if (split.flags.contains(QStringLiteral("--json"))) {
        // With no lines to show this stays an empty array, so a script still gets a valid
        // document.
        QJsonArray array;
        for (const QJsonObject& line : lines) array << line;
        printJson(QJsonDocument(array));
    } else {
        for (const QJsonObject& line : lines)
            std::printf("%s\n", lineText(line).toUtf8().constData());
    }
    return ExitCode::kSuccess;
}
