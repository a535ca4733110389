// The window's page control: a multi-row tab bar over a stack of pages, in a
// frame. The pages keep a fixed size; the control is as high as its tab rows
// need above them. A strip at the right of the tab rows is left free (the
// window's close button lies there). Ctrl+Tab and Ctrl+PgDown (with Shift, or
// Ctrl+PgUp, backwards) turn the pages from anywhere inside, as in a QTabWidget.
// A press on the free strip beside the tab rows moves the window, as one on
// the tab rows' empty part does.
#pragma once

#include <QWidget>

#include "app/widgets/WindowDrag.h"

class MultiRowTabBar;
class QStackedWidget;

class PageControl : public QWidget {
    Q_OBJECT
public:
    PageControl(QSize pageSize, int freeRight, QWidget* parent = nullptr);

    int addTab(QWidget* page, const QIcon& icon, const QString& text);
    int count() const;
    QString tabText(int index) const;
    QWidget* widget(int index) const;
    QWidget* currentWidget() const;
    void setCurrentWidget(QWidget* page);
    int currentIndex() const;
    void setCurrentIndex(int index);
    void setIconSize(QSize size);
    MultiRowTabBar* tabBar() const { return tabBar_; }

    // The height that shows the pages whole at `width` with every tab row.
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    QRect pageRect() const;

signals:
    void currentChanged(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int tabRowsHeight(int width) const;
    void arrange();

    QSize pageSize_;
    int freeRight_;
    MultiRowTabBar* tabBar_;
    QStackedWidget* stack_;
    WindowDrag drag_;
};
