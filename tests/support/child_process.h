// A program the tests start and talk to: a server that prints its port, a
// tool that reads a password on standard input.
//
// Why not QProcess: Qt starts its child with vfork and runs library calls in
// it while it shares the parent's memory. Under ThreadSanitizer those calls
// land in the parent's own record of its thread, which then misses later
// orderings and reports races that do not exist. A plain fork gives the
// child a copy, and the thread checker follows it.
//
// Standard output comes back through a pipe; standard error goes to a file
// (a chatty server never blocks on a full pipe) or joins standard output.
// Destroying the object kills the child and reaps it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class ChildProcess {
public:
    // Runs in the child between fork and exec: async-signal-safe calls only.
    using Prepare = std::function<void()>;

    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // False when the program could not be started; error() says why.
    // Standard error goes to `errorFile`, or with standard output when it is
    // empty. `input` is written to the child's standard input.
    bool start(const QString& program, const QStringList& arguments, const QString& errorFile,
               const QByteArray& input = {}, const Prepare& prepare = {});
    QString error() const { return error_; }
    int pid() const { return pid_; }
    bool isRunning();

    // The next line of standard output without its line end; empty when none
    // came within the time.
    QByteArray readLine(int timeoutMs);
    // Standard output up to its end (the child closed it) or the time.
    QByteArray readAll(int timeoutMs);
    // The complete lines that arrived so far, without waiting.
    QList<QByteArray> availableLines();

    // The child's standard error so far.
    QByteArray errorText() const;
    // The exit code once the child ended normally within the time.
    std::optional<int> waitForExit(int timeoutMs);
    void kill();

private:
    bool fill(int timeoutMs);
    void closeOutput();

    int pid_ = -1;
    int output_ = -1;  // read end of the child's standard output
    QString errorFile_;
    QByteArray pending_;
    std::optional<int> status_;
    QString error_;
};
