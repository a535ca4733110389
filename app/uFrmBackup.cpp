// The main window's creation, its lifecycle (close to the tray, show again,
// end) and the application's error handling for its handlers.
#include "app/uFrmBackup.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include "app/QuorvelApplication.h"
#include "archive/tsqZip.h"
#include "job/BackupJob.h"
#include "job/unattended_driver.h"
#include "platform/app_paths.h"
#include "platform/autostart.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/error.h"

QPointer<TForm1> Form1;

namespace {
std::optional<bool> trayForTests;
}

bool TForm1::trayAvailable() {
    return trayForTests.value_or(QSystemTrayIcon::isSystemTrayAvailable());
}

void TForm1::setTrayAvailableForTests(std::optional<bool> available) {
    trayForTests = available;
}

// The pictures live in the window library, which is linked statically.
static void loadPictures() {
    Q_INIT_RESOURCE(resources);
}

TForm1::TForm1(QWidget* parent)
    : QWidget(parent),
      tsqZip1(std::make_unique<TtsqZip>()),
      pastasIcons_(std::make_unique<QFileIconProvider>()) {
    loadPictures();
    createControls();
    centreOnScreen();
    driver_ = std::make_unique<UnattendedDriver>();
    keeper_ =
        std::make_unique<PasswordKeeper>(AppPaths::settingsFile(QStringLiteral("Quorvel.ini")));
    job_ = std::make_unique<BackupJob>(*tsqZip1, this);
    Form1 = this;
    connectEvents();
    connectJob();
    connectDriver();
    connectPasswordKeeper();
    // Connected before the load, so that a value the load changes is written
    // back in the control's own form.
    connectSettings();
    // A settings or list file that cannot be used is reported in a box that
    // waits for nobody: the schedule's timer must start all the same.
    try {
        FormCreate();
    } catch (const std::exception& error) {
        dialogs().showResult(applicationTitle(), QString::fromUtf8(error.what()), DialogIcon::Error,
                             {});
    }
    driver_->settingsChanged();
    INICIAR_COM_SISTEMA->setChecked(Autostart::isEnabled());
    showPasswordPlaces();
    keeper_->start();
    showHistory();
    resumeUnfinishedUpload();
    QTimer::singleShot(0, this, [this] { driver_->catchUpIfDue(Clock::now()); });
    Timer1->start();
}

TForm1::~TForm1() {
    shutDown();
    delete pastasModel;  // its reading thread uses pastasIcons_
}

void TForm1::shutDown() {
    Timer1->stop();
    job_->shutDown();
}

// The archive of a run whose upload never ended (the program was ended or
// killed first) is sent now.
void TForm1::resumeUnfinishedUpload() {
    keeper_->readRequest(
        RunTrigger::Manual, 0,
        [this](const JobRequest& request) { job_->resumeUnfinishedUpload(request); },
        [this](const QString& reason) { showHistoryProblem(reason); });
}

void TForm1::guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        showError(error);
    }
}

// The two load steps, each only when its own file exists. An error ends this
// handler and is reported; the window comes up, its schedule running, all the same.
void TForm1::FormCreate() {
    if (QFile::exists(AppPaths::settingsFile(QStringLiteral("arquivos.ini")))) loadSourceList();
    if (QFile::exists(AppPaths::settingsFile(QStringLiteral("Quorvel.ini")))) loadSettings();
}

void TForm1::connectEvents() {
    connectHandler(BtnFechar, &QPushButton::clicked, &TForm1::BtnFecharClick);
    connectHandler(ShowWindow1, &QAction::triggered, &TForm1::ShowWindow1Click);
    connectHandler(Exit1, &QAction::triggered, &TForm1::Exit1Click);
    connect(TrayIcon1, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason r) {
                if (r == QSystemTrayIcon::DoubleClick) ShowWindow1->trigger();
            });
    connectHandler(qApp, &QGuiApplication::commitDataRequest, &TForm1::WMQueryEndSession);
    connectHandler(cxButton1, &QPushButton::clicked, &TForm1::cxButton1Click);
    connectHandler(cxButton2, &QPushButton::clicked, &TForm1::cxButton2Click);
    connectHandler(BtnConfirmar, &QPushButton::clicked, &TForm1::BtnConfirmarClick);
    connectHandler(Timer1, &QTimer::timeout, &TForm1::Timer1Timer);
    connectListAndTree();
}

// Every close request comes here: the window hides to the tray unless the
// session is ending. With no notification area a hidden window could not be
// reached again, so the user is asked whether to end the program instead, and
// a No minimises it.
void TForm1::FormCloseQuery(bool& CanClose) {
    CanClose = FPodeFechar;
    if (FPodeFechar) return;
    if (trayAvailable()) return hideToTray();
    CanClose = dialogs().confirm(
        applicationTitle(),
        QStringLiteral("Deseja fechar o programa? Os backups agendados não serão executados."));
    if (!CanClose) showMinimized();
}

void TForm1::closeEvent(QCloseEvent* event) {
    bool canClose = false;
    FormCloseQuery(canClose);
    event->setAccepted(canClose);
    if (canClose) endProgram();
}

// Leaves every event loop at once, a modal box's included. (quit() would
// first ask each window to close, and the window's answer is to hide.)
void TForm1::endProgram() {
    QCoreApplication::exit(0);
}

// Minimising hides the window to the tray, as a close request does.
void TForm1::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && trayAvailable()) {
        QTimer::singleShot(0, this, [this] {
            setWindowState(windowState() & ~Qt::WindowMinimized);
            hideToTray();
        });
    }
}

// With no notification area the window is minimised instead, so that it stays
// reachable from the task bar.
void TForm1::hideToTray() {
    if (trayAvailable()) {
        hide();
        TrayIcon1->show();
    } else {
        showMinimized();
    }
}

void TForm1::centreOnScreen() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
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
    endProgram();
}
