// A captioned group of radio items, each with a stored value, laid out in
// columns. Its value is the stored value of the selected item; a value that no
// item holds selects nothing and is kept as the group's value.
#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QList>
#include <QRadioButton>

class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    struct Item {
        QString caption;
        QString value;
    };

    RadioGroup(const QString& caption, const QList<Item>& items, int columns, QWidget* parent);

    int itemIndex() const;  // -1 when no item is selected
    void setItemIndex(int index);
    QString value() const { return value_; }
    // Selects the item holding `value`, or none; emits valueChanged when the
    // value differs from the current one.
    void setValue(const QString& value);
    QRadioButton* button(int index) const { return buttons_.at(index); }

signals:
    void valueChanged();

private:
    void onToggled(int id, bool checked);

    QList<Item> items_;
    QList<QRadioButton*> buttons_;
    QButtonGroup group_;
    QString value_;
};
