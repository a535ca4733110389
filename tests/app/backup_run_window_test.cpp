// The backup run end to end: the real window offscreen, the real libzip32.so,
// archives checked with Python's zipfile and unzip.
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QTimer>

#include "app/widgets/ButtonEdit.h"
#include "app/widgets/PageControl.h"
#include "app/widgets/RadioGroup.h"
#include "backup/BackupRun.h"
#include "platform/clock.h"
#include "support/zip_reader.h"
#include "window_fixture.h"

namespace {

// 5 March 2024 was a Tuesday: the name by date and time becomes Backup_05032024090703.zip, which
// shows the zero padding, and the name by weekday becomes Backup_Ter.zip.
const QDateTime kTuesdayMorning(QDate(2024, 3, 5), QTime(9, 7, 3));

// Drives whole runs through the window's own button: windowWith() prepares a window whose archives
// go to `primary`, and execute() takes one run to its result box. The folders are new for each
// test, so a test can tell that a run wrote nothing by finding one empty.
class BackupRunWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // A failure here keeps the test body from running, so no run starts with the empty path of
        // a folder that could not be made.
        ASSERT_TRUE(primary.isValid() && sources.isValid() && secondaryFolder.isValid());
    }

    // The window with the primary folder set and `entradas` as the list.
    TForm1& windowWith(const QStringList& entries) {
        return createWindowWith(entries, primary.path());
    }

    // Clicks "Efetuar Backup" and waits for the run's result box.
    void execute(TForm1& j) {
        // Counted before the click, since boxes of earlier runs in the same test stay in the list.
        const qsizetype before = scriptedDialogs().shown.size();
        j.BtnConfirmar->click();
        // A question also adds a box, so a longer list alone does not prove the run over. After a
        // timeout the ASSERT leaves only this function; the calling test goes on.
        ASSERT_TRUE(
            waits([&] { return !j.backupInProgress() && scriptedDialogs().shown.size() > before; },
                  120000));
        EXPECT_TRUE(j.BtnConfirmar->isEnabled());
    }

    // Starts a run whose pre-backup program takes a second.
    TForm1& startSlowRun() {
        writeBytes(scriptFolder.filePath("lento.sh"), "sleep 1\n");
        writeBytes(sources.filePath("a.txt"), "a");
        TForm1& j = windowWith({sources.filePath("a.txt")});
        j.EXECUTAR_APLICACAO->setText(scriptFolder.filePath("lento.sh"));
        // Does not wait: the caller gets the window while the program still sleeps and the run is
        // in progress.
        j.BtnConfirmar->click();
        return j;
    }

    // Needs at least one box shown. It takes the last box of any kind, a question included.
    QString lastMessage() const { return ScriptedDialogs::instance().shown.last().text; }
    QString fileAt(const QTemporaryDir& folder, const QString& name) const {
        return folder.filePath(name);
    }

    // "home/x/..." for an absolute path "/home/x/...".
    static QString entry(const QString& caminho) { return caminho.mid(1); }

    // The sources stay apart from the folders that receive archives, so a run never packs its own
    // output; scriptFolder holds the pre-backup programs.
    QTemporaryDir primary, sources, secondaryFolder, scriptFolder;
};

}  // namespace

