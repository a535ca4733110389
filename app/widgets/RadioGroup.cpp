/*
 * Builds one radio button per item and keeps value_ in step with the selection. Button ids are
 * item indexes, so a change by click, setItemIndex or setValue reaches onToggled, which maps the
 * id back to the stored value and emits valueChanged. A value without an item takes another way:
 * setValue stores it and emits by itself.
 */
#include "app/widgets/RadioGroup.h"

#include <QGridLayout>

RadioGroup::RadioGroup(const QString& caption, const QList<Item>& items, int columns,
                       QWidget* parent)
    : QGroupBox(caption, parent), items_(items) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 2, 8, 2);
    for (int i = 0; i < items.size(); ++i) {
        auto* radio = new QRadioButton(items[i].caption, this);
        // Fills row by row: with 3 columns, item 4 goes to row 1, column 1. `columns` must not be
        // 0.
        grid->addWidget(radio, i / columns, i % columns);
        group_.addButton(radio, i);
        buttons_.append(radio);
    }
    if (!buttons_.isEmpty()) setFocusProxy(buttons_.first());
    connect(&group_, &QButtonGroup::idToggled, this, &RadioGroup::onToggled);
}

int RadioGroup::itemIndex() const {
    return group_.checkedId();
}

void RadioGroup::setItemIndex(int index) {
    if (index >= 0 && index < buttons_.size()) {
        buttons_[index]->setChecked(true);
        return;
    }
    setValue(QString());
}

void RadioGroup::setValue(const QString& value) {
    for (int i = 0; i < items_.size(); ++i) {
        if (items_[i].value == value) {
            buttons_[i]->setChecked(true);
            return;
        }
    }
    // No item holds the value: nothing selected, the text stays the value.
    group_.setExclusive(false);
    // These toggles arrive in onToggled as unchecked and are ignored there.
    for (QRadioButton* b : buttons_) b->setChecked(false);
    group_.setExclusive(true);
    if (value_ == value) return;
    value_ = value;
    emit valueChanged();
}

void RadioGroup::onToggled(int id, bool checked) {
    if (!checked || value_ == items_[id].value) return;
    value_ = items_[id].value;
    emit valueChanged();
}
