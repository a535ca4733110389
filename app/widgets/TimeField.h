// A time-of-day field (HH:mm:ss) that takes typing where a click put it.
// QTimeEdit leaves a click's text cursor inside a full section without a
// selection, so typed digits are refused until a section is double-clicked.
// Here the click that brings the focus selects the hour section, so "0830"
// typed gives 08:30:00 (the field moves on by itself when a section is full);
// a click in a focused field selects the section clicked; the wheel steps the
// section under the pointer, the arrow keys the selected one.
#pragma once

#include <QTimeEdit>

class TimeField : public QTimeEdit {
    Q_OBJECT
public:
    explicit TimeField(QWidget* parent = nullptr);

protected:
    void focusInEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // Puts the text cursor where `position` (in this field) lies.
    void moveCursorTo(QPointF position);

    bool clickGaveFocus_ = false;  // until the click's button is released
};
