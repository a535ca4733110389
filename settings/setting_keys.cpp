/*
 * Finds a setting's table row by the control that shows it.
 */
#include "settings/setting_keys.h"

const SettingKey* keyOfControl(QStringView control) {
    for (const SettingKey& key : kSettingKeys)
        if (key.control == control) return &key;
    return nullptr;
}
