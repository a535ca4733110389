// The backup run end to end: the real window offscreen, the real libzip32.so,
// archives checked with Python's zipfile and unzip.
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "app/widgets/ButtonEdit.h"
#include "app/widgets/RadioGroup.h"
#include "janela_fixture.h"
#include "platform/clock.h"
#include "support/zip_reader.h"

namespace {

// A Tuesday on which day, month, hour, minute and second all have one digit, so that a missing
// leading zero shows up in the expected names.
const QDateTime kTercaDeManha(QDate(2024, 3, 5), QTime(9, 7, 3));

// Adds source and destination folders to the window fixture, together with helpers that start a
// run and wait for it.
class ExecucaoTeste : public JanelaTeste {
protected:
    void SetUp() override {
        JanelaTeste::SetUp();
        ASSERT_TRUE(principal.isValid() && fontes.isValid() && secundaria.isValid());
    }

    // The window with the primary folder set and `entradas` as the list.
    TForm1& janelaCom(const QStringList& entradas) {
        // The list file has to exist before criaJanela, because the window reads it as it starts.
        // No settings file exists at that point, so the naming scheme stays at its default, item
        // 1, unless a test changes it.
        QByteArray lista;
        for (const QString& e : entradas) lista += e.toUtf8() + "\r\n";
        escreve(programa("arquivos.ini"), lista);
        TForm1& j = criaJanela();
        j.DESTINO_PRINCIPAL->setText(principal.path());
        return j;
    }

    // Clicks "Efetuar Backup" and waits for the run's result box.
    void executa(TForm1& j) {
        // The count is taken before the click because a test may run several backups and earlier
        // dialogs stay in the list. The wait needs both an idle window and a dialog newer than
        // this count, so an old result box cannot end it early.
        const qsizetype antes = dialogos().shown.size();
        j.BtnConfirmar->click();
        ASSERT_TRUE(espera(
            [&] { return !j.backupEmAndamento() && dialogos().shown.size() > antes; }, 120000));
        EXPECT_TRUE(j.BtnConfirmar->isEnabled());
    }

    // Starts a run whose pre-backup program takes a second.
    TForm1& iniciaExecucaoLenta() {
        // The one-second sleep keeps the run busy, so the caller gets the window back while the
        // backup is still in progress and can act on it.
        escreve(pastaScript.filePath("lento.sh"), "sleep 1\n");
        escreve(fontes.filePath("a.txt"), "a");
        TForm1& j = janelaCom({fontes.filePath("a.txt")});
        j.EXECUTAR_APLICACAO->setText(pastaScript.filePath("lento.sh"));
        j.BtnConfirmar->click();
        return j;
    }

    // At least one dialog must have been shown, since last() may not be called on an empty list.
    QString ultimaMensagem() const { return ScriptedDialogs::instance().shown.last().text; }
    QString arquivoEm(const QTemporaryDir& pasta, const QString& nome) const {
        return pasta.filePath(nome);
    }

    // "home/x/..." for an absolute path "/home/x/...".
    static QString entrada(const QString& caminho) { return caminho.mid(1); }

    // Sources and destinations are separate folders, so a test can demand that a destination is
    // empty or holds exactly one file. They outlive the window, which TearDown destroys before the
    // fixture's members go.
    QTemporaryDir principal, fontes, secundaria, pastaScript;
};

}  // namespace

