// A folder that a planted link leads to, which a restore must leave exactly
// as it was: 0700, holding "segredo" (0600, "intocado"), both dated kOld.
// Header-only; the checks are GoogleTest expectations.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>

#include <utility>

#include "platform/file_name.h"
#include "support/test_files.h"

class UntouchedFolderForTest {
public:
    static constexpr qint64 kOld = 1500000000;

    explicit UntouchedFolderForTest(const QString& path) : path_(path) {
        QDir().mkpath(path);
        writeBytes(path + "/segredo", "intocado");
        chmod(nameToBytes(path + "/segredo").constData(), 0600);
        chmod(nameToBytes(path).constData(), 0700);
        for (const QString& made : {path + "/segredo", path}) {
            const timespec times[2] = {{time_t(kOld), 0}, {time_t(kOld), 0}};
            utimensat(AT_FDCWD, nameToBytes(made).constData(), times, 0);
        }
    }

    const QString& path() const { return path_; }

    void expectUntouched() const {
        EXPECT_EQ(namesIn(path_), QStringList({"segredo"}));
        EXPECT_EQ(readBytes(path_ + "/segredo"), "intocado");
        const std::pair<const char*, mode_t> modes[] = {{"", 0700}, {"/segredo", 0600}};
        for (const auto& [name, mode] : modes) {
            struct stat info {};
            lstat(nameToBytes(path_ + name).constData(), &info);
            EXPECT_EQ(info.st_mode & 07777, mode) << name;
            EXPECT_EQ(info.st_mtime, kOld) << name;
        }
    }

private:
    QString path_;
};
