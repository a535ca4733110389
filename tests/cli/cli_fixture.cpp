/*
 * Writes a settings folder and runs the built command-line program on it in a child process.
 * settingsWith comes first; run and start then put --config before the caller's arguments, and
 * runBare waits and collects the output, exit code and error text.
 */
#include "cli_fixture.h"

#include "support/qt_print.h"

void CliTest::settingsWith(const QByteArray& ini, const QStringList& sourceList) {
    writeBytes(settings.filePath("Quorvel.ini"), ini);
    QByteArray list;
    for (const QString& source : sourceList) list += source.toUtf8() + "\r\n";
    writeBytes(settings.filePath("arquivos.ini"), list);
}

QString CliTest::cliProgram() {
    return QStringLiteral(QUORVEL_BIN_DIR "/quorvel-cli");
}

QByteArray CliTest::iniBase(const QByteArray& basico) const {
    return "[BASICO]\r\nDESTINO_PRINCIPAL=" + primary.path().toUtf8() + "\r\n" + basico +
           "[GERAL]\r\nNOME_DO_ARQUIVO=2\r\n";
}

void CliTest::start(ChildProcess& child, const QStringList& arguments) {
    ASSERT_TRUE(child.start(cliProgram(), QStringList{"--config", settings.path()} + arguments,
                            scratch.filePath("stderr")))
        << child.error().toStdString();
}

CliRun CliTest::run(const QStringList& arguments, const QByteArray& input, const QString& program) {
    return runBare(QStringList{"--config", settings.path()} + arguments, input, program);
}

CliRun CliTest::runBare(const QStringList& arguments, const QByteArray& input,
                        const QString& program) {
    ChildProcess child;
    CliRun result;
    // A fatal assertion cannot be used in a function that returns a value. The exit code stays
    // empty, so a caller's comparison with a number fails too.
    if (!child.start(program, arguments, scratch.filePath("stderr"), input)) {
        ADD_FAILURE() << child.error().toStdString();
        return result;
    }
    // Output is read before waiting, since a child blocked on a full pipe would not exit.
    result.output = child.readAll(120000);
    result.exitCode = child.waitForExit(120000);
    result.errors = child.errorText();
    return result;
}
