/*
 * Stateless helpers: the boxes and the folder picker go through dialogs(), program starts through
 * Process, and the rest computes on its arguments alone.
 */
#include "util/funcoes.h"

#include <array>

#include "platform/dialogs.h"
#include "platform/process.h"

void MensagemAviso(const QString& text) {
    MensagemTitulo(text, QStringLiteral("Atenção"));
}

void MensagemTitulo(const QString& text, const QString& title) {
    dialogs().message(title, text, DialogIcon::Warning);
}

QString ZeroEsquerda(int32_t number, uint8_t width) {
    QString text = QString::number(number);
    QChar padding(u'0');
    if (text.size() > width) {
        // Emptying the text makes the fill below span the whole width: 123 in width 2 gives "**",
        // while 7 gives "07" and -5 in width 4 gives "00-5".
        text.clear();
        padding = u'*';
    }
    return QString(width - text.size(), padding) + text;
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
    static const std::array<const char16_t*, 7> names{
        u"Segunda-Feira", u"Terça-Feira", u"Quarta-Feira", u"Quinta-Feira",
        u"Sexta-Feira",   u"Sábado",      u"Domingo"};
    // An invalid date has weekday 0, so the index wraps to a huge unsigned value and at() throws
    // std::out_of_range instead of reading outside the array.
    return QString::fromUtf16(names.at(data.date().dayOfWeek() - 1));
}

void SelecionaPasta(const QString& title, uint32_t /*flags*/, QString& caminho) {
    caminho.clear();
    caminho = dialogs().pickFolder(title);
}

void RemoveCaracteres(const QString& text, const QString& charSet, QString& result) {
    // Collected apart from `result`, so a caller may pass the same string as input and output.
    QString kept;
    for (const QChar c : text)
        if (!charSet.contains(c)) kept += c;
    result = kept;
}

bool ExecutaEAguarda(const QString& program, const QString& parameters, uint16_t /*showWindow*/) {
    return Process::runAndWait(program, parameters);
}

QString trimBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32) ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32) --end;
    // For a text of blanks only, `begin` has reached `end` and the result is empty.
    return text.mid(begin, end - begin);
}
