// A program folder of the test's own, holding links to the built archive
// library, archive reader and SMB module as an installed folder holds the
// files, and made the program folder for as long as it lives.
#pragma once

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include "platform/app_paths.h"

class ProgramFolderForTest {
public:
    ProgramFolderForTest() {
        for (const QString& name : privateFiles())
            QFile::link(QStringLiteral(QUORVEL_BIN_DIR "/") + name, dir_.filePath(name));
        AppPaths::setProgramDirForTests(dir_.path());
    }
    ~ProgramFolderForTest() { AppPaths::setProgramDirForTests({}); }
    ProgramFolderForTest(const ProgramFolderForTest&) = delete;
    ProgramFolderForTest& operator=(const ProgramFolderForTest&) = delete;

    // The built files the folder links to.
    static QStringList privateFiles() {
        return {QStringLiteral("libzip32.so"), QStringLiteral("quorvel-verify"),
                QStringLiteral("libquorvel_smb.so")};
    }

    bool isValid() const { return dir_.isValid(); }
    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};