TEST_F(ExecucaoTeste, FoldersAndFilesGoIntoTheArchiveWithTheirBytes) {
    Clock::setNowForTests(kTercaDeManha);
    QDir raiz(fontes.path());
    ASSERT_TRUE(raiz.mkpath("docs/Relatórios/2024"));
    // A folder without files leaves a trace in the archive only if it gets an entry of its own,
    // which is checked below by the name with a trailing slash.
    ASSERT_TRUE(raiz.mkpath("docs/vazia"));
    escreve(fontes.filePath("docs/Relatórios/2024/março.txt"), "conteúdo de março");
    escreve(fontes.filePath("docs/leia.txt"), QByteArray(100000, 'a'));
    // The length is given because the data starts with a zero byte, which would end an ordinary C
    // string at once.
    escreve(fontes.filePath("avulso.bin"), QByteArray("\x00\x01\x02\xff", 4));
    TForm1& j = janelaCom({fontes.filePath("docs") + "/*.*", fontes.filePath("avulso.bin")});

    executa(j);
    EXPECT_EQ(ultimaMensagem(), QStringLiteral("Backup Efetuado com Sucesso!"));
    // Scheme 1 writes day, month, year, hour, minute and second with leading zeros: 05 03 2024 09
    // 07 03.
    EXPECT_EQ(j.nomeZip(), QStringLiteral("Backup_05032024090703.zip"));
    EXPECT_EQ(j.caminhoZip(), principal.path() + "/Backup_05032024090703.zip");

    const ZipReport zip = readZip(j.caminhoZip());
    ASSERT_TRUE(zip.readable) << zip.error.toStdString();
    // Python's reader and unzip's own test judge the archive independently, so passing needs more
    // than one tool to accept it.
    EXPECT_TRUE(zip.unzipTestOk) << zip.unzipOutput.toStdString();
    const auto entradas = zip.byName();
    // Archive entries are named by the full source path without its leading slash.
    const QString docs = entrada(fontes.filePath("docs"));
    EXPECT_EQ(entradas.value(docs + "/Relatórios/2024/março.txt").sha256,
              sha256OfBytes("conteúdo de março"));
    EXPECT_EQ(entradas.value(docs + "/leia.txt").sha256, sha256OfBytes(QByteArray(100000, 'a')));
    EXPECT_TRUE(entradas.value(docs + "/vazia/").isDir);
    EXPECT_EQ(entradas.value(entrada(fontes.filePath("avulso.bin"))).sha256,
              sha256OfBytes(QByteArray("\x00\x01\x02\xff", 4)));
}

struct CasoNome {
    const char* descricao;
    int esquema;  // -1: no item selected
    QDateTime agora;
    QString nome;
};

// GoogleTest finds this function through the type's namespace, so it must stay beside CasoNome.
// Failures then show the description and not the raw bytes of the struct.
void PrintTo(const CasoNome& caso, std::ostream* os) {
    *os << caso.descricao;
}

// ExecucaoTeste already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in that base a second time.
class NomeTeste : public ExecucaoTeste, public ::testing::WithParamInterface<CasoNome> {};

TEST_P(NomeTeste, TheArchiveIsNamedByTheChosenScheme) {
    Clock::setNowForTests(GetParam().agora);
    escreve(fontes.filePath("a.txt"), "a");
    TForm1& j = janelaCom({fontes.filePath("a.txt")});
    // The index is set after the window is up, so it replaces whatever the start selected; -1
    // clears the selection.
    j.RGNomeArquivo->setItemIndex(GetParam().esquema);
    executa(j);
    EXPECT_EQ(j.nomeZip(), GetParam().nome);
    EXPECT_TRUE(QFile::exists(arquivoEm(principal, GetParam().nome)));
}

// Scheme 0 leaves the day unpadded but pads the month, so 5 March 2024 gives 5032024 and 15
// November 2023 gives 15112023. With no item selected the name follows the weekday scheme. Tests
// are named by index because the descriptions contain blanks and commas, which a test name may not
// have.
INSTANTIATE_TEST_SUITE_P(
    Esquemas, NomeTeste,
    ::testing::Values(CasoNome{"date, one-digit day", 0, kTercaDeManha, "Backup_5032024.zip"},
                      CasoNome{"date, two-digit day", 0,
                               QDateTime(QDate(2023, 11, 15), QTime(23, 1, 2)),
                               "Backup_15112023.zip"},
                      CasoNome{"date and time", 1, kTercaDeManha, "Backup_05032024090703.zip"},
                      CasoNome{"weekday", 2, kTercaDeManha, "Backup_Ter.zip"},
                      CasoNome{"weekday, Saturday", 2, QDateTime(QDate(2024, 3, 9), QTime(10, 0)),
                               QStringLiteral("Backup_Sáb.zip")},
                      CasoNome{"no item selected", -1, kTercaDeManha, "Backup_Ter.zip"}),
    [](const auto& info) { return std::to_string(info.index); });

