/*
 * Keeps the command names, handlers and help texts in one static table and answers lookups and
 * usage texts from it. A lookup by name scans the rows for an exact match, and both the handler
 * lookup and the single-command usage go through that scan. The general usage walks the same rows
 * in table order, so a new row becomes runnable and documented at once.
 */
#include "cli/command_table.h"

#include <vector>

#include "cli/command.h"

namespace {

struct CommandRow {
    QString name;
    Command run;
    QStringList words;  // after the name; each item after the first on a line of its own
    QString does;
};

// Built on the first call and kept until the program ends, so the row pointers handed out by
// rowNamed() stay valid. The order here is the order of the general usage.
const std::vector<CommandRow>& rows() {
    static const std::vector<CommandRow> table{
        {QStringLiteral("backup"),
         backupCommand,
         {QStringLiteral("[--json]")},
         QStringLiteral("efetua um backup")},
        {QStringLiteral("list"),
         listCommand,
         {QStringLiteral("[--json]")},
         QStringLiteral("os arquivos: pasta principal, secundária e servidor")},
        {QStringLiteral("files"),
         filesCommand,
         {QStringLiteral("ARQUIVO [--json]")},
         QStringLiteral("as entradas de um arquivo")},
        {QStringLiteral("restore"),
         restoreCommand,
         {QStringLiteral("ARQUIVO [CAMINHO...] [--to PASTA] [--skip|--overwrite|--keep-both]"),
          QStringLiteral("[--password-stdin] [--json]")},
         QStringLiteral("restaura entradas (por padrão, ao local original)")},
        {QStringLiteral("verify"),
         verifyCommand,
         {QStringLiteral("ARQUIVO [--password-stdin]")},
         QStringLiteral("lê o arquivo de volta por inteiro")},
        {QStringLiteral("history"),
         historyCommand,
         {QStringLiteral("[--json] [-n N]")},
         QStringLiteral("as N linhas mais novas do histórico")},
        {QStringLiteral("schedule"),
         scheduleCommand,
         {QStringLiteral("[--systemd]")},
         QStringLiteral("os horários; --systemd grava-os para o timer")},
        {QStringLiteral("password"),
         passwordCommand,
         {QStringLiteral("ftp|archive [--remove]")},
         QStringLiteral("guarda a senha digitada (ou lida da entrada padrão)")},
        {QStringLiteral("trust"),
         trustCommand,
         {QStringLiteral("[--yes] [--json]")},
         QStringLiteral("mostra a chave do servidor; --yes aceita a nova")},
    };
    return table;
}

// The match is case-sensitive and takes no abbreviations; null means no row has the name, and
// callers must test for it.
const CommandRow* rowNamed(const QString& name) {
    for (const CommandRow& row : rows())
        if (row.name == name) return &row;
    return nullptr;
}

// The row as the general usage lists it: the words under each other after
// the name, what it does from column 40 of the last line.
QString listed(const CommandRow& row) {
    constexpr qsizetype kDescriptionColumn = 40;
    QString text = QStringLiteral("  ") + row.name;
    // Measured before any words are added, so continuation lines start under the first one: "
    // restore" gives 9 spaces.
    const QString indent(text.size(), u' ');
    for (qsizetype i = 0; i < row.words.size(); ++i)
        text += (i == 0 ? QString() : QStringLiteral("\n") + indent) + u' ' + row.words.at(i);
    // Without a line break lastIndexOf() gives -1 and this is the whole length. For restore it
    // counts only the second line: 9 + 1 + 27 = 37, leaving 3 spaces of padding. A line of 40 or
    // more still gets one space.
    const qsizetype lastLine = text.size() - text.lastIndexOf(u'\n') - 1;
    return text + QString(qMax<qsizetype>(kDescriptionColumn - lastLine, 1), u' ') + row.does;
}

}  // namespace

Command commandNamed(const QString& name) {
    const CommandRow* row = rowNamed(name);
    return row ? row->run : nullptr;
}

QString generalUsage() {
    QString text = QStringLiteral("uso: quorvel-cli [--config PASTA] COMANDO [opções]");
    for (const CommandRow& row : rows()) text += u'\n' + listed(row);
    return text;
}

QString usageOf(const QString& name) {
    const CommandRow* row = rowNamed(name);
    // An unknown name falls back to the full list, so the row is never dereferenced when null.
    if (!row) return generalUsage();
    return QStringLiteral("uso: quorvel-cli %1 %2\n  %3")
        .arg(row->name, row->words.join(u' '), row->does);
}
