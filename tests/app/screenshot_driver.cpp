// Saves a picture of the main window on every tab and of every kind of box
// the program shows, into the folder given as the first argument. Run by
// scripts/screenshots.sh under Xvfb (the xcb platform), never by the tests.
// The window works on a program folder of its own with a short source list,
// so the pictures do not depend on the files of the build folder.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <functional>

#include "app/QuorvelApplication.h"
#include "app/layout_fonts.h"
#include "app/qt_dialogs.h"
#include "app/startup.h"
#include "app/uFrmBackup.h"
#include "app/widgets/PageControl.h"
#include "platform/app_paths.h"
#include "util/funcoes.h"

namespace {

QTextStream out(stdout);

void settle(int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
}

void save(QWidget* widget, const QString& file) {
    if (!widget->grab().save(file)) {
        out << "could not write " << file << "\n";
        return;
    }
    out << file << " " << widget->width() << "x" << widget->height() << "\n";
}

// Opens a box through `open` and saves it once it is on screen; a box that
// waits for an answer is then closed, one that does not is closed too.
void saveBox(const QString& file, const std::function<void()>& open) {
    QTimer::singleShot(600, [file] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box) {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->isVisible() && top->inherits("QMessageBox")) box = top;
        }
        if (!box) {
            out << "no box for " << file << "\n";
            return;
        }
        save(box, file);
        box->close();
    });
    open();
    settle(800);
}

void logFontChoices() {
    for (const FontChoice& choice : useLayoutFonts()) {
        out << choice.family << " -> " << choice.substitute << ":";
        for (const Measured& m : choice.measured)
            out << "  " << m.family << " " << m.widest << "px (" << qRound(m.fill * 100) << "%)";
        out << "\n";
    }
}

void writeSourceList(const QString& folder) {
    QFile list(folder + QStringLiteral("/arquivos.ini"));
    if (!list.open(QIODevice::WriteOnly)) return;
    list.write((QDir::homePath() + QStringLiteral("/*.*\r\n")).toUtf8());
    list.write((QDir::homePath() + QStringLiteral("/.profile\r\n")).toUtf8());
}

void saveTabs(TForm1& window, const QString& folder) {
    for (int tab = 0; tab < window.paginas->count(); ++tab) {
        window.paginas->setCurrentIndex(tab);
        settle(tab == 0 ? 1500 : 300);  // the tree reads the folders in the background
        save(&window, QStringLiteral("%1/tab%2-%3.png")
                          .arg(folder)
                          .arg(tab + 1)
                          .arg(window.paginas->currentWidget()->objectName()));
    }
    window.paginas->setCurrentIndex(0);
}

void saveBoxes(const QString& folder) {
    const auto file = [&folder](const char* name) {
        return folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png");
    };
    saveBox(file("box-aviso"),
            [] { MensagemAviso(QStringLiteral("A Lista de Arquivos Para o Backup Está Vazia!")); });
    saveBox(file("box-programa-em-execucao"), [] {
        dialogs().message(QStringLiteral("Aviso"), QStringLiteral("Programa já em execução."),
                          DialogIcon::Error);
    });
    saveBox(file("box-caminho-principal"), [] {
        dialogs().message(applicationTitle(),
                          QStringLiteral("É Necessario Indicar o Caminho Principal"),
                          DialogIcon::None);
    });
    saveBox(file("result-sucesso"), [] {
        dialogs().showResult(applicationTitle(), QStringLiteral("Backup Efetuado com Sucesso!"),
                             DialogIcon::Warning, {});
    });
    saveBox(file("result-erro"), [] {
        dialogs().showResult(
            QStringLiteral("Erro"),
            QStringLiteral("Ocorreu Algum problema Durante o Backup, Tente Refazer!"),
            DialogIcon::Warning, QStringLiteral("/home/usuario/documento.txt: Permission denied"));
    });
    saveBox(file("question-sobrescrever"), [] {
        dialogs().confirm(
            QStringLiteral("Confirm"),
            QStringLiteral(
                "O Arquivo Selecionado Já Existe na Pasta Indicada... Deseja Sobrescreve-Lo?"));
    });
    saveBox(file("question-fechar"), [] {
        dialogs().confirm(applicationTitle(), QStringLiteral("Deseja fechar o programa? Os "
                                                             "backups agendados não serão "
                                                             "executados."));
    });
    saveBox(file("dialog-pasta"),
            [] { dialogs().pickFolder(QStringLiteral("Selecione a Pasta de Destino")); });
    saveBox(file("dialog-arquivo"), [] {
        dialogs().openFile({QStringLiteral("Selecione o Arquivo Bat que Executará o Backup"),
                            QStringLiteral("bat"),
                            {QStringLiteral("Arquivos Bat (*.bat)")},
                            QDir::homePath()});
    });
}

}  // namespace

int main(int argc, char** argv) {
    QuorvelApplication app(argc, argv);
    prepareApplication(app);
    QtDialogs qtDialogs;
    setDialogs(&qtDialogs);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(folder);
    logFontChoices();

    QTemporaryDir programFolder;
    QFile::link(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/libzip32.so"),
                programFolder.filePath(QStringLiteral("libzip32.so")));
    writeSourceList(programFolder.path());
    AppPaths::setProgramDirForTests(programFolder.path());

    TForm1 window;
    window.show();
    settle(300);
    out << "window " << window.width() << "x" << window.height() << "\n";
    saveTabs(window, folder);
    saveBoxes(folder);
    window.shutDown();
    return 0;
}
