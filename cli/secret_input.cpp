#include "cli/secret_input.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>

#include <termios.h>
#include <unistd.h>

#include "cli/cli_output.h"

namespace {

constexpr int kCaught[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};
constexpr int kMaxLine = 4096;

// Read by the handler: set before it is installed, not changed while it is.
termios typedModes{};
struct sigaction formerHandling[std::size(kCaught)]{};

// Async-signal-safe calls only: a failure here cannot be said.
void putModesBack(int signal) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &typedModes);
    for (std::size_t i = 0; i < std::size(kCaught); ++i)
        if (kCaught[i] == signal) ::sigaction(signal, &formerHandling[i], nullptr);
    ::raise(signal);
}

void saySignalFailure(const char* what) {
    const QString reason = QString::fromLocal8Bit(std::strerror(errno));
    say(QStringLiteral("Não foi possível %1 o tratamento dos sinais durante a digitação: %2")
            .arg(QLatin1String(what), reason));
}

// Gives the first `count` caught signals their former handling back.
void putHandlingBack(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (::sigaction(kCaught[i], &formerHandling[i], nullptr) != 0)
            saySignalFailure("restaurar");
}

// All the caught signals go to putModesBack, or (said on stderr) none does.
bool catchSignals() {
    struct sigaction action {};
    action.sa_handler = putModesBack;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kCaught); ++i) {
        if (::sigaction(kCaught[i], &action, &formerHandling[i]) != 0) {
            saySignalFailure("instalar");
            putHandlingBack(i);
            return false;
        }
    }
    return true;
}

// Echo off for its life; the modes it found come back at its end, and at a
// signal while the handlers could be installed. Without them the typing is
// still hidden: a signal then leaves the terminal without echo rather than
// the password shown.
class HiddenTyping {
public:
    HiddenTyping()
        : saved_(::tcgetattr(STDIN_FILENO, &typedModes) == 0), caught_(saved_ && catchSignals()) {
        if (!saved_) return;
        termios hidden = typedModes;
        hidden.c_lflag &= ~tcflag_t(ECHO);
        hidden.c_lflag |= ECHONL;  // the Enter still moves to the next line
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
    }
    ~HiddenTyping() {
        if (!saved_) return;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &typedModes);
        if (caught_) putHandlingBack(std::size(kCaught));
    }
    HiddenTyping(const HiddenTyping&) = delete;
    HiddenTyping& operator=(const HiddenTyping&) = delete;

private:
    const bool saved_;
    const bool caught_;
};

QByteArray firstLine() {
    char buffer[kMaxLine];
    if (!std::fgets(buffer, sizeof buffer, stdin)) return {};
    QByteArray line(buffer);
    if (line.endsWith('\n')) line.chop(1);
    if (line.endsWith('\r')) line.chop(1);
    return line;
}

}  // namespace

QByteArray passwordFromStdin(const QString& prompt) {
    if (::isatty(STDIN_FILENO) != 1) return firstLine();
    const HiddenTyping hidden;
    std::fputs(prompt.toUtf8().constData(), stderr);
    std::fflush(stderr);
    return firstLine();
}
