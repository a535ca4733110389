/*
 * Keeps a record of what a command says and prints, so that its ending can still answer in JSON.
 * Each say() goes to stderr and into a shared list; printJson marks the answer as given.
 * finishOutput must come last: it turns the list into a document if JSON was asked for and none
 * was printed, then flushes stdout and settles the exit code. The word and name helpers keep no
 * state of their own.
 */
#include "cli/cli_output.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <unistd.h>

#include "job/job_endings.h"
#include "platform/file_name.h"

namespace {

// What the ending's JSON needs; say() runs on the job's threads too.
struct Answer {
    // Guards only said; the other fields are used without it and belong to the thread that runs
    // the command.
    std::mutex lock;
    QStringList said;
    bool json = false;
    bool printed = false;
    int writeError = 0;  // errno of the first failed write of stdout
};

Answer& answer() {
    static Answer state;
    return state;
}

void flushOutput() {
    // Only the first errno is kept, so a later flush cannot hide the original cause.
    if (std::fflush(stdout) != 0 && answer().writeError == 0) answer().writeError = errno;
}

QString endingName(int exitCode) {
    switch (exitCode) {
        case ExitCode::kSuccess:
            return QStringLiteral("sucesso");
        case ExitCode::kUsage:
            return QStringLiteral("uso");
        case ExitCode::kPartial:
            return QStringLiteral("parcial");
        case ExitCode::kCopyOrUpload:
            return QStringLiteral("copia_ou_envio_falhou");
        case ExitCode::kLocked:
            return QStringLiteral("outro_em_andamento");
        case ExitCode::kMissingTool:
            return QStringLiteral("biblioteca_ausente");
        case ExitCode::kPassword:
            return QStringLiteral("senha");
        case ExitCode::kInterrupted:
            return QStringLiteral("cancelado");
        default:
            return QStringLiteral("falhou");
    }
}

}  // namespace

void say(const QString& line) {
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    const std::lock_guard hold(answer().lock);
    answer().said << line;
}

bool handleInterrupts(void (*handler)(int)) {
    // The flags stay zero, so SA_RESTART is off and a blocking system call may return EINTR after
    // a signal.
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM}) {
        if (::sigaction(signal, &action, nullptr) != 0) {
            say(QStringLiteral("Não foi possível tratar as interrupções: %1")
                    .arg(QString::fromLocal8Bit(std::strerror(errno))));
            return false;
        }
    }
    return true;
}

void printJson(const QJsonDocument& document) {
    std::fputs(document.toJson(QJsonDocument::Indented).constData(), stdout);
    flushOutput();
    // Set even if the write failed, so that finishOutput does not add a second document; the
    // failure is judged there.
    answer().printed = true;
}

void answerInJson(bool json) {
    answer().json = json;
}

int finishOutput(int exitCode) {
    if (answer().json && !answer().printed) {
        QString reason;
        {
            // The lock is released before say() can run below, which takes the same non-recursive
            // mutex.
            const std::lock_guard hold(answer().lock);
            reason = answer().said.join(u'\n');
        }
        printJson(
            QJsonDocument(QJsonObject{{"resultado", endingName(exitCode)}, {"motivo", reason}}));
    }
    flushOutput();
    // ferror also catches a failed fputs that left no errno here; EIO then stands in for the
    // reason.
    if (answer().writeError == 0 && !std::ferror(stdout)) return exitCode;
    say(QStringLiteral("Não foi possível escrever a saída: %1")
            .arg(QString::fromLocal8Bit(
                std::strerror(answer().writeError ? answer().writeError : EIO))));
    return exitCode == ExitCode::kSuccess ? ExitCode::kFailure : exitCode;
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
    // Qt writes no offset for a plain local time, so the moment is first converted to a fixed
    // offset from UTC.
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

Words splitWords(const QStringList& words, const QStringList& knownFlags, bool takesNumber,
                 const QStringList& valued) {
    Words split;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words[i];
        const bool wantsValue = (takesNumber && word == u"-n") || valued.contains(word);
        // The loop goes on after an error, so one run names all the bad words. For "--to --json"
        // the index does not move, and --json is still read as a flag on the next turn.
        if (wantsValue && !isOptionValue(words, i + 1)) {
            say(QStringLiteral("A opção %1 precisa de um valor").arg(word));
            split.error = true;
        } else if (wantsValue) {
            (word == u"-n" ? split.number : split.values[word]) = words[++i];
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

bool isOptionValue(const QStringList& words, qsizetype at) {
    // Only a double dash rules a word out, so "-5" and "-" can be values.
    return at < words.size() && !words[at].startsWith(QLatin1String("--"));
}
