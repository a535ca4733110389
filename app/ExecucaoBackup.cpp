/*
 * Runs a backup on a worker thread: executa calls the pre-backup program, builds the name, has
 * arquiva write the archive and then copies it to the secondary folder. inicia and encerra are
 * called on the object's own thread, and trabalhador_ is touched only there; a non-null pointer
 * means a run is in progress. Cancelling is cooperative: encerra sets the atomic cancelado_, and
 * the worker looks at it between steps and in the archiver's callback. The result travels in
 * resultado_, which aoTerminar reads after the worker has ended.
 */
#include "app/ExecucaoBackup.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QThread>

#include "app/CopiaSegura.h"
#include "app/NomeArquivo.h"
#include "archive/tsqZip.h"
#include "platform/clock.h"
#include "util/funcoes.h"
#include "zip32.h"

namespace {

constexpr uint16_t SW_SHOW = 5;

// Bytes the sources hold, for the progress bar: a folder pattern counts its
// folder whole, a file its size. Links are not followed.
qint64 tamanhoDasFontes(const QStringList& fontes) {
    qint64 total = 0;
    for (const QString& fonte : fontes) {
        const QFileInfo info(fonte);
        if (info.fileName().contains('*') || info.fileName().contains('?')) {
            QDirIterator it(info.path(),
                            QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                it.next();
                if (!it.fileInfo().isSymLink()) total += it.fileInfo().size();
            }
        } else if (info.isFile()) {
            total += info.size();
        }
    }
    return total;
}

}  // namespace

ExecucaoBackup::ExecucaoBackup(TtsqZip& zip) : zip_(zip) {}

ExecucaoBackup::~ExecucaoBackup() {
    encerra();
}

bool ExecucaoBackup::inicia(const FotoBackup& foto) {
    if (trabalhador_) return false;
    // Cleared before the thread starts, or a cancel left from the last run would stop this one.
    cancelado_ = false;
    // The lambda holds its own copy of the snapshot, so the caller's may go away during the run.
    trabalhador_ = QThread::create([this, foto] { resultado_ = executa(foto); });
    connect(trabalhador_, &QThread::finished, this, &ExecucaoBackup::aoTerminar);
    trabalhador_->start();
    return true;
}

bool ExecucaoBackup::encerra(int limiteMs) {
    if (!trabalhador_) return true;
    cancelado_ = true;
    QDeadlineTimer prazo(limiteMs);
    // A worker waiting for the overwrite answer is released by dropping the
    // question still queued for this object (it then keeps the old copy).
    while (!trabalhador_->wait(20)) {
        // Destroying a queued blocking call wakes its sender. This thread is busy here and would
        // never answer the question, so without the removal both would wait. Done on each 20 ms
        // round, as the question may be posted after the first.
        QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
        if (prazo.hasExpired()) return false;
    }
    delete trabalhador_;
    trabalhador_ = nullptr;
    return true;
}

void ExecucaoBackup::aoTerminar() {
    if (!trabalhador_) return;  // already collected by encerra()
    // finished is emitted shortly before the thread really ends; wait() makes the delete valid and
    // the worker's write to resultado_ visible.
    trabalhador_->wait();
    delete trabalhador_;
    trabalhador_ = nullptr;
    // Emitted last, with trabalhador_ already null, so a slot may start the next run.
    emit terminado(resultado_);
}

// Runs on the worker.
ResultadoExecucao ExecucaoBackup::executa(const FotoBackup& foto) {
    ExecutaEAguarda(foto.programa, QString(), SW_SHOW);
    if (cancelado_) return {};
    // The clock is read after the program returns, so the name carries the time the archive
    // begins, not the time the run began.
    const QString nomeZip = NomeDoBackup(foto.esquemaNome, Clock::now());
    const QString caminhoZip = foto.principal + QStringLiteral("/") + nomeZip;
    emit nomeado(nomeZip, caminhoZip);

    ResultadoExecucao resultado;
    resultado.desfecho = arquiva(foto, caminhoZip);
    resultado.arquivoGravado = resultado.desfecho != DesfechoBackup::SemArquivo;
    if (!resultado.arquivoGravado || foto.secundario.isEmpty() || cancelado_) return resultado;

    const QString destino = foto.secundario + QStringLiteral("/") + nomeZip;
    const QFileInfo existente(destino);
    // Keeping the old copy is no failure: the archive's own outcome stands. A folder with that
    // name raises no question; CopiaSegura fails on it and the run ends as CopiaFalhou.
    if (existente.exists() && !existente.isDir() && !perguntaSobrescrita()) return resultado;
    const QString falha = CopiaSegura(caminhoZip, destino);
    if (!falha.isEmpty()) {
        qWarning("backup: copy to %s: %s", qUtf8Printable(destino), qUtf8Printable(falha));
        resultado.desfecho = DesfechoBackup::CopiaFalhou;
    }
    return resultado;
}

DesfechoBackup ExecucaoBackup::arquiva(const FotoBackup& foto, const QString& caminhoZip) {
    const qint64 total = tamanhoDasFontes(foto.fontes);
    qint64 feito = 0;
    zip_.OnService = [this, total, &feito](const char*, uint32_t tamanho, int32_t& resultado) {
        feito += tamanho;
        // Sources can grow after they were counted; the cap keeps the progress from passing its
        // total.
        emit progresso(qMin(feito, total), total);
        if (cancelado_) resultado = 1;
    };
    // The starting value stands if a call throws, so an older file of the same name isn't taken
    // for this run's archive.
    int32_t codigo = ZP_RESULT_NO_ARCHIVE;
    try {
        zip_.setZipFileName(caminhoZip);
        zip_.setFilesToZip(foto.fontes);
        codigo = zip_.ExecuteZip();
    } catch (const std::exception& erro) {
        // The run reports its own message for every failure; the component's
        // text goes to the log.
        qWarning("backup: %s", erro.what());
    }
    // The callback holds a reference to the local `feito` and must be gone before this method
    // returns.
    zip_.OnService = nullptr;
    if (!QFileInfo(caminhoZip).isFile()) return DesfechoBackup::SemArquivo;
    if (codigo == ZP_RESULT_OK) return DesfechoBackup::Sucesso;
    if (codigo == ZP_RESULT_SOURCES_MISSING) return DesfechoBackup::Parcial;
    return DesfechoBackup::SemArquivo;
}

bool ExecucaoBackup::perguntaSobrescrita() {
    bool substitui = false;
    // Must run on the worker: a blocking queued call from the receiver's own thread deadlocks. If
    // encerra drops the question, the lambda never runs and `substitui` stays false.
    QMetaObject::invokeMethod(
        this, [this, &substitui] { substitui = confirmaSobrescrita && confirmaSobrescrita(); },
        Qt::BlockingQueuedConnection);
    return substitui && !cancelado_;
}
