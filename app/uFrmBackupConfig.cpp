// The settings: every control writes its one key at every change, and the
// window's creation reads all keys back into the controls.
#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QTimeEdit>

#include "app/QuorvelApplication.h"
#include "app/uFrmBackup.h"
#include "app/widgets/ButtonEdit.h"
#include "app/widgets/RadioGroup.h"
#include "platform/app_paths.h"
#include "platform/dialogs.h"
#include "platform/error.h"
#include "settings/Criptografar.h"
#include "settings/IniFile.h"
#include "settings/setting_keys.h"
#include "upload/FtpAddress.h"
#include "util/funcoes.h"

namespace {

const QString kSettingsFile = QStringLiteral("Quorvel.ini");
const QString kFolderTitle = QStringLiteral("Selecione A Pasta onde Deseja Salvar o Backup");
constexpr uint32_t BIF_RETURNONLYFSDIRS = 1;

QString settingsFile() {
    return AppPaths::settingsFile(kSettingsFile);
}

// A time as the regional settings read it: hours, minutes and optional
// seconds, one or two digits each.
QTime parseSlotTime(const QString& text) {
    for (const char* format : {"H:m:s", "H:m"}) {
        const QTime t = QTime::fromString(text.trimmed(), QString::fromLatin1(format));
        if (t.isValid()) return t;
    }
    return {};
}

void setLabelText(QLineEdit* field, const QString& text) {
    if (field->text() != text) field->setText(text);
}

}  // namespace

void TForm1::GravaIni(const QString& section, const QString& key, const QString& value) {
    AppPaths::makeSettingsDir();
    IniFile(settingsFile()).WriteString(section, key, value);
}

void TForm1::LeIni(const QString& section, const QString& key, QString& value) {
    value = IniFile(settingsFile()).ReadString(section, key, value);
}

QString TForm1::Criptografar(const QString& text) const {
    return ::Criptografar(text);
}

void TForm1::connectSettings() {
    connectHandler(RGNomeArquivo, &RadioGroup::valueChanged,
                   &TForm1::RGNomeArquivoPropertiesChange);
    connectHandler(EXECUTAR_APLICACAO, &ButtonEdit::buttonClicked,
                   &TForm1::EXECUTAR_APLICACAOPropertiesButtonClick);
    connectHandler(EXECUTAR_APLICACAO, &QLineEdit::textChanged,
                   &TForm1::EXECUTAR_APLICACAOPropertiesChange);
    connectHandler(DESTINO_PRINCIPAL, &ButtonEdit::buttonClicked,
                   &TForm1::DESTINO_PRINCIPALPropertiesButtonClick);
    connectHandler(DESTINO_PRINCIPAL, &QLineEdit::textChanged,
                   &TForm1::DESTINO_PRINCIPALPropertiesChange);
    connectHandler(DESTINO_SECUNDARIO, &ButtonEdit::buttonClicked,
                   &TForm1::DESTINO_SECUNDARIOPropertiesButtonClick);
    connectHandler(DESTINO_SECUNDARIO, &QLineEdit::textChanged,
                   &TForm1::DESTINO_SECUNDARIOPropertiesChange);
    connectHandler(cxRadioGroup1, &RadioGroup::valueChanged,
                   &TForm1::cxRadioGroup1PropertiesChange);
    connectHandler(HORA_AGENDADA1, &QTimeEdit::timeChanged,
                   &TForm1::HORA_AGENDADA1PropertiesChange);
    connectHandler(HORA_AGENDADA2, &QTimeEdit::timeChanged,
                   &TForm1::HORA_AGENDADA2PropertiesChange);
    connectHandler(HORA_AGENDADA3, &QTimeEdit::timeChanged,
                   &TForm1::HORA_AGENDADA3PropertiesChange);
    connectHandler(HORA_AGENDADA4, &QTimeEdit::timeChanged,
                   &TForm1::HORA_AGENDADA4PropertiesChange);
    connectHandler(cxRadioGroup2, &RadioGroup::valueChanged,
                   &TForm1::cxRadioGroup2PropertiesChange);
    connectHandler(HOST, &QLineEdit::textChanged, &TForm1::cxTextEdit1PropertiesChange);
    connectHandler(USUARIO, &QLineEdit::textChanged, &TForm1::USUARIOPropertiesChange);
    connectHandler(SENHA, &QLineEdit::textChanged, &TForm1::SENHAPropertiesChange);
    connectHandler(VERIFICAR, &QCheckBox::toggled, &TForm1::VERIFICARPropertiesChange);
    connectHandler(MANTER, &QSpinBox::valueChanged, &TForm1::MANTERPropertiesChange);
    connectHandler(RECUPERAR, &QCheckBox::toggled, &TForm1::RECUPERARPropertiesChange);
    connectHandler(INICIAR_COM_SISTEMA, &QCheckBox::clicked, &TForm1::INICIAR_COM_SISTEMAClick);
    connectHandler(SENHA_ARQUIVO, &QLineEdit::textChanged, &TForm1::SENHA_ARQUIVOPropertiesChange);
    connectHandler(archivePasswordConfirmation, &QLineEdit::textChanged,
                   &TForm1::showArchivePasswordMatch);
}

