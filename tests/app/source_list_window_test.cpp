// The source list through the window: the tree, the two buttons, the list box
// and the list file.
#include <QDir>
#include <QFileSystemModel>
#include <QListWidget>
#include <QTest>
#include <QTreeView>

#include "window_fixture.h"

namespace {

// Picks paths in the tree, clicks the two buttons and compares the list box with the bytes of
// arquivos.ini. cxButton1 adds the path selected in the tree, cxButton2 removes the selected
// entry, and the file is rewritten whole from the list, not patched. createWindow loads the file,
// so a test that starts from existing entries writes it first. The paths to pick live in a
// temporary folder of their own, apart from the program's files.
class SourceListWindowTest : public WindowTest {
protected:
    // Selects `caminho` in the folder tree (empty text clears the selection).
    void selects(TForm1& j, const QString& caminho) {
        // The model gives an invalid index for a path that does not exist, so tests create their
        // files and folders before selecting them.
        j.pastas->setCurrentIndex(caminho.isEmpty() ? QModelIndex()
                                                    : j.pastasModel->index(caminho));
    }
    QStringList list(const TForm1& j) const {
        QStringList items;
        for (int i = 0; i < j.caminho->count(); ++i) items.append(j.caminho->item(i)->text());
        return items;
    }
    QByteArray listFile() const { return readBytes(program("arquivos.ini")); }

    QTemporaryDir sources;
};

}  // namespace

TEST_F(SourceListWindowTest, AddsFilesFoldersAndTheRootAndStoresEveryEntryWithCrLf) {
    writeBytes(sources.filePath("nota.txt"), "x");
    ASSERT_TRUE(QDir(sources.path()).mkdir("pasta"));
    TForm1& j = createWindow();

    selects(j, sources.filePath("nota.txt"));
    j.cxButton1->click();
    selects(j, sources.filePath("pasta"));
    j.cxButton1->click();
    j.cxButton1->click();  // the same folder again: a second, equal entry
    selects(j, QStringLiteral("/"));
    j.cxButton1->click();

    const QString folder = sources.filePath("pasta") + "/*.*";
    const QStringList expectedText = {sources.filePath("nota.txt"), folder, folder,
                                      QStringLiteral("//*.*")};
    EXPECT_EQ(list(j), expectedText);
    // join puts CRLF between entries only; the one added here ends the last entry too.
    EXPECT_EQ(listFile(), (expectedText.join("\r\n") + "\r\n").toUtf8());
    EXPECT_TRUE(scriptedDialogs().shown.isEmpty());
}

TEST_F(SourceListWindowTest, AnInvalidSelectionShowsItsMessageAndAddsNothing) {
    TForm1& j = createWindow();
    selects(j, QString());
    j.cxButton1->click();
    ASSERT_EQ(scriptedDialogs().shown.size(), 1);
    EXPECT_EQ(scriptedDialogs().shown[0].title, QStringLiteral("Atenção"));
    EXPECT_EQ(scriptedDialogs().shown[0].text, QStringLiteral("Caminho ou Arquivo Inválido"));
    EXPECT_EQ(scriptedDialogs().shown[0].icon, DialogIcon::Warning);
    EXPECT_EQ(j.caminho->count(), 0);
    // A refused add does not write the list, so no file appears.
    EXPECT_FALSE(QFile::exists(program("arquivos.ini")));
}

TEST_F(SourceListWindowTest, RemovesTheSelectedEntryAndRewritesTheFileEvenWithNoSelection) {
    writeBytes(program("arquivos.ini"), "/a\r\n/b\r\n");
    TForm1& j = createWindow();
    j.caminho->clearSelection();
    // Nothing is selected, so nothing is removed, yet the file is still written. Other tests use
    // this click to force a write.
    j.cxButton2->click();
    EXPECT_EQ(list(j), (QStringList{"/a", "/b"}));
    EXPECT_EQ(listFile(), QByteArray("/a\r\n/b\r\n"));

    j.caminho->setCurrentRow(0);
    j.cxButton2->click();
    EXPECT_EQ(list(j), QStringList{"/b"});
    // Removing "/a" moved "/b" up to row 0, so the same row is chosen again.
    j.caminho->setCurrentRow(0);
    j.cxButton2->click();
    EXPECT_EQ(j.caminho->count(), 0);
    // Emptying the list leaves an empty file and does not delete it.
    EXPECT_TRUE(QFile::exists(program("arquivos.ini")));
    EXPECT_TRUE(listFile().isEmpty());
}

