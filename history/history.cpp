/*
 * Stores backup runs, uploads and restores as JSON lines and answers questions about them. An
 * append turns its record into one line, takes the lock, reads the file's tail, adds the line,
 * trims the front and replaces the file. Readers take no lock and go through the same tail, trying
 * the fromJson() of the record types on each line. The lookups for sums and unfinished uploads
 * work on a HistoryView and rely on its newest-first order.
 */
#include "history/history.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/error.h"

namespace {

// The most a record's list of lines may take, in bytes of UTF-8.
constexpr qsizetype kListBudget = 64 * 1024;

[[noreturn]] void raise(const QString& path, const QString& reason) {
    throw Error(path + QStringLiteral(": ") + reason);
}

// The first lines of `lines` that fit in the budget, and a line for the rest.
QStringList withinBudget(const QStringList& lines) {
    qsizetype used = 0;
    // The line that crosses the budget is left out whole. Lines of 40000, 20000 and 10000 bytes
    // add up to 70000, over 65536, so the first two stay and the note counts 1.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        used += lines[i].toUtf8().size();
        if (used > kListBudget)
            return lines.first(i)
                   << QStringLiteral("(mais %1 linhas não registradas)").arg(lines.size() - i);
    }
    return lines;
}

// Compact JSON escapes line breaks inside strings, so the only raw '\n' is the one added here and
// a record can't spread over two lines.
QByteArray lineOf(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// The file's last kMaxFileBytes bytes from the start of a line; empty when it
// does not exist. Never opens a link, and never blocks on a special file.
QByteArray readTail(const QString& path) {
    // O_NOFOLLOW makes a link fail with ELOOP, and O_NONBLOCK keeps the open of a FIFO from
    // waiting for a writer. The type is checked afterwards on the descriptor, so it is that of the
    // file really opened.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) return {};
    if (fd < 0 && errno == ELOOP) raise(path, QStringLiteral("is a symbolic link"));
    if (fd < 0) raise(path, AtomicFile::systemReason(errno));
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        raise(path, file.errorString());
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) raise(path, AtomicFile::systemReason(errno));
    if (!S_ISREG(info.st_mode)) raise(path, QStringLiteral("not a regular file"));
    const qint64 skipped = qMax<qint64>(0, info.st_size - RunHistory::kMaxFileBytes);
    if (!file.seek(skipped)) raise(path, file.errorString());
    QByteArray tail = file.read(RunHistory::kMaxFileBytes);
    if (file.error() != QFileDevice::NoError) raise(path, file.errorString());
    // The cut may fall inside a line, so everything through the first line end goes. With no line
    // end, indexOf() gives -1 and nothing is removed.
    if (skipped > 0) tail.remove(0, tail.indexOf('\n') + 1);
    return tail;
}

// Drops whole lines from the front until the content is under the limit.
void dropOldestLines(QByteArray& content) {
    // For 1048675 bytes the excess is 100. The search starts at index 99, since a line end there
    // already frees 100 bytes; one at index 149 frees 150. What remains is at most 1048575 bytes,
    // which readTail() takes without skipping.
    const qsizetype excess = content.size() - (RunHistory::kMaxFileBytes - 1);
    if (excess <= 0) return;
    const qsizetype end = content.indexOf('\n', excess - 1);
    content.remove(0, end < 0 ? content.size() : end + 1);
}

