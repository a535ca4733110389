/*
 * Speaks WebDAV over one HttpSession: an operation sends its request, checks the reply's status
 * and throws an UploadError when the server refuses. connect() has to come first, as it opens the
 * session and sets address_, from which the other calls build their URLs. PROPFIND replies pass
 * through properties() and parseMultistatus(), which the folder check, entry() and list() share.
 * put() supplies only the sending and the renaming; putThroughTemporary() calls them with the
 * temporary name.
 */
#include "upload/WebDavClient.h"

#include <QFile>
#include <QUrl>
#include <QXmlStreamReader>

#include "upload/UploadError.h"

namespace {

using Kind = UploadError::Kind;

// Names just the properties parseMultistatus() reads; a property added there has to be asked for
// here too.
const QByteArray kPropertiesWanted =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<d:propfind xmlns:d=\"DAV:\"><d:prop>"
    "<d:resourcetype/><d:getcontentlength/><d:getlastmodified/>"
    "</d:prop></d:propfind>";

// The last part of an href (a path or a whole URL), percent-decoded.
QString nameOf(const QString& href) {
    // A folder's href may end in a slash: "/dav/backup/" is first cut to "/dav/backup" and then
    // gives "backup", where section() alone would give an empty name.
    QString path = QUrl(href).path(QUrl::FullyDecoded);
    while (path.endsWith('/')) path.chop(1);
    return path.section('/', -1);
}

// The entries of a PROPFIND's multistatus reply.
QList<WebDavEntry> parseMultistatus(const QByteArray& xml) {
    const QString dav = QStringLiteral("DAV:");
    QList<WebDavEntry> entries;
    QXmlStreamReader reader(xml);
    WebDavEntry entry;
    while (!reader.atEnd()) {
        reader.readNext();
        // Elements are matched by namespace, not by prefix, since servers are free to write "d:",
        // "D:" or a default namespace.
        if (reader.namespaceUri() != dav) continue;
        const auto name = reader.name();
        if (reader.isEndElement() && name == u"response") {
            // The end of a response completes its entry. The reset keeps this one's size, date or
            // folder mark from passing to the next, which may lack them.
            entries << entry;
            entry = {};
        }
        if (!reader.isStartElement()) continue;
        if (name == u"href") {
            entry.name = nameOf(reader.readElementText());
        } else if (name == u"collection") {
            entry.folder = true;
        } else if (name == u"getcontentlength") {
            bool ok = false;
            const qint64 bytes = reader.readElementText().trimmed().toLongLong(&ok);
            // A server may name a property it does not have as an empty element; the conversion
            // then fails and bytes stays -1, which tells "unknown" from an empty file's 0.
            if (ok) entry.bytes = bytes;
        } else if (name == u"getlastmodified") {
            entry.modified = httpDate(reader.readElementText());
        }
    }
    // atEnd() is also true after an error, so the loop ends quietly on broken XML. Without this
    // check a reply cut off midway would pass for a shorter listing.
    if (reader.hasError())
        throw UploadError(QStringLiteral("The server's folder listing is unreadable: %1")
                              .arg(reader.errorString()),
                          Kind::Permanent);
    return entries;
}

}  // namespace

WebDavClient::WebDavClient() : session_(*this) {}

WebDavClient::~WebDavClient() = default;

void WebDavClient::connect() {
    address_ = beginConnect();
    try {
        // The login stays open across makeFolder(), whose first PROPFIND is what the server
        // accepts or refuses. newPin_ is assigned last, so an attempt that throws before then sets
        // no pin.
        session_.open(address_, Username, Password, ServerKey, HttpSession::Login::Basic);
        makeFolder();
        session_.endLogin();
        newPin_ = session_.newPin();
    } catch (const UploadError&) {
        // Closes the session before the error goes on, so a login or folder that failed leaves
        // none open.
        disconnect();
        throw;
    }
}

// The folder's properties answer the login; its missing parts are made from
// the top down.
void WebDavClient::makeFolder() {
    // The usual case costs one request: when the whole folder is there, its levels are not asked
    // for one by one.
    if (folderExists(address_.folderUrl())) return;
    RemoteAddress level = address_;
    level.folder.clear();
    for (const QString& part : address_.folder) {
        level.folder << part;
        const QByteArray url = level.folderUrl();
        if (folderExists(url)) continue;
        // MKCOL makes a single level and is refused while the parent is missing. For the folder
        // a/b/c with only a present, a is skipped, then a/b and a/b/c are made in that order.
        const HttpReply made = session_.send({.method = "MKCOL", .url = url});
        if (!made.succeeded()) throw HttpSession::failed(made, QStringLiteral("Making the folder"));
    }
}

bool WebDavClient::folderExists(const QByteArray& url) {
    const HttpReply reply = properties(url, "0");
    if (reply.status == 404) return false;
    const QList<WebDavEntry> entries = parseMultistatus(reply.body);
    // Depth 0 describes the URL alone, so the first entry is the item itself. A plain file of that
    // name is an error, not "missing", because MKCOL could not replace it.
    if (entries.isEmpty() || !entries.first().folder)
        throw UploadError(
            QStringLiteral("\"%1\" on the server is not a folder.").arg(QString::fromUtf8(url)),
            Kind::Permanent);
    return true;
}