// One run over the cases that differ in the archive: a file in nested folders with accented names,
// an empty folder, a large file and a lone binary one. Contents are compared by digest.
TEST_F(BackupRunWindowTest, FoldersAndFilesGoIntoTheArchiveWithTheirBytes) {
    Clock::setNowForTests(kTuesdayMorning);
    QDir root(sources.path());
    ASSERT_TRUE(root.mkpath("docs/Relatórios/2024"));
    ASSERT_TRUE(root.mkpath("docs/vazia"));
    writeBytes(sources.filePath("docs/Relatórios/2024/março.txt"), "conteúdo de março");
    writeBytes(sources.filePath("docs/leia.txt"), QByteArray(100000, 'a'));
    // The length is given because the first byte is zero: read as a C string, the literal would
    // end there and the file would be empty.
    writeBytes(sources.filePath("avulso.bin"), QByteArray("\x00\x01\x02\xff", 4));
    TForm1& j = windowWith({sources.filePath("docs") + "/*.*", sources.filePath("avulso.bin")});

    execute(j);
    EXPECT_EQ(lastMessage(), QStringLiteral("Backup Efetuado com Sucesso!"));
    EXPECT_EQ(j.archiveName(), QStringLiteral("Backup_05032024090703.zip"));
    EXPECT_EQ(j.archivePath(), primary.path() + "/Backup_05032024090703.zip");

    const ZipReport zip = readZip(j.archivePath());
    ASSERT_TRUE(zip.readable) << zip.error.toStdString();
    EXPECT_TRUE(zip.unzipTestOk) << zip.unzipOutput.toStdString();
    const auto entries = zip.byName();
    const QString docs = entry(sources.filePath("docs"));
    EXPECT_EQ(entries.value(docs + "/Relatórios/2024/março.txt").sha256,
              sha256OfBytes("conteúdo de março"));
    EXPECT_EQ(entries.value(docs + "/leia.txt").sha256, sha256OfBytes(QByteArray(100000, 'a')));
    // An empty folder has no file to carry its path, so it needs an entry of its own, with a
    // closing slash.
    EXPECT_TRUE(entries.value(docs + "/vazia/").isDir);
    EXPECT_EQ(entries.value(entry(sources.filePath("avulso.bin"))).sha256,
              sha256OfBytes(QByteArray("\x00\x01\x02\xff", 4)));
}

// The names of every scheme are tested in the backup tests; here, that the
// scheme chosen in the window is the one the run names its archive by.
TEST_F(BackupRunWindowTest, TheArchiveIsNamedByTheSchemeChosenInTheWindow) {
    Clock::setNowForTests(kTuesdayMorning);
    writeBytes(sources.filePath("a.txt"), "a");
    TForm1& j = windowWith({sources.filePath("a.txt")});
    j.RGNomeArquivo->setItemIndex(2);
    execute(j);
    EXPECT_EQ(j.archiveName(), QStringLiteral("Backup_Ter.zip"));
    EXPECT_TRUE(QFile::exists(fileAt(primary, "Backup_Ter.zip")));
}

TEST_F(BackupRunWindowTest, ThePreBackupProgramRunsFirstInItsOwnFolder) {
    // The script writes dump.sql by a relative path, so the file lands in whatever folder the
    // script was started in; the copy into the sources is there for the archive to pick up.
    writeBytes(scriptFolder.filePath("antes.sh"), "echo gerado > dump.sql\ncp dump.sql \"" +
                                                      sources.path().toUtf8() + "/dump.sql\"\n");
    TForm1& j = windowWith({sources.path() + "/*.*"});
    // The blanks around the path must be trimmed, or no such program would be found.
    j.EXECUTAR_APLICACAO->setText("  " + scriptFolder.filePath("antes.sh") + " ");
    execute(j);
    // Found beside the script: that was its working folder. The entry checked below shows that it
    // had finished before the sources were read; the line break in "gerado\n" comes from echo.
    EXPECT_TRUE(QFile::exists(scriptFolder.filePath("dump.sql")));
    const auto entries = readZip(j.archivePath()).byName();
    EXPECT_EQ(entries.value(entry(sources.filePath("dump.sql"))).sha256, sha256OfBytes("gerado\n"));
}

TEST_F(BackupRunWindowTest, AnExistingArchiveOfTheSameNameIsReplacedNotUpdated) {
    Clock::setNowForTests(kTuesdayMorning);
    writeBytes(sources.filePath("velho.txt"), "velho");
    writeBytes(sources.filePath("novo.txt"), "novo");
    TForm1& j = windowWith({sources.filePath("velho.txt"), sources.filePath("novo.txt")});
    // Naming by weekday with a fixed clock gives both runs the same name, so the second meets the
    // archive of the first.
    j.RGNomeArquivo->setItemIndex(2);
    execute(j);
    ASSERT_EQ(readZip(fileAt(primary, "Backup_Ter.zip")).names().size(), 2);

    // takeItem() hands the item over to the caller, hence the delete. Row 0 is velho.txt.
    delete j.caminho->takeItem(0);
    execute(j);
    // Adding to the existing archive would have kept the entry of velho.txt.
    EXPECT_EQ(readZip(fileAt(primary, "Backup_Ter.zip")).names(),
              QStringList{entry(sources.filePath("novo.txt"))});
}

