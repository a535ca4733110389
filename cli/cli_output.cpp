#include "cli/cli_output.h"

#include <cstdio>

#include <unistd.h>

#include "job/job_endings.h"

void say(const QString& line) {
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
}

void printJson(const QJsonDocument& document) {
    std::fputs(document.toJson(QJsonDocument::Indented).constData(), stdout);
    std::fflush(stdout);
}

bool onTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

Words splitWords(const QStringList& words, const QStringList& knownFlags, bool takesNumber) {
    Words split;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words[i];
        if (takesNumber && word == u"-n" && i + 1 < words.size()) {
            split.number = words[++i];
        } else if (knownFlags.contains(word)) {
            split.flags << word;
        } else if (word.startsWith(u'-') && word.size() > 1) {
            say(QStringLiteral("Opção desconhecida: %1").arg(word));
            split.error = true;
        } else {
            split.positional << word;
        }
    }
    return split;
}

int usageError(const QString& message) {
    say(message);
    return ExitCode::kUsage;
}