TEST_F(ExecucaoTeste, ThePreBackupProgramRunsFirstInItsOwnFolder) {
    // The script uses the relative name dump.sql, so the file lands beside the script only if that
    // folder is its working directory. The copy into the source folder reaches the archive only if
    // the script has ended before the sources are read.
    escreve(pastaScript.filePath("antes.sh"),
            "echo gerado > dump.sql\ncp dump.sql \"" + fontes.path().toUtf8() + "/dump.sql\"\n");
    TForm1& j = janelaCom({fontes.path() + "/*.*"});
    // The blanks around the path are deliberate: the run has to trim them to find the program.
    j.EXECUTAR_APLICACAO->setText("  " + pastaScript.filePath("antes.sh") + " ");
    executa(j);
    EXPECT_TRUE(QFile::exists(pastaScript.filePath("dump.sql")));
    const auto entradas = readZip(j.caminhoZip()).byName();
    EXPECT_EQ(entradas.value(entrada(fontes.filePath("dump.sql"))).sha256,
              sha256OfBytes("gerado\n"));
}

TEST_F(ExecucaoTeste, AnExistingArchiveOfTheSameNameIsReplacedNotUpdated) {
    Clock::setNowForTests(kTercaDeManha);
    escreve(fontes.filePath("velho.txt"), "velho");
    escreve(fontes.filePath("novo.txt"), "novo");
    TForm1& j = janelaCom({fontes.filePath("velho.txt"), fontes.filePath("novo.txt")});
    // The weekday scheme and the fixed clock give both runs the same name, Backup_Ter.zip.
    j.RGNomeArquivo->setItemIndex(2);
    executa(j);
    ASSERT_EQ(readZip(arquivoEm(principal, "Backup_Ter.zip")).names().size(), 2);

    // takeItem hands the item over to the caller, so it is deleted here. With velho.txt off the
    // list, an archive that was merely updated would still hold two names after the second run.
    delete j.caminho->takeItem(0);
    executa(j);
    EXPECT_EQ(readZip(arquivoEm(principal, "Backup_Ter.zip")).names(),
              QStringList{entrada(fontes.filePath("novo.txt"))});
}

TEST_F(ExecucaoTeste, TheSecondaryCopyAsksBeforeReplacingAndNeverLosesTheOldCopy) {
    Clock::setNowForTests(kTercaDeManha);
    escreve(fontes.filePath("a.txt"), "a");
    TForm1& j = janelaCom({fontes.filePath("a.txt")});
    j.RGNomeArquivo->setItemIndex(2);
    // The trailing blank must be trimmed, or the copy would go to a folder that does not exist.
    j.DESTINO_SECUNDARIO->setText(secundaria.path() + " ");
    const QString copia = arquivoEm(secundaria, "Backup_Ter.zip");

    executa(j);  // no copy yet: copied without a question
    EXPECT_EQ(ultimaMensagem(), QStringLiteral("Backup Efetuado com Sucesso!"));
    EXPECT_EQ(le(copia), le(j.caminhoZip()));

    // The text differs from any archive, so a later comparison tells whether the old copy was kept
    // or replaced.
    escreve(copia, "copia antiga");
    // A refusal keeps the old copy and still counts as a success, because the primary archive was
    // written.
    dialogos().confirmAnswers = {false};
    executa(j);
    EXPECT_EQ(le(copia), QByteArray("copia antiga"));
    EXPECT_EQ(ultimaMensagem(), QStringLiteral("Backup Efetuado com Sucesso!"));
    // The result box comes last, so the question is the entry just before it.
    const ShownDialog& pergunta = dialogos().shown[dialogos().shown.size() - 2];
    EXPECT_EQ(pergunta.kind, ShownDialog::Confirm);
    EXPECT_EQ(pergunta.title, QStringLiteral("Confirm"));
    EXPECT_EQ(pergunta.text,
              QStringLiteral(
                  "O Arquivo Selecionado Já Existe na Pasta Indicada... Deseja Sobrescreve-Lo?"));

    dialogos().confirmAnswers = {true};
    executa(j);
    EXPECT_EQ(le(copia), le(j.caminhoZip()));
    // The folder must hold the copy and nothing else, so a temporary file left behind by the
    // replacement would fail here.
    EXPECT_EQ(QDir(secundaria.path()).entryList(QDir::Files), QStringList{"Backup_Ter.zip"});
}