// Three runs under one name: no copy there yet, then a copy the user keeps, then one the user lets
// go.
TEST_F(BackupRunWindowTest, TheSecondaryCopyAsksBeforeReplacingAndNeverLosesTheOldCopy) {
    Clock::setNowForTests(kTuesdayMorning);
    writeBytes(sources.filePath("a.txt"), "a");
    TForm1& j = windowWith({sources.filePath("a.txt")});
    j.RGNomeArquivo->setItemIndex(2);
    // The blank at the end must be trimmed, as it would name another folder.
    j.DESTINO_SECUNDARIO->setText(secondaryFolder.path() + " ");
    const QString copyPath = fileAt(secondaryFolder, "Backup_Ter.zip");

    execute(j);  // no copy yet: copied without a question
    EXPECT_EQ(lastMessage(), QStringLiteral("Backup Efetuado com Sucesso!"));
    EXPECT_EQ(readBytes(copyPath), readBytes(j.archivePath()));

    // Bytes no run could produce, so a kept copy can be told from a new one.
    writeBytes(copyPath, "copia antiga");
    scriptedDialogs().confirmAnswers = {false};
    execute(j);
    EXPECT_EQ(readBytes(copyPath), QByteArray("copia antiga"));
    EXPECT_EQ(lastMessage(), QStringLiteral("Backup Efetuado com Sucesso!"));
    // The last box is the run's result, so the question is the one before it. Refusing the copy
    // still counts as a success, because the archive in the primary folder is complete.
    const ShownDialog& question = scriptedDialogs().shown[scriptedDialogs().shown.size() - 2];
    EXPECT_EQ(question.kind, ShownDialog::Confirm);
    EXPECT_EQ(question.title, QStringLiteral("Confirm"));
    EXPECT_EQ(question.text,
              QStringLiteral(
                  "O Arquivo Selecionado Já Existe na Pasta Indicada... Deseja Sobrescreve-Lo?"));

    scriptedDialogs().confirmAnswers = {true};
    execute(j);
    EXPECT_EQ(readBytes(copyPath), readBytes(j.archivePath()));
    // Replacing must leave the one file, with no second copy under another name.
    EXPECT_EQ(QDir(secondaryFolder.path()).entryList(QDir::Files), QStringList{"Backup_Ter.zip"});
}

// The run does not create a missing secondary folder. The error takes the place of the success
// message, yet the archive in the primary folder stays.
TEST_F(BackupRunWindowTest, ACopyIntoAMissingFolderIsReportedInsteadOfSuccess) {
    writeBytes(sources.filePath("a.txt"), "a");
    TForm1& j = windowWith({sources.filePath("a.txt")});
    j.DESTINO_SECUNDARIO->setText(secondaryFolder.filePath("nao-existe"));
    execute(j);
    EXPECT_EQ(lastMessage(),
              QStringLiteral("Não Foi Possível Copiar o Backup Para o Destino Secundario!"));
    EXPECT_EQ(scriptedDialogs().shown.last().title, QStringLiteral("Erro"));
    EXPECT_FALSE(
        scriptedDialogs().messageTexts().contains(QStringLiteral("Backup Efetuado com Sucesso!")));
    EXPECT_TRUE(QFile::exists(j.archivePath()));
}

// Three blanks count as no folder. The refusal comes within the click itself, before a run starts,
// so the box is checked at once, without a wait.
TEST_F(BackupRunWindowTest, ABlankPrimaryFolderShowsItsMessageAndWritesNothing) {
    writeBytes(sources.filePath("a.txt"), "a");
    TForm1& j = windowWith({sources.filePath("a.txt")});
    j.DESTINO_PRINCIPAL->setText(QStringLiteral("   "));
    j.BtnConfirmar->click();
    ASSERT_EQ(scriptedDialogs().shown.size(), 1);
    EXPECT_EQ(scriptedDialogs().shown[0].text,
              QStringLiteral("É Necessario Indicar o Caminho Principal"));
    EXPECT_EQ(scriptedDialogs().shown[0].icon, DialogIcon::None);
    EXPECT_TRUE(j.archiveName().isEmpty());
    EXPECT_FALSE(j.backupInProgress());
    EXPECT_TRUE(j.BtnConfirmar->isEnabled());
    EXPECT_TRUE(QDir(primary.path()).isEmpty());
}

