// The window's controls as the settings table (settings/setting_keys.h) binds
// them: what each kind of control writes to the settings file, how a value of
// the file goes back into it, and which signal tells its change. One place for
// every setting, where the window used to spell each one out three times.
#pragma once

#include <QString>

#include <functional>

class QObject;
class QWidget;
struct SettingKey;

// The control's value in the file's form (a password scrambled, a check box
// "S" or "N").
QString storedValueOf(const QWidget* control, const SettingKey& key);

// Puts a value read from the file into its control; a time that does not
// parse leaves the field as it is.
void showStoredValue(QWidget* control, const SettingKey& key, const QString& stored);

// Calls `changed` at every change of the control's value, by the user or the program.
void onControlChange(QWidget* control, QObject* context, const std::function<void()>& changed);
