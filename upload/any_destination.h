// The destination the host field names, chosen again at each Connect(): the
// upload queue and restore keep one object while the user may change the
// field between two uploads. It forwards every call to the destination of
// the field's scheme (destination.h), and abort() reaches the one running.
#pragma once

#include "upload/destination.h"

class AnyDestination final : public Destination {
public:
    AnyDestination() = default;
    ~AnyDestination() override;

    void Connect() override;
    bool Connected() const override;
    void Put(const QString& localPath, const QString& remoteName) override;
    void Get(const QString& remoteName, QIODevice& into) override;
    qint64 size(const QString& remoteName) override;
    QStringList list() override;
    void remove(const QString& remoteName) override;
    QDateTime modifiedTime(const QString& remoteName) override;
    void Disconnect() override;
    void abort() override;
    QStringList notes() const override;
    bool inClear() const override;

private:
    Destination& current();

    mutable std::mutex mutex_;  // guards the pointer, for abort() from another thread
    std::unique_ptr<Destination> current_;
};

// A new destination of the host field's scheme. Raises UploadError
// (permanent) for a field that names none.
std::unique_ptr<Destination> openDestination(const QString& hostField);
