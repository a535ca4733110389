/*
 * Turns the settings file into the typed values a backup job starts from. readSettingsSnapshot()
 * first checks that the file can be read, then asks Reader for the text, flag or number of a
 * control; Reader finds the key in the settings table and settingText() reads and decodes it. The
 * two passwords take another path, through the password store, so a keyring that does not answer
 * leaves a reason in the snapshot instead of ending the read.
 */
#include "settings/settings_snapshot.h"

#include "settings/Criptografar.h"
#include "settings/IniFile.h"
#include "settings/password_store.h"
#include "settings/setting_keys.h"
#include "util/funcoes.h"

namespace {

const SettingKey& keyFor(QStringView control) {
    return *keyOfControl(control);
}

class Reader {
public:
    explicit Reader(const QString& iniPath) : path_(iniPath) {}
    QString text(QStringView control) const { return settingText(path_, keyFor(control)); }
    bool flag(QStringView control) const { return settingIsYes(text(control), keyFor(control)); }
    // Text that is no number, or does not fit an int, gives 0, and so does a negative one: "abc"
    // and "-3" alike.
    int number(QStringView control) const { return qMax(0, trimBlanks(text(control)).toInt()); }

private:
    QString path_;
};

QString passwordOrReason(const QString& iniPath, StoredPassword which, QString& reason) {
    try {
        return readPassword(iniPath, which);
    } catch (const KeyringUnavailable& gone) {
        reason = gone.message();
        return {};
    }
}

}  // namespace

// Blanks and case do not count: " s " is yes. An empty VERIFICAR reads as yes, since its default
// is "S".
bool settingIsYes(const QString& value, const SettingKey& key) {
    const QString text = trimBlanks(value).toUpper();
    if (text == u"S" || text == u"N") return text == u"S";
    return key.byDefault == QLatin1String("S");
}

QString settingText(const QString& iniPath, const SettingKey& key) {
    const QString value = IniFile(iniPath).ReadString(key.section, key.key, key.byDefault);
    return key.form == SettingForm::Password ? passwordFromStored(value) : value;
}

SettingsSnapshot readSettingsSnapshot(const QString& iniPath) {
    IniFile(iniPath).checkReadable();
    const Reader read(iniPath);
    SettingsSnapshot s;
    s.program = trimBlanks(read.text(u"EXECUTAR_APLICACAO"));
    s.primary = trimBlanks(read.text(u"DESTINO_PRINCIPAL"));
    s.secondary = trimBlanks(read.text(u"DESTINO_SECUNDARIO"));
    s.archivePassword =
        passwordOrReason(iniPath, StoredPassword::Archive, s.archivePasswordUnreadable).toUtf8();
    s.sendsToServer = read.flag(u"cxRadioGroup2");
    s.host = read.text(u"HOST");
    s.user = read.text(u"USUARIO");
    s.password = passwordOrReason(iniPath, StoredPassword::Server, s.passwordUnreadable);
    s.serverKey = settingText(iniPath, kServerKeySetting);
    s.region = trimBlanks(settingText(iniPath, kRegionSetting));
    // A key that is present but blank gets past the default settingText() applies.
    if (s.region.isEmpty()) s.region = kRegionSetting.byDefault;
    s.scheduleOn = read.flag(u"cxRadioGroup1");
    s.slotTexts = {read.text(u"HORA_AGENDADA1"), read.text(u"HORA_AGENDADA2"),
                   read.text(u"HORA_AGENDADA3"), read.text(u"HORA_AGENDADA4")};
    const QString scheme = trimBlanks(read.text(u"RGNomeArquivo"));
    // Unknown text gives -1 here, while an unknown backup kind below falls back to 0, a full run.
    s.namingScheme = scheme == u"0" ? 0 : scheme == u"1" ? 1 : scheme == u"2" ? 2 : -1;
    s.verify = read.flag(u"VERIFICAR");
    s.keepNewest = read.number(u"MANTER");
    s.catchUp = read.flag(u"RECUPERAR");
    const QString kind = trimBlanks(read.text(u"TIPO_BACKUP"));
    s.backupKind = kind == u"1" ? 1 : kind == u"2" ? 2 : 0;
    // A stored 0 becomes 1: every run is full.
    s.fullEvery = qMax(1, read.number(u"COMPLETO_A_CADA"));
    return s;
}
