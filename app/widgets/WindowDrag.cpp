/*
 * Starts a window move through the window system or, when that declines, by hand with the offset
 * stored at the press.
 */
#include "app/widgets/WindowDrag.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

void WindowDrag::press(QWidget* widget, const QMouseEvent* event) {
    QWidget* window = widget->window();
    QWindow* handle = window->windowHandle();
    if (handle && handle->startSystemMove()) return;
    // Pressed at (500, 300) with the window at (450, 280), this keeps (50, 20).
    grab_ = event->globalPosition().toPoint() - window->pos();
}

bool WindowDrag::move(QWidget* widget, const QMouseEvent* event) {
    if (!grab_ || !(event->buttons() & Qt::LeftButton)) return false;
    widget->window()->move(event->globalPosition().toPoint() - *grab_);
    return true;
}
