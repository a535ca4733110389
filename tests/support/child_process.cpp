/*
 * Forks and executes one program, then serves its output and exit status to the caller by polling,
 * with no thread or signal handler. start() must succeed first; it leaves the child's pid and the
 * read end of its output pipe. The reading methods all draw through fill() into pending_, so bytes
 * one call leaves over go to the next. waitForExit() and kill() both reap the child and record
 * status_, which tells the others that the pid is spent.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/pipe.h"

namespace {

// Only async-signal-safe calls: the parent may have other threads.
[[noreturn]] void execChild(const char* program, char* const* argv, int input, int output,
                            int error, const ChildProcess::Prepare& prepare) {
    if (::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0 ||
        ::dup2(error, STDERR_FILENO) < 0)
        ::_exit(127);
    // Runs with the standard streams already in place. A chdir here also changes where a relative
    // program path is looked up, and execv does not search PATH. A failed exec shows up only as
    // exit code 127, since start() has returned true by then.
    if (prepare) prepare();
    ::execv(program, argv);
    ::_exit(127);
}

}  // namespace

ChildProcess::~ChildProcess() {
    kill();
    closeOutput();
}

bool ChildProcess::start(const QString& program, const QStringList& arguments,
                         const QString& errorFile, const QByteArray& input,
                         const Prepare& prepare) {
    const QByteArray path = program.toLocal8Bit();
    // Built before the fork because allocating is not async-signal-safe. argv points into these
    // arrays, so words must not change once the pointers are taken.
    std::vector<QByteArray> words{path};
    for (const QString& argument : arguments) words.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    Pipe in, out;
    const bool merged = errorFile.isEmpty();
    const int error = merged ? -1
                             : ::open(errorFile.toLocal8Bit().constData(),
                                      O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int failure = merged || error >= 0 ? 0 : errno;
    if (!failure) failure = in.error() ? in.error() : out.error();
    if (failure) {
        error_ = QString::fromLocal8Bit(std::strerror(failure));
        if (error >= 0) ::close(error);
        return false;
    }
    errorFile_ = errorFile;
    pid_ = ::fork();
    if (pid_ == 0)
        execChild(path.constData(), argv.data(), in.reading(), out.writing(),
                  merged ? out.writing() : error, prepare);
    if (error >= 0) ::close(error);
    if (pid_ < 0) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Small inputs (a password line) fit the pipe: writing cannot block.
    if (!input.isEmpty() && ::write(in.writing(), input.constData(), input.size()) != input.size())
        error_ = QStringLiteral("standard input not written");
    output_ = out.takeReading();
    return true;
}

bool ChildProcess::isRunning() {
    // Reaps a child that has just ended, so status_ is current for the test below.
    waitForExit(0);
    return pid_ > 0 && !status_;
}

QByteArray ChildProcess::errorText() const {
    QFile file(errorFile_);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray ChildProcess::readLine(int timeoutMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!pending_.contains('\n')) {
        // One deadline covers all the reads: with 5000 ms given and 1200 gone, fill() may wait
        // 3800. An unfinished line stays in pending_ for a later call.
        const int left = timeoutMs - int(elapsed.elapsed());
        if (left <= 0 || !fill(left)) return {};
    }
    const qsizetype end = pending_.indexOf('\n');
    QByteArray line = pending_.left(end);
    pending_.remove(0, end + 1);
    return line;
}

QByteArray ChildProcess::readAll(int timeoutMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (output_ >= 0) {
        const int left = timeoutMs - int(elapsed.elapsed());
        if (left <= 0) break;
        fill(left);
    }
    return std::exchange(pending_, QByteArray());
}

QList<QByteArray> ChildProcess::availableLines() {
    while (fill(0)) {
    }
    QList<QByteArray> lines;
    for (qsizetype end; (end = pending_.indexOf('\n')) >= 0; pending_.remove(0, end + 1))
        lines << pending_.left(end);
    return lines;
}

// Reads what standard output holds, waiting up to the time for something.
bool ChildProcess::fill(int timeoutMs) {
    if (output_ < 0) return false;
    pollfd ready{output_, POLLIN, 0};
    if (::poll(&ready, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    const ssize_t got = ::read(output_, buffer, sizeof buffer);
    if (got <= 0) {
        // At end of file poll() reports the pipe ready and read() gives 0. The -1 left in output_
        // is what ends the loop in readAll().
        closeOutput();  // the child closed it
        return false;
    }
    pending_.append(buffer, got);
    return true;
}

std::optional<int> ChildProcess::waitForExit(int timeoutMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (pid_ > 0 && !status_) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_ || (done < 0 && errno != EINTR)) {
            status_ = status;
            break;
        }
        if (elapsed.elapsed() >= timeoutMs) return std::nullopt;
        QThread::msleep(10);
    }
    // Empty also for a child ended by a signal, as after kill(); isRunning() tells that from a
    // timeout.
    if (!status_ || !WIFEXITED(*status_)) return std::nullopt;
    return WEXITSTATUS(*status_);
}

void ChildProcess::kill() {
    // A reaped pid may already belong to another process, so it must not be signalled.
    if (pid_ <= 0 || status_) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = status;
}

void ChildProcess::closeOutput() {
    if (output_ >= 0) ::close(output_);
    output_ = -1;
}
