// One backup run beside the UI thread: the pre-backup program, the archive's
// name, the archive through the archive component, and the secondary copy.
//
// Threads: the object lives on the UI thread; each run has one worker thread
// that owns the archive component until the run ends (one run at a time, the
// UI thread does not touch the component meanwhile). The worker hands the
// overwrite question to the UI thread and waits for the answer; names,
// progress and the end are queued to the UI thread. The run works from a
// snapshot of the settings and the list taken when it starts.
#pragma once

#include <QObject>
#include <QStringList>
#include <atomic>
#include <functional>

class QThread;
class TtsqZip;

struct FotoBackup {
    QString principal;    // primary folder, trimmed
    QString secundario;   // secondary folder, trimmed; empty: no copy
    QString programa;     // pre-backup program, trimmed; empty: none
    int esquemaNome = 1;  // item index of the naming scheme, -1 for none
    QStringList fontes;   // the source list, unchanged
};

enum class DesfechoBackup {
    Sucesso,      // archive written with every source, copy (if any) done
    Parcial,      // archive written, some sources missing or unreadable
    SemArquivo,   // no archive written
    CopiaFalhou,  // archive written, the secondary copy failed
};

struct ResultadoExecucao {
    DesfechoBackup desfecho = DesfechoBackup::SemArquivo;
    bool arquivoGravado = false;  // the archive stands in the primary folder
};

class ExecucaoBackup : public QObject {
    Q_OBJECT
public:
    explicit ExecucaoBackup(TtsqZip& zip);
    ~ExecucaoBackup() override;

    bool emAndamento() const { return trabalhador_ != nullptr; }

    // Starts a run; false (and nothing started) while one is in progress.
    bool inicia(const FotoBackup& foto);

    // Cancels a run in progress and waits for its worker. A pre-backup
    // program still running is not waited for longer than `limiteMs`;
    // answers whether the worker ended.
    bool encerra(int limiteMs = 10000);

    // Asked on the UI thread when the secondary copy exists already; true
    // replaces it. Unset, the old copy is kept.
    std::function<bool()> confirmaSobrescrita;

signals:
    void nomeado(const QString& nomeZip, const QString& caminhoZip);
    void progresso(qint64 feito, qint64 total);
    void terminado(const ResultadoExecucao& resultado);

private:
    ResultadoExecucao executa(const FotoBackup& foto);
    DesfechoBackup arquiva(const FotoBackup& foto, const QString& caminhoZip);
    bool perguntaSobrescrita();
    void aoTerminar();

    TtsqZip& zip_;
    QThread* trabalhador_ = nullptr;
    ResultadoExecucao resultado_;
    std::atomic<bool> cancelado_{false};
};
