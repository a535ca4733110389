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

#include "upload/UploadView.h"

class QAction;
class QCloseEvent;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QSystemTrayIcon;
class QTabWidget;
class QTimeEdit;
class QTimer;
class QTreeView;
class QFrame;
class ButtonEdit;
class RadioGroup;
class TtsqZip;
class Agendador;
class ExecucaoBackup;
class UploadQueue;
struct ResultadoExecucao;

class TForm1 : public QWidget, public UploadView {
    Q_OBJECT
public:
    // Loads the archive library first: a failure ends the creation with its
    // message, before any control exists or any file is read.
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Fills the window from the program's two files; run by the constructor.
    void FormCreate();

    // Ends what runs beside the UI thread (a backup run, the uploads) so that
    // nothing touches the window or the archive component afterwards. False
    // when a run could not be ended (its pre-backup program still runs).
    bool Encerra();

    // The controls, named as in the layout (also their objectName).
    QTabWidget* paginas = nullptr;
    QWidget* cxTabSheet1 = nullptr;
    QWidget* cxTabSheet2 = nullptr;
    QWidget* cxTabSheet3 = nullptr;
    QWidget* cxTabSheet4 = nullptr;
    QWidget* cxTabSheet5 = nullptr;
    QTreeView* pastas = nullptr;
    QFileSystemModel* pastasModelo = nullptr;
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
    QLabel* cxImage1 = nullptr;
    QPushButton* BtnFechar = nullptr;
    QFrame* Panel1 = nullptr;
    QLabel* mensagem = nullptr;
    QPushButton* BtnConfirmar = nullptr;
    QProgressBar* progresso = nullptr;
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
    void RGNomeArquivoPropertiesChange();
    void EXECUTAR_APLICACAOPropertiesButtonClick();
    void EXECUTAR_APLICACAOPropertiesChange();
    void DESTINO_PRINCIPALPropertiesButtonClick();
    void DESTINO_PRINCIPALPropertiesChange();
    void DESTINO_SECUNDARIOPropertiesButtonClick();
    void DESTINO_SECUNDARIOPropertiesChange();
    void cxRadioGroup1PropertiesChange();
    void HORA_AGENDADA1PropertiesChange();
    void HORA_AGENDADA2PropertiesChange();
    void HORA_AGENDADA3PropertiesChange();
    void HORA_AGENDADA4PropertiesChange();
    void cxRadioGroup2PropertiesChange();
    void cxTextEdit1PropertiesChange();
    void USUARIOPropertiesChange();
    void SENHAPropertiesChange();
    void BtnConfirmarClick();
    void Timer1Timer();

    void GravaIni(const QString& secao, const QString& chave, const QString& valor);
    void LeIni(const QString& secao, const QString& chave, QString& valor);
    QString Criptografar(const QString& texto) const;
    int TipoCaminho(const QString& caminho) const;

    // For tests and the upload: the state the run leaves behind.
    bool podeFechar() const { return FPodeFechar; }
    QString caminhoZip() const { return FCaminhoZip; }
    QString nomeZip() const { return FNomeZip; }
    bool backupEmAndamento() const;

    // Whether the desktop has a notification area; tests may decide.
    static bool BandejaDisponivel();
    static void DefineBandejaParaTestes(std::optional<bool> disponivel);

    // What an upload asks of the window, on the UI thread.
    void disableTabs() override;
    void enableTabs() override;
    ConnectionValues connectionValues() override;
    void showStatus(const QString& text, std::optional<StatusColour> colour,
                    Repaint repaint) override;
    void showMessage(const QString& text) override;
    void showProgress(qint64 sent, qint64 total) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Mouse-up over the list box, and the right click that selects in the tree.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CriaControles();
    void CentraNaTela();
    QWidget* NovaAba(const char* nome, const char* figura, const QString& titulo);
    void CriaAbaGeral();
    void CriaAbaBasico();
    void CriaAbaAgendamento();
    void CriaAbaFtp();
    void CriaAbaSobre();
    void CriaPainel();
    void CriaBandeja();
    void DefineOrdemDeFoco();
    void ConectaEventos();
    void ConectaListaEArvore();
    void ConectaConfiguracoes();
    void ConectaExecucao();

    // Connects a control's signal to one of the handlers above.
    template <typename Emissor, typename Sinal>
    void liga(Emissor* emissor, Sinal sinal, void (TForm1::*handler)()) {
        connect(emissor, sinal, this,
                [this, handler] { protegido([this, handler] { (this->*handler)(); }); });
    }

    void CarregaLista();
    void GravaLista();
    void CarregaConfiguracoes();
    // Writes `valor` under the key of the setting that `controle` holds.
    void GravaControle(const QWidget* controle, const QString& valor);
    // The entries of the source list box, in order.
    QStringList EntradasDaLista() const;
    void ExecutaBackup();
    void TerminaBackup(const ResultadoExecucao& resultado);
    void EscondeNaBandeja();

    // Runs a handler; an error goes to the application's error handling.
    void protegido(const std::function<void()>& handler);

    bool FPodeFechar = false;
    bool FEmAndamento = false;  // a run, from its start request to its end
    bool FEnviaFtp = false;     // the run in progress sends its archive
    QString FCaminhoZip;
    QString FNomeZip;
    std::unique_ptr<Agendador> agendador;
    std::unique_ptr<ExecucaoBackup> execucao;
    std::unique_ptr<UploadQueue> IdFTP1;
};

// The main window, process-wide; set while it exists.
extern QPointer<TForm1> Form1;