// Appends are read, modify, replace: a restore's worker thread, the window
// and a command line may append at once, so each holds an exclusive flock on
// a lock file beside the history for the whole of it. The kernel drops it
// with the process.
class AppendLock {
public:
    explicit AppendLock(const QString& historyPath) {
        const QString path =
            QFileInfo(historyPath).dir().filePath(QStringLiteral(".historico.lock"));
        // O_CREAT makes the file but not its folder, which must exist by now. O_CLOEXEC keeps a
        // program started meanwhile from inheriting the descriptor and holding the lock on.
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                     0600);
        if (fd_ < 0) raise(path, AtomicFile::systemReason(errno));
        // Waits for as long as another holder needs; a signal only restarts the wait.
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) raise(path, AtomicFile::systemReason(errno));
        }
    }
    ~AppendLock() { ::close(fd_); }
    // A copy would close the same descriptor twice and could release the lock early.
    AppendLock(const AppendLock&) = delete;
    AppendLock& operator=(const AppendLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace

QHash<QString, QString> recordedSums(const HistoryView& view) {
    QHash<QString, QString> sums;
    // A run without a sum is passed over, so an older run of the same file name can still supply
    // one.
    for (const RunRecord& run : view.runs) {  // newest first
        const QString name = QFileInfo(run.archivePath).fileName();
        if (!run.sha256.isEmpty() && !sums.contains(name)) sums.insert(name, run.sha256);
    }
    return sums;
}

QHash<QString, QString> recordedSums() {
    try {
        return recordedSums(RunHistory().read(1000));
    } catch (const Error&) {
        return {};
    }
}

// Only the newest run that asked for an upload decides; later runs that asked for none are
// skipped. An upload settles it whatever its outcome, but must not end before the run: for a run
// ending at 10:30, an upload of the same path that ended at 10:20 belongs to an earlier archive.
std::optional<RunRecord> unfinishedUpload(const HistoryView& view) {
    for (const RunRecord& run : view.runs) {
        if (!run.uploadRequested) continue;
        for (const UploadRecord& upload : view.uploads)
            if (upload.archivePath == run.archivePath && upload.end >= run.end) return std::nullopt;
        return run;
    }
    return std::nullopt;
}

RunHistory::RunHistory()
    : path_(AppPaths::settingsFile(QStringLiteral("historico.jsonl"))), inSettingsDir_(true) {}

// inSettingsDir_ stays false, so the caller's folder must exist before the first append.
RunHistory::RunHistory(QString path) : path_(std::move(path)) {}

void RunHistory::append(const RunRecord& record) {
    RunRecord bounded = record;
    bounded.reasons = withinBudget(record.reasons);
    bounded.removedArchives = withinBudget(record.removedArchives);
    appendLine(lineOf(bounded.toJson()));
}

void RunHistory::append(const UploadRecord& record) {
    appendLine(lineOf(record.toJson()));
}

void RunHistory::append(const RestoreRecord& record) {
    RestoreRecord bounded = record;
    bounded.reasons = withinBudget(record.reasons);
    appendLine(lineOf(bounded.toJson()));
}

// The order matters: the folder comes before the lock file made in it, and the lock before the
// read, or two appenders could start from the same content and one record would be lost. The lock
// lasts until the return.
void RunHistory::appendLine(const QByteArray& line) {
    if (inSettingsDir_) AppPaths::makeSettingsDir();
    const AppendLock lock(path_);
    QByteArray content = readTail(path_);
    // Without this, a last line lacking its line end would fuse with the new record and neither
    // would parse.
    if (!content.isEmpty() && !content.endsWith('\n')) content += '\n';
    content += line;
    dropOldestLines(content);
    try {
        AtomicFile::replace(path_, content, 0600, AtomicFile::ModeRule::Always);
    } catch (const Error& error) {
        raise(path_, error.message());
    }
}

QList<QJsonObject> RunHistory::newestLines(int newest) const {
    QList<QJsonObject> lines;
    const QList<QByteArray> all = readTail(path_).split('\n');
    // The empty piece after the final line end parses to an empty object, which no record type
    // accepts, so it doesn't count towards `newest`.
    for (auto line = all.crbegin(); line != all.crend() && lines.size() < newest; ++line) {
        const QJsonObject object = QJsonDocument::fromJson(*line).object();
        if (RunRecord::fromJson(object) || UploadRecord::fromJson(object) ||
            RestoreRecord::fromJson(object))
            lines << object;
    }
    return lines;
}

HistoryView RunHistory::read(int newest) const {
    HistoryView view;
    const QByteArray content = readTail(path_);
    // Goes from oldest to newest: prepending leaves the newest first, and the last success met is
    // the newest one.
    for (const QByteArray& line : content.split('\n')) {
        if (line.isEmpty()) continue;
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        std::optional<QDateTime> start;
        if (auto run = RunRecord::fromJson(object)) {
            start = run->start;
            if (run->outcome == BackupOutcome::Success) view.lastSuccess = run;
            view.runs.prepend(std::move(*run));
        } else if (auto upload = UploadRecord::fromJson(object)) {
            start = upload->start;
            view.uploads.prepend(std::move(*upload));
        } else if (auto restore = RestoreRecord::fromJson(object)) {
            start = restore->start;
            view.restores.prepend(std::move(*restore));
        } else {
            ++view.unreadableLines;
        }
        // `start` is empty for an unreadable line, so the first line that is a record sets this.
        if (!view.oldestStart) view.oldestStart = start;
    }
    const qsizetype kept = qMax(0, newest);
    // Cut only now, so that lastSuccess and oldestStart cover every line read. The qMin keeps
    // resize() from padding a short list with blank records.
    view.runs.resize(qMin(view.runs.size(), kept));
    view.uploads.resize(qMin(view.uploads.size(), kept));
    view.restores.resize(qMin(view.restores.size(), kept));
    return view;
}
