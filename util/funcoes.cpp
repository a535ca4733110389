#include "util/funcoes.h"

#include <array>

#include "platform/dialogs.h"
#include "platform/process.h"

void MensagemAviso(const QString& texto) {
    MensagemTitulo(texto, QStringLiteral("Atenção"));
}

void MensagemTitulo(const QString& texto, const QString& titulo) {
    dialogs().message(titulo, texto, DialogIcon::Warning);
}

QString ZeroEsquerda(int32_t numero, uint8_t largura) {
    QString texto = QString::number(numero);
    QChar preenchimento(u'0');
    if (texto.size() > largura) {
        texto.clear();
        preenchimento = u'*';
    }
    return QString(largura - texto.size(), preenchimento) + texto;
}

int DiaDaData(const QDateTime& data) {
    return data.date().day();
}
int MesDaData(const QDateTime& data) {
    return data.date().month();
}
int AnoDaData(const QDateTime& data) {
    return data.date().year();
}

QString DiaSemanaExtenso(const QDateTime& data) {
    // Indexed by Qt's day of the week, Monday = 1 ... Sunday = 7.
    static const std::array<const char16_t*, 7> nomes{
        u"Segunda-Feira", u"Terça-Feira", u"Quarta-Feira", u"Quinta-Feira",
        u"Sexta-Feira",   u"Sábado",      u"Domingo"};
    return QString::fromUtf16(nomes.at(data.date().dayOfWeek() - 1));
}

void SelecionaPasta(const QString& titulo, uint32_t /*flags*/, QString& caminho) {
    caminho.clear();
    caminho = dialogs().pickFolder(titulo);
}

void RemoveCaracteres(const QString& texto, const QString& conjunto, QString& resultado) {
    QString mantidos;
    for (const QChar c : texto)
        if (!conjunto.contains(c)) mantidos += c;
    resultado = mantidos;
}

bool ExecutaEAguarda(const QString& programa, const QString& parametros,
                     uint16_t /*mostrarJanela*/) {
    return Process::runAndWait(programa, parametros);
}

QString Apara(const QString& texto) {
    qsizetype inicio = 0;
    qsizetype fim = texto.size();
    while (inicio < fim && texto.at(inicio).unicode() <= 32) ++inicio;
    while (fim > inicio && texto.at(fim - 1).unicode() <= 32) --fim;
    return texto.mid(inicio, fim - inicio);
}
