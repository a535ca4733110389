// Where the remote copies go: a folder on an FTP, FTPS or SFTP server
// (FtpClient), a WebDAV folder (WebDavClient), an S3-compatible bucket's
// prefix (S3Client) or an SMB share's folder (SmbClient). The host field's
// scheme picks one (RemoteAddress.h; AnyDestination follows the field). The upload,
// remote retention, the listing of remote archives and their download speak
// only this interface.
//
// The folder. Every call works in the one folder the host field names,
// relative to the login's own folder; connect() makes it when missing. No
// name handed in may hold a '/', so nothing leaves that folder.
//
// Never a broken file under the final name: put() stores the file so that the
// final name appears only complete, checked against the local size (a
// temporary name renamed at the end, or S3's multipart upload, whose object
// appears only when completed); a failure removes what it left, best effort,
// and leaves the final name as it was.
//
// Trust that lasts (server_trust.h): a destination over TLS accepts a
// certificate the system's authorities verify and hands out the marker
// kVerifiedBySystem (newPin()) to be stored, or else accepts one on first use
// and hands out its key's pin. With the marker stored (ServerKey), every
// connection requires a certificate the authorities verify, whatever its
// key; with a pin, that key; both before the password is sent. A refusal
// fails with ServerIdentityChanged.
//
// Failures raise UploadError, told transient or permanent for the retry
// rule, a time-out marked as such, a server without room permanent; their
// texts never hold a password. Every phase has the time limits of
// RemoteTimeLimits.
//
// One thread drives a destination at a time; abort() may be called from any
// thread.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "upload/RemoteAddress.h"

class QFile;
class QIODevice;

// Whether the scheme of `hostField` sends the login readable by anyone on the
// way: FTP (the password as typed), WebDAV over HTTP (Basic: the password in
// base64) and S3 over HTTP (the signature, the data and the object names).
// SMB asks the server for encryption and says per session whether it got it
// (Destination::inClear()); FTPS, SFTP, WebDAV and S3 over TLS never send it
// readable. An invalid field sends nothing.
bool sendsCredentialsInClear(const QString& hostField);

struct RemoteTimeLimits {
    std::chrono::seconds connect{30};  // to connect and log in
    std::chrono::seconds reply{60};    // for any server reply
    std::chrono::seconds stall{60};    // a transfer that moves no byte for this long fails
    // The one request a cancelled upload still sends (S3's abort of its
    // parts): within the 5 s the end of the program waits for the worker.
    std::chrono::seconds afterCancel{3};
    // The waits before the first, second and third retry of an upload.
    std::array<std::chrono::milliseconds, 3> retryWaits{
        std::chrono::seconds(10), std::chrono::seconds(30), std::chrono::seconds(90)};
};

class Destination {
public:
    virtual ~Destination();
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;

    QString Username;
    QString Password;
    // The host field: scheme://[user[:password]@]name[:port][/folder]; a login
    // it holds is used instead of Username and Password.
    QString Host;
    // The pin stored for this host; empty when none is (first use).
    QString ServerKey;
    // The region S3 requests are signed for; the other transports have none.
    QString Region = QStringLiteral("us-east-1");

    // Opens the connection, logs in and makes the folder when missing;
    // returns only once the server has accepted the login.
    virtual void connect() = 0;
    virtual bool connected() const = 0;
    // The pin of the server this session trusted without a stored pin, to be
    // stored; empty when a pin was given or the transport has none.
    QString newPin() const { return newPin_; }
    // What this session met that the run's reasons should keep, in Portuguese
    // (the server refused encryption, a clean-up it could not do); none on
    // the usual path. A new connect() starts them afresh.
    virtual QStringList notes() const { return notes_; }
    // Whether this session sends the login or the data readable on the way:
    // by the host field's scheme (sendsCredentialsInClear()), or, for SMB,
    // after the server refused encryption.
    virtual bool inClear() const;

    // Stores the local file under `remoteName` (above); returns once the
    // server holds it whole under that name.
    virtual void put(const QString& localPath, const QString& remoteName) = 0;
    // Copies a file of the folder into `into` (open for writing), and checks
    // that the bytes received are the size the server tells.
    virtual void get(const QString& remoteName, QIODevice& into) = 0;
    // A file's size, as the server tells it.
    virtual qint64 size(const QString& remoteName) = 0;
    // The names in the folder; none when the folder does not exist yet.
    virtual QStringList list() = 0;
    virtual void remove(const QString& remoteName) = 0;
    // When a file was last changed, as the server tells it; invalid when it does not.
    virtual QDateTime modifiedTime(const QString& remoteName) = 0;
    // Closes the connection. Safe to call when not connected.
    virtual void disconnect() = 0;

    // Bytes sent (received) so far and the file's size, called on the thread
    // of put() (get()).
    std::function<void(qint64 done, qint64 total)> onProgress;

    // Makes the running operation, every later one and any wait fail at once.
    virtual void abort();
    bool aborted() const { return aborted_; }
    // Waits `duration`, or less when aborted; false when aborted.
    bool pause(std::chrono::milliseconds duration);

    // The temporary name a destination that renames stores `remoteName` under first.
    static QString temporaryName(const QString& remoteName);

    static RemoteTimeLimits timeLimits();
    // A seam for tests, which shorten the limits; the program keeps the defaults.
    static void setTimeLimitsForTests(const RemoteTimeLimits& limits);
    // A seam for tests: the authorities that verify TLS servers are those of
    // this PEM file instead of the system's; empty restores the system's.
    static void setCertificateAuthorityForTests(const QString& pemFile);
    static QString certificateAuthorityForTests();

protected:
    Destination() = default;
    // Raises the cancellation's UploadError once aborted.
    void throwIfAborted() const;
    // The start of connect(): ends the last connection, fails once aborted,
    // forgets the last pin, and reads the host field (an invalid one fails as
    // a permanent UploadError, which never quotes its password).
    RemoteAddress beginConnect();
    // Raises a permanent UploadError for a remote name that could leave the
    // folder or break a request: empty, "." or "..", or holding '/', '\\',
    // '"', NUL or a line end.
    static void checkName(const QString& name);
    static const QString kCancelled;

    // put() for a destination that renames: `send` stores the local file under
    // the name it is given and returns the bytes it sent; the size the server
    // then tells must be those, and `rename` moves the file over `remoteName`.
    // On a failure the temporary file goes, unless aborted (nothing may be
    // sent then; the left-over parts are removed by a later run).
    void putThroughTemporary(
        const QString& remoteName, const std::function<qint64(const QString& temporary)>& send,
        const std::function<void(const QString& from, const QString& to)>& rename);
    // Opens the file put() sends; one that cannot be read fails as permanent.
    static void openSource(QFile& file);
    // Raises the transient failure of a server that holds another size than sent.
    static void requireHeld(qint64 held, qint64 sent);
    // Removes a file after a failure, best effort: a failure to remove is
    // logged, never raised over the first one.
    void removeQuietly(const QString& remoteName);

    // Adds a line to notes().
    void note(const QString& line) { notes_ << line; }

    QString newPin_;
    QStringList notes_;

private:
    std::atomic<bool> aborted_{false};
    std::mutex pauseMutex_;
    std::condition_variable pauseEnded_;
};
