// The source list through the window: the tree, the two buttons, the list box
// and the list file.
#include <QDir>
#include <QFileSystemModel>
#include <QListWidget>
#include <QTest>
#include <QTreeView>

#include "janela_fixture.h"

namespace {

// Drives the source list from both ends: clicks in a real window on one side, the raw bytes of
// arquivos.ini on the other. A test may write that file first, then creates the window, which has
// loaded it by the time criaJanela returns, so the order matters. From there cxButton1 adds the
// path selected in the tree and cxButton2 removes the current entry. The list box and the file are
// then compared separately, since a failed write can leave them different.
class ListaTeste : public JanelaTeste {
protected:
    // Selects `caminho` in the folder tree (empty text clears the selection).
    void seleciona(TForm1& j, const QString& caminho) {
        // The path must already exist on disk: the model gives an invalid index for an unknown
        // one, which is the same as selecting nothing.
        j.pastas->setCurrentIndex(caminho.isEmpty() ? QModelIndex()
                                                    : j.pastasModelo->index(caminho));
    }
    QStringList lista(const TForm1& j) const {
        QStringList itens;
        for (int i = 0; i < j.caminho->count(); ++i) itens.append(j.caminho->item(i)->text());
        return itens;
    }
    QByteArray arquivoLista() const { return le(programa("arquivos.ini")); }

    // Kept apart from the program's folder, so source files never show up among the program's own
    // files.
    QTemporaryDir fontes;
};

}  // namespace

TEST_F(ListaTeste, AddsFilesFoldersAndTheRootAndStoresEveryEntryWithCrLf) {
    escreve(fontes.filePath("nota.txt"), "x");
    ASSERT_TRUE(QDir(fontes.path()).mkdir("pasta"));
    TForm1& j = criaJanela();

    seleciona(j, fontes.filePath("nota.txt"));
    j.cxButton1->click();
    seleciona(j, fontes.filePath("pasta"));
    j.cxButton1->click();
    j.cxButton1->click();  // the same folder again: a second, equal entry
    seleciona(j, QStringLiteral("/"));
    j.cxButton1->click();

    const QString pasta = fontes.filePath("pasta") + "/*.*";
    const QStringList esperada = {fontes.filePath("nota.txt"), pasta, pasta,
                                  QStringLiteral("//*.*")};
    EXPECT_EQ(lista(j), esperada);
    // join puts CRLF only between entries, so the last one needs its own.
    EXPECT_EQ(arquivoLista(), (esperada.join("\r\n") + "\r\n").toUtf8());
    EXPECT_TRUE(dialogos().shown.isEmpty());
}

TEST_F(ListaTeste, AnInvalidSelectionShowsItsMessageAndAddsNothing) {
    TForm1& j = criaJanela();
    seleciona(j, QString());
    j.cxButton1->click();
    ASSERT_EQ(dialogos().shown.size(), 1);
    EXPECT_EQ(dialogos().shown[0].title, QStringLiteral("Atenção"));
    EXPECT_EQ(dialogos().shown[0].text, QStringLiteral("Caminho ou Arquivo Inválido"));
    EXPECT_EQ(dialogos().shown[0].icon, DialogIcon::Warning);
    EXPECT_EQ(j.caminho->count(), 0);
    EXPECT_FALSE(QFile::exists(programa("arquivos.ini")));
}

TEST_F(ListaTeste, RemovesTheSelectedEntryAndRewritesTheFileEvenWithNoSelection) {
    escreve(programa("arquivos.ini"), "/a\r\n/b\r\n");
    TForm1& j = criaJanela();
    j.caminho->clearSelection();
    j.cxButton2->click();
    EXPECT_EQ(lista(j), (QStringList{"/a", "/b"}));
    EXPECT_EQ(arquivoLista(), QByteArray("/a\r\n/b\r\n"));

    j.caminho->setCurrentRow(0);
    j.cxButton2->click();
    EXPECT_EQ(lista(j), QStringList{"/b"});
    j.caminho->setCurrentRow(0);
    j.cxButton2->click();
    EXPECT_EQ(j.caminho->count(), 0);
    // An emptied list leaves a file of zero bytes, not a missing one.
    EXPECT_TRUE(QFile::exists(programa("arquivos.ini")));
    EXPECT_TRUE(arquivoLista().isEmpty());
}

TEST_F(ListaTeste, LoadsMixedLineEndsAndAccentsAndTheNextWriteUsesCrLf) {
    // One line end of each kind: LF after the first path, CRLF alone as a blank line, CR after /b,
    // none after /c. That makes four entries, the blank one included.
    escreve(programa("arquivos.ini"), QStringLiteral("/home/joão/Ações/*.*\n\r\n/b\r/c").toUtf8());
    TForm1& j = criaJanela();
    EXPECT_EQ(lista(j), (QStringList{QStringLiteral("/home/joão/Ações/*.*"), "", "/b", "/c"}));
    j.caminho->clearSelection();
    // With nothing selected the click changes no entry but still writes the file.
    j.cxButton2->click();
    EXPECT_EQ(arquivoLista(), QStringLiteral("/home/joão/Ações/*.*\r\n\r\n/b\r\n/c\r\n").toUtf8());
}

TEST_F(ListaTeste, TheHintListsEveryEntryAfterAMouseUp) {
    escreve(programa("arquivos.ini"), "/a\r\n/b\r\n");
    TForm1& j = criaJanela();
    EXPECT_TRUE(j.caminho->toolTip().isEmpty());
    // The click goes to the viewport, where an item view receives its mouse events.
    QTest::mouseClick(j.caminho->viewport(), Qt::LeftButton);
    EXPECT_EQ(j.caminho->toolTip(), QStringLiteral("/a\r\n/b\r\n"));
}

TEST_F(ListaTeste, AFailedWriteIsReportedAndTheWindowKeepsTheChangeForTheNextWrite) {
    escreve(fontes.filePath("um.txt"), "1");
    escreve(fontes.filePath("dois.txt"), "2");
    TForm1& j = criaJanela();
    // A folder where the file should be: no write can replace it, even as root.
    ASSERT_TRUE(QDir(pastaPrograma.path()).mkpath("arquivos.ini/bloqueio"));
    seleciona(j, fontes.filePath("um.txt"));
    j.cxButton1->click();
    ASSERT_EQ(dialogos().messageTexts().size(), 1);
    EXPECT_TRUE(dialogos().messageTexts()[0].contains(programa("arquivos.ini")));
    EXPECT_EQ(j.caminho->count(), 1);

    // With the folder gone, the next add stores both entries, because the whole list is written
    // and not just the new line.
    ASSERT_TRUE(QDir(programa("arquivos.ini")).removeRecursively());
    seleciona(j, fontes.filePath("dois.txt"));
    j.cxButton1->click();
    EXPECT_EQ(arquivoLista(),
              (fontes.filePath("um.txt") + "\r\n" + fontes.filePath("dois.txt") + "\r\n").toUtf8());
    EXPECT_TRUE(arquivosDoPrograma() == QStringList{"arquivos.ini"});
}
