// The history tab as the way back: the run list, the restore dialog on a
// row, the search for a file's versions, and two window habits (moving the
// borderless window by its tab rows, a readable placeholder). Real archives:
// written by a backup run through the window, or by `zip -r -y`. The restore
// engine itself is tested with the restore layer; here, what the window asks
// of it and shows.
#include <QDirIterator>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <cmath>

#include "app/archive_contents_dialog.h"
#include "app/archive_tree.h"
#include "app/restore_dialog.h"
#include "app/widgets/ButtonEdit.h"
#include "app/widgets/MultiRowTabBar.h"
#include "app/widgets/PageControl.h"
#include "history/history.h"
#include "platform/clock.h"
#include "support/test_files.h"
#include "window_fixture.h"

namespace {

class RestoreWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(primary.isValid() && sources.isValid() && target.isValid() &&
                    secondary.isValid());
    }

    // The window with the primary folder set and `entries` as the source list.
    TForm1& windowWith(const QStringList& entries = {}) {
        return createWindowWith(entries, primary.path());
    }

    // A backup run through the window at `when`; its archive's path.
    QString backUpAt(TForm1& j, const QDateTime& when) {
        Clock::setNowForTests(when);
        const qsizetype before = scriptedDialogs().shown.size();
        j.BtnConfirmar->click();
        EXPECT_TRUE(
            waits([&] { return !j.backupInProgress() && scriptedDialogs().shown.size() > before; },
                  120000));
        EXPECT_TRUE(waits([&] { return !j.historyPending(); }, 10000));
        EXPECT_EQ(scriptedDialogs().shown.last().text,
                  QStringLiteral("Backup Efetuado com Sucesso!"));
        return j.archivePath();
    }

    // `zip -r -y` of `names` (relative to the sources) into the primary
    // folder, and a history line that names the archive.
    QString zipOfSources(const QStringList& names) {
        const QString archive = primary.filePath("Backup_01022024101500.zip");
        QProcess zip;
        zip.setWorkingDirectory(sources.path());
        zip.start("zip", QStringList{"-q", "-r", "-y", archive} + names);
        EXPECT_TRUE(zip.waitForFinished(30000) && zip.exitCode() == 0)
            << zip.readAllStandardError().toStdString();
        RunRecord run;
        run.start = QDateTime(QDate(2024, 2, 1), QTime(10, 15, 0));
        run.end = run.start.addSecs(3);
        run.seconds = 3;
        run.archivePath = archive;
        run.bytes = QFileInfo(archive).size();
        run.outcome = BackupOutcome::Success;
        RunHistory(program("historico.jsonl")).append(run);
        return archive;
    }

    // Selects the history's row and opens the restore dialog from it.
    RestoreDialog* restoreFromRow(TForm1& j, int row) {
        j.historico->setCurrentItem(j.historico->topLevelItem(row));
        EXPECT_TRUE(j.restaurar->isEnabled());
        j.restaurar->click();
        return dialogOf<RestoreDialog>(j);
    }

    template <typename Dialog>
    Dialog* dialogOf(TForm1& j) {
        Dialog* dialog = nullptr;
        waits([&] { return (dialog = j.findChild<Dialog*>()) != nullptr; }, 30000);
        return dialog;
    }

    // Into the target folder with the rule, then waits for the summary.
    void restoreInto(RestoreDialog& dialog, QRadioButton* rule = nullptr) {
        dialog.otherFolder->click();
        dialog.folder->setText(target.path());
        if (rule) rule->click();
        dialog.restoreButton->click();
        ASSERT_TRUE(waits(
            [&] { return !dialog.running() && !dialog.summary->toPlainText().isEmpty(); }, 60000));
    }

    // Every file under the target, by its path below it, with its bytes.
    QMap<QString, QByteArray> restoredFiles() const {
        QMap<QString, QByteArray> files;
        QDirIterator it(target.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files[path.mid(target.path().size() + 1)] = readBytes(path);
        }
        return files;
    }

    QTemporaryDir primary, sources, target, secondary;
};

