// The command line's commands, one unit each: each takes the words after its
// name, speaks Portuguese on stderr, puts a JSON document on stdout when asked
// (--json) and answers its exit code (job/job_endings.h, ExitCode).
#pragma once

#include <QStringList>

int backupCommand(const QStringList& words);
int verifyCommand(const QStringList& words);
int historyCommand(const QStringList& words);
int scheduleCommand(const QStringList& words);
int listCommand(const QStringList& words);
int filesCommand(const QStringList& words);
int restoreCommand(const QStringList& words);
int passwordCommand(const QStringList& words);
int trustCommand(const QStringList& words);
