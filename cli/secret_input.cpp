#include "cli/secret_input.h"

#include <csignal>
#include <cstdio>
#include <iterator>

#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kCaught[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};
constexpr int kMaxLine = 4096;

// Read by the handler: set before it is installed, not changed while it is.
termios typedModes{};
struct sigaction formerHandling[std::size(kCaught)]{};

void putModesBack(int signal) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &typedModes);
    for (std::size_t i = 0; i < std::size(kCaught); ++i)
        if (kCaught[i] == signal) ::sigaction(signal, &formerHandling[i], nullptr);
    ::raise(signal);
}

// Echo off for its life; the modes it found come back at its end or at a signal.
class HiddenTyping {
public:
    HiddenTyping() : saved_(::tcgetattr(STDIN_FILENO, &typedModes) == 0) {
        if (!saved_) return;
        struct sigaction action {};
        action.sa_handler = putModesBack;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kCaught); ++i)
            ::sigaction(kCaught[i], &action, &formerHandling[i]);
        termios hidden = typedModes;
        hidden.c_lflag &= ~tcflag_t(ECHO);
        hidden.c_lflag |= ECHONL;  // the Enter still moves to the next line
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
    }
    ~HiddenTyping() {
        if (!saved_) return;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &typedModes);
        for (std::size_t i = 0; i < std::size(kCaught); ++i)
            ::sigaction(kCaught[i], &formerHandling[i], nullptr);
    }
    HiddenTyping(const HiddenTyping&) = delete;
    HiddenTyping& operator=(const HiddenTyping&) = delete;

private:
    const bool saved_;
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