TEST_F(BackupRunWindowTest, AnArchivePasswordGivesAnArchiveThat7zOpensOnlyWithIt) {
    writeBytes(sources.filePath("a.txt"), "texto secreto");
    TForm1& j = windowWith({sources.filePath("a.txt")});
    j.SENHA_ARQUIVO->setText(QStringLiteral("s3nha forte"));
    // Both fields must agree, or the window refuses the run.
    j.confirmacaoSenhaArquivo->setText(QStringLiteral("s3nha forte"));

    execute(j);  // verification on: libzip reads it back with the password
    EXPECT_EQ(lastMessage(), QStringLiteral("Backup Efetuado com Sucesso!"));
    EXPECT_TRUE(sevenZipTests(j.archivePath(), QStringLiteral("s3nha forte")));
    // Shows that the check above passed because of the password: an archive that was not encrypted
    // would pass both.
    EXPECT_FALSE(sevenZipTests(j.archivePath(), QString()));
    EXPECT_FALSE(readBytes(j.archivePath()).contains("texto secreto"));
}

TEST_F(BackupRunWindowTest, AMismatchedArchivePasswordRefusesTheRun) {
    writeBytes(sources.filePath("a.txt"), "a");
    TForm1& j = windowWith({sources.filePath("a.txt")});
    // Taken before any typing, so the end of the test can compare with the real normal colour,
    // whatever the palette.
    const QColor matched = j.confirmacaoSenhaArquivo->palette().color(QPalette::Base);
    // One text is the beginning of the other, so comparing only the length of the shorter one
    // would take them as equal.
    j.SENHA_ARQUIVO->setText(QStringLiteral("um"));
    j.confirmacaoSenhaArquivo->setText(QStringLiteral("uma"));
    const QColor shown = j.confirmacaoSenhaArquivo->palette().color(QPalette::Base);
    // Compares two channels instead of a fixed shade; a white or grey field has them equal and
    // would fail.
    EXPECT_GT(shown.red(), shown.green());  // red

    j.BtnConfirmar->click();
    EXPECT_EQ(scriptedDialogs().messageTexts(),
              QStringList{QStringLiteral("As Senhas do Arquivo Não Conferem!")});
    EXPECT_FALSE(j.backupInProgress());
    EXPECT_TRUE(QDir(primary.path()).isEmpty());

    // Correcting the text is enough to clear the mark; no click is needed.
    j.confirmacaoSenhaArquivo->setText(QStringLiteral("um"));
    EXPECT_EQ(j.confirmacaoSenhaArquivo->palette().color(QPalette::Base), matched);
}

// Unlike a blank primary folder, an empty list is reported only after the run has begun, so this
// test has to wait for the box.
TEST_F(BackupRunWindowTest, AnEmptyListShowsItsMessageAndWritesNoArchive) {
    TForm1& j = windowWith({});
    j.BtnConfirmar->click();
    // The box comes once the run's history line is written.
    ASSERT_TRUE(waits([&] { return !scriptedDialogs().messageTexts().isEmpty(); }));
    ASSERT_EQ(scriptedDialogs().messageTexts(),
              QStringList{QStringLiteral("A Lista de Arquivos Para o Backup Está Vazia!")});
    EXPECT_TRUE(QDir(primary.path()).isEmpty());
}

TEST_F(BackupRunWindowTest, AMissingSourceGivesThePartialMessageAndAnArchiveOfTheRest) {
    writeBytes(sources.filePath("a.txt"), "a");
    // The missing file comes first, so an archive that holds a.txt shows that the run went on past
    // it.
    TForm1& j = windowWith({sources.filePath("sumiu.txt"), sources.filePath("a.txt")});
    execute(j);
    EXPECT_EQ(lastMessage(),
              QStringLiteral("Backup Efetuado, Mas Alguns Arquivos Não Puderam Ser Lidos!"));
    EXPECT_EQ(readZip(j.archivePath()).names(), QStringList{entry(sources.filePath("a.txt"))});
}

