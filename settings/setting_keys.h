// The settings: one table of every key the settings file holds, with its
// section, its name in the file, the control that shows it in the window, how
// its value is written, and the value it has when the file has none. The window
// binds its controls from this table and the backup job reads its snapshot
// through it (settings/settings_snapshot.h), so a setting is named once.
#pragma once

#include <QLatin1String>
#include <QStringView>

#include <array>

// How a value is written in the file.
enum class SettingForm {
    Text,      // as typed
    Password,  // scrambled, without trimming (settings/Criptografar.h)
    YesNo,     // "S" or "N"
    Number,    // decimal
    Choice,    // the stored value of a radio item ("0", "1", "2")
    Time,      // "HH:mm:ss"
};

struct SettingKey {
    QLatin1String section;
    QLatin1String key;
    QLatin1String control;  // the control's objectName
    SettingForm form;
    QLatin1String byDefault;  // the value when the file has none, in the file's form
    // The window shows the default for a key the file lacks. The older keys
    // show an empty value there (no radio item chosen, an empty field), as
    // their files have always been read.
    bool windowShowsDefault = false;
};

// All of them, in the order the window reads them at start-up.
inline constexpr std::array<SettingKey, 19> kSettingKeys{{
    {QLatin1String("BASICO"), QLatin1String("APLICACAO"), QLatin1String("EXECUTAR_APLICACAO"),
     SettingForm::Text, QLatin1String("")},
    {QLatin1String("BASICO"), QLatin1String("DESTINO_PRINCIPAL"),
     QLatin1String("DESTINO_PRINCIPAL"), SettingForm::Text, QLatin1String("")},
    {QLatin1String("BASICO"), QLatin1String("DESTINO_SECUNDARIO"),
     QLatin1String("DESTINO_SECUNDARIO"), SettingForm::Text, QLatin1String("")},
    // Empty: archives are not encrypted.
    {QLatin1String("BASICO"), QLatin1String("SENHA_ARQUIVO"), QLatin1String("SENHA_ARQUIVO"),
     SettingForm::Password, QLatin1String("")},
    {QLatin1String("FTP"), QLatin1String("SALVA_FTP"), QLatin1String("cxRadioGroup2"),
     SettingForm::YesNo, QLatin1String("N")},
    {QLatin1String("FTP"), QLatin1String("HOST"), QLatin1String("HOST"), SettingForm::Text,
     QLatin1String("")},
    {QLatin1String("FTP"), QLatin1String("USUARIO"), QLatin1String("USUARIO"), SettingForm::Text,
     QLatin1String("")},
    {QLatin1String("FTP"), QLatin1String("SENHA"), QLatin1String("SENHA"), SettingForm::Password,
     QLatin1String("")},
    {QLatin1String("AGENDAMENTO"), QLatin1String("AGENDAR"), QLatin1String("cxRadioGroup1"),
     SettingForm::YesNo, QLatin1String("N")},
    {QLatin1String("AGENDAMENTO"), QLatin1String("HORA1"), QLatin1String("HORA_AGENDADA1"),
     SettingForm::Time, QLatin1String("00:00:00")},
    {QLatin1String("AGENDAMENTO"), QLatin1String("HORA2"), QLatin1String("HORA_AGENDADA2"),
     SettingForm::Time, QLatin1String("00:00:00")},
    {QLatin1String("AGENDAMENTO"), QLatin1String("HORA3"), QLatin1String("HORA_AGENDADA3"),
     SettingForm::Time, QLatin1String("00:00:00")},
    {QLatin1String("AGENDAMENTO"), QLatin1String("HORA4"), QLatin1String("HORA_AGENDADA4"),
     SettingForm::Time, QLatin1String("00:00:00")},
    {QLatin1String("GERAL"), QLatin1String("NOME_DO_ARQUIVO"), QLatin1String("RGNomeArquivo"),
     SettingForm::Choice, QLatin1String("1")},
    // "N" turns off reading the archive back after a run; anything else keeps it on.
    {QLatin1String("GERAL"), QLatin1String("VERIFICAR"), QLatin1String("VERIFICAR"),
     SettingForm::YesNo, QLatin1String("S")},
    // How many of the program's archives each folder keeps; 0 or none: all.
    {QLatin1String("GERAL"), QLatin1String("MANTER"), QLatin1String("MANTER"), SettingForm::Number,
     QLatin1String("0")},
    // "S": a run starts at start-up when the last slot passed without one.
    {QLatin1String("AGENDAMENTO"), QLatin1String("RECUPERAR"), QLatin1String("RECUPERAR"),
     SettingForm::YesNo, QLatin1String("N")},
    // 0 full runs; 1 differential (what changed since the last full run);
    // 2 incremental (what changed since the last run).
    {QLatin1String("GERAL"), QLatin1String("TIPO_BACKUP"), QLatin1String("TIPO_BACKUP"),
     SettingForm::Choice, QLatin1String("0"), true},
    // In the last two: a full run after this many runs (1: every run is full).
    {QLatin1String("GERAL"), QLatin1String("COMPLETO_A_CADA"), QLatin1String("COMPLETO_A_CADA"),
     SettingForm::Number, QLatin1String("7"), true},
}};

// The pin of the server HOST names, trusted at its first successful login; no
// control shows it, and a change of HOST clears it.
inline constexpr SettingKey kServerKeySetting{QLatin1String("FTP"), QLatin1String("CHAVE_SERVIDOR"),
                                              QLatin1String(""), SettingForm::Text,
                                              QLatin1String("")};

// The region S3 requests are signed for (an "s3://" HOST); no control shows
// it: the file sets it, and most S3-compatible services take the default.
inline constexpr SettingKey kRegionSetting{QLatin1String("FTP"), QLatin1String("REGIAO"),
                                           QLatin1String(""), SettingForm::Text,
                                           QLatin1String("us-east-1")};

// The setting a control shows, or nullptr when the control holds none.
const SettingKey* keyOfControl(QStringView control);