TEST_F(SourceListWindowTest, LoadsMixedLineEndsAndAccentsAndTheNextWriteUsesCrLf) {
    writeBytes(program("arquivos.ini"),
               QStringLiteral("/home/joão/Ações/*.*\n\r\n/b\r/c").toUtf8());
    TForm1& j = createWindow();
    // A lone LF, a CRLF and a lone CR each end a line. The CRLF straight after the LF gives the
    // empty second entry, and "/c" counts although nothing ends it.
    EXPECT_EQ(list(j), (QStringList{QStringLiteral("/home/joão/Ações/*.*"), "", "/b", "/c"}));
    j.caminho->clearSelection();
    j.cxButton2->click();
    // The empty entry is kept as an empty line, and "/c" gains the line end it lacked.
    EXPECT_EQ(listFile(), QStringLiteral("/home/joão/Ações/*.*\r\n\r\n/b\r\n/c\r\n").toUtf8());
}

TEST_F(SourceListWindowTest, TheHintListsEveryEntryAfterAMouseUp) {
    writeBytes(program("arquivos.ini"), "/a\r\n/b\r\n");
    TForm1& j = createWindow();
    EXPECT_TRUE(j.caminho->toolTip().isEmpty());
    // The click goes to the viewport, the child widget that receives a list's mouse events. The
    // hint is empty until then, even though the entries are already loaded.
    QTest::mouseClick(j.caminho->viewport(), Qt::LeftButton);
    EXPECT_EQ(j.caminho->toolTip(), QStringLiteral("/a\r\n/b\r\n"));
}

TEST_F(SourceListWindowTest, AFailedWriteIsReportedAndTheWindowKeepsTheChangeForTheNextWrite) {
    writeBytes(sources.filePath("um.txt"), "1");
    writeBytes(sources.filePath("dois.txt"), "2");
    TForm1& j = createWindow();
    // A folder where the file should be: no write can replace it, even as root.
    ASSERT_TRUE(QDir(programFolder.path()).mkpath("arquivos.ini/bloqueio"));
    selects(j, sources.filePath("um.txt"));
    j.cxButton1->click();
    ASSERT_EQ(scriptedDialogs().messageTexts().size(), 1);
    EXPECT_TRUE(scriptedDialogs().messageTexts()[0].contains(program("arquivos.ini")));
    // The entry stays in the list although it could not be saved.
    EXPECT_EQ(j.caminho->count(), 1);

    // With the blocking folder gone, the next add writes the whole list, so um.txt is saved along
    // with dois.txt.
    ASSERT_TRUE(QDir(program("arquivos.ini")).removeRecursively());
    selects(j, sources.filePath("dois.txt"));
    j.cxButton1->click();
    EXPECT_EQ(
        listFile(),
        (sources.filePath("um.txt") + "\r\n" + sources.filePath("dois.txt") + "\r\n").toUtf8());
    // The file is the only thing in the program folder: neither the failed write nor the good one
    // left a temporary file behind.
    EXPECT_TRUE(programFiles() == QStringList{"arquivos.ini"});
}

// The list box shows only the start of a very long entry; the entry itself,
// and what the file stores, stay whole.
TEST_F(SourceListWindowTest, AVeryLongEntryIsKeptWholeInTheListAndTheFile) {
    const QByteArray entry = "/" + QByteArray(100000, 'a') + "/*.*";
    writeBytes(program("arquivos.ini"), entry + "\r\n");
    TForm1& j = createWindow();
    j.show();
    ASSERT_EQ(j.caminho->count(), 1);
    EXPECT_EQ(j.caminho->item(0)->text().toUtf8(), entry);
    j.cxButton2->click();  // nothing selected: the list is written as it is
    EXPECT_EQ(listFile(), entry + "\r\n");
}
