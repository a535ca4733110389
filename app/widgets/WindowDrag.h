// Moving a borderless window by a part of it that holds no control (the tab
// rows' empty part): the window system's own move when it offers one
// (QWindow::startSystemMove), else the window follows the mouse by hand, as
// on platforms that refuse, the offscreen one among them. UI thread only.
#pragma once

#include <QPoint>
#include <optional>

class QMouseEvent;
class QWidget;

class WindowDrag {
public:
    // On a left press: starts moving the window of `widget`.
    void press(QWidget* widget, const QMouseEvent* event);
    // True when the event moved the window (a move by hand is going on).
    bool move(QWidget* widget, const QMouseEvent* event);
    void release() { grab_.reset(); }

private:
    std::optional<QPoint> grab_;  // the mouse's place in the window, while moving by hand
};
