// The scheduled-time fields take typing: the click that focuses a field puts
// the typing in the hours, digits fill the sections in turn, a click in a
// focused field picks its section, arrows and the wheel step a section.
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTimeEdit>

#include "app/widgets/PageControl.h"
#include "window_fixture.h"

namespace {

class TimeFieldTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        TForm1& j = createWindow();
        j.show();
        j.paginas->setCurrentWidget(j.cxTabSheet2);
        field = j.HORA_AGENDADA1;
        edit = field->findChild<QLineEdit*>();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&j));
        j.HOST->setFocus();  // the field starts without the focus
    }

    // A point over the character at `position` of the field's text, in the
    // inner editor, where a real click lands.
    QPoint overCharacter(int position) const {
        const int middle = edit->height() / 2;
        for (int x = 0; x < edit->width(); ++x)
            if (edit->cursorPositionAt(QPoint(x, middle)) == position + 1) return {x - 2, middle};
        ADD_FAILURE() << "no point over character " << position;
        return {};
    }

    void clickAt(int position) {
        QTest::mouseClick(edit, Qt::LeftButton, {}, overCharacter(position));
    }

    // A wheel turn over the inner editor reaches the field, which the editor
    // passes it to (a sent event is not passed on, so it goes to the field).
    void wheelAt(int position, int delta) {
        const QPointF at = edit->mapTo(field, QPointF(overCharacter(position)));
        QWheelEvent wheel(at, field->mapToGlobal(at), {}, QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(field, &wheel);
    }

    QTimeEdit* field = nullptr;
    QLineEdit* edit = nullptr;
};

// Where the focusing click lands does not matter: typing starts in the hours.
TEST_F(TimeFieldTest, DigitsTypedAfterTheFocusingClickFillTheSectionsInTurn) {
    for (int position : {0, 1, 4, 7}) {
        field->setTime(QTime(0, 0, 0));
        window->HOST->setFocus();
        clickAt(position);
        ASSERT_TRUE(field->hasFocus());
        QTest::keyClicks(field, QStringLiteral("0830"));
        EXPECT_EQ(field->text(), QStringLiteral("08:30:00")) << "click over character " << position;
        QTest::keyClicks(field, QStringLiteral("15"));
        EXPECT_EQ(field->text(), QStringLiteral("08:30:15")) << "click over character " << position;
    }
}

TEST_F(TimeFieldTest, AClickInAFocusedFieldPicksTheSectionClicked) {
    clickAt(0);
    QTest::keyClicks(field, QStringLiteral("0830"));
    clickAt(4);
    QTest::keyClicks(field, QStringLiteral("45"));
    EXPECT_EQ(field->text(), QStringLiteral("08:45:00"));
    clickAt(6);
    QTest::keyClicks(field, QStringLiteral("59"));
    EXPECT_EQ(field->text(), QStringLiteral("08:45:59"));
}

TEST_F(TimeFieldTest, ArrowsStepTheSelectedSectionAndTheWheelTheOneUnderThePointer) {
    clickAt(0);
    QTest::keyClick(field, Qt::Key_Up);
    QTest::keyClick(field, Qt::Key_Up);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(field->text(), QStringLiteral("01:00:00"));
    wheelAt(7, 120);
    EXPECT_EQ(field->text(), QStringLiteral("01:00:01"));
    wheelAt(3, 120);
    EXPECT_EQ(field->text(), QStringLiteral("01:01:01"));
    wheelAt(0, -120);
    EXPECT_EQ(field->text(), QStringLiteral("00:01:01"));
    QTest::keyClick(field, Qt::Key_Up);  // the section the wheel last stepped
    EXPECT_EQ(field->text(), QStringLiteral("01:01:01"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"))
                    .match(field->text())
                    .hasMatch());
}

}  // namespace