TEST_F(BackupRunWindowTest, AMissingPrimaryFolderIsReportedAsAFailure) {
    writeBytes(sources.filePath("a.txt"), "a");
    TForm1& j = windowWith({sources.filePath("a.txt")});
    j.DESTINO_PRINCIPAL->setText(primary.filePath("nao-existe"));
    // A good secondary folder, so that finding it empty shows the run stopped at the failure and
    // copied nothing.
    j.DESTINO_SECUNDARIO->setText(secondaryFolder.path());
    execute(j);
    EXPECT_EQ(lastMessage(),
              QStringLiteral("Ocorreu Algum problema Durante o Backup, Tente Refazer!"));
    EXPECT_EQ(scriptedDialogs().shown.last().title, QStringLiteral("Erro"));
    EXPECT_TRUE(QDir(secondaryFolder.path()).isEmpty());
}

TEST_F(BackupRunWindowTest, AStartRequestWhileARunIsInProgressIsRefused) {
    TForm1& j = startSlowRun();
    ASSERT_TRUE(j.backupInProgress());
    EXPECT_FALSE(j.BtnConfirmar->isEnabled());
    // Calls the handler directly, because click() does nothing on a disabled button.
    j.BtnConfirmarClick();  // as the schedule would
    ASSERT_TRUE(waits([&] { return !j.backupInProgress(); }));
    // Exactly one message: the refused request neither started a second run nor showed a box of
    // its own.
    EXPECT_EQ(scriptedDialogs().messageTexts(),
              QStringList{QStringLiteral("Backup Efetuado com Sucesso!")});
}

