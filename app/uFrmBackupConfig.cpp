// The settings: every control writes its one key at every change, and the
// window's creation reads all keys back into the controls.
#include <QHash>
#include <QTimeEdit>

#include "app/uFrmBackup.h"
#include "app/widgets/ButtonEdit.h"
#include "app/widgets/RadioGroup.h"
#include "platform/app_paths.h"
#include "platform/dialogs.h"
#include "settings/ChavesConfig.h"
#include "settings/Criptografar.h"
#include "settings/IniFile.h"
#include "util/error.h"
#include "util/funcoes.h"

namespace {

const QString kArquivoConfig = QStringLiteral("Quorvel.ini");
const QString kTituloPasta = QStringLiteral("Selecione A Pasta onde Deseja Salvar o Backup");
constexpr uint32_t BIF_RETURNONLYFSDIRS = 1;

QString arquivoConfig() {
    return AppPaths::programFile(kArquivoConfig);
}

// A time as the regional settings read it: hours, minutes and optional
// seconds, one or two digits each.
QTime leHorario(const QString& texto) {
    for (const char* formato : {"H:m:s", "H:m"}) {
        const QTime t = QTime::fromString(texto.trimmed(), QString::fromLatin1(formato));
        if (t.isValid()) return t;
    }
    return {};
}

void defineTexto(QLineEdit* campo, const QString& texto) {
    if (campo->text() != texto) campo->setText(texto);
}

}  // namespace

void TForm1::GravaIni(const QString& secao, const QString& chave, const QString& valor) {
    IniFile(arquivoConfig()).WriteString(secao, chave, valor);
}

void TForm1::LeIni(const QString& secao, const QString& chave, QString& valor) {
    valor = IniFile(arquivoConfig()).ReadString(secao, chave, valor);
}

QString TForm1::Criptografar(const QString& texto) const {
    return ::Criptografar(texto);
}

void TForm1::ConectaConfiguracoes() {
    liga(RGNomeArquivo, &RadioGroup::valueChanged, &TForm1::RGNomeArquivoPropertiesChange);
    liga(EXECUTAR_APLICACAO, &ButtonEdit::buttonClicked,
         &TForm1::EXECUTAR_APLICACAOPropertiesButtonClick);
    liga(EXECUTAR_APLICACAO, &QLineEdit::textChanged, &TForm1::EXECUTAR_APLICACAOPropertiesChange);
    liga(DESTINO_PRINCIPAL, &ButtonEdit::buttonClicked,
         &TForm1::DESTINO_PRINCIPALPropertiesButtonClick);
    liga(DESTINO_PRINCIPAL, &QLineEdit::textChanged, &TForm1::DESTINO_PRINCIPALPropertiesChange);
    liga(DESTINO_SECUNDARIO, &ButtonEdit::buttonClicked,
         &TForm1::DESTINO_SECUNDARIOPropertiesButtonClick);
    liga(DESTINO_SECUNDARIO, &QLineEdit::textChanged, &TForm1::DESTINO_SECUNDARIOPropertiesChange);
    liga(cxRadioGroup1, &RadioGroup::valueChanged, &TForm1::cxRadioGroup1PropertiesChange);
    liga(HORA_AGENDADA1, &QTimeEdit::timeChanged, &TForm1::HORA_AGENDADA1PropertiesChange);
    liga(HORA_AGENDADA2, &QTimeEdit::timeChanged, &TForm1::HORA_AGENDADA2PropertiesChange);
    liga(HORA_AGENDADA3, &QTimeEdit::timeChanged, &TForm1::HORA_AGENDADA3PropertiesChange);
    liga(HORA_AGENDADA4, &QTimeEdit::timeChanged, &TForm1::HORA_AGENDADA4PropertiesChange);
    liga(cxRadioGroup2, &RadioGroup::valueChanged, &TForm1::cxRadioGroup2PropertiesChange);
    liga(HOST, &QLineEdit::textChanged, &TForm1::cxTextEdit1PropertiesChange);
    liga(USUARIO, &QLineEdit::textChanged, &TForm1::USUARIOPropertiesChange);
    liga(SENHA, &QLineEdit::textChanged, &TForm1::SENHAPropertiesChange);
}

void TForm1::GravaControle(const QWidget* controle, const QString& valor) {
    const ChaveConfig* chave = ChaveDoControle(controle->objectName());
    if (!chave) throw Erro(QStringLiteral("No setting is kept for ") + controle->objectName());
    GravaIni(chave->secao, chave->chave, valor);
}