void TForm1::writeControlSetting(const QWidget* control, const QString& value) {
    const SettingKey* key = keyOfControl(control->objectName());
    if (!key) throw Error(QStringLiteral("No setting is kept for ") + control->objectName());
    GravaIni(key->section, key->key, value);
}

void TForm1::RGNomeArquivoPropertiesChange() {
    writeControlSetting(RGNomeArquivo, RGNomeArquivo->value());
}
void TForm1::EXECUTAR_APLICACAOPropertiesChange() {
    writeControlSetting(EXECUTAR_APLICACAO, EXECUTAR_APLICACAO->text());
}
void TForm1::DESTINO_PRINCIPALPropertiesChange() {
    writeControlSetting(DESTINO_PRINCIPAL, DESTINO_PRINCIPAL->text());
}
void TForm1::DESTINO_SECUNDARIOPropertiesChange() {
    writeControlSetting(DESTINO_SECUNDARIO, DESTINO_SECUNDARIO->text());
}
void TForm1::cxRadioGroup1PropertiesChange() {
    writeControlSetting(cxRadioGroup1, cxRadioGroup1->value());
}
void TForm1::HORA_AGENDADA1PropertiesChange() {
    writeControlSetting(HORA_AGENDADA1, HORA_AGENDADA1->text());
}
void TForm1::HORA_AGENDADA2PropertiesChange() {
    writeControlSetting(HORA_AGENDADA2, HORA_AGENDADA2->text());
}
void TForm1::HORA_AGENDADA3PropertiesChange() {
    writeControlSetting(HORA_AGENDADA3, HORA_AGENDADA3->text());
}
void TForm1::HORA_AGENDADA4PropertiesChange() {
    writeControlSetting(HORA_AGENDADA4, HORA_AGENDADA4->text());
}
void TForm1::cxRadioGroup2PropertiesChange() {
    writeControlSetting(cxRadioGroup2, cxRadioGroup2->value());
}
// A pin belongs to the server it was taken from: another host starts afresh.
// The load, which writes back the stored host, keeps it.
void TForm1::cxTextEdit1PropertiesChange() {
    const SettingKey* key = keyOfControl(HOST->objectName());
    QString stored;
    LeIni(key->section, key->key, stored);
    writeControlSetting(HOST, HOST->text());
    if (trimBlanks(stored) != trimBlanks(HOST->text())) {
        QString pin;
        LeIni(kServerKeySetting.section, kServerKeySetting.key, pin);
        if (!pin.isEmpty()) GravaIni(kServerKeySetting.section, kServerKeySetting.key, QString());
    }
    showServerTrust();
}

void TForm1::showServerTrust() {
    std::optional<Transport> transport;
    try {
        transport = parseFtpAddress(trimBlanks(HOST->text())).transport;
    } catch (const Error&) {
        // An unfinished host says nothing yet.
    }
    semCriptografia->setText(transport == Transport::Ftp ? QStringLiteral("sem criptografia")
                                                         : QString());
    QString pin;
    LeIni(kServerKeySetting.section, kServerKeySetting.key, pin);
    const bool pinned = transport && transport != Transport::Ftp && !pin.isEmpty();
    chaveServidor->setText(pinned ? QStringLiteral("Chave do servidor fixada: ") + pin : QString());
    chaveServidor->setToolTip(chaveServidor->text());
}
void TForm1::USUARIOPropertiesChange() {
    writeControlSetting(USUARIO, USUARIO->text());
}
void TForm1::SENHAPropertiesChange() {
    writeControlSetting(SENHA, storedPassword(SENHA->text()));
}
void TForm1::VERIFICARPropertiesChange() {
    writeControlSetting(VERIFICAR,
                        VERIFICAR->isChecked() ? QStringLiteral("S") : QStringLiteral("N"));
}
// The archive library takes passwords of up to 255 bytes: a longer one is
// refused where it is typed, not at the next run.
void TForm1::SENHA_ARQUIVOPropertiesChange() {
    if (SENHA_ARQUIVO->text().toUtf8().size() > kMaxArchivePasswordBytes) {
        const QSignalBlocker quiet(SENHA_ARQUIVO);
        SENHA_ARQUIVO->setText(acceptedArchivePassword_);
        dialogs().message(applicationTitle(),
                          QStringLiteral("A Senha do Arquivo Pode Ter no Máximo %1 Bytes!")
                              .arg(kMaxArchivePasswordBytes),
                          DialogIcon::Warning);
        return;
    }
    acceptedArchivePassword_ = SENHA_ARQUIVO->text();
    writeControlSetting(SENHA_ARQUIVO, storedPassword(SENHA_ARQUIVO->text()));
    showArchivePasswordMatch();
}

