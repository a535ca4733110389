// The folder tree opens at the user's home with the platform's icons and no
// hidden entries; the source list shows what each entry takes, its stored
// text unchanged.
#include <QFileSystemModel>
#include <QListWidget>
#include <QTreeView>

#include "window_fixture.h"

namespace {

// Gives the program a home folder of its own, holding one visible folder, one hidden folder and
// one file, so the tree's content does not depend on the machine.
class FolderTreeTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The old value is read before HOME is changed, so that TearDown can put it back for the
        // tests that follow in the same process.
        oldHome_ = qgetenv("HOME");
        ASSERT_TRUE(QDir(homes.path()).mkpath(QStringLiteral("usuario/visivel")));
        // A leading dot is what makes an entry hidden on Unix.
        ASSERT_TRUE(QDir(homes.path()).mkpath(QStringLiteral("usuario/.oculta")));
        home = homes.filePath(QStringLiteral("usuario"));
        writeBytes(home + QStringLiteral("/nota.txt"), "n");
        // HOME is set here, before a test creates its window, because the tree picks its folder
        // from it at the start.
        qputenv("HOME", QFile::encodeName(home));
    }
    void TearDown() override {
        WindowTest::TearDown();
        qputenv("HOME", oldHome_);
    }

    // The names the tree shows under `folder`, once it has read them.
    QStringList namesUnder(const QModelIndex& folder) const {
        // QFileSystemModel reads folders in the background, so an early call may return few names
        // or none; callers repeat it until the count fits. Sorting makes the result independent of
        // the order in which the view shows its rows.
        QStringList names;
        const QFileSystemModel* model = window->pastasModel;
        for (int row = 0; row < model->rowCount(folder); ++row)
            names << model->fileName(model->index(row, 0, folder));
        names.sort();
        return names;
    }

    QTemporaryDir homes;
    QString home;

private:
    QByteArray oldHome_;
};

TEST_F(FolderTreeTest, TheTreeOpensAtTheHomeWithIconsAndWithoutHiddenEntries) {
    TForm1& j = createWindow();
    j.show();
    const QModelIndex at = j.pastasModel->index(home);
    // Loading, expanding and scrolling finish at different times, so all three are awaited
    // together: both names read, the home expanded, and its row completely inside the viewport. On
    // a timeout the names seen so far are printed.
    ASSERT_TRUE(waits(
        [&] {
            return namesUnder(at).size() == 2 && j.pastas->isExpanded(at) &&
                   j.pastas->viewport()->rect().contains(j.pastas->visualRect(at));
        },
        10000))
        << namesUnder(at).join(u' ').toStdString();
    EXPECT_EQ(namesUnder(at), (QStringList{QStringLiteral("nota.txt"), QStringLiteral("visivel")}));
    // Climbs from the home's parent up to the root, where parent() turns invalid. One collapsed
    // folder on the way would hide the home in the tree.
    for (QModelIndex folder = at.parent(); folder.isValid(); folder = folder.parent())
        EXPECT_TRUE(j.pastas->isExpanded(folder)) << j.pastasModel->filePath(folder).toStdString();
    EXPECT_FALSE(j.pastasModel->fileIcon(at).isNull());
    EXPECT_FALSE(j.pastasModel->fileIcon(j.pastasModel->index(home + "/nota.txt")).isNull());
}

TEST_F(FolderTreeTest, TheListShowsWhatEachEntryTakesAndKeepsItsText) {
    const QByteArray stored = "/dados/projeto/*.*\r\n/dados/nota.txt\r\n";
    writeBytes(program("arquivos.ini"), stored);
    TForm1& j = createWindow();
    ASSERT_EQ(j.caminho->count(), 2);
    EXPECT_EQ(j.caminho->item(0)->text(), QStringLiteral("/dados/projeto/*.*"));
    EXPECT_EQ(j.caminho->item(0)->toolTip(), QStringLiteral("Pasta inteira, com subpastas"));
    EXPECT_EQ(j.caminho->item(1)->text(), QStringLiteral("/dados/nota.txt"));
    EXPECT_EQ(j.caminho->item(1)->toolTip(), QStringLiteral("Arquivo"));
    for (int row = 0; row < 2; ++row) EXPECT_FALSE(j.caminho->item(row)->icon().isNull());

    // An entry added from the tree looks the same; the file keeps every text.
    j.pastas->setCurrentIndex(j.pastasModel->index(home + QStringLiteral("/visivel")));
    j.cxButton1->click();
    ASSERT_EQ(j.caminho->count(), 3);
    EXPECT_EQ(j.caminho->item(2)->toolTip(), QStringLiteral("Pasta inteira, com subpastas"));
    EXPECT_EQ(readBytes(program("arquivos.ini")),
              stored + (home + QStringLiteral("/visivel/*.*\r\n")).toUtf8());
}

}  // namespace
