/*
 * Keeps a square tool button inside the right end of a line edit, placing it again at each resize,
 * and passes its clicks on as buttonClicked.
 */
#include "app/widgets/ButtonEdit.h"

ButtonEdit::ButtonEdit(QWidget* parent) : QLineEdit(parent), button_(new QToolButton(this)) {
    button_->setText(QStringLiteral("…"));
    button_->setCursor(Qt::ArrowCursor);
    button_->setFocusPolicy(Qt::NoFocus);
    connect(button_, &QToolButton::clicked, this, &ButtonEdit::buttonClicked);
}

void ButtonEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    // At a height of 24 the button is 20 square, and the text gives up 22 on the right so it does
    // not run beneath.
    const int side = height() - 4;
    button_->setGeometry(width() - side - 2, 2, side, side);
    setTextMargins(0, 0, side + 2, 0);
}
