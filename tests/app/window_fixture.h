// A program folder of the test's own (with links to the real libzip32.so and
// quorvel-verify),
// the scripted dialogs emptied, and the window created on demand.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "app/uFrmBackup.h"
#include "support/event_waits.h"
#include "support/program_folder.h"
#include "support/qt_print.h"
#include "support/scripted_dialogs.h"
#include "support/test_files.h"

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    TForm1& createWindow();
    // The window with `entries` as its source list and `primaryFolder` as its primary folder.
    TForm1& createWindowWith(const QStringList& entries, const QString& primaryFolder);

    QString program(const QString& name) const { return programFolder.filePath(name); }
    // The program folder's files, the links to the built files aside.
    QStringList programFiles() const;

    ScriptedDialogs& scriptedDialogs() { return ScriptedDialogs::instance(); }

    ProgramFolderForTest programFolder;
    QTemporaryDir runFolder;  // the user's runtime folder, where the guard's lock lives
    std::unique_ptr<TForm1> window;
};
