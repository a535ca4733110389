// The main window's creation, its lifecycle (close to the tray, show again,
// end) and the application's error handling for its handlers.
#include "app/uFrmBackup.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include "app/AplicacaoQuorvel.h"
#include "app/ExecucaoBackup.h"
#include "archive/tsqZip.h"
#include "platform/app_paths.h"
#include "upload/UploadQueue.h"
#include "util/agendamento.h"

QPointer<TForm1> Form1;

namespace {
std::optional<bool> bandejaDeTeste;
}

bool TForm1::BandejaDisponivel() {
    return bandejaDeTeste.value_or(QSystemTrayIcon::isSystemTrayAvailable());
}

void TForm1::DefineBandejaParaTestes(std::optional<bool> disponivel) {
    bandejaDeTeste = disponivel;
}

// The pictures live in the window library, which is linked statically.
static void CarregaFiguras() {
    Q_INIT_RESOURCE(resources);
}

TForm1::TForm1(QWidget* parent) : QWidget(parent), tsqZip1(std::make_unique<TtsqZip>()) {
    CarregaFiguras();
    CriaControles();
    CentraNaTela();
    agendador = std::make_unique<Agendador>();
    execucao = std::make_unique<ExecucaoBackup>(*tsqZip1);
    IdFTP1 = std::make_unique<UploadQueue>(*this);
    Form1 = this;
    ConectaEventos();
    ConectaExecucao();
    // Connected before the load, so that a value the load changes is written
    // back in the control's own form.
    ConectaConfiguracoes();
    protegido([this] { FormCreate(); });
    Timer1->start();
}

TForm1::~TForm1() {
    Encerra();
}

bool TForm1::Encerra() {
    Timer1->stop();
    IdFTP1->shutdown();
    return execucao->encerra();
}

void TForm1::protegido(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        MostraErro(error);
    }
}

// The two load steps, each only when its own file exists. An error ends this
// handler and is reported; the window comes up all the same.
void TForm1::FormCreate() {
    if (QFile::exists(AppPaths::programFile(QStringLiteral("arquivos.ini")))) CarregaLista();
    if (QFile::exists(AppPaths::programFile(QStringLiteral("Quorvel.ini")))) CarregaConfiguracoes();
}

void TForm1::ConectaEventos() {
    liga(BtnFechar, &QPushButton::clicked, &TForm1::BtnFecharClick);
    liga(ShowWindow1, &QAction::triggered, &TForm1::ShowWindow1Click);
    liga(Exit1, &QAction::triggered, &TForm1::Exit1Click);
    connect(TrayIcon1, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason r) {
                if (r == QSystemTrayIcon::DoubleClick) ShowWindow1->trigger();
            });
    liga(qApp, &QGuiApplication::commitDataRequest, &TForm1::WMQueryEndSession);
    liga(cxButton1, &QPushButton::clicked, &TForm1::cxButton1Click);
    liga(cxButton2, &QPushButton::clicked, &TForm1::cxButton2Click);
    liga(BtnConfirmar, &QPushButton::clicked, &TForm1::BtnConfirmarClick);
    liga(Timer1, &QTimer::timeout, &TForm1::Timer1Timer);
    ConectaListaEArvore();
}

// Every close request comes here: the window hides to the tray unless the
// session is ending.
void TForm1::FormCloseQuery(bool& CanClose) {
    CanClose = FPodeFechar;
    if (!FPodeFechar) EscondeNaBandeja();
}

void TForm1::closeEvent(QCloseEvent* event) {
    bool canClose = false;
    FormCloseQuery(canClose);
    event->setAccepted(canClose);
    if (canClose) QCoreApplication::quit();
}

// Minimising hides the window to the tray, as a close request does.
void TForm1::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && BandejaDisponivel()) {
        QTimer::singleShot(0, this, [this] {
            setWindowState(windowState() & ~Qt::WindowMinimized);
            EscondeNaBandeja();
        });
    }
}

// With no notification area the window is minimised instead, so that it stays
// reachable from the task bar.
void TForm1::EscondeNaBandeja() {
    if (BandejaDisponivel()) {
        hide();
        TrayIcon1->show();
    } else {
        showMinimized();
    }
}

void TForm1::CentraNaTela() {
    if (const QScreen* tela = QGuiApplication::primaryScreen()) {
        const QRect area = tela->availableGeometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
}

void TForm1::WMQueryEndSession() {
    FPodeFechar = true;
}

void TForm1::BtnFecharClick() {
    close();
}

void TForm1::ShowWindow1Click() {
    showNormal();
    raise();
    activateWindow();
}

void TForm1::Exit1Click() {
    QCoreApplication::quit();
}