// The archive must be written off the window's thread. The test makes a run long enough to be
// caught in progress and checks that the event loop still turns during it.
TEST_F(BackupRunWindowTest, TheWindowAnswersEventsWhileALargeArchiveIsWritten) {
    QFile big(sources.filePath("grande.bin"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    QByteArray block(1 << 20, Qt::Uninitialized);
    // Pseudo-random bytes hardly compress, so packing the 300 blocks of 1 MiB takes real time;
    // zeros would shrink to almost nothing. The fixed seed gives the same file each time, and the
    // unsigned arithmetic wraps by definition.
    quint32 seed = 12345;
    for (int mb = 0; mb < 300; ++mb) {
        for (qsizetype i = 0; i < block.size(); i += 4) {
            seed = seed * 1664525u + 1013904223u;
            // Fills the block four bytes at a time; 1 << 20 divides by 4, so the last copy ends
            // exactly at the end of the block.
            memcpy(block.data() + i, &seed, 4);
        }
        ASSERT_EQ(big.write(block), block.size());
    }
    big.close();
    TForm1& j = windowWith({sources.filePath("grande.bin")});
    j.BtnConfirmar->click();
    bool answered = false;
    bool duringTheRun = false;
    // Fires at the next turn of the event loop. If the click had done the work itself, the run
    // would be over by then and duringTheRun would stay false.
    QTimer::singleShot(0, &j, [&] {
        answered = true;
        duringTheRun = j.backupInProgress();
    });
    ASSERT_TRUE(waits([&] { return answered; }, 5000));
    EXPECT_TRUE(duringTheRun);
    // Waits for the end, with a generous limit, so that the run does not outlive the test's
    // folders.
    ASSERT_TRUE(waits([&] { return !j.backupInProgress(); }, 300000));
    EXPECT_EQ(lastMessage(), QStringLiteral("Backup Efetuado com Sucesso!"));
}

// The run is cancelled while its pre-backup program sleeps, before there is a result to report.
TEST_F(BackupRunWindowTest, EndingTheProgramDuringARunCancelsItAndLeavesNoArchive) {
    TForm1& j = startSlowRun();
    ASSERT_TRUE(j.backupInProgress());
    j.shutDown();  // returns once the worker has ended
    EXPECT_TRUE(QDir(primary.path()).isEmpty());
    // A cancelled run shows neither success nor failure, since the program is ending.
    EXPECT_TRUE(scriptedDialogs().shown.isEmpty());
}

// The message only says that some files could not be read; the details must name which one.
TEST_F(BackupRunWindowTest, TheReasonOfAMissingSourceIsInTheDetailsOfTheBox) {
    writeBytes(sources.filePath("a.txt"), "a");
    TForm1& j = windowWith({sources.filePath("a.txt"), sources.filePath("sumiu.txt")});
    execute(j);
    EXPECT_EQ(lastMessage(),
              QStringLiteral("Backup Efetuado, Mas Alguns Arquivos Não Puderam Ser Lidos!"));
    EXPECT_TRUE(scriptedDialogs().shown.last().details.contains(sources.filePath("sumiu.txt")))
        << scriptedDialogs().shown.last().details.toStdString();
}

TEST_F(BackupRunWindowTest, ThePrimaryFolderAsSecondaryAsksNothingAndCopiesNothing) {
    writeBytes(sources.filePath("a.txt"), "a");
    TForm1& j = windowWith({sources.filePath("a.txt")});
    // The same folder spelled another way, so comparing the two texts would not see it. Taken for
    // a second folder, it would hold the archive just written, and the run would ask whether to
    // replace it with itself.
    j.DESTINO_SECUNDARIO->setText(primary.path() + "/.");
    j.RGNomeArquivo->setItemIndex(2);  // the weekday: both runs give one name
    execute(j);
    execute(j);  // the second run finds the archive of the first in the "secondary" folder
    EXPECT_EQ(scriptedDialogs().messageTexts(),
              QStringList(2, QStringLiteral("Backup Efetuado com Sucesso!")));
    // Counts boxes of every kind, so a question would show up here as a third.
    EXPECT_EQ(scriptedDialogs().shown.size(), 2);  // no question
}

// The leftover carries another weekday's name, not that of this run's archive, so the cleanup must
// go by the pattern of temporary names. The removal is also told in the details of the result box.
TEST_F(BackupRunWindowTest, AStaleTemporaryArchiveIsRemovedByTheNextRun) {
    writeBytes(sources.filePath("a.txt"), "a");
    writeBytes(fileAt(primary, ".Backup_Seg.zip.Ab12Cd.tmp"), QByteArray(4096, 'z'));
    TForm1& j = windowWith({sources.filePath("a.txt")});
    execute(j);
    EXPECT_FALSE(QFile::exists(fileAt(primary, ".Backup_Seg.zip.Ab12Cd.tmp")));
    EXPECT_TRUE(scriptedDialogs().shown.last().details.contains(".Backup_Seg.zip.Ab12Cd.tmp"));
}

// The damage is done after the archive is written and before it is read back, so verification is
// the step that has to find it.
TEST_F(BackupRunWindowTest, ADamagedArchiveGivesTheFailureAndStartsNoUpload) {
    writeBytes(sources.filePath("a.txt"), QByteArray(200000, 'a'));
    TForm1& j = windowWith({sources.filePath("a.txt")});
    j.HOST->setText(QStringLiteral("127.0.0.1:1"));  // an upload would fail with its own box
    j.cxRadioGroup2->button(0)->click();
    j.backupRunForTests().beforeVerificationForTests = [](const QString& archivePath) {
        QFile archive(archivePath);
        if (!archive.open(QIODevice::ReadWrite)) return;
        // Writes over bytes a third of the way in instead of cutting the file short, so the damage
        // lies in what the archive holds.
        archive.seek(archive.size() / 3);
        archive.write(QByteArray(64, '\xA5'));
    };
    execute(j);
    // Nothing ends this wait early: the half second gives an upload started by mistake the time to
    // fail and add its own box to the list checked next.
    waits([] { return false; }, 500);
    EXPECT_EQ(
        scriptedDialogs().messageTexts(),
        QStringList{QStringLiteral("Ocorreu Algum problema Durante o Backup, Tente Refazer!")});
    EXPECT_TRUE(scriptedDialogs().shown.last().details.contains("did not read back"));
    EXPECT_FALSE(QFile::exists(j.archivePath()));  // a damaged archive never takes its name
    EXPECT_TRUE(j.paginas->isEnabled());
}
