// The main window: every control of the layout, the handlers the layout names,
// and the lifecycle with the tray icon. The logic behind the handlers lives in
// the core units (settings, source list, backup run, scheduler, upload); this
// class reads and fills the controls and hands the work over.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/background_work.h"
#include "history/history_record.h"
#include "job/BackupJob.h"
#include "job/password_keeper.h"
#include "job/unattended_driver.h"
#include "restore/archive_search.h"
#include "upload/UploadFace.h"

class QAction;
class QCloseEvent;
class QFileSystemModel;
class QLabel;
class QCheckBox;
class QPlainTextEdit;
class QSpinBox;
class QTreeWidget;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QSystemTrayIcon;
class PageControl;
class QTimeEdit;
class QTimer;
class QTreeView;
class QFrame;
class QFileIconProvider;
class ButtonEdit;
class RadioGroup;
struct HistoryView;
struct SettingKey;
class TtsqZip;

class TForm1 : public QWidget, public UploadFace {
    Q_OBJECT
public:
    // Loads the archive library first: a failure ends the creation with its
    // message, before any control exists or any file is read.
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Fills the window from the program's two files; run by the constructor.
    void FormCreate();

    // Ends what runs beside the UI thread (a backup run, the uploads) so that
    // nothing touches the window or the archive component afterwards.
    void shutDown();

    // The controls, named as in the layout (also their objectName).
    PageControl* paginas = nullptr;
    QWidget* cxTabSheet1 = nullptr;
    QWidget* cxTabSheet2 = nullptr;
    QWidget* cxTabSheet3 = nullptr;
    QWidget* cxTabSheet4 = nullptr;
    QWidget* cxTabSheet5 = nullptr;
    QTreeView* pastas = nullptr;
    QFileSystemModel* pastasModel = nullptr;
    QPushButton* cxButton1 = nullptr;
    QPushButton* cxButton2 = nullptr;
    QListWidget* caminho = nullptr;
    RadioGroup* RGNomeArquivo = nullptr;
    ButtonEdit* EXECUTAR_APLICACAO = nullptr;
    ButtonEdit* DESTINO_PRINCIPAL = nullptr;
    ButtonEdit* DESTINO_SECUNDARIO = nullptr;
    RadioGroup* cxRadioGroup1 = nullptr;
    QTimeEdit* HORA_AGENDADA1 = nullptr;
    QTimeEdit* HORA_AGENDADA2 = nullptr;
    QTimeEdit* HORA_AGENDADA3 = nullptr;
    QTimeEdit* HORA_AGENDADA4 = nullptr;
    RadioGroup* cxRadioGroup2 = nullptr;
    QLineEdit* HOST = nullptr;
    QLineEdit* USUARIO = nullptr;
    QLineEdit* SENHA = nullptr;
    QLabel* semCriptografia = nullptr;    // beside HOST: "sem criptografia" for plain FTP
    QLabel* chaveServidor = nullptr;      // the pinned server key's fingerprint
    QPushButton* aceitarChave = nullptr;  // takes the key the server presents now
    QCheckBox* VERIFICAR = nullptr;
    QSpinBox* MANTER = nullptr;
    RadioGroup* TIPO_BACKUP = nullptr;  // full, differential, incremental
    QSpinBox* COMPLETO_A_CADA = nullptr;
    QCheckBox* RECUPERAR = nullptr;
    QCheckBox* INICIAR_COM_SISTEMA = nullptr;
    QWidget* cxTabSheet6 = nullptr;
    QWidget* cxTabSheet7 = nullptr;  // "Opções": the archive's options
    QTreeWidget* historico = nullptr;
    QPlainTextEdit* motivos = nullptr;
    // The way back: the selected run's or version's archive.
    QPushButton* abrirPasta = nullptr;
    QPushButton* verConteudo = nullptr;
    QPushButton* restaurar = nullptr;
    QLineEdit* procurarArquivo = nullptr;  // a part of a file's name
    QPushButton* procurar = nullptr;
    QTreeWidget* versoes = nullptr;  // the versions the search found
    QMenu* menuArquivo = nullptr;    // the three actions on a row
    QLabel* ultimoBackup = nullptr;
    QLineEdit* SENHA_ARQUIVO = nullptr;
    QLineEdit* confirmacaoSenhaArquivo = nullptr;  // not stored: must equal SENHA_ARQUIVO
    QLabel* cxImage1 = nullptr;
    QLabel* pastaConfiguracoes = nullptr;  // on "Sobre": the folder that holds the settings
    QLabel* avisoChaveiro =
        nullptr;  // on "Sobre": the file keeps the passwords, when no keyring answers
    QPushButton* BtnFechar = nullptr;
    QFrame* Panel1 = nullptr;
    QLabel* mensagem = nullptr;
    QPushButton* BtnConfirmar = nullptr;
    QProgressBar* progresso = nullptr;
    QLabel* fase = nullptr;  // the run's phase, beside the progress bar
    QTimer* Timer1 = nullptr;
    QSystemTrayIcon* TrayIcon1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* ShowWindow1 = nullptr;
    QAction* Exit1 = nullptr;
    std::unique_ptr<TtsqZip> tsqZip1;

    // Handlers of the layout's events.
    void FormCloseQuery(bool& CanClose);
    void WMQueryEndSession();
    void BtnFecharClick();
    void ShowWindow1Click();
    void Exit1Click();
    void cxButton1Click();
    void cxButton2Click();
    void caminhoMouseUp();
    void EXECUTAR_APLICACAOPropertiesButtonClick();
    void DESTINO_PRINCIPALPropertiesButtonClick();
    void DESTINO_SECUNDARIOPropertiesButtonClick();
    void cxTextEdit1PropertiesChange();
    void INICIAR_COM_SISTEMAClick();
    void SENHA_ARQUIVOPropertiesChange();
    void showArchivePasswordMatch();
    void showServerTrust();
    void acceptNewServerKey();
    void offerServerKey(const QString& host, const QString& presented);
    bool archivePasswordsMatch() const;
    void BtnConfirmarClick();
    void Timer1Timer();

