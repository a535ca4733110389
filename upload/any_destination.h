// The destination the host field names, chosen again at each connect(): the
// upload queue and restore keep one object while the user may change the
// field between two uploads. It forwards every call to the destination of
// the field's scheme (destination.h), and abort() reaches the one running.
#pragma once

#include "upload/destination.h"

class AnyDestination final : public Destination {
public:
    AnyDestination() = default;
    ~AnyDestination() override;

    void connect() override;
    bool connected() const override;
    void put(const QString& localPath, const QString& remoteName) override;
    void get(const QString& remoteName, QIODevice& into) override;
    qint64 size(const QString& remoteName) override;
    QStringList list() override;
    void remove(const QString& remoteName) override;
    QDateTime modifiedTime(const QString& remoteName) override;
    void disconnect() override;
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
