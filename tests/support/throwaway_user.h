// What the servers the tests run as root share: a Unix user made for one
// server and removed with it (useradd and userdel), random letters for its
// name and password, and the set-up tools run to their end.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Letters and digits that no one confuses, chosen at random.
QString randomText(int length);

// Runs `program` to its end, its output to `logFile`; empty when it exited
// with 0, otherwise what went wrong.
QString runTool(const QString& program, const QStringList& arguments, const QString& logFile,
                const QByteArray& input = {});

class ThrowawayUser {
public:
    ThrowawayUser() = default;
    ~ThrowawayUser();  // removes the user, when one was made
    ThrowawayUser(const ThrowawayUser&) = delete;
    ThrowawayUser& operator=(const ThrowawayUser&) = delete;

    // Makes `prefix` + random letters, with `home` (not created) and `shell`,
    // and a password with a blank inside, as users type them. Empty when the
    // user was made, otherwise what went wrong.
    QString make(const QString& prefix, const QString& home, const QString& shell,
                 const QString& logFile);
    QString name() const { return name_; }
    QString password() const { return password_; }

private:
    QString name_;
    QString password_;
    QString logFile_;
    bool made_ = false;
};