TEST_F(ExecucaoTeste, ACopyIntoAMissingFolderIsReportedInsteadOfSuccess) {
    escreve(fontes.filePath("a.txt"), "a");
    TForm1& j = janelaCom({fontes.filePath("a.txt")});
    // The secondary folder is not created on demand. The copy fails, its error takes the place of
    // the success message, and the primary archive stays.
    j.DESTINO_SECUNDARIO->setText(secundaria.filePath("nao-existe"));
    executa(j);
    EXPECT_EQ(ultimaMensagem(),
              QStringLiteral("Não Foi Possível Copiar o Backup Para o Destino Secundario!"));
    EXPECT_EQ(dialogos().shown.last().title, QStringLiteral("Erro"));
    EXPECT_FALSE(
        dialogos().messageTexts().contains(QStringLiteral("Backup Efetuado com Sucesso!")));
    EXPECT_TRUE(QFile::exists(j.caminhoZip()));
}

TEST_F(ExecucaoTeste, ABlankPrimaryFolderShowsItsMessageAndWritesNothing) {
    escreve(fontes.filePath("a.txt"), "a");
    TForm1& j = janelaCom({fontes.filePath("a.txt")});
    // Blanks alone count as no folder.
    j.DESTINO_PRINCIPAL->setText(QStringLiteral("   "));
    // The refusal comes before any background work, so the message is already there when click
    // returns and the test needs no wait.
    j.BtnConfirmar->click();
    ASSERT_EQ(dialogos().shown.size(), 1);
    EXPECT_EQ(dialogos().shown[0].text, QStringLiteral("É Necessario Indicar o Caminho Principal"));
    EXPECT_EQ(dialogos().shown[0].icon, DialogIcon::None);
    EXPECT_TRUE(j.nomeZip().isEmpty());
    EXPECT_FALSE(j.backupEmAndamento());
    EXPECT_TRUE(j.BtnConfirmar->isEnabled());
    EXPECT_TRUE(QDir(principal.path()).isEmpty());
}

TEST_F(ExecucaoTeste, AnEmptyListShowsItsMessageAndWritesNoArchive) {
    // An empty list still writes an empty arquivos.ini, so this covers a file without entries and
    // not a missing file.
    TForm1& j = janelaCom({});
    j.BtnConfirmar->click();
    ASSERT_EQ(dialogos().messageTexts(),
              QStringList{QStringLiteral("A Lista de Arquivos Para o Backup Está Vazia!")});
    EXPECT_TRUE(QDir(principal.path()).isEmpty());
}

TEST_F(ExecucaoTeste, AMissingSourceGivesThePartialMessageAndAnArchiveOfTheRest) {
    escreve(fontes.filePath("a.txt"), "a");
    // The missing file stands first, so the run has to go on past it to reach a.txt.
    TForm1& j = janelaCom({fontes.filePath("sumiu.txt"), fontes.filePath("a.txt")});
    executa(j);
    EXPECT_EQ(ultimaMensagem(),
              QStringLiteral("Backup Efetuado, Mas Alguns Arquivos Não Puderam Ser Lidos!"));
    EXPECT_EQ(readZip(j.caminhoZip()).names(), QStringList{entrada(fontes.filePath("a.txt"))});
}

