// The settings of the main window: the section and key each one has in the
// settings file, and the control that shows it.
#pragma once

#include <QLatin1String>
#include <QStringView>

#include <array>

struct SettingKey {
    QLatin1String section;
    QLatin1String key;
    QLatin1String control;  // the control's objectName
};

// All of them, in the order the window reads them at start-up.
inline constexpr std::array<SettingKey, 17> kSettingKeys{{
    {QLatin1String("BASICO"), QLatin1String("APLICACAO"), QLatin1String("EXECUTAR_APLICACAO")},
    {QLatin1String("BASICO"), QLatin1String("DESTINO_PRINCIPAL"),
     QLatin1String("DESTINO_PRINCIPAL")},
    {QLatin1String("BASICO"), QLatin1String("DESTINO_SECUNDARIO"),
     QLatin1String("DESTINO_SECUNDARIO")},
    // Scrambled like SENHA; empty: archives are not encrypted.
    {QLatin1String("BASICO"), QLatin1String("SENHA_ARQUIVO"), QLatin1String("SENHA_ARQUIVO")},
    {QLatin1String("FTP"), QLatin1String("SALVA_FTP"), QLatin1String("cxRadioGroup2")},
    {QLatin1String("FTP"), QLatin1String("HOST"), QLatin1String("HOST")},
    {QLatin1String("FTP"), QLatin1String("USUARIO"), QLatin1String("USUARIO")},
    {QLatin1String("FTP"), QLatin1String("SENHA"), QLatin1String("SENHA")},
    {QLatin1String("AGENDAMENTO"), QLatin1String("AGENDAR"), QLatin1String("cxRadioGroup1")},
    {QLatin1String("AGENDAMENTO"), QLatin1String("HORA1"), QLatin1String("HORA_AGENDADA1")},
    {QLatin1String("AGENDAMENTO"), QLatin1String("HORA2"), QLatin1String("HORA_AGENDADA2")},
    {QLatin1String("AGENDAMENTO"), QLatin1String("HORA3"), QLatin1String("HORA_AGENDADA3")},
    {QLatin1String("AGENDAMENTO"), QLatin1String("HORA4"), QLatin1String("HORA_AGENDADA4")},
    {QLatin1String("GERAL"), QLatin1String("NOME_DO_ARQUIVO"), QLatin1String("RGNomeArquivo")},
    // "N" turns off reading the archive back after a run; anything else keeps it on.
    {QLatin1String("GERAL"), QLatin1String("VERIFICAR"), QLatin1String("VERIFICAR")},
    // How many of the program's archives each folder keeps; 0 or none: all.
    {QLatin1String("GERAL"), QLatin1String("MANTER"), QLatin1String("MANTER")},
    // "S": a run starts at start-up when the last slot passed without one.
    {QLatin1String("AGENDAMENTO"), QLatin1String("RECUPERAR"), QLatin1String("RECUPERAR")},
}};

// The pin of the server HOST names, trusted on its first use; no control
// shows it, and a change of HOST clears it.
inline constexpr SettingKey kServerKeySetting{QLatin1String("FTP"), QLatin1String("CHAVE_SERVIDOR"),
                                              QLatin1String("")};

// The setting a control shows, or nullptr when the control holds none.
const SettingKey* keyOfControl(QStringView control);
