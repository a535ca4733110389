// The command line as a script runs it: the built quorvel-cli in a child
// process, a settings folder of the test's own (--config), real archives.
#pragma once

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QTemporaryDir>

#include <optional>

#include "support/child_process.h"
#include "support/test_files.h"

struct CliRun {
    std::optional<int> exitCode;
    QByteArray output;  // standard output
    QByteArray errors;  // standard error
};

class CliTest : public ::testing::Test {
protected:
    // Quorvel.ini and arquivos.ini in the settings folder.
    void settingsWith(const QByteArray& ini, const QStringList& sources);

    // Runs quorvel-cli --config <settings> with `arguments` to its end.
    CliRun run(const QStringList& arguments, const QByteArray& input = {},
               const QString& program = cliProgram());
    // The same with `arguments` as they are (no --config added).
    CliRun runBare(const QStringList& arguments, const QByteArray& input = {},
                   const QString& program = cliProgram());
    // Starts it and returns at once; the test ends it.
    void start(ChildProcess& child, const QStringList& arguments);

    static QString cliProgram();
    // The primary folder, the weekday scheme, and `basico`'s lines in the same section.
    QByteArray iniBase(const QByteArray& basico = {}) const;

    QTemporaryDir settings, sources, primary, secondary, scratch;
};
