/*
 * Runs archives through tools and libraries outside the program and reduces what each finds to
 * maps keyed by raw name bytes, with SHA-256 values in hex. The command line tools go through one
 * runner that yields an error text, empty on success. The extracting tools write to disk first,
 * and a recursive walk then builds the map from what lies there. libzip is called in process
 * instead, with the contents hashed straight from its decompressed stream. Errors travel as text
 * beside the results, so a caller must check the text before trusting a map.
 */
#include "outside_readers.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

#include "support/child_process.h"

namespace {

// Applied separately to reading the output and to waiting for the exit.
constexpr int kToolWaitMs = 10 * 60 * 1000;  // the ZIP64 cases read over 4 GiB

// Runs a tool to its end; its output, or an error text when it failed.
QString run(const QString& program, const QStringList& arguments, QByteArray& output) {
    ChildProcess process;  // standard input closed: no tool waits for a typed password
    if (!process.start(program, arguments, QString())) return process.error();
    // Output is drained before the wait, since a tool blocked on a full pipe would never exit.
    output = process.readAll(kToolWaitMs);
    const std::optional<int> code = process.waitForExit(kToolWaitMs);
    // An empty optional is unequal to 0, so a tool without an exit code also gets the error text,
    // with the last 2000 bytes of its output.
    if (code == 0) return {};
    return QStringLiteral("%1 failed (%2): %3")
        .arg(program, code ? QString::number(*code) : QStringLiteral("no exit"),
             QString::fromUtf8(output.right(2000)));
}

QByteArray hashOf(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// A file's bytes by its path as bytes: QFile would decode the name.
QByteArray hashOfFile(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    // Empty means not opened; an empty file still gives the 64 digits of the hash of no bytes.
    if (fd < 0) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (ssize_t got; (got = ::read(fd, block.data(), block.size())) > 0;)
        hash.addData(QByteArrayView(block.constData(), got));
    ::close(fd);
    return hash.result().toHex();
}

QByteArray linkText(const QByteArray& path) {
    QByteArray target(4096, '\0');
    const ssize_t length = ::readlink(path.constData(), target.data(), target.size());
    // readlink adds no terminating zero, so its length alone marks where the target ends.
    return length < 0 ? QByteArray() : target.left(length);
}

// unique_ptr skips its deleter for null, so a failed opendir never reaches closedir.
struct FolderCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// `root` stays fixed while `relative` grows: with root "/t/7z" and relative "src", a child "a" is
// read at "/t/7z/src/a" and stored under "src/a". Folders are only descended into, so an empty one
// leaves nothing in the map.
void collect(const QByteArray& root, const QByteArray& relative,
             QMap<QByteArray, ExtractedItem>& items) {
    const QByteArray folder = relative.isEmpty() ? root : root + '/' + relative;
    std::unique_ptr<DIR, FolderCloser> dir(::opendir(folder.constData()));
    if (!dir) return;
    while (const dirent* child = ::readdir(dir.get())) {
        // Copied, because the next readdir on this stream may overwrite the record.
        const QByteArray name = child->d_name;
        if (name == "." || name == "..") continue;
        const QByteArray path = folder + '/' + name;
        const QByteArray key = relative.isEmpty() ? name : relative + '/' + name;
        struct stat st;
        // lstat describes a link itself; following links could leave the tree or loop.
        if (::lstat(path.constData(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            collect(root, key, items);
            continue;
        }
        ExtractedItem item;
        item.link = S_ISLNK(st.st_mode);
        item.sha256 = item.link ? hashOf(linkText(path)) : hashOfFile(path);
        item.uid = st.st_uid;
        item.gid = st.st_gid;
        item.mtime = st.st_mtim.tv_sec;
        items.insert(key, item);
    }
}

// Member names must follow the archive name, and for unzip they stand before -d. 7z takes the
// values of -p and -o joined to the switch, without a space.
QStringList extractorCommand(Extractor tool, const QString& archive, const QString& into,
                             const QByteArray& password, const QStringList& members) {
    const QString secret = QString::fromUtf8(password);
    switch (tool) {
        case Extractor::Unzip:  // -X: owners; unzip reads no AES entries, so no password
            return QStringList{"/usr/bin/unzip", "-X", "-q", archive} + members +
                   QStringList{"-d", into};
        case Extractor::Bsdtar: {  // as root it restores owners unasked
            QStringList command{"/usr/bin/bsdtar", "-xf", archive, "-C", into};
            if (!password.isEmpty()) command << "--passphrase" << secret;
            return command + members;
        }
        case Extractor::SevenZip:
            return QStringList{"/usr/bin/7z", "x", "-y", "-p" + secret, "-o" + into, archive} +
                   members;
    }
    return {};
}

// An entry's contents hashed in blocks (the ZIP64 cases hold 4 GiB); empty
// when it could not be read whole. The CRC and an AES entry's code are
// checked once it is read to its end.
QByteArray hashOfEntry(zip_t* archive, zip_int64_t index, zip_uint64_t size) {
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (!file) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray block(1 << 20, Qt::Uninitialized);
    zip_uint64_t total = 0;
    for (zip_int64_t got; (got = zip_fread(file, block.data(), block.size())) > 0; total += got)
        hash.addData(QByteArrayView(block.constData(), got));
    // A failed read ends the loop just as the end of the data does, so the byte total and the
    // result of closing decide. zip_fclose stands first so that the file is closed even when the
    // total is short.
    const bool whole = zip_fclose(file) == 0 && total == size;
    return whole ? hash.result().toHex() : QByteArray();
}

}  // namespace

ReadArchive readWithPython(const QString& archive) {
    ReadArchive result;
    QByteArray printed;
    result.error = run("/usr/bin/python3",
                       {QStringLiteral(ZIP32_TEST_DIR "/raw_entries.py"), archive}, printed);
    // Output that is not JSON parses to an empty object, which leaves the entries empty and the
    // error from the run in place.
    const QJsonObject json = QJsonDocument::fromJson(printed).object();
    if (result.error.isEmpty()) result.error = json.value("error").toString();
    for (const QJsonValue& value : json.value("entries").toArray()) {
        const QJsonObject o = value.toObject();
        ReadEntry entry;
        entry.sha256 = o.value("sha256").toString().toLatin1();
        entry.flags = o.value("flags").toInt();
        entry.centralExtra = QByteArray::fromHex(o.value("extra").toString().toLatin1());
        // Names and extra fields arrive as hex because JSON strings hold Unicode text, not
        // arbitrary bytes: "636166e9" becomes "caf" and the byte E9.
        result.entries.insert(QByteArray::fromHex(o.value("name").toString().toLatin1()), entry);
    }
    return result;
}

ReadArchive readRawWithLibzip(const QString& archivePath, const QByteArray& password) {
    ReadArchive result;
    int code = 0;
    zip_t* archive = zip_open(archivePath.toUtf8().constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!archive) {
        // A failed open leaves no archive to ask, only a code, so the message is built from that
        // and copied before zip_error_fini frees it.
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        result.error = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        return result;
    }
    // Must precede the loop: hashOfEntry passes no password and relies on this default.
    if (!password.isEmpty()) zip_set_default_password(archive, password.constData());
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    // Stops at the first failure; an entry whose contents failed is still inserted, with an empty
    // hash.
    for (zip_int64_t i = 0; i < count && result.error.isEmpty(); ++i) {
        const char* name = zip_get_name(archive, i, ZIP_FL_ENC_RAW);
        zip_stat_t st;
        if (!name || zip_stat_index(archive, i, ZIP_FL_ENC_RAW, &st) != 0) {
            result.error = QString::fromUtf8(zip_strerror(archive));
            break;
        }
        ReadEntry entry;
        if (!QByteArray(name).endsWith('/')) {
            entry.sha256 = hashOfEntry(archive, i, st.size);
            if (entry.sha256.isEmpty()) result.error = QString::fromUtf8(name) + ": not read back";
        }
        result.entries.insert(name, entry);
    }
    // Closes without writing anything back and frees the names zip_get_name returned, which the
    // map has copied by then.
    zip_discard(archive);
    return result;
}

const char* extractorName(Extractor tool) {
    switch (tool) {
        case Extractor::Unzip:
            return "unzip";
        case Extractor::Bsdtar:
            return "bsdtar";
        case Extractor::SevenZip:
            return "7z";
    }
    return "";
}

QMap<QByteArray, ExtractedItem> extractWith(Extractor tool, const QString& archive,
                                            const QString& into, const QByteArray& password,
                                            const QByteArray& timeZone, QString& error,
                                            const QStringList& members) {
    QMap<QByteArray, ExtractedItem> items;
    // mkpath also succeeds for an existing folder, whose old files would then be counted as
    // extracted, so `into` should start empty.
    if (!QDir().mkpath(into)) {
        error = "cannot make " + into;
        return items;
    }
    // Through env(1): the child process runs no code of ours after the fork.
    QStringList arguments{"TZ=" + QString::fromLatin1(timeZone), "LC_ALL=C.UTF-8"};
    // env takes the leading NAME=value words as variables and the first word after them as the
    // program.
    arguments += extractorCommand(tool, archive, into, password, members);
    QByteArray output;
    error = run("/usr/bin/env", arguments, output);
    // Collected even after a failure, so the map then shows what the tool managed to write.
    collect(QFile::encodeName(into), QByteArray(), items);
    return items;
}

void removeContents(const QString& folder) {
    const auto remove = [](const char* path, const struct stat*, int, FTW* at) {
        // Level 0 is the folder itself, which stays. FTW_DEPTH visits children before their
        // parent, so each folder is empty when its turn comes, and FTW_PHYS removes links without
        // following them. A nonzero result stops the walk.
        return at->level == 0 ? 0 : ::remove(path);
    };
    ::nftw(QFile::encodeName(folder).constData(), remove, 16, FTW_DEPTH | FTW_PHYS);
}

QString zipinfoVerbose(const QString& archive) {
    QByteArray output;
    const QString error = run("/usr/bin/zipinfo", {"-v", archive}, output);
    // A failure comes back in place of the description, so it shows up in the caller's comparison.
    return error.isEmpty() ? QString::fromUtf8(output) : error;
}
