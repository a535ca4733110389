/*
 * Translates between window controls and the text of the settings file. Each function finds the
 * control's kind by qobject_cast, and the three must cover the same kinds: one missing here would
 * be stored as empty text, not loaded, or change unnoticed.
 */
#include "app/settings_binding.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimeEdit>

#include "app/widgets/RadioGroup.h"
#include "settings/Criptografar.h"
#include "settings/setting_keys.h"
#include "settings/settings_snapshot.h"
#include "util/funcoes.h"

namespace {

// A time as the regional settings read it: hours, minutes and optional
// seconds, one or two digits each.
QTime parseSlotTime(const QString& text) {
    // fromString must match the whole text, so "8:05" fails the first format and the second reads
    // it as 08:05:00.
    for (const char* format : {"H:m:s", "H:m"}) {
        const QTime t = QTime::fromString(text.trimmed(), QString::fromLatin1(format));
        if (t.isValid()) return t;
    }
    return {};
}

}  // namespace

QString storedValueOf(const QWidget* control, const SettingKey& key) {
    // Stored as displayed, so the field's display format decides the form in the file.
    if (const auto* field = qobject_cast<const QTimeEdit*>(control)) return field->text();
    if (const auto* field = qobject_cast<const QLineEdit*>(control))
        return key.form == SettingForm::Password ? storedPassword(field->text()) : field->text();
    if (const auto* group = qobject_cast<const RadioGroup*>(control)) return group->value();
    if (const auto* box = qobject_cast<const QCheckBox*>(control))
        return box->isChecked() ? QStringLiteral("S") : QStringLiteral("N");
    if (const auto* spin = qobject_cast<const QSpinBox*>(control))
        return QString::number(spin->value());
    return {};
}

void showStoredValue(QWidget* control, const SettingKey& key, const QString& stored) {
    if (auto* field = qobject_cast<QTimeEdit*>(control)) {
        const QTime time = stored.isEmpty() ? QTime() : parseSlotTime(stored);
        if (time.isValid()) field->setTime(time);
    } else if (auto* field = qobject_cast<QLineEdit*>(control)) {
        const QString text =
            key.form == SettingForm::Password ? passwordFromStored(stored) : stored;
        // Setting an equal text would still move the cursor to the end.
        if (field->text() != text) field->setText(text);
    } else if (auto* group = qobject_cast<RadioGroup*>(control)) {
        group->setValue(stored);
    } else if (auto* box = qobject_cast<QCheckBox*>(control)) {
        box->setChecked(settingIsYes(stored, key));
    } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
        // Text that is no number becomes 0, which the spin box then clamps to its range.
        spin->setValue(trimBlanks(stored).toInt());
    }
}

void onControlChange(QWidget* control, QObject* context, const std::function<void()>& changed) {
    // The connection keeps its own copy of `changed` and ends with `context`, so whatever the
    // callback captures must live at least as long as that object.
    if (auto* field = qobject_cast<QTimeEdit*>(control))
        QObject::connect(field, &QTimeEdit::timeChanged, context, changed);
    else if (auto* field = qobject_cast<QLineEdit*>(control))
        QObject::connect(field, &QLineEdit::textChanged, context, changed);
    else if (auto* group = qobject_cast<RadioGroup*>(control))
        QObject::connect(group, &RadioGroup::valueChanged, context, changed);
    else if (auto* box = qobject_cast<QCheckBox*>(control))
        QObject::connect(box, &QCheckBox::toggled, context, changed);
    else if (auto* spin = qobject_cast<QSpinBox*>(control))
        QObject::connect(spin, &QSpinBox::valueChanged, context, changed);
}
