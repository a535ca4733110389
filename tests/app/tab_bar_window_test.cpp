// The multi-row tab bar: how it wraps at a given width, the selected tab's row
// nearest the page, and the keys and clicks of a tab bar.
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include "app/widgets/MultiRowTabBar.h"
#include "app/widgets/PageControl.h"
#include "window_fixture.h"

namespace {

const QStringList kCaptions = {QStringLiteral("Geral"),       QStringLiteral("Informações Básicas"),
                               QStringLiteral("Agendamento"), QStringLiteral("Configuração FTP"),
                               QStringLiteral("Sobre"),       QStringLiteral("Histórico")};

// The window's tab bar font and captions, at a chosen width.
class TabBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        QFont font(QStringLiteral("Trebuchet MS"));
        font.setPointSize(12);
        font.setBold(true);
        bar.setFont(font);
        for (const QString& caption : kCaptions) bar.addTab(QIcon(), caption);
    }

    int naturalWidthOfAll() const {
        int all = 0;
        for (int i = 0; i < bar.count(); ++i) all += bar.tabRect(i).width();
        return all;
    }

    // Each row's tabs end to end, from the left edge to the right one.
    void expectRowsFilled(int width) const {
        for (int row = 0; row < bar.rowCount(width); ++row) {
            int left = width, right = 0;
            for (int i = 0; i < bar.count(); ++i) {
                if (bar.rowOf(i) != row) continue;
                left = qMin(left, bar.tabRect(i).left());
                right = qMax(right, bar.tabRect(i).right());
            }
            EXPECT_EQ(left, 0) << "row " << row;
            EXPECT_EQ(right, width - 1) << "row " << row;
        }
    }

    MultiRowTabBar bar;
};

struct WrapCase {
    const char* name;
    int width;
    int rows;
    int selected;
};

class TabBarWrapTest : public TabBarTest, public ::testing::WithParamInterface<WrapCase> {};

// The selected tab's row is the bottom one; its neighbours in order stay in
// one row, and a narrower bar needs more rows.
TEST_P(TabBarWrapTest, WrapsIntoTheRowsItsWidthNeedsWithTheSelectedRowLast) {
    const WrapCase c = GetParam();
    bar.resize(c.width, bar.heightForWidth(c.width));
    bar.setCurrentIndex(c.selected);
    ASSERT_EQ(bar.rowCount(c.width), c.rows);
    EXPECT_EQ(bar.heightForWidth(c.width), c.rows * bar.rowHeight());
    EXPECT_EQ(bar.rowOf(c.selected), c.rows - 1);
    EXPECT_EQ(bar.tabRect(c.selected).bottom(), bar.height() - 1);
    if (c.rows > 1) expectRowsFilled(c.width);
    for (int i = 0; i < bar.count(); ++i) {
        EXPECT_TRUE(bar.rect().contains(bar.tabRect(i))) << i;
        for (int k = i + 1; k < bar.count(); ++k)
            EXPECT_FALSE(bar.tabRect(i).intersects(bar.tabRect(k))) << i << " " << k;
    }
}

// 535 is the room left of the window's close button.
INSTANTIATE_TEST_SUITE_P(Widths, TabBarWrapTest,
                         ::testing::Values(WrapCase{"WindowWidthFirstTab", 535, 2, 0},
                                           WrapCase{"WindowWidthLastTab", 535, 2, 5},
                                           WrapCase{"NarrowThirdTab", 300, 4, 2},
                                           WrapCase{"WideOneRow", 2000, 1, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// Choosing a tab in an upper row brings that row down to the page; the rows
// turn as a whole, each moving down as far as the chosen one did.
TEST_F(TabBarTest, ChoosingATabInAnUpperRowBringsThatRowToThePage) {
    bar.resize(300, bar.heightForWidth(300));
    bar.setCurrentIndex(0);
    const int rows = bar.rowCount(300);
    const int upper = bar.count() - 1;
    const int rowOfUpper = bar.rowOf(upper);
    ASSERT_LT(rowOfUpper, rows - 1);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.tabRect(upper).center());
    EXPECT_EQ(bar.currentIndex(), upper);
    EXPECT_EQ(bar.rowOf(upper), rows - 1);
    EXPECT_EQ(bar.rowOf(0), (rows - 1 + (rows - 1 - rowOfUpper)) % rows);
}

TEST_F(TabBarTest, ArrowsHomeEndAndTheWheelMoveTheSelection) {
    bar.resize(535, bar.heightForWidth(535));
    QSignalSpy changes(&bar, &MultiRowTabBar::currentChanged);
    QTest::keyClick(&bar, Qt::Key_Right);
    EXPECT_EQ(bar.currentIndex(), 1);
    QTest::keyClick(&bar, Qt::Key_End);
    EXPECT_EQ(bar.currentIndex(), 5);
    QTest::keyClick(&bar, Qt::Key_Right);  // stays on the last
    EXPECT_EQ(bar.currentIndex(), 5);
    QTest::keyClick(&bar, Qt::Key_Left);
    EXPECT_EQ(bar.currentIndex(), 4);
    QTest::keyClick(&bar, Qt::Key_Home);
    EXPECT_EQ(bar.currentIndex(), 0);
    QWheelEvent down(QPointF(5, 5), bar.mapToGlobal(QPointF(5, 5)), {}, QPoint(0, -120),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&bar, &down);
    EXPECT_EQ(bar.currentIndex(), 1);
    EXPECT_EQ(changes.size(), 5);
}

// Ctrl+Tab turns the pages from a control inside a page, Ctrl+Shift+Tab back,
// round the ends.
TEST_F(WindowTest, CtrlTabTurnsThePagesFromInsideAPage) {
    TForm1& j = createWindow();
    j.show();
    QTest::keyClick(j.pastas, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(j.paginas->currentWidget(), j.cxTabSheet1);
    j.paginas->setCurrentWidget(j.cxTabSheet4);
    QTest::keyClick(j.pastas, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(j.paginas->currentIndex(), j.paginas->count() - 1);
    QTest::keyClick(j.paginas->currentWidget(), Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(j.paginas->currentWidget(), j.cxTabSheet4);
}

TEST_F(WindowTest, ThePageControlShowsThePageOfTheTabClicked) {
    TForm1& j = createWindow();
    j.show();
    MultiRowTabBar* bar = j.paginas->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(3).center());
    EXPECT_EQ(j.paginas->currentWidget(), j.cxTabSheet3);
    EXPECT_TRUE(j.cxTabSheet3->isVisible());
    EXPECT_FALSE(j.cxTabSheet4->isVisible());
    EXPECT_EQ(bar->rowOf(3), bar->rowCount(bar->width()) - 1);
}

}  // namespace
