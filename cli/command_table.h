// Every command of the command line in one table: its name, the unit that
// runs it, its words and what it does. The general usage lists every row; a
// command's usage error shows its own, so each text is written once.
#pragma once

#include <QString>
#include <QStringList>

using Command = int (*)(const QStringList&);

// The command of that name; none when no row has it.
Command commandNamed(const QString& name);

// "uso: quorvel-cli [--config PASTA] COMANDO [opções]", then each command's
// words and what it does, the descriptions in one column.
QString generalUsage();

// "uso: quorvel-cli NAME WORDS", and what the command does on a line below.
QString usageOf(const QString& name);
