// The settings: every control writes its one key at every change, and the
// window's creation reads all keys back into the controls.
#include <QTimeEdit>

#include "app/uFrmBackup.h"
#include "app/widgets/ButtonEdit.h"
#include "app/widgets/RadioGroup.h"
#include "platform/app_paths.h"
#include "platform/dialogs.h"
#include "settings/Criptografar.h"
#include "settings/IniFile.h"
#include "util/funcoes.h"

namespace {

const QString kArquivoConfig = QStringLiteral("Quorvel.ini");
const QString kFormatoHora = QStringLiteral("HH:mm:ss");
const QString kTituloPasta = QStringLiteral("Selecione A Pasta onde Deseja Salvar o Backup");
constexpr uint32_t BIF_RETURNONLYFSDIRS = 1;

QString arquivoConfig() { return AppPaths::programFile(kArquivoConfig); }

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

QString TForm1::Criptografar(const QString& texto) const { return ::Criptografar(texto); }

void TForm1::ConectaConfiguracoes() {
    liga(RGNomeArquivo, &RadioGroup::valueChanged, &TForm1::RGNomeArquivoPropertiesChange);
    liga(EXECUTAR_APLICACAO, &ButtonEdit::buttonClicked, &TForm1::EXECUTAR_APLICACAOPropertiesButtonClick);
    liga(EXECUTAR_APLICACAO, &QLineEdit::textChanged, &TForm1::EXECUTAR_APLICACAOPropertiesChange);
    liga(DESTINO_PRINCIPAL, &ButtonEdit::buttonClicked, &TForm1::DESTINO_PRINCIPALPropertiesButtonClick);
    liga(DESTINO_PRINCIPAL, &QLineEdit::textChanged, &TForm1::DESTINO_PRINCIPALPropertiesChange);
    liga(DESTINO_SECUNDARIO, &ButtonEdit::buttonClicked, &TForm1::DESTINO_SECUNDARIOPropertiesButtonClick);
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

void TForm1::RGNomeArquivoPropertiesChange() {
    GravaIni(QStringLiteral("GERAL"), QStringLiteral("NOME_DO_ARQUIVO"), RGNomeArquivo->value());
}
void TForm1::EXECUTAR_APLICACAOPropertiesChange() {
    GravaIni(QStringLiteral("BASICO"), QStringLiteral("APLICACAO"), EXECUTAR_APLICACAO->text());
}
void TForm1::DESTINO_PRINCIPALPropertiesChange() {
    GravaIni(QStringLiteral("BASICO"), QStringLiteral("DESTINO_PRINCIPAL"), DESTINO_PRINCIPAL->text());
}
void TForm1::DESTINO_SECUNDARIOPropertiesChange() {
    GravaIni(QStringLiteral("BASICO"), QStringLiteral("DESTINO_SECUNDARIO"), DESTINO_SECUNDARIO->text());
}
void TForm1::cxRadioGroup1PropertiesChange() {
    GravaIni(QStringLiteral("AGENDAMENTO"), QStringLiteral("AGENDAR"), cxRadioGroup1->value());
}
void TForm1::HORA_AGENDADA1PropertiesChange() {
    GravaIni(QStringLiteral("AGENDAMENTO"), QStringLiteral("HORA1"), HORA_AGENDADA1->time().toString(kFormatoHora));
}
void TForm1::HORA_AGENDADA2PropertiesChange() {
    GravaIni(QStringLiteral("AGENDAMENTO"), QStringLiteral("HORA2"), HORA_AGENDADA2->time().toString(kFormatoHora));
}
void TForm1::HORA_AGENDADA3PropertiesChange() {
    GravaIni(QStringLiteral("AGENDAMENTO"), QStringLiteral("HORA3"), HORA_AGENDADA3->time().toString(kFormatoHora));
}
void TForm1::HORA_AGENDADA4PropertiesChange() {
    GravaIni(QStringLiteral("AGENDAMENTO"), QStringLiteral("HORA4"), HORA_AGENDADA4->time().toString(kFormatoHora));
}
void TForm1::cxRadioGroup2PropertiesChange() {
    GravaIni(QStringLiteral("FTP"), QStringLiteral("SALVA_FTP"), cxRadioGroup2->value());
}
void TForm1::cxTextEdit1PropertiesChange() {
    GravaIni(QStringLiteral("FTP"), QStringLiteral("HOST"), HOST->text());
}
void TForm1::USUARIOPropertiesChange() {
    GravaIni(QStringLiteral("FTP"), QStringLiteral("USUARIO"), USUARIO->text());
}
void TForm1::SENHAPropertiesChange() {
    GravaIni(QStringLiteral("FTP"), QStringLiteral("SENHA"), Criptografar(SENHA->text()));
}

// Every key is read before the first control is set, so that no write-back of
// the load can replace a value not yet read.
void TForm1::CarregaConfiguracoes() {
    QString aplicacao, principal, secundario, salvaFtp, host, usuario, senha, agendar, nome;
    QString horas[4];
    LeIni(QStringLiteral("BASICO"), QStringLiteral("APLICACAO"), aplicacao);
    LeIni(QStringLiteral("BASICO"), QStringLiteral("DESTINO_PRINCIPAL"), principal);
    LeIni(QStringLiteral("BASICO"), QStringLiteral("DESTINO_SECUNDARIO"), secundario);
    LeIni(QStringLiteral("FTP"), QStringLiteral("SALVA_FTP"), salvaFtp);
    LeIni(QStringLiteral("FTP"), QStringLiteral("HOST"), host);
    LeIni(QStringLiteral("FTP"), QStringLiteral("USUARIO"), usuario);
    LeIni(QStringLiteral("FTP"), QStringLiteral("SENHA"), senha);
    LeIni(QStringLiteral("AGENDAMENTO"), QStringLiteral("AGENDAR"), agendar);
    for (int i = 0; i < 4; ++i) LeIni(QStringLiteral("AGENDAMENTO"), QStringLiteral("HORA%1").arg(i + 1), horas[i]);
    LeIni(QStringLiteral("GERAL"), QStringLiteral("NOME_DO_ARQUIVO"), nome);

    defineTexto(EXECUTAR_APLICACAO, aplicacao);
    defineTexto(DESTINO_PRINCIPAL, principal);
    defineTexto(DESTINO_SECUNDARIO, secundario);
    cxRadioGroup1->setValue(agendar);
    QTimeEdit* campos[4] = {HORA_AGENDADA1, HORA_AGENDADA2, HORA_AGENDADA3, HORA_AGENDADA4};
    for (int i = 0; i < 4; ++i) {
        const QTime hora = horas[i].isEmpty() ? QTime() : leHorario(horas[i]);
        if (hora.isValid()) campos[i]->setTime(hora);
    }
    cxRadioGroup2->setValue(salvaFtp);
    RGNomeArquivo->setValue(nome);
    defineTexto(HOST, host);
    defineTexto(USUARIO, usuario);
    defineTexto(SENHA, Criptografar(senha));
}

void TForm1::EXECUTAR_APLICACAOPropertiesButtonClick() {
    OpenFileRequest pedido;
    pedido.title = QStringLiteral("Selecione o Arquivo Bat que Executará o Backup");
    pedido.defaultSuffix = QStringLiteral("bat");
    pedido.filters = {QStringLiteral("Arquivos BAT (*.bat)"), QStringLiteral("Todos os Arquivos (*)")};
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