const QDateTime kMonday(QDate(2024, 3, 4), QTime(18, 35, 42));

RunRecord runAt(const QDateTime& start, double seconds, qint64 bytes, const QString& archive) {
    RunRecord run;
    run.start = start;
    run.end = start.addSecs(qint64(seconds));
    run.seconds = seconds;
    run.bytes = bytes;
    run.archivePath = archive;
    run.outcome = archive.isEmpty() ? BackupOutcome::NoArchive : BackupOutcome::Success;
    return run;
}

}  // namespace

// Newest first: the start to the minute, the size, the duration, the
// archive's name; the start's column wide enough for its text.
TEST_F(RestoreWindowTest, HistoryRowsShowTheStartToTheMinuteTheSizeAndTheDuration) {
    RunHistory history(program("historico.jsonl"));
    history.append(runAt(kMonday, 3723, 2'500'000'000, "/backups/Backup_3.zip"));
    history.append(runAt(kMonday.addDays(1), 65.4, 12'345'678, "/backups/Backup_2.zip"));
    history.append(runAt(kMonday.addDays(2), 42, 0, {}));
    TForm1& j = windowWith();

    struct Row {
        const char* start;
        const char* size;
        const char* duration;
        const char* archive;
    };
    const Row rows[] = {{"06/03/2024 18:35", "", "42 s", ""},
                        {"05/03/2024 18:35", "12,3 MB", "1 min 05 s", "Backup_2.zip"},
                        {"04/03/2024 18:35", "2,5 GB", "1 h 02 min", "Backup_3.zip"}};
    ASSERT_EQ(j.historico->topLevelItemCount(), 3);
    for (int i = 0; i < 3; ++i) {
        const QTreeWidgetItem* item = j.historico->topLevelItem(i);
        EXPECT_EQ(item->text(0), QString::fromUtf8(rows[i].start)) << i;
        EXPECT_EQ(item->text(3), QString::fromUtf8(rows[i].size)) << i;
        EXPECT_EQ(item->text(4), QString::fromUtf8(rows[i].duration)) << i;
        EXPECT_EQ(item->text(5), QString::fromUtf8(rows[i].archive)) << i;
    }
    const int startWidth = QFontMetrics(j.historico->font()).horizontalAdvance("06/03/2024 18:35");
    EXPECT_GT(j.historico->header()->sectionSize(0), startWidth);

    // A run without an archive has nothing to open.
    j.historico->setCurrentItem(j.historico->topLevelItem(0));
    EXPECT_FALSE(j.abrirPasta->isEnabled());
    EXPECT_FALSE(j.restaurar->isEnabled());
    j.historico->setCurrentItem(j.historico->topLevelItem(1));
    EXPECT_TRUE(j.abrirPasta->isEnabled());
}

TEST_F(RestoreWindowTest, RestoreOnARowPutsTheWholeTreeIntoAnotherFolder) {
    QDir(sources.path()).mkpath("docs/sub");
    writeBytes(sources.filePath("docs/leia.txt"), "conteúdo");
    writeBytes(sources.filePath("docs/sub/dados.bin"), QByteArray(300000, '\x7f'));
    TForm1& j = windowWith({sources.filePath("docs") + "/*.*"});
    backUpAt(j, kMonday);

    RestoreDialog* dialog = restoreFromRow(j, 0);
    ASSERT_NE(dialog, nullptr);
    restoreInto(*dialog);

    const QString docs = sources.filePath("docs").mid(1);  // its name in the archive
    QMap<QString, QByteArray> expected;
    expected[docs + "/leia.txt"] = "conteúdo";
    expected[docs + "/sub/dados.bin"] = QByteArray(300000, '\x7f');
    EXPECT_EQ(restoredFiles(), expected);
    // Files and folders are counted apart.
    EXPECT_TRUE(dialog->summary->toPlainText().contains("Restaurados: 2 (arquivos e links)"))
        << dialog->summary->toPlainText().toStdString();
    EXPECT_TRUE(dialog->summary->toPlainText().contains("Pastas criadas: "));
    EXPECT_EQ(dialog->progress->value(), dialog->progress->maximum());
}

// One file checked in the tree, its folder opened only on the way to it.
TEST_F(RestoreWindowTest, OneFilePickedInTheTreeIsAllThatIsRestored) {
    QDir(sources.path()).mkpath("pasta/funda");
    writeBytes(sources.filePath("pasta/a.txt"), "a");
    writeBytes(sources.filePath("pasta/funda/b.txt"), "b");
    writeBytes(sources.filePath("c.txt"), "c");
    zipOfSources({"pasta", "c.txt"});
    TForm1& j = windowWith();

    RestoreDialog* dialog = restoreFromRow(j, 0);
    ASSERT_NE(dialog, nullptr);
    ArchiveTree& tree = *dialog->tree;
    ASSERT_EQ(tree.topLevelItemCount(), 2);
    EXPECT_EQ(tree.topLevelItem(0)->text(0), "pasta");  // folders first
    EXPECT_EQ(tree.topLevelItem(0)->childCount(), 0);   // not made before it opens
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        tree.topLevelItem(i)->setCheckState(0, Qt::Unchecked);
    tree.topLevelItem(0)->setExpanded(true);
    QTreeWidgetItem* deep = tree.rowOf("pasta/funda/b.txt");
    ASSERT_NE(deep, nullptr);
    deep->setCheckState(0, Qt::Checked);
    EXPECT_EQ(tree.topLevelItem(0)->checkState(0), Qt::PartiallyChecked);

    restoreInto(*dialog);
    EXPECT_EQ(restoredFiles(), (QMap<QString, QByteArray>{{"pasta/funda/b.txt", "b"}}));
}

TEST_F(RestoreWindowTest, KeepBothLeavesTheExistingFileAndWritesTheRestoredOneBesideIt) {
    writeBytes(sources.filePath("nota.txt"), "da cópia");
    zipOfSources({"nota.txt"});
    writeBytes(target.filePath("nota.txt"), "de agora");
    TForm1& j = windowWith();

    RestoreDialog* dialog = restoreFromRow(j, 0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->skipExisting->isChecked());  // the default rule
    restoreInto(*dialog, dialog->keepBoth);

    const QMap<QString, QByteArray> files = restoredFiles();
    ASSERT_EQ(files.size(), 2) << files.keys().join(", ").toStdString();
    EXPECT_EQ(files.value("nota.txt"), "de agora");
    const QString beside = files.lastKey() == "nota.txt" ? files.firstKey() : files.lastKey();
    EXPECT_TRUE(beside.startsWith("nota (restaurado ") && beside.endsWith(").txt"))
        << beside.toStdString();
    EXPECT_EQ(files.value(beside), "da cópia");
    EXPECT_TRUE(dialog->summary->toPlainText().contains("Mantidos ambos: 1"))
        << dialog->summary->toPlainText().toStdString();
}

// The settings' password is not the archive's: nothing is written, the box
// says so, and the archive's own password typed in the dialog opens it.
TEST_F(RestoreWindowTest, AWrongPasswordWritesNothingAndAnotherCanBeTried) {
    writeBytes(sources.filePath("segredo.txt"), "sigiloso");
    TForm1& j = windowWith({sources.filePath("segredo.txt")});
    for (QLineEdit* field : {j.SENHA_ARQUIVO, j.confirmacaoSenhaArquivo}) field->setText("antiga");
    backUpAt(j, kMonday);
    for (QLineEdit* field : {j.SENHA_ARQUIVO, j.confirmacaoSenhaArquivo}) field->setText("nova");

    RestoreDialog* dialog = restoreFromRow(j, 0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->password->isVisibleTo(dialog));
    restoreInto(*dialog);
    EXPECT_EQ(scriptedDialogs().messageTexts().last(),
              QStringLiteral("Senha do Arquivo Incorreta!"));
    EXPECT_TRUE(namesIn(target.path()).isEmpty());
    ASSERT_TRUE(dialog->password->isVisibleTo(dialog));
    EXPECT_EQ(dialog->password->echoMode(), QLineEdit::Password);

    dialog->password->setText("antiga");
    restoreInto(*dialog);
    EXPECT_EQ(restoredFiles().value(sources.filePath("segredo.txt").mid(1)), "sigiloso");
}

// Two runs hold two versions of the file; the older one, chosen in the list,
// is the one the dialog checks and restores.
TEST_F(RestoreWindowTest, TheSearchListsAFilesVersionsAcrossRunsAndRestoresTheOneChosen) {
    writeBytes(sources.filePath("Relatorio.txt"), "primeira versão");
    writeBytes(sources.filePath("outro.txt"), "não procurado");
    TForm1& j = windowWith({sources.filePath("Relatorio.txt"), sources.filePath("outro.txt")});
    const QString older = backUpAt(j, kMonday);
    writeBytes(sources.filePath("Relatorio.txt"), "segunda versão, mais longa");
    const QString newer = backUpAt(j, kMonday.addDays(1));

    j.procurarArquivo->setText("RELAT");
    j.procurar->click();
    ASSERT_TRUE(waits([&] { return j.versoes->topLevelItemCount() > 0; }, 30000));
    ASSERT_EQ(j.versoes->topLevelItemCount(), 2);
    QStringList archives;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(j.versoes->topLevelItem(i)->text(0), "Relatorio.txt");
        archives << j.versoes->topLevelItem(i)->text(1);
    }
    EXPECT_EQ(QSet<QString>(archives.begin(), archives.end()),
              (QSet<QString>{QFileInfo(older).fileName(), QFileInfo(newer).fileName()}));

    const int olderRow = int(archives.indexOf(QFileInfo(older).fileName()));
    EXPECT_EQ(j.versoes->topLevelItem(olderRow)->text(2), "16 bytes");
    j.versoes->setCurrentItem(j.versoes->topLevelItem(olderRow));
    EXPECT_TRUE(j.historico->selectedItems().isEmpty());  // one selection at a time
    j.restaurar->click();
    RestoreDialog* dialog = dialogOf<RestoreDialog>(j);
    ASSERT_NE(dialog, nullptr);
    const QString entry = sources.filePath("Relatorio.txt").mid(1);
    EXPECT_EQ(dialog->tree->checkedPaths(), QStringList{entry});
    restoreInto(*dialog);
    EXPECT_EQ(restoredFiles(), (QMap<QString, QByteArray>{{entry, "primeira versão"}}));
}

// A run's archive that left the primary folder is found in the secondary one.
TEST_F(RestoreWindowTest, ContentsOfAnArchiveFoundInTheSecondaryFolder) {
    writeBytes(sources.filePath("x.txt"), "x");
    const QString archive = zipOfSources({"x.txt"});
    ASSERT_TRUE(QFile::rename(archive, secondary.filePath(QFileInfo(archive).fileName())));
    TForm1& j = windowWith();
    j.DESTINO_SECUNDARIO->setText(secondary.path());

    j.historico->setCurrentItem(j.historico->topLevelItem(0));
    emit j.historico->itemDoubleClicked(j.historico->topLevelItem(0), 0);
    auto* dialog = dialogOf<ArchiveContentsDialog>(j);
    ASSERT_NE(dialog, nullptr) << scriptedDialogs().messageTexts().join("; ").toStdString();
    ASSERT_EQ(dialog->tree->topLevelItemCount(), 1);
    EXPECT_EQ(dialog->tree->topLevelItem(0)->text(0), "x.txt");
    EXPECT_FALSE(dialog->tree->topLevelItem(0)->data(0, Qt::CheckStateRole).isValid());  // no box
}

TEST_F(RestoreWindowTest, ARunWhoseArchiveIsNowhereSaysSo) {
    RunHistory(program("historico.jsonl"))
        .append(runAt(kMonday, 5, 100, primary.filePath("Backup_sumiu.zip")));
    TForm1& j = windowWith();
    j.historico->setCurrentItem(j.historico->topLevelItem(0));
    j.verConteudo->click();
    ASSERT_TRUE(waits([&] { return !scriptedDialogs().messageTexts().isEmpty(); }, 30000));
    EXPECT_EQ(scriptedDialogs().messageTexts().last(),
              QStringLiteral("Arquivo não encontrado: Backup_sumiu.zip"));
    EXPECT_EQ(j.findChild<ArchiveContentsDialog*>(), nullptr);
}

namespace {

// A press on `widget` at `at`, a drag by `by`, a release; raw events, with
// the global positions the window's move reads.
void drag(QWidget* widget, QPoint at, QPoint by) {
    const QPointF global = widget->mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(at + by), global + QPointF(by), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at + by), global + QPointF(by),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

}  // namespace

// Offscreen the window system offers no move of its own: the window follows
// the mouse. A press on a tab chooses it and moves nothing.
TEST_F(RestoreWindowTest, DraggingTheTabRowsEmptyPartMovesTheWindow) {
    TForm1& j = windowWith();
    j.show();
    j.move(100, 100);
    MultiRowTabBar* bar = j.paginas->tabBar();

    const QPoint besideTheRows(j.paginas->width() - 6, bar->height() - 6);
    ASSERT_FALSE(j.BtnFechar->geometry().contains(j.paginas->mapTo(&j, besideTheRows)));
    drag(j.paginas, besideTheRows, QPoint(30, 20));
    EXPECT_EQ(j.pos(), QPoint(130, 120));

    const int tab = 1;
    drag(bar, bar->tabRect(tab).center(), QPoint(30, 20));
    EXPECT_EQ(j.pos(), QPoint(130, 120));
    EXPECT_EQ(j.paginas->currentIndex(), tab);

    // A bar of one row, wider than its tabs: the rest of the row.
    QWidget top;
    MultiRowTabBar wide(&top);
    wide.addTab({}, "Geral");
    wide.resize(600, wide.rowHeight());
    top.resize(600, 100);
    top.show();
    top.move(50, 50);
    ASSERT_LT(wide.tabRect(0).right(), 500);
    drag(&wide, QPoint(550, 5), QPoint(-10, 15));
    EXPECT_EQ(top.pos(), QPoint(40, 65));
}

namespace {

double luminance(const QColor& colour) {
    const auto channel = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

// The relative luminance's contrast (WCAG) of the placeholder on its field.
double placeholderContrast(const QLineEdit& field) {
    const QPalette palette = field.palette();
    const double hint = luminance(palette.color(QPalette::Active, QPalette::PlaceholderText));
    const double base = luminance(palette.color(QPalette::Active, QPalette::Base));
    return (std::max(hint, base) + 0.05) / (std::min(hint, base) + 0.05);
}

}  // namespace

// Readable on the dark field, and on the red one while it differs from the password.
TEST_F(RestoreWindowTest, ThePasswordConfirmationsPlaceholderReadsOnItsField) {
    TForm1& j = windowWith();
    EXPECT_EQ(j.confirmacaoSenhaArquivo->placeholderText(), "Confirmar");
    EXPECT_GE(placeholderContrast(*j.confirmacaoSenhaArquivo), 4.5);
    j.SENHA_ARQUIVO->setText(QStringLiteral("s3nh@"));
    ASSERT_FALSE(j.archivePasswordsMatch());
    EXPECT_GE(placeholderContrast(*j.confirmacaoSenhaArquivo), 4.5);
}