    void GravaIni(const QString& section, const QString& key, const QString& value);
    void LeIni(const QString& section, const QString& key, QString& value);
    int TipoCaminho(const QString& caminho) const;

    // For tests and the upload: the state the run leaves behind.
    bool mayClose() const { return FPodeFechar; }
    QString archivePath() const { return FCaminhoZip; }
    QString archiveName() const { return FNomeZip; }
    bool backupInProgress() const;
    BackupRun& backupRunForTests() { return job_->runForTests(); }
    // Whether the history's newest read has not reached the window yet.
    bool historyPending() const { return historyShown_ != historyReads_; }

    // The tray icon's picture (UnattendedDriver decides it).
    TrayState trayState() const;

    // Whether the desktop has a notification area; tests may decide.
    static bool trayAvailable();
    static void setTrayAvailableForTests(std::optional<bool> available);

    // The uploads in the window, on the UI thread: the tabs, the status
    // label, the failure's box and the progress bar, which the run feeds too.
    void uploadStarted() override;
    void uploadsDone() override;
    void uploadStatus(UploadStep step, const QString& text) override;
    void uploadProgress(qint64 sent, qint64 total) override;
    void uploadFailed(const QString& message) override;
    void showProgress(qint64 done, qint64 total);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Mouse-up over the list box, and the right click that selects in the tree.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void centreOnScreen();
    QWidget* newTab(const char* name, const char* picture, const QString& title);
    void createGeneralTab();
    void showHomeFolder();
    void watchTree(QObject* watched, QEvent* event);
    void createBasicTab();
    void createOptionsTab();
    void createScheduleTab();
    void createFtpTab();
    void createAboutTab();
    void createBackupKindGroup();
    void createHistoryTab();
    void createHistoryActions();
    void createPanel(int top);
    void createTray();
    void defineFocusOrder();
    void connectEvents();
    void connectListAndTree();
    void connectSettings();
    void connectJob();

    // Connects a control's signal to one of the handlers above.
    template <typename Sender, typename Signal>
    void connectHandler(Sender* sender, Signal signal, void (TForm1::*handler)()) {
        connect(sender, signal, this,
                [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    }

    void loadSourceList();
    void saveSourceList();
    void loadSettings();
    // Writes `value` under the key of the setting that `control` holds.
    void writeControlSetting(const QWidget* control, const QString& value);
    void settingChanged(QWidget* control, const SettingKey& key);
    // The entries of the source list box, in order.
    QStringList listEntries() const;
    void startRun(RunTrigger trigger, int slot);
    void ExecutaBackup(RunTrigger trigger, int slot);
    void requestUnreadable(RunTrigger trigger, const QString& reason);
    void startJob(JobRequest request);
    void refuseRun(RunTrigger trigger, const QString& reason);
    void finishBackup(const JobRunEnd& end);
    void hideToTray();
    void endProgram();

    // Unattended operation (uFrmBackupHistorico.cpp).
    void connectDriver();
    void resumeUnfinishedUpload();
    void showHistoryProblem(const QString& reason);
    void showHistory();
    void fillHistory(const HistoryView& view);

    // The history tab's way back (uFrmBackupRestauracao.cpp).
    void connectHistoryActions();
    void showRunReasons();
    void showArchiveActions();
    // The archive of the selected run or version, and the entry of a version.
    QString selectedArchive() const;
    QString selectedEntry() const;
    // Finds the selected archive's copy away from the UI thread, then `then`.
    void withSelectedArchive(bool readEntries, std::function<void(const FoundArchive&)> then);
    void openArchiveFolder();
    void showArchiveContents();
    void openRestore();
    void searchVersions();
    void showVersions(const QString& text, const VersionSearch& search);
    void notifyUnattended(const QString& line);
    void showTrayState(TrayState state);

    // The keyring (uFrmBackupChaveiro.cpp).
    void connectPasswordKeeper();
    void keyringAnswered(bool answers);
    void showPasswordPlaces();
    void passwordTyped(QLineEdit* field);

    // Runs a handler; an error goes to the application's error handling.
    void guarded(const std::function<void()>& handler);

    bool FPodeFechar = false;
    bool followsHome_ = true;  // the tree keeps its home in view until the user moves in it
    QString FCaminhoZip;
    QString FNomeZip;
    BackupSnapshot runSnapshot_;       // what the run in progress, or the last one, works from
    int historyReads_ = 0;             // reads of the history asked for, the newest shown
    int historyShown_ = 0;             // the read the "Histórico" tab shows
    QString historyProblem_;           // why the history cannot be used; empty when it can
    QString acceptedArchivePassword_;  // the archive password field's last accepted text
    static constexpr int kMaxArchivePasswordBytes = 255;
    std::unique_ptr<UnattendedDriver> driver_;
    std::unique_ptr<PasswordKeeper> keeper_;
    std::unique_ptr<BackupJob> job_;
    // The tree's icons; the model, which reads with them in the background,
    // ends first (in the destructor).
    std::unique_ptr<QFileIconProvider> pastasIcons_;
    QList<FileVersion> versions_;  // the rows of versoes, in order
    // Last: its threads end before anything their results refer to.
    std::unique_ptr<BackgroundWork> background_;
};

// The main window, process-wide; set while it exists.
extern QPointer<TForm1> Form1;
