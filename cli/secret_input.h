// A password typed at the command line. On a terminal the prompt goes to
// stderr and the typing is not echoed; the terminal's modes come back on
// every way out, a SIGINT, SIGTERM, SIGQUIT or SIGHUP in the middle
// included (the signal then goes on to its former handling; a handler that
// cannot be installed is said on stderr, and then none is). From a pipe or
// a file the first line is taken as it is, without a prompt.
#pragma once

#include <QByteArray>
#include <QString>

// The first line of stdin, without its line end (at most 4095 bytes).
QByteArray passwordFromStdin(const QString& prompt = QStringLiteral("Senha do arquivo: "));
