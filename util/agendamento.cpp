#include "util/agendamento.h"

#include <QRegularExpression>
#include <QTime>

namespace {

// The longest gap between two ticks across which a slot still fires.
constexpr qint64 kMaiorIntervaloMs = 5 * 60 * 1000;

// The slot's time of day, or nothing for a slot that never fires.
std::optional<QTime> horarioDoSlot(const QString& texto) {
    static const QRegularExpression formato(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
    if (!formato.match(texto).hasMatch()) return std::nullopt;
    const QTime hora = QTime::fromString(texto, QStringLiteral("HH:mm:ss"));
    if (!hora.isValid() || hora == QTime(0, 0)) return std::nullopt;
    return hora;
}

// The latest moment at or before `agora` whose time of day is `hora`.
QDateTime ultimaOcorrencia(const QDateTime& agora, QTime hora) {
    QDateTime momento = agora;
    momento.setTime(hora);
    if (momento > agora) {
        momento = agora.addDays(-1);
        momento.setTime(hora);
    }
    return momento;
}

}  // namespace

QList<int> Agendador::Disparos(const QDateTime& agora, bool ligado,
                               const std::array<QString, kSlots>& horarios) {
    const QDateTime anterior = anterior_.value_or(agora.addSecs(-1));
    anterior_ = agora;
    QList<int> disparos;
    if (!ligado || anterior.msecsTo(agora) > kMaiorIntervaloMs) return disparos;
    for (int i = 0; i < kSlots; ++i) {
        const std::optional<QTime> hora = horarioDoSlot(horarios[i]);
        if (!hora) continue;
        const QDateTime momento = ultimaOcorrencia(agora, *hora);
        if (anterior >= momento || ultimoDisparo_[i] == momento) continue;
        ultimoDisparo_[i] = momento;
        disparos << i + 1;
    }
    return disparos;
}
