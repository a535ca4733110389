// A tab bar that wraps its tabs into as many rows as its width needs, as the
// window's page control was drawn: each tab an icon and a caption, its right
// edge slanted; the row of the selected tab lies nearest the page (the rows
// turn round so that it comes last, the next rows above it). When there is
// more than one row, each row is widened to the full width.
// QTabBar keeps to one row and scrolls, hence our own small widget. It paints
// with the palette's shades, so it follows the window's dark palette. A press
// on no tab moves the window (a borderless one has no title bar to drag).
#pragma once

#include <QIcon>
#include <QList>
#include <QRect>
#include <QWidget>

#include "app/widgets/WindowDrag.h"

class MultiRowTabBar : public QWidget {
    Q_OBJECT
public:
    explicit MultiRowTabBar(QWidget* parent = nullptr);

    int addTab(const QIcon& icon, const QString& text);
    int count() const { return int(tabs_.size()); }
    QString tabText(int index) const { return tabs_.value(index).text; }
    int currentIndex() const { return current_; }
    void setCurrentIndex(int index);
    void setIconSize(QSize size);

    // The rows the tabs need at `width`, and their height together.
    int rowCount(int width) const;
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override;
    int rowHeight() const;
    // The row a tab sits in at the present width, 0 at the top.
    int rowOf(int index) const;
    QRect tabRect(int index) const;
    int tabAt(QPoint position) const;

signals:
    void currentChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Tab {
        QIcon icon;
        QString text;
        QRect rect;  // at the present width
        int row = 0;
    };

    int naturalWidth(int index) const;
    // The tabs in order, cut into rows that fit `width`.
    QList<QList<int>> wrap(int width) const;
    // Places the tabs for the present width and selection, when either changed.
    void arrange() const;
    void rearrange();
    void paintTab(QPainter& painter, int index) const;

    mutable QList<Tab> tabs_;
    mutable int arrangedWidth_ = -1;  // -1: the tabs' places are out of date
    int current_ = -1;
    QSize iconSize_{24, 24};
    WindowDrag drag_;
};
