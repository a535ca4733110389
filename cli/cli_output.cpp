#include "cli/cli_output.h"

#include <cstdio>

#include <unistd.h>

#include "job/job_endings.h"
#include "platform/file_name.h"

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

void putName(QJsonObject& object, const QString& name) {
    const QByteArray bytes = nameToBytes(name);
    if (QByteArrayView(bytes).isValidUtf8()) {
        object.insert(QStringLiteral("nome"), name);
        return;
    }
    object.insert(QStringLiteral("nome"), shownName(name));
    object.insert(QStringLiteral("nome_bytes"), QString::fromLatin1(bytes.toBase64()));
}

QString isoTime(const QDateTime& moment) {
    const QDateTime local = moment.toLocalTime();
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

Words splitWords(const QStringList& words, const QStringList& knownFlags, bool takesNumber,
                 const QStringList& valued) {
    Words split;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words[i];
        if (takesNumber && word == u"-n" && i + 1 < words.size()) {
            split.number = words[++i];
        } else if (valued.contains(word) && i + 1 < words.size()) {
            split.values[word] = words[++i];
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
