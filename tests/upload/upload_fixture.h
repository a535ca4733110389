// The upload tests' fixture: the queue and its worker with the window played
// by a recording view, the archives in a temporary folder, retry waits cut
// short, and, after each test, the checks that no password leaked into the
// log, a message box or the upload's report.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "recording_view.h"
#include "support/qt_print.h"
#include "support/remote_time_limits.h"
#include "support/test_files.h"
#include "upload/FtpClient.h"
#include "upload/UploadQueue.h"

// Whether a running process was started with `text` in its arguments.
bool inAnyCommandLine(const QString& text);

inline const QString kConnectionFailure = QStringLiteral(
    "não Foi Possivel se Conectar ao Servidor Remoto!\r"
    "Verifique os dados da Conexão e tente novamente mais tarde");
inline const QString kTransferring = QStringLiteral("Transferindo para o Servidor FTP");
inline const QString kSuccess = QStringLiteral("Transferencia Realizada Com Sucesso!");

class UploadTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Answers the FTP fields with this host, user and password.
    void useAccount(const QString& host, const QString& user, const QString& password);
    QString makeArchive(const QString& name, const QByteArray& bytes);
    // Queues a small archive and waits until its upload has ended.
    void uploadSmallArchive(const QString& name);
    // Waits, running the UI thread's events, until `uploads` uploads have ended;
    // meanwhile checks that no process shows the password in its arguments.
    bool waitForUploads(int uploads = 1);
    QStringList statusTexts() const;

    QStringList passwords_;  // that must not leak
    QTemporaryDir archives_;
    RecordingView view_;
    UploadQueue queue_{view_};
    bool passwordInArguments_ = false;

private:
    TimeLimitsForTest limits_{quickRetries()};
};
