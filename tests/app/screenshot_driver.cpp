// Saves a picture of the main window on every tab and of every kind of box
// the program shows, into the folder given as the first argument. Run by
// scripts/screenshots.sh under Xvfb (the xcb platform), never by the tests.
// The window works on a program folder of its own with a short source list,
// so the pictures do not depend on the files of the build folder. The history
// tab is shown with a few runs: older ones from a fixture history, two real
// backups of a small folder, then a search and the restore dialog on one.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <functional>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

#include "app/QuorvelApplication.h"
#include "app/archive_tree.h"
#include "app/layout_fonts.h"
#include "app/qt_dialogs.h"
#include "app/restore_dialog.h"
#include "app/startup.h"
#include "app/uFrmBackup.h"
#include "app/widgets/ButtonEdit.h"
#include "app/widgets/PageControl.h"
#include "history/history.h"
#include "platform/app_paths.h"
#include "platform/clock.h"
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

// The home's files, and the small tree the history's runs back up.
void writeSourceList(const QString& folder, const QString& sources) {
    QFile list(folder + QStringLiteral("/arquivos.ini"));
    if (!list.open(QIODevice::WriteOnly)) return;
    list.write((QDir::homePath() + QStringLiteral("/*.*\r\n")).toUtf8());
    list.write((QDir::homePath() + QStringLiteral("/.profile\r\n")).toUtf8());
    list.write((sources + QStringLiteral("/Documentos/*.*\r\n")).toUtf8());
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

// Older runs than the real ones: a failure without an archive and a partial
// run whose archive is gone.
void writeHistoryFixture(const QString& folder) {
    RunHistory history(folder + QStringLiteral("/historico.jsonl"));
    RunRecord failed;
    failed.start = QDateTime(QDate(2024, 3, 1), QTime(18, 30, 0));
    failed.end = failed.start.addSecs(4);
    failed.seconds = 4;
    failed.trigger = RunTrigger::Scheduled;
    failed.slot = 2;
    failed.outcome = BackupOutcome::NoArchive;
    failed.reasons << QStringLiteral("O destino principal não está acessível.");
    history.append(failed);
    RunRecord partial = failed;
    partial.start = QDateTime(QDate(2024, 3, 2), QTime(18, 30, 0));
    partial.end = partial.start.addSecs(125);
    partial.seconds = 125;
    partial.outcome = BackupOutcome::Partial;
    partial.archivePath = QStringLiteral("/mnt/backup/Backup_02032024183000.zip");
    partial.bytes = 48'700'000;
    partial.reasons = {QStringLiteral("/home/ana/.cache/trava: Permission denied")};
    history.append(partial);
}

// A small tree of sources, backed up twice (the report changed in between).
void backUpTwice(TForm1& window, const QString& primary, const QString& sources) {
    QDir(sources).mkpath(QStringLiteral("Documentos/Fotos"));
    const auto write = [&sources](const QString& name, const QByteArray& bytes) {
        QFile file(sources + u'/' + name);
        if (file.open(QIODevice::WriteOnly)) file.write(bytes);
    };
    write(QStringLiteral("Documentos/Relatorio.txt"), "primeira versão");
    write(QStringLiteral("Documentos/planilha.csv"), QByteArray(20000, 'x'));
    write(QStringLiteral("Documentos/Fotos/praia.jpg"), QByteArray(150000, '\x5a'));
    window.DESTINO_PRINCIPAL->setText(primary);
    // Only the small tree: the home's files would make the runs slow.
    for (int row = window.caminho->count() - 1; row >= 0; --row)
        if (!window.caminho->item(row)->text().startsWith(sources))
            delete window.caminho->item(row);
    for (int day = 4; day <= 5; ++day) {
        Clock::setNowForTests(QDateTime(QDate(2024, 3, day), QTime(18, 35, 12)));
        window.BtnConfirmar->click();
        for (int waited = 0; waited < 60000 && !window.BtnConfirmar->isEnabled(); waited += 100)
            settle(100);
        settle(300);
        write(QStringLiteral("Documentos/Relatorio.txt"), "segunda versão, mais longa");
    }
    Clock::resetForTests();
    for (QWidget* top : QApplication::topLevelWidgets())  // the result boxes
        if (top->inherits("QMessageBox")) top->close();
}

// The history tab after a search, and the restore dialog on the newest run
// with its first folder opened down to the files.
void saveHistory(TForm1& window, const QString& folder) {
    window.paginas->setCurrentWidget(window.cxTabSheet6);
    window.procurarArquivo->setText(QStringLiteral("relat"));
    window.procurar->click();
    settle(1500);
    window.historico->setCurrentItem(window.historico->topLevelItem(0));
    settle(300);
    save(&window, folder + QStringLiteral("/historico.png"));
    window.restaurar->click();
    settle(1500);
    auto* dialog = window.findChild<RestoreDialog*>();
    if (!dialog || !dialog->tree) {
        out << "no restore dialog\n";
        return;
    }
    for (QTreeWidgetItem* row = dialog->tree->topLevelItem(0); row;
         row = row->childCount() ? row->child(0) : nullptr) {
        row->setExpanded(true);
        if (row->text(0) == QStringLiteral("Documentos")) break;
    }
    settle(300);
    save(dialog, folder + QStringLiteral("/restauracao.png"));
    dialog->close();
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
    QFile::link(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/quorvel-verify"),
                programFolder.filePath(QStringLiteral("quorvel-verify")));
    QTemporaryDir primary, sources;
    writeSourceList(programFolder.path(), sources.path());
    writeHistoryFixture(programFolder.path());
    AppPaths::setProgramDirForTests(programFolder.path());

    TForm1 window;
    window.show();
    settle(300);
    out << "window " << window.width() << "x" << window.height() << "\n";
    saveTabs(window, folder);
    saveBoxes(folder);

    backUpTwice(window, primary.path(), sources.path());
    saveHistory(window, folder);
    window.shutDown();
    return 0;
}