HttpReply WebDavClient::properties(const QByteArray& url, const QByteArray& depth) {
    const HttpReply reply = session_.send(
        {.method = "PROPFIND",
         .url = url,
         .headers = {"Depth: " + depth, "Content-Type: application/xml; charset=utf-8"},
         .body = kPropertiesWanted});
    // 404 is let through as an answer: folderExists() takes it as "not there", list() as no files,
    // entry() as no such file. Callers therefore see 207 or 404 and nothing else.
    if (reply.status != 207 && reply.status != 404)
        throw HttpSession::failed(reply, QStringLiteral("Reading the folder"));
    return reply;
}

bool WebDavClient::connected() const {
    return session_.isOpen();
}

QByteArray WebDavClient::fileUrl(const QString& remoteName) const {
    checkName(remoteName);
    // Encoding turns "a b#1.zip" into "a%20b%231.zip"; a bare "#" would otherwise cut the URL at a
    // fragment.
    return address_.folderUrl() + QUrl::toPercentEncoding(remoteName);
}

void WebDavClient::put(const QString& localPath, const QString& remoteName) {
    throwIfAborted();
    QFile file(localPath);
    openSource(file);
    // Read once, so that the length sent, the progress total and the count returned to
    // putThroughTemporary() agree.
    const qint64 bytes = file.size();
    putThroughTemporary(
        remoteName,
        [&](const QString& temporary) {
            const HttpReply sent = session_.send({.method = "PUT",
                                                  .url = fileUrl(temporary),
                                                  .file = &file,
                                                  .fileBytes = bytes,
                                                  .progressTotal = bytes});
            if (!sent.succeeded()) throw HttpSession::failed(sent, QStringLiteral("Sending"));
            return bytes;
        },
        [&](const QString& from, const QString& to) { move(from, to); });
}

// MOVE with Overwrite replaces the final name in one step on the server.
void WebDavClient::move(const QString& from, const QString& to) {
    // The Destination header takes a URL, so the new name goes through fileUrl() and gets the same
    // check and encoding as the old one.
    const HttpReply moved =
        session_.send({.method = "MOVE",
                       .url = fileUrl(from),
                       .headers = {"Destination: " + fileUrl(to), QByteArray("Overwrite: T")}});
    if (!moved.succeeded()) throw HttpSession::failed(moved, QStringLiteral("Renaming"));
}

void WebDavClient::get(const QString& remoteName, QIODevice& into) {
    throwIfAborted();
    // Asked before the transfer: it gives progress its total and the received bytes a figure to be
    // held against, and a missing file throws before the GET is sent.
    const qint64 expected = size(remoteName);
    const HttpReply got =
        session_.send({.url = fileUrl(remoteName), .sink = &into, .progressTotal = expected});
    if (!got.succeeded()) throw HttpSession::failed(got, QStringLiteral("Reading"));
    if (got.received != expected)
        throw UploadError(QStringLiteral("Received %1 of the %2 bytes of \"%3\".")
                              .arg(got.received)
                              .arg(expected)
                              .arg(remoteName),
                          Kind::Transient);
}

WebDavEntry WebDavClient::entry(const QString& remoteName) {
    throwIfAborted();
    const HttpReply reply = properties(fileUrl(remoteName), "0");
    // A 404 becomes an empty list, so a missing file and a folder of that name end in the same
    // error.
    const QList<WebDavEntry> entries =
        reply.status == 207 ? parseMultistatus(reply.body) : QList<WebDavEntry>{};
    if (entries.isEmpty() || entries.first().folder)
        throw UploadError(QStringLiteral("The server holds no file \"%1\".").arg(remoteName),
                          Kind::Permanent);
    return entries.first();
}

qint64 WebDavClient::size(const QString& remoteName) {
    return entry(remoteName).bytes;
}

QDateTime WebDavClient::modifiedTime(const QString& remoteName) {
    return entry(remoteName).modified;
}

QStringList WebDavClient::list() {
    throwIfAborted();
    const HttpReply reply = properties(address_.folderUrl(), "1");
    if (reply.status == 404) return {};
    QStringList names;
    // Subfolders are left out: a reply with backup/, a.zip and old/ yields a.zip alone, and an
    // empty folder yields nothing.
    const QList<WebDavEntry> entries = parseMultistatus(reply.body);
    // The first response is the folder itself.
    for (qsizetype i = 1; i < entries.size(); ++i)
        if (!entries[i].folder) names << entries[i].name;
    return names;
}

void WebDavClient::remove(const QString& remoteName) {
    throwIfAborted();
    const HttpReply removed = session_.send({.method = "DELETE", .url = fileUrl(remoteName)});
    if (!removed.succeeded()) throw HttpSession::failed(removed, QStringLiteral("Removing"));
}

void WebDavClient::disconnect() {
    session_.close();
}