TEST_F(ExecucaoTeste, AMissingPrimaryFolderIsReportedAsAFailure) {
    escreve(fontes.filePath("a.txt"), "a");
    TForm1& j = janelaCom({fontes.filePath("a.txt")});
    j.DESTINO_PRINCIPAL->setText(principal.filePath("nao-existe"));
    // A valid secondary folder is set so that its staying empty proves that nothing is copied
    // after a failed run.
    j.DESTINO_SECUNDARIO->setText(secundaria.path());
    executa(j);
    EXPECT_EQ(ultimaMensagem(),
              QStringLiteral("Ocorreu Algum problema Durante o Backup, Tente Refazer!"));
    EXPECT_EQ(dialogos().shown.last().title, QStringLiteral("Erro"));
    EXPECT_TRUE(QDir(secundaria.path()).isEmpty());
}

TEST_F(ExecucaoTeste, AStartRequestWhileARunIsInProgressIsRefused) {
    TForm1& j = iniciaExecucaoLenta();
    ASSERT_TRUE(j.backupEmAndamento());
    EXPECT_FALSE(j.BtnConfirmar->isEnabled());
    // A disabled button ignores clicks, so the handler is called directly. The single success
    // message afterwards shows that no second run was started or queued.
    j.BtnConfirmarClick();  // as the schedule would
    ASSERT_TRUE(espera([&] { return !j.backupEmAndamento(); }));
    EXPECT_EQ(dialogos().messageTexts(),
              QStringList{QStringLiteral("Backup Efetuado com Sucesso!")});
}

TEST_F(ExecucaoTeste, TheWindowAnswersEventsWhileALargeArchiveIsWritten) {
    QFile grande(fontes.filePath("grande.bin"));
    ASSERT_TRUE(grande.open(QIODevice::WriteOnly));
    // One block is 1 MiB and is written 300 times. The buffer may start uninitialised because the
    // inner loop fills it completely, four bytes at a time.
    QByteArray bloco(1 << 20, Qt::Uninitialized);
    quint32 semente = 12345;
    for (int mb = 0; mb < 300; ++mb) {
        for (qsizetype i = 0; i < bloco.size(); i += 4) {
            // The unsigned product wraps at 32 bits, which gives noise that barely compresses and
            // so keeps the archive slow to write. The fixed seed makes the data the same in every
            // test run.
            semente = semente * 1664525u + 1013904223u;
            memcpy(bloco.data() + i, &semente, 4);
        }
        ASSERT_EQ(grande.write(bloco), bloco.size());
    }
    grande.close();
    TForm1& j = janelaCom({fontes.filePath("grande.bin")});
    j.BtnConfirmar->click();
    bool atendido = false;
    bool duranteAExecucao = false;
    // A zero timer fires only when the event loop turns. If the archive were written on the
    // window's thread, the callback would come after the run and record false.
    QTimer::singleShot(0, &j, [&] {
        atendido = true;
        duranteAExecucao = j.backupEmAndamento();
    });
    ASSERT_TRUE(espera([&] { return atendido; }, 5000));
    EXPECT_TRUE(duranteAExecucao);
    ASSERT_TRUE(espera([&] { return !j.backupEmAndamento(); }, 300000));
    EXPECT_EQ(ultimaMensagem(), QStringLiteral("Backup Efetuado com Sucesso!"));
}

TEST_F(ExecucaoTeste, EndingTheProgramDuringARunCancelsItAndLeavesNoArchive) {
    TForm1& j = iniciaExecucaoLenta();
    ASSERT_TRUE(j.backupEmAndamento());
    // Encerra is called without any wait afterwards, so the run must be cancelled and its output
    // gone by the time it returns. No result box may appear either.
    EXPECT_TRUE(j.Encerra());
    EXPECT_TRUE(QDir(principal.path()).isEmpty());
    EXPECT_TRUE(dialogos().shown.isEmpty());
}