void TForm1::RGNomeArquivoPropertiesChange() {
    GravaControle(RGNomeArquivo, RGNomeArquivo->value());
}
void TForm1::EXECUTAR_APLICACAOPropertiesChange() {
    GravaControle(EXECUTAR_APLICACAO, EXECUTAR_APLICACAO->text());
}
void TForm1::DESTINO_PRINCIPALPropertiesChange() {
    GravaControle(DESTINO_PRINCIPAL, DESTINO_PRINCIPAL->text());
}
void TForm1::DESTINO_SECUNDARIOPropertiesChange() {
    GravaControle(DESTINO_SECUNDARIO, DESTINO_SECUNDARIO->text());
}
void TForm1::cxRadioGroup1PropertiesChange() {
    GravaControle(cxRadioGroup1, cxRadioGroup1->value());
}
void TForm1::HORA_AGENDADA1PropertiesChange() {
    GravaControle(HORA_AGENDADA1, HORA_AGENDADA1->text());
}
void TForm1::HORA_AGENDADA2PropertiesChange() {
    GravaControle(HORA_AGENDADA2, HORA_AGENDADA2->text());
}
void TForm1::HORA_AGENDADA3PropertiesChange() {
    GravaControle(HORA_AGENDADA3, HORA_AGENDADA3->text());
}
void TForm1::HORA_AGENDADA4PropertiesChange() {
    GravaControle(HORA_AGENDADA4, HORA_AGENDADA4->text());
}
void TForm1::cxRadioGroup2PropertiesChange() {
    GravaControle(cxRadioGroup2, cxRadioGroup2->value());
}
void TForm1::cxTextEdit1PropertiesChange() {
    GravaControle(HOST, HOST->text());
}
void TForm1::USUARIOPropertiesChange() {
    GravaControle(USUARIO, USUARIO->text());
}
void TForm1::SENHAPropertiesChange() {
    GravaControle(SENHA, Criptografar(SENHA->text()));
}

// Every key is read before the first control is set, so that no write-back of
// the load can replace a value not yet read.
void TForm1::CarregaConfiguracoes() {
    QHash<QString, QString> lido;  // control name -> value read
    for (const ChaveConfig& c : kChavesConfig) {
        QString valor;
        LeIni(c.secao, c.chave, valor);
        lido.insert(c.controle, valor);
    }
    defineTexto(EXECUTAR_APLICACAO, lido.value(QStringLiteral("EXECUTAR_APLICACAO")));
    defineTexto(DESTINO_PRINCIPAL, lido.value(QStringLiteral("DESTINO_PRINCIPAL")));
    defineTexto(DESTINO_SECUNDARIO, lido.value(QStringLiteral("DESTINO_SECUNDARIO")));
    cxRadioGroup1->setValue(lido.value(QStringLiteral("cxRadioGroup1")));
    for (QTimeEdit* campo : {HORA_AGENDADA1, HORA_AGENDADA2, HORA_AGENDADA3, HORA_AGENDADA4}) {
        const QString texto = lido.value(campo->objectName());
        const QTime hora = texto.isEmpty() ? QTime() : leHorario(texto);
        if (hora.isValid()) campo->setTime(hora);
    }
    cxRadioGroup2->setValue(lido.value(QStringLiteral("cxRadioGroup2")));
    RGNomeArquivo->setValue(lido.value(QStringLiteral("RGNomeArquivo")));
    defineTexto(HOST, lido.value(QStringLiteral("HOST")));
    defineTexto(USUARIO, lido.value(QStringLiteral("USUARIO")));
    defineTexto(SENHA, Criptografar(lido.value(QStringLiteral("SENHA"))));
}

void TForm1::EXECUTAR_APLICACAOPropertiesButtonClick() {
    OpenFileRequest pedido;
    pedido.title = QStringLiteral("Selecione o Arquivo Bat que Executará o Backup");
    pedido.defaultSuffix = QStringLiteral("bat");
    pedido.filters = {QStringLiteral("Arquivos BAT (*.bat)"),
                      QStringLiteral("Todos os Arquivos (*)")};
    pedido.initialDir = AppPaths::programDir();
    const QString escolhido = dialogs().openFile(pedido);
    if (!escolhido.isEmpty()) defineTexto(EXECUTAR_APLICACAO, escolhido);
}

void TForm1::DESTINO_PRINCIPALPropertiesButtonClick() {
    QString pasta;
    SelecionaPasta(kTituloPasta, BIF_RETURNONLYFSDIRS, pasta);
    if (!pasta.isEmpty()) defineTexto(DESTINO_PRINCIPAL, pasta);
}

void TForm1::DESTINO_SECUNDARIOPropertiesButtonClick() {
    QString pasta;
    SelecionaPasta(kTituloPasta, BIF_RETURNONLYFSDIRS, pasta);
    if (!pasta.isEmpty()) defineTexto(DESTINO_SECUNDARIO, pasta);
}
