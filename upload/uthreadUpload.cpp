#include "upload/uthreadUpload.h"

#include <QtGlobal>

#include "util/funcoes.h"

namespace {

constexpr StatusColour kGreen{0, 128, 0};
constexpr StatusColour kRed{255, 0, 0};
// The progress bar is fed at most this often, and once more at the end.
constexpr qint64 kProgressIntervalMs = 100;

}  // namespace

const QString thupload::kConnectionFailure = QStringLiteral(
    "não Foi Possivel se Conectar ao Servidor Remoto!\r"
    "Verifique os dados da Conexão e tente novamente mais tarde");

thupload::thupload(UiLink& ui, FtpClient& client, QString zipPath, QString zipName,
                   std::function<bool()> noneWaiting)
    : ui_(ui),
      client_(client),
      zipPath_(std::move(zipPath)),
      zipName_(std::move(zipName)),
      noneWaiting_(std::move(noneWaiting)) {}

void thupload::Execute() {
    auto values = std::make_shared<ConnectionValues>();
    const bool started = ui_.run([values](UploadView& view) {
        view.disableTabs();
        *values = view.connectionValues();
    });
    if (!started) return;  // the program is ending

    client_.onProgress = [this](qint64 sent, qint64 total) { reportProgress(sent, total); };
    if (connectToServer(*values)) sendFile();
    client_.onProgress = nullptr;

    ui_.run([noneWaiting = noneWaiting_](UploadView& view) {
        if (noneWaiting()) view.enableTabs();
    });
    client_.Disconnect();
}

bool thupload::connectToServer(const ConnectionValues& values) {
    try {
        client_.Username = trimBlanks(values.username);
        client_.Password = trimBlanks(values.password);
        client_.Host = trimBlanks(values.host);
        client_.Passive = true;
        client_.Connect();
    } catch (const std::exception& failure) {
        // The box gives no reason; the log keeps it (it never holds the password).
        qWarning("FTP upload: no connection: %s", failure.what());
        showMessage(kConnectionFailure);
        return false;
    }
    return client_.Connected();
}

void thupload::sendFile() {
    MostraConectado();
    MostraTransferindo();
    try {
        client_.Put(zipPath_, zipName_);
    } catch (const std::exception& failure) {
        showMessage(QString::fromUtf8(failure.what()));
        return;
    }
    MostraSucesso();
}

void thupload::MostraConectado() {
    ui_.run([](UploadView& view) {
        view.showStatus(QStringLiteral("Conectado com o Servidor"), kGreen,
                        Repaint::LabelAndWindow);
    });
}

void thupload::MostraTransferindo() {
    ui_.run([](UploadView& view) {
        view.showStatus(QStringLiteral("Iniciando Transferencia..."), std::nullopt,
                        Repaint::LabelAndWindow);
        view.showStatus(QStringLiteral("Transferindo para o Servidor FTP"), std::nullopt,
                        Repaint::LabelAndWindow);
    });
}

void thupload::MostraSucesso() {
    ui_.run([](UploadView& view) {
        view.showStatus(QStringLiteral("Transferencia Realizada Com Sucesso!"), kRed,
                        Repaint::Label);
    });
}

void thupload::showMessage(const QString& text) {
    ui_.run([text](UploadView& view) { view.showMessage(text); });
}

void thupload::reportProgress(qint64 sent, qint64 total) {
    if (sent == reportedSent_) return;
    const bool due = !sinceProgress_.isValid() || sinceProgress_.elapsed() >= kProgressIntervalMs;
    if (!due && sent != total) return;
    sinceProgress_.start();
    reportedSent_ = sent;
    ui_.post([sent, total](UploadView& view) { view.showProgress(sent, total); });
}
