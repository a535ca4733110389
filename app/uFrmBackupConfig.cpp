// The settings: every control writes its one key at every change, and the
// window's creation reads all keys back into the controls.
#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QTimeEdit>

#include "app/QuorvelApplication.h"
#include "app/settings_binding.h"
#include "app/uFrmBackup.h"
#include "app/widgets/ButtonEdit.h"
#include "app/widgets/RadioGroup.h"
#include "job/typed_settings.h"
#include "job/unattended_driver.h"
#include "platform/app_paths.h"
#include "platform/dialogs.h"
#include "platform/error.h"
#include "settings/Criptografar.h"
#include "settings/IniFile.h"
#include "settings/setting_keys.h"
#include "upload/server_trust.h"
#include "util/funcoes.h"

namespace {

const QString kSettingsFile = QStringLiteral("Quorvel.ini");
const QString kFolderTitle = QStringLiteral("Selecione A Pasta onde Deseja Salvar o Backup");
constexpr uint32_t BIF_RETURNONLYFSDIRS = 1;

QString settingsFile() {
    return AppPaths::settingsFile(kSettingsFile);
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

// Every setting of the table writes its one key at each change of its
// control; the host and the archive password do more (below).
void TForm1::connectSettings() {
    for (const SettingKey& key : kSettingKeys) {
        QWidget* control = findChild<QWidget*>(QString(key.control));
        onControlChange(control, this, [this, control, &key] {
            guarded([this, control, &key] { settingChanged(control, key); });
        });
    }
    connectHandler(EXECUTAR_APLICACAO, &ButtonEdit::buttonClicked,
                   &TForm1::EXECUTAR_APLICACAOPropertiesButtonClick);
    connectHandler(DESTINO_PRINCIPAL, &ButtonEdit::buttonClicked,
                   &TForm1::DESTINO_PRINCIPALPropertiesButtonClick);
    connectHandler(DESTINO_SECUNDARIO, &ButtonEdit::buttonClicked,
                   &TForm1::DESTINO_SECUNDARIOPropertiesButtonClick);
    connectHandler(INICIAR_COM_SISTEMA, &QCheckBox::clicked, &TForm1::INICIAR_COM_SISTEMAClick);
    connectHandler(confirmacaoSenhaArquivo, &QLineEdit::textChanged,
                   &TForm1::showArchivePasswordMatch);
    connectHandler(aceitarChave, &QPushButton::clicked, &TForm1::acceptNewServerKey);
}

void TForm1::settingChanged(QWidget* control, const SettingKey& key) {
    if (control == HOST) return cxTextEdit1PropertiesChange();
    if (control == SENHA_ARQUIVO) return SENHA_ARQUIVOPropertiesChange();
    if (control == SENHA) return passwordTyped(SENHA);
    writeControlSetting(control, storedValueOf(control, key));
    if (key.section == QLatin1String("AGENDAMENTO")) driver_->settingsChanged();
}

void TForm1::writeControlSetting(const QWidget* control, const QString& value) {
    const SettingKey* key = keyOfControl(control->objectName());
    if (!key) throw Error(QStringLiteral("No setting is kept for ") + control->objectName());
    GravaIni(key->section, key->key, value);
}

// A pin belongs to the server it was taken from: another host starts afresh.
// The load, which writes back the stored host, keeps it.
void TForm1::cxTextEdit1PropertiesChange() {
    const SettingKey* key = keyOfControl(HOST->objectName());
    QString stored;
    LeIni(key->section, key->key, stored);
    writeControlSetting(HOST, HOST->text());
    if (newHostDropsPin(stored, HOST->text())) {
        QString pin;
        LeIni(kServerKeySetting.section, kServerKeySetting.key, pin);
        if (!pin.isEmpty()) GravaIni(kServerKeySetting.section, kServerKeySetting.key, QString());
    }
    showServerTrust();
}

void TForm1::showServerTrust() {
    const HostSecurity security = hostSecurity(HOST->text());
    semCriptografia->setText(security.inClear ? QStringLiteral("sem criptografia") : QString());
    QString pin;
    LeIni(kServerKeySetting.section, kServerKeySetting.key, pin);
    const bool pinned = security.pinned && !pin.isEmpty();
    QString trust;
    if (pinned)
        trust = pin == kVerifiedBySystem
                    ? QStringLiteral("Certificado do servidor verificado pelo sistema")
                    : QStringLiteral("Chave do servidor fixada: ") + pin;
    chaveServidor->setText(trust);
    chaveServidor->setToolTip(chaveServidor->text());
    aceitarChave->setEnabled(pinned);
}

// A server whose key changed stops every upload until its new key is
// accepted here. Its handshake may take the upload's time limits, so it runs
// off the UI thread; both keys are shown, so the user compares them with
// what the server's administrator says, and nothing is stored unless the
// user says yes.
void TForm1::acceptNewServerKey() {
    const QString host = trimBlanks(HOST->text());
    aceitarChave->setEnabled(false);
    background_->start(
        [this, host] {
            const QString presented = fetchServerKey(host);
            return std::function<void()>(
                [this, host, presented] { offerServerKey(host, presented); });
        },
        [this](const QString& reason) {
            showServerTrust();
            dialogs().message(applicationTitle(),
                              QStringLiteral("Não foi possível alcançar o servidor: ") + reason,
                              DialogIcon::Error);
        });
}

void TForm1::offerServerKey(const QString& host, const QString& presented) {
    showServerTrust();
    if (trimBlanks(HOST->text()) != host || presented.isEmpty()) return;  // another host now
    QString stored;
    LeIni(kServerKeySetting.section, kServerKeySetting.key, stored);
    if (presented == stored) {
        dialogs().message(applicationTitle(),
                          QStringLiteral("O servidor apresenta a chave já guardada."),
                          DialogIcon::None);
        return;
    }
    const QString question = QStringLiteral(
                                 "A chave do servidor mudou.\n\nChave guardada:\n%1\n\nChave "
                                 "apresentada agora:\n%2\n\nAceitar a nova chave? Aceite só se "
                                 "o administrador do servidor confirmar a nova chave.")
                                 .arg(stored, presented);
    if (!dialogs().confirm(applicationTitle(), question)) return;
    GravaIni(kServerKeySetting.section, kServerKeySetting.key, presented);
    showServerTrust();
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
    passwordTyped(SENHA_ARQUIVO);
    showArchivePasswordMatch();
}

bool TForm1::archivePasswordsMatch() const {
    return SENHA_ARQUIVO->text() == confirmacaoSenhaArquivo->text();
}

// The confirmation turns red while it differs from the password, its
// placeholder dark red to stay readable there, and back to the skin's colours
// (not the style's light ones) when it matches.
void TForm1::showArchivePasswordMatch() {
    QPalette palette = QApplication::palette(confirmacaoSenhaArquivo);
    if (!archivePasswordsMatch()) {
        palette.setColor(QPalette::Base, QColor(255, 170, 170));
        palette.setColor(QPalette::PlaceholderText, QColor(0x5a, 0x20, 0x20));
    }
    confirmacaoSenhaArquivo->setPalette(palette);
}

// Every key is read before the first control is set, so that no write-back of
// the load can replace a value not yet read. A file that stands there but
// cannot be read (a link, a special file, one too large) is reported once and
// not loaded: its empty defaults would only bring a failed write-back each.
void TForm1::loadSettings() {
    IniFile(settingsFile()).checkReadable();
    QHash<QString, QString> readText;  // control name -> value read
    for (const SettingKey& key : kSettingKeys) {
        QString value = key.windowShowsDefault ? QString(key.byDefault) : QString();
        LeIni(key.section, key.key, value);
        readText.insert(key.control, value);
    }
    // A stored archive password is confirmed.
    setLabelText(confirmacaoSenhaArquivo,
                 passwordFromStored(readText.value(QStringLiteral("SENHA_ARQUIVO"))));
    for (const SettingKey& key : kSettingKeys)
        showStoredValue(findChild<QWidget*>(QString(key.control)), key,
                        readText.value(key.control));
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