bool TForm1::archivePasswordsMatch() const {
    return SENHA_ARQUIVO->text() == archivePasswordConfirmation->text();
}

// The confirmation turns red while it differs from the password, and back to
// the skin's colours (not the style's light ones) when it matches.
void TForm1::showArchivePasswordMatch() {
    QPalette palette = QApplication::palette(archivePasswordConfirmation);
    if (!archivePasswordsMatch()) palette.setColor(QPalette::Base, QColor(255, 170, 170));
    archivePasswordConfirmation->setPalette(palette);
}

// Every key is read before the first control is set, so that no write-back of
// the load can replace a value not yet read. A file that stands there but
// cannot be read (a link, a special file, one too large) is reported once and
// not loaded: its empty defaults would only bring a failed write-back each.
void TForm1::loadSettings() {
    IniFile(settingsFile()).checkReadable();
    QHash<QString, QString> readText;  // control name -> value read
    for (const SettingKey& c : kSettingKeys) {
        QString value;
        LeIni(c.section, c.key, value);
        readText.insert(c.control, value);
    }
    setLabelText(EXECUTAR_APLICACAO, readText.value(QStringLiteral("EXECUTAR_APLICACAO")));
    setLabelText(DESTINO_PRINCIPAL, readText.value(QStringLiteral("DESTINO_PRINCIPAL")));
    setLabelText(DESTINO_SECUNDARIO, readText.value(QStringLiteral("DESTINO_SECUNDARIO")));
    const QString archivePassword =
        passwordFromStored(readText.value(QStringLiteral("SENHA_ARQUIVO")));
    setLabelText(archivePasswordConfirmation, archivePassword);  // a stored password is confirmed
    setLabelText(SENHA_ARQUIVO, archivePassword);
    cxRadioGroup1->setValue(readText.value(QStringLiteral("cxRadioGroup1")));
    for (QTimeEdit* field : {HORA_AGENDADA1, HORA_AGENDADA2, HORA_AGENDADA3, HORA_AGENDADA4}) {
        const QString text = readText.value(field->objectName());
        const QTime hour = text.isEmpty() ? QTime() : parseSlotTime(text);
        if (hour.isValid()) field->setTime(hour);
    }
    cxRadioGroup2->setValue(readText.value(QStringLiteral("cxRadioGroup2")));
    RGNomeArquivo->setValue(readText.value(QStringLiteral("RGNomeArquivo")));
    setLabelText(HOST, readText.value(QStringLiteral("HOST")));
    setLabelText(USUARIO, readText.value(QStringLiteral("USUARIO")));
    setLabelText(SENHA, passwordFromStored(readText.value(QStringLiteral("SENHA"))));
    MANTER->setValue(trimBlanks(readText.value(QStringLiteral("MANTER"))).toInt());
    RECUPERAR->setChecked(trimBlanks(readText.value(QStringLiteral("RECUPERAR")))
                              .compare(u"S", Qt::CaseInsensitive) == 0);
    VERIFICAR->setChecked(trimBlanks(readText.value(QStringLiteral("VERIFICAR")))
                              .compare(u"N", Qt::CaseInsensitive) != 0);
}

void TForm1::EXECUTAR_APLICACAOPropertiesButtonClick() {
    OpenFileRequest request;
    request.title = QStringLiteral("Selecione o Arquivo Bat que Executará o Backup");
    request.defaultSuffix = QStringLiteral("bat");
    request.filters = {QStringLiteral("Arquivos BAT (*.bat)"),
                       QStringLiteral("Todos os Arquivos (*)")};
    request.initialDir = AppPaths::programDir();
    const QString chosen = dialogs().openFile(request);
    if (!chosen.isEmpty()) setLabelText(EXECUTAR_APLICACAO, chosen);
}

void TForm1::DESTINO_PRINCIPALPropertiesButtonClick() {
    QString folder;
    SelecionaPasta(kFolderTitle, BIF_RETURNONLYFSDIRS, folder);
    if (!folder.isEmpty()) setLabelText(DESTINO_PRINCIPAL, folder);
}

void TForm1::DESTINO_SECUNDARIOPropertiesButtonClick() {
    QString folder;
    SelecionaPasta(kFolderTitle, BIF_RETURNONLYFSDIRS, folder);
    if (!folder.isEmpty()) setLabelText(DESTINO_SECUNDARIO, folder);
}
