/*
 * Lays out, paints and operates a row-wrapping strip of tabs. Whatever affects the layout calls
 * rearrange(), which only marks the places as out of date; arrange() works them out when painting,
 * hit testing or a caller next needs them. wrap() cuts the tabs into rows, and arrange() turns the
 * rows and stretches them. Clicks, keys and the wheel all end in setCurrentIndex(), which checks
 * the range and emits currentChanged.
 */
#include "app/widgets/MultiRowTabBar.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QWheelEvent>
#include <algorithm>

namespace {

constexpr int kPadding = 8;     // left of the icon and right of the caption
constexpr int kIconGap = 6;     // between icon and caption
constexpr int kRowPadding = 9;  // above and below the icon or caption, together
constexpr int kSlantShare = 3;  // the slant is a third of the row's height

}  // namespace

MultiRowTabBar::MultiRowTabBar(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

int MultiRowTabBar::addTab(const QIcon& icon, const QString& text) {
    tabs_.append(Tab{icon, text, QRect(), 0});
    // The first tab becomes current without a currentChanged signal, so a listener must not count
    // on one for it.
    if (current_ < 0) current_ = 0;
    rearrange();
    return count() - 1;
}

void MultiRowTabBar::setCurrentIndex(int index) {
    // Callers rely on this check: stepping left from the first tab or right from the last passes
    // an index out of range and simply does nothing. The same index again emits no signal.
    if (index < 0 || index >= count() || index == current_) return;
    current_ = index;
    // Marked before the signal, so a slot asking for tabRect() or rowOf() already gets the turned
    // rows.
    rearrange();
    emit currentChanged(index);
}

void MultiRowTabBar::setIconSize(QSize size) {
    iconSize_ = size;
    rearrange();
}

int MultiRowTabBar::rowHeight() const {
    // With icons 24 high and a font 16 high a row is 24 + 9 = 33.
    return qMax(iconSize_.height(), fontMetrics().height()) + kRowPadding;
}

int MultiRowTabBar::naturalWidth(int index) const {
    // Must match the slant in paintTab(), or the caption would run into the slanted edge. For a
    // row of 33 it is 11, so a caption 50 wide with a 24 wide icon needs 8 + 24 + 6 + 50 + 8 + 11
    // = 107.
    const int slant = rowHeight() / kSlantShare;
    return kPadding + iconSize_.width() + kIconGap +
           fontMetrics().horizontalAdvance(tabs_[index].text) + kPadding + slant;
}

QList<QList<int>> MultiRowTabBar::wrap(int width) const {
    QList<QList<int>> rows;
    int used = 0;
    for (int i = 0; i < count(); ++i) {
        const int w = naturalWidth(i);
        // Tabs fill a row in order until the next does not fit: widths 100, 120 and 90 in 230 give
        // 100 + 120 on the first row and 90 on the second. A tab wider than the bar still gets a
        // row, alone.
        if (rows.isEmpty() || (used + w > width && !rows.last().isEmpty())) {
            rows.append(QList<int>());
            used = 0;
        }
        rows.last().append(i);
        used += w;
    }
    return rows;
}

int MultiRowTabBar::rowCount(int width) const {
    return int(wrap(width).size());
}

int MultiRowTabBar::heightForWidth(int width) const {
    // A bar without tabs still takes the height of one row.
    return qMax(1, rowCount(width)) * rowHeight();
}

QSize MultiRowTabBar::sizeHint() const {
    int all = 0;
    for (int i = 0; i < count(); ++i) all += naturalWidth(i);
    return {all, rowHeight()};
}

// Places every tab: the rows turn so that the selected tab's row is the last
// (nearest the page), and with several rows each is widened to the full width.
void MultiRowTabBar::rearrange() {
    arrangedWidth_ = -1;
    update();
}

// Const, with the places mutable, so that the const getters can bring them up to date on demand.
// Code that reads rect or row directly must call this first.
void MultiRowTabBar::arrange() const {
    if (arrangedWidth_ == width()) return;
    arrangedWidth_ = width();
    const QList<QList<int>> rows = wrap(width());
    const int selectedRow =
        int(std::find_if(rows.cbegin(), rows.cend(),
                         [this](const QList<int>& r) { return r.contains(current_); }) -
            rows.cbegin());
    const int n = int(rows.size()), h = rowHeight();
    for (int r = 0; r < n; ++r) {
        const QList<int>& row = rows[r];
        // Turns the rows as a ring. With three rows and the first selected, rows 0, 1 and 2 go to
        // places 2, 0 and 1. Adding n keeps the remainder from going negative.
        const int shownRow = n - 1 - ((selectedRow - r + n) % n);
        int natural = 0;
        for (int i : row) natural += naturalWidth(i);
        const int extra = n > 1 ? qMax(0, width() - natural) : 0;
        int x = 0, given = 0;
        for (int k = 0; k < row.size(); ++k) {
            // The last tab takes what the division leaves over, so the row ends flush with the
            // bar: 20 spare pixels over three tabs are shared as 6, 6 and 8.
            const int share = (k + 1 == row.size()) ? extra - given : extra / int(row.size());
            given += share;
            const int w = naturalWidth(row[k]) + share;
            tabs_[row[k]].rect = QRect(x, shownRow * h, w, h);
            tabs_[row[k]].row = shownRow;
            x += w;
        }
    }
}

int MultiRowTabBar::rowOf(int index) const {
    arrange();
    // An index out of range yields a default tab, so row 0 here and an empty rectangle in
    // tabRect().
    return tabs_.value(index).row;
}

QRect MultiRowTabBar::tabRect(int index) const {
    arrange();
    return tabs_.value(index).rect;
}

int MultiRowTabBar::tabAt(QPoint position) const {
    arrange();
    for (int i = 0; i < count(); ++i)
        if (tabs_[i].rect.contains(position)) return i;
    return -1;
}

void MultiRowTabBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    rearrange();
}

void MultiRowTabBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Both can change the text widths and the row height while the bar's width stays the same,
    // which arrange() alone would not notice.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) rearrange();
}

void MultiRowTabBar::paintEvent(QPaintEvent*) {
    arrange();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < count(); ++i)
        if (i != current_) paintTab(painter, i);
    // Painted last so that its outline and open bottom lie over its neighbours' edges.
    if (current_ >= 0) paintTab(painter, current_);
}

// A tab: left edge upright, right edge slanted; the selected one in the
// page's colour and open towards the page.
void MultiRowTabBar::paintTab(QPainter& painter, int index) const {
    const bool selected = index == current_;
    // Tabs that are not selected start two pixels lower, so the selected one stands out. The half
    // pixels centre the thin outline on whole pixels.
    const QRectF r = QRectF(tabs_[index].rect).adjusted(0.5, selected ? 0.5 : 2.5, -0.5, 0.5);
    const qreal slant = rowHeight() / kSlantShare;
    QPainterPath shape;
    shape.moveTo(r.left(), r.bottom());
    shape.lineTo(r.left(), r.top() + 3);
    shape.quadTo(r.left(), r.top(), r.left() + 3, r.top());
    shape.lineTo(r.right() - slant, r.top());
    shape.lineTo(r.right(), r.bottom());
    const QPalette& p = palette();
    painter.fillPath(shape, selected ? p.color(QPalette::Window) : p.color(QPalette::Button));
    painter.setPen(p.color(QPalette::Mid));
    painter.drawPath(shape);
    if (selected) {  // no line between the tab and the page
        painter.setPen(p.color(QPalette::Window));
        painter.drawLine(QPointF(r.left() + 1, r.bottom()), QPointF(r.right() - 1, r.bottom()));
    }

    const QRect inner = tabs_[index].rect.adjusted(kPadding, 0, -kPadding - int(slant), 0);
    const QRect iconRect(inner.left(), inner.center().y() - iconSize_.height() / 2 + 1,
                         iconSize_.width(), iconSize_.height());
    tabs_[index].icon.paint(&painter, iconRect, Qt::AlignCenter,
                            isEnabled() ? QIcon::Normal : QIcon::Disabled);
    const QRect textRect = inner.adjusted(iconSize_.width() + kIconGap, 1, 0, 1);
    painter.setPen(
        p.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, tabs_[index].text);
    if (selected && hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = textRect.adjusted(-2, 3, 2, -3);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void MultiRowTabBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const int index = tabAt(event->position().toPoint());
    // A press on a tab returns without starting a drag, so selecting a tab cannot move the window.
    if (index < 0) return drag_.press(this, event);
    setCurrentIndex(index);
}

void MultiRowTabBar::mouseMoveEvent(QMouseEvent* event) {
    if (!drag_.move(this, event)) QWidget::mouseMoveEvent(event);
}

void MultiRowTabBar::mouseReleaseEvent(QMouseEvent* event) {
    drag_.release();
    QWidget::mouseReleaseEvent(event);
}

void MultiRowTabBar::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Left:
            return setCurrentIndex(current_ - 1);
        case Qt::Key_Right:
            return setCurrentIndex(current_ + 1);
        case Qt::Key_Home:
            return setCurrentIndex(0);
        case Qt::Key_End:
            return setCurrentIndex(count() - 1);
        default:
            QWidget::keyPressEvent(event);
    }
}

void MultiRowTabBar::wheelEvent(QWheelEvent* event) {
    const int steps = event->angleDelta().y();
    // A purely sideways scroll has no vertical part and is left to the base class.
    if (steps == 0) return QWidget::wheelEvent(event);
    // One tab per event, however large the delta; turning the wheel down goes to the next tab.
    setCurrentIndex(current_ + (steps < 0 ? 1 : -1));
}
