// Every text of the window fits its control with the margins the style gives
// it, keeps clear of the controls beside it, and every control lies inside
// its parent: measured with the fonts the program chose, on every tab.
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>

#include "app/widgets/MultiRowTabBar.h"
#include "app/widgets/PageControl.h"
#include "window_fixture.h"

namespace {

// Where a control's text lies and the room its style leaves it, both in the
// parent's coordinates.
struct TextPlace {
    QRect text;
    QRect room;
};

QString nameOf(const QWidget* w) {
    return w->objectName().isEmpty() ? QStringLiteral("%1 in %2")
                                           .arg(QString::fromLatin1(w->metaObject()->className()),
                                                w->parentWidget()->objectName())
                                     : w->objectName();
}

QRect textRect(const QWidget* w, QRect room, const QString& text, int extra = 0) {
    const QFontMetrics metrics(w->font());
    return QRect(room.topLeft(), QSize(metrics.horizontalAdvance(text) + extra, metrics.height()))
        .translated(w->pos());
}

std::optional<TextPlace> buttonText(const QAbstractButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QRadioButton*>(button)) contents = QStyle::SE_RadioButtonContents;
    if (qobject_cast<const QCheckBox*>(button)) contents = QStyle::SE_CheckBoxContents;
    const QRect room = button->style()->subElementRect(contents, &option, button);
    const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
    if (contents == QStyle::SE_PushButtonContents) {
        // A push button centres its caption in the room.
        const QRect text = textRect(button, room, button->text(), icon);
        return TextPlace{text.translated((room.width() - text.width()) / 2, 0),
                         room.translated(button->pos())};
    }
    return TextPlace{textRect(button, room, button->text(), icon), room.translated(button->pos())};
}

std::optional<TextPlace> groupCaption(const QGroupBox* box) {
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.textAlignment = box->alignment();
    option.lineWidth = 1;
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    const QRect label =
        box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    // The caption keeps the margin on its right that the style leaves on its left.
    const QRect room = box->rect().adjusted(label.left(), 0, -label.left(), 0);
    return TextPlace{textRect(box, label, box->title()), room.translated(box->pos())};
}

std::optional<TextPlace> placeOfText(const QWidget* w) {
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->text().isEmpty()) return std::nullopt;
        const QRect room = label->contentsRect();
        return TextPlace{textRect(label, room, label->text()), room.translated(label->pos())};
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
        if (button->text().isEmpty() || button->text() == QStringLiteral("…")) return std::nullopt;
        return buttonText(button);
    }
    if (const auto* box = qobject_cast<const QGroupBox*>(w)) {
        if (box->title().isEmpty()) return std::nullopt;
        return groupCaption(box);
    }
    return std::nullopt;
}

// What a neighbour occupies: a group box only its caption, any other control
// its whole rectangle.
QRect occupied(const QWidget* w) {
    if (const auto* box = qobject_cast<const QGroupBox*>(w)) return groupCaption(box)->text;
    return w->geometry();
}

class LayoutFitTest : public WindowTest {
protected:
    // The problems of the widgets shown under `top`, one line each.
    QStringList problemsUnder(const QWidget* top) const {
        QStringList problems;
        for (const QWidget* w : top->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(window.get()) || !w->parentWidget()) continue;
            // A frame may lie outside, as the layout's FTP radio group's top does.
            const QRect inner = w->geometry().adjusted(2, 2, -2, -2);
            if (inner.isValid() && !w->parentWidget()->rect().contains(inner))
                problems << nameOf(w) + QStringLiteral(" lies partly outside its parent");
            const auto place = placeOfText(w);
            if (!place) continue;
            if (!place->room.contains(place->text))
                problems << nameOf(w) + QStringLiteral(" is clipped: text %1 room %2")
                                            .arg(toText(place->text), toText(place->room));
            for (const QWidget* other :
                 w->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (other == w || !other->isVisibleTo(window.get())) continue;
                if (place->text.adjusted(-1, 0, 1, 0).intersects(occupied(other)))
                    problems << nameOf(w) + QStringLiteral(" touches ") + nameOf(other);
            }
        }
        return problems;
    }

    static QString toText(QRect r) {
        return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
};

TEST_F(LayoutFitTest, EveryTextOfEveryTabFitsItsControlAndKeepsClearOfItsNeighbours) {
    TForm1& j = createWindow();
    j.show();
    for (int tab = 0; tab < j.paginas->count(); ++tab) {
        j.paginas->setCurrentIndex(tab);
        QCoreApplication::processEvents();
        const QStringList problems = problemsUnder(j.paginas->currentWidget());
        EXPECT_TRUE(problems.isEmpty()) << j.paginas->tabText(tab).toStdString() << ":\n"
                                        << problems.join(QLatin1Char('\n')).toStdString();
    }
    const QStringList panel = problemsUnder(j.Panel1);
    EXPECT_TRUE(panel.isEmpty()) << panel.join(QLatin1Char('\n')).toStdString();
    const auto close = placeOfText(j.BtnFechar);
    EXPECT_TRUE(close->room.contains(close->text));
}

TEST_F(LayoutFitTest, TabCaptionsFitTheirTabsLeftOfTheCloseButton) {
    TForm1& j = createWindow();
    j.show();
    const MultiRowTabBar* bar = j.paginas->tabBar();
    const QFontMetrics metrics(bar->font());
    for (int tab = 0; tab < bar->count(); ++tab) {
        const QRect r = bar->tabRect(tab);
        EXPECT_GE(r.width(), 24 + metrics.horizontalAdvance(bar->tabText(tab)))
            << bar->tabText(tab).toStdString();
        EXPECT_LT(r.right(), j.BtnFechar->x()) << bar->tabText(tab).toStdString();
    }
}

// The page area keeps the layout's size whatever the tab rows need.
TEST_F(LayoutFitTest, ThePagesKeepTheLayoutSizeAndThePanelStaysAtTheBottom) {
    TForm1& j = createWindow();
    j.show();
    EXPECT_EQ(j.paginas->currentWidget()->size(), QSize(571, 227));
    EXPECT_EQ(j.width(), 578);
    EXPECT_EQ(j.height(), j.paginas->height() + 41);
    EXPECT_EQ(j.Panel1->geometry(), QRect(0, j.paginas->height(), 578, 41));
    EXPECT_GE(j.paginas->height(), 298);
}

}  // namespace
