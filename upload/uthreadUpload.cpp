#include "upload/uthreadUpload.h"

#include <QFileInfo>
#include <QtGlobal>

#include "upload/RemoteAddress.h"
#include "upload/UploadError.h"
#include "upload/leftover_parts.h"
#include "upload/remote_retention.h"
#include "util/funcoes.h"

namespace {

// The progress bar is fed at most this often, and once more at the end.
constexpr qint64 kProgressIntervalMs = 100;

}  // namespace

const QString thupload::kConnectionFailure = QStringLiteral(
    "não Foi Possivel se Conectar ao Servidor Remoto!\r"
    "Verifique os dados da Conexão e tente novamente mais tarde");
const QString thupload::kIdentityChanged =
    QStringLiteral("A Identidade do Servidor Mudou! Envio Cancelado.");

thupload::thupload(UiLink& ui, Destination& client, QString archivePath, QString archiveName,
                   bool removesOldArchives, std::function<bool()> noneWaiting)
    : ui_(ui),
      client_(client),
      archivePath_(std::move(archivePath)),
      archiveName_(std::move(archiveName)),
      removesOldArchives_(removesOldArchives),
      noneWaiting_(std::move(noneWaiting)) {}

void thupload::Execute() {
    auto values = std::make_shared<ConnectionValues>();
    const bool started = ui_.run([values, archivePath = archivePath_](UploadView& view) {
        view.uploadStarted();
        *values = view.connectionValues(archivePath);
    });
    if (!started) return;  // the program is ending
    values_ = std::move(*values);
    if (values_.readNeeds) needs_ = values_.readNeeds();
    QElapsedTimer elapsed;
    elapsed.start();
    report_.archive = archivePath_;
    report_.destination =
        hostForDisplay(trimBlanks(values_.host)) + QLatin1Char('/') + archiveName_;
    report_.user = trimBlanks(values_.username);
    report_.bytes = QFileInfo(archivePath_).size();
    report_.storedKey = values_.serverKey;

    client_.onProgress = [this](qint64 sent, qint64 total) { reportProgress(sent, total); };
    Attempt result = Attempt::Retry;
    for (int retriesLeft = kRetries; result == Attempt::Retry; --retriesLeft)
        result = attempt(retriesLeft);
    client_.onProgress = nullptr;
    report_.notes = needs_.notes + client_.notes();
    if (result == Attempt::Sent) {
        report_.outcome = UploadOutcome::Success;
        MostraSucesso();
        removeLeftoverParts();
        if (removesOldArchives_) removeOldArchives();
    }
    report_.seconds = double(elapsed.nsecsElapsed()) / 1e9;
    finish();
    client_.disconnect();
}

// The report first; then the failure's box, which nothing waits for. Whether
// another upload waits is asked with the report, before the worker takes it.
void thupload::finish() {
    auto lastOne = std::make_shared<bool>(false);
    const bool reported =
        ui_.run([report = report_, noneWaiting = noneWaiting_, lastOne](UploadView& view) {
            view.uploadFinished(report);
            *lastOne = noneWaiting();
        });
    if (!reported) return;  // the program is ending
    ui_.post([message = message_, lastOne = *lastOne](UploadView& view) {
        if (!message.isEmpty()) view.uploadFailed(message);
        if (lastOne) view.uploadsDone();
    });
}

thupload::Attempt thupload::attempt(int retriesLeft) {
    bool connected = false;
    try {
        connectToServer();
        // A session that ended right after its login ends the upload unseen.
        if (!client_.connected()) {
            report_.attempts << QStringLiteral("The server closed the session after the login.");
            return Attempt::Failed;
        }
        connected = true;
        MostraConectado();
        MostraTransferindo();
        completeChain();
        client_.put(archivePath_, archiveName_);
    } catch (const UploadError& failure) {
        return failed(failure, connected, retriesLeft);
    }
    report_.attempts << QString();
    report_.serverReply.clear();  // a refusal of an earlier attempt did not end it
    return Attempt::Sent;
}

thupload::Attempt thupload::failed(const UploadError& failure, bool connected, int retriesLeft) {
    report_.attempts << failure.message();
    report_.serverReply = failure.serverReply();
    if (const auto* changed = dynamic_cast<const ServerIdentityChanged*>(&failure)) {
        report_.outcome = UploadOutcome::IdentityChanged;
        report_.presentedKey = changed->presentedKey();
        tellFailure(kIdentityChanged);
        return Attempt::Failed;
    }
    const bool timedOutAgain = failure.timedOut() && timedOut_;
    timedOut_ = timedOut_ || failure.timedOut();
    if (failure.kind() == UploadError::Kind::Transient && retriesLeft > 0 && !timedOutAgain) {
        const int retry = kRetries - retriesLeft;  // 0 for the first retry
        qWarning("Upload: attempt %d failed, trying again: %s", retry + 1, failure.what());
        MostraTentando(retry + 1);
        if (client_.pause(Destination::timeLimits().retryWaits[size_t(retry)]))
            return Attempt::Retry;
        return Attempt::Failed;  // the program is ending
    }
    if (connected) {
        tellFailure(failure.message());
    } else {
        // The box gives no reason; the log keeps it (it never holds the password).
        qWarning("Upload: no connection: %s", failure.what());
        tellFailure(kConnectionFailure);
    }
    return Attempt::Failed;
}

