// A text field with a button showing an ellipsis at its right end.
#pragma once

#include <QLineEdit>
#include <QToolButton>

class ButtonEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit ButtonEdit(QWidget* parent);
    QToolButton* button() const { return button_; }

signals:
    void buttonClicked();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* button_;
};
