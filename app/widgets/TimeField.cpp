#include "app/widgets/TimeField.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWheelEvent>

TimeField::TimeField(QWidget* parent) : QTimeEdit(parent) {
    setDisplayFormat(QStringLiteral("HH:mm:ss"));
    setTimeRange(QTime(0, 0, 0), QTime(23, 59, 59));
    setTime(QTime(0, 0, 0));
    lineEdit()->installEventFilter(this);
}

void TimeField::focusInEvent(QFocusEvent* event) {
    QTimeEdit::focusInEvent(event);
    clickGaveFocus_ = event->reason() == Qt::MouseFocusReason;
}

// The inner editor has placed its cursor where the click went; the section
// is selected once the button is released, so that typing replaces it.
bool TimeField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        setSelectedSection(clickGaveFocus_ ? HourSection : currentSection());
        clickGaveFocus_ = false;
    }
    return QTimeEdit::eventFilter(watched, event);
}

void TimeField::moveCursorTo(QPointF position) {
    const QPoint inEdit = lineEdit()->mapFrom(this, position.toPoint());
    lineEdit()->setCursorPosition(lineEdit()->cursorPositionAt(inEdit));
}

void TimeField::wheelEvent(QWheelEvent* event) {
    moveCursorTo(event->position());
    setSelectedSection(currentSection());
    QTimeEdit::wheelEvent(event);
}