// A point on the server is only as whole as its chain there: an earlier
// upload that failed (a server down for a run) is sent again before the new
// archive, oldest first; one that the server lacks and no local folder holds
// ends the upload, so it never says "sucesso" over a point nobody can restore.
void thupload::completeChain() {
    if (needs_.chain.isEmpty()) return;
    const QStringList onServer = client_.list();
    for (const auto& [name, path] : needs_.chain) {
        if (onServer.contains(name) &&
            (path.isEmpty() || client_.size(name) == QFileInfo(path).size()))
            continue;
        if (path.isEmpty())
            throw UploadError(QStringLiteral("o servidor não tem %1, de que este backup depende, e "
                                             "nenhuma pasta local o tem")
                                  .arg(name),
                              UploadError::Kind::Permanent);
        client_.put(path, name);
        if (!report_.chainSent.contains(name)) report_.chainSent << name;
    }
}

void thupload::connectToServer() {
    client_.Username = trimBlanks(values_.username);
    client_.Password = values_.password;  // as typed: blanks may belong to it
    client_.Host = trimBlanks(values_.host);
    client_.ServerKey = values_.serverKey;
    client_.Region = values_.region;
    client_.connect();
    const QString pin = client_.newPin();
    if (pin.isEmpty()) return;
    // Later attempts of this upload, and later uploads, require this key.
    values_.serverKey = pin;
    report_.presentedKey = pin;
    report_.pinnedKey = pin;
    ui_.run([pin](UploadView& view) { view.storeServerKey(pin); });
}

// A failure here leaves the new archive in place, and is reported only.
void thupload::removeOldArchives() {
    if (values_.keepNewest <= 0) return;
    try {
        const QStringList names = client_.list();
        for (const QString& name : restorePointsBeyondNewest(names, values_.keepNewest,
                                                             archiveName_, needs_.neededArchives)) {
            client_.remove(name);
            report_.removed << name;
        }
    } catch (const UploadError& failure) {
        qWarning("Upload: could not remove older archives: %s", failure.what());
        report_.retentionFailure = failure.message();
    }
}

// A failure here is reported only: the upload goes on.
void thupload::removeLeftoverParts() {
    try {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QStringList parts =
            leftoverParts(client_.list(), Destination::temporaryName(archiveName_));
        for (const QString& name : parts) {
            if (!isAbandoned(client_.modifiedTime(name), now)) continue;
            client_.remove(name);
            report_.leftoversRemoved << name;
        }
    } catch (const UploadError& failure) {
        qWarning("Upload: could not remove left-over temporary files: %s", failure.what());
        report_.leftoverFailure = failure.message();
    }
}

void thupload::MostraConectado() {
    showStatus(UploadStep::Connected, QStringLiteral("Conectado com o Servidor"));
}

void thupload::MostraTransferindo() {
    showStatus(UploadStep::Transferring, QStringLiteral("Iniciando Transferencia..."));
    showStatus(UploadStep::Transferring, QStringLiteral("Transferindo para o Servidor FTP"));
}

void thupload::MostraSucesso() {
    showStatus(UploadStep::Sent, QStringLiteral("Transferencia Realizada Com Sucesso!"));
}

void thupload::MostraTentando(int retry) {
    showStatus(UploadStep::Retrying,
               QStringLiteral("Tentando novamente (%1/%2)…").arg(retry).arg(kRetries));
}

// Waits until the face has shown it, so the steps keep pace with the upload.
void thupload::showStatus(UploadStep step, const QString& text) {
    ui_.run([step, text](UploadView& view) { view.uploadStatus(step, text); });
}

// Told the face by finish(), after the report.
void thupload::tellFailure(const QString& text) {
    message_ = text;
}

void thupload::reportProgress(qint64 sent, qint64 total) {
    if (sent == reportedSent_) return;
    const bool due = !sinceProgress_.isValid() || sinceProgress_.elapsed() >= kProgressIntervalMs;
    if (!due && sent != total) return;
    sinceProgress_.start();
    reportedSent_ = sent;
    ui_.post([sent, total](UploadView& view) { view.uploadProgress(sent, total); });
}
