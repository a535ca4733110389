/*
 * Joins a wrapping tab bar to a stack of pages of fixed size and draws the frame around them. The
 * tab bar holds the selection: changes go to it, and its currentChanged signal then switches the
 * stack, lays everything out again and is passed on. Tabs and pages share their indexes, so they
 * must be added together through addTab(). The height follows from the width, since a narrower
 * control may need more tab rows.
 */
#include "app/widgets/PageControl.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>

#include "app/widgets/MultiRowTabBar.h"

namespace {

// The frame between the tab rows and the page, and around the page.
constexpr QMargins kFrame(3, 2, 4, 3);

}  // namespace

PageControl::PageControl(QSize pageSize, int freeRight, QWidget* parent)
    : QWidget(parent),
      pageSize_(pageSize),
      freeRight_(freeRight),
      tabBar_(new MultiRowTabBar(this)),
      stack_(new QStackedWidget(this)) {
    setFocusPolicy(Qt::TabFocus);
    // Focus given to the control goes to the tab bar, whose arrow, Home and End keys then work;
    // keys it does not use come up to keyPressEvent() here.
    setFocusProxy(tabBar_);
    connect(tabBar_, &MultiRowTabBar::currentChanged, this, [this](int index) {
        stack_->setCurrentIndex(index);
        // The rows may have turned, and the gap in the frame below the selected tab has to move
        // with it.
        arrange();
        emit currentChanged(index);
    });
}

int PageControl::addTab(QWidget* page, const QIcon& icon, const QString& text) {
    stack_->addWidget(page);
    const int index = tabBar_->addTab(icon, text);
    // The new tab may have opened another row, which pushes the page down.
    arrange();
    return index;
}

int PageControl::count() const {
    return tabBar_->count();
}

QString PageControl::tabText(int index) const {
    return tabBar_->tabText(index);
}

QWidget* PageControl::widget(int index) const {
    return stack_->widget(index);
}

QWidget* PageControl::currentWidget() const {
    return stack_->currentWidget();
}

void PageControl::setCurrentWidget(QWidget* page) {
    // For a widget that is not one of the pages indexOf gives -1, which the tab bar ignores.
    setCurrentIndex(stack_->indexOf(page));
}

int PageControl::currentIndex() const {
    return tabBar_->currentIndex();
}

void PageControl::setCurrentIndex(int index) {
    tabBar_->setCurrentIndex(index);
}

void PageControl::setIconSize(QSize size) {
    tabBar_->setIconSize(size);
    arrange();
}

int PageControl::tabRowsHeight(int width) const {
    // The rows wrap in the width less freeRight_, the strip kept clear beside them; arrange() must
    // give the bar that same width or its rows would not fit this height.
    return tabBar_->heightForWidth(width - freeRight_);
}

int PageControl::heightForWidth(int width) const {
    // One row of 33 and a page 400 high give 33 + 2 + 400 + 3 = 438.
    return tabRowsHeight(width) + kFrame.top() + pageSize_.height() + kFrame.bottom();
}

QRect PageControl::pageRect() const {
    // The page keeps its set size however wide the control gets; only its top moves, with the
    // number of rows.
    return {kFrame.left(), tabRowsHeight(width()) + kFrame.top(), pageSize_.width(),
            pageSize_.height()};
}

void PageControl::arrange() {
    tabBar_->setGeometry(0, 0, width() - freeRight_, tabRowsHeight(width()));
    stack_->setGeometry(pageRect());
    update();
}

void PageControl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

// The frame in the palette's shades, darker on the bottom and right.
void PageControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // drawRect with a thin pen reaches one pixel beyond the rectangle's width and height, hence
    // one less of each.
    const QRect frame = pageRect().marginsAdded(kFrame).adjusted(0, 0, -1, -1);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(frame);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(frame.bottomLeft() + QPoint(1, -1), frame.bottomRight() + QPoint(-1, -1));
    painter.drawLine(frame.topRight() + QPoint(-1, 1), frame.bottomRight() + QPoint(-1, -1));
    // The selected tab opens into the page.
    const QRect tab = tabBar_->tabRect(currentIndex());
    painter.setPen(palette().color(QPalette::Window));
    // Draws over the frame's top edge in the page's colour. The tab's coordinates serve unchanged
    // because the bar sits at 0, 0 in this control.
    painter.drawLine(tab.left() + 1, frame.top(), tab.right() - 1, frame.top());
}

void PageControl::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool back = (event->key() == Qt::Key_Backtab) || (event->key() == Qt::Key_PageUp) ||
                      (event->key() == Qt::Key_Tab && (event->modifiers() & Qt::ShiftModifier));
    const bool turns = ctrl && (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab ||
                                event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown);
    if (!turns || count() < 2) return QWidget::keyPressEvent(event);
    // Going back adds count - 1 rather than subtracting 1, so the sum is never negative: with four
    // tabs, back from 0 is 3 % 4 = 3, and forward from 3 is 4 % 4 = 0.
    setCurrentIndex((currentIndex() + (back ? count() - 1 : 1)) % count());
}

// Presses that reach the control itself fall beside the tab rows or on the
// frame; those beside the rows move the window.
void PageControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && event->position().y() < tabRowsHeight(width()))
        return drag_.press(this, event);
    QWidget::mousePressEvent(event);
}

void PageControl::mouseMoveEvent(QMouseEvent* event) {
    // Moves that drag_ does not take as part of a drag go on to the base class.
    if (!drag_.move(this, event)) QWidget::mouseMoveEvent(event);
}

void PageControl::mouseReleaseEvent(QMouseEvent* event) {
    drag_.release();
    QWidget::mouseReleaseEvent(event);
}
