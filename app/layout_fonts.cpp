/*
 * Chooses an installed font to stand in for each family the layout names. Each candidate is
 * measured with the texts that have the least room to spare, and the one that fills the room best
 * without overflowing wins. useLayoutFonts registers the winners with Qt, so code that asks for
 * the original family gets the substitute. The application object must exist first, as the font
 * database and metrics depend on it.
 */
#include "app/layout_fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <algorithm>

namespace {

const QStringList kSans = {QStringLiteral("Liberation Sans"), QStringLiteral("Carlito"),
                           QStringLiteral("DejaVu Sans"), QStringLiteral("DejaVu Sans Condensed")};
const QStringList kSerif = {QStringLiteral("Liberation Serif"), QStringLiteral("Caladea"),
                            QStringLiteral("DejaVu Serif"),
                            QStringLiteral("DejaVu Serif Condensed")};

QFont sized(const QString& family, int points, bool bold) {
    QFont font(family);
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

// Keeps the tightest text: `fill` is its width over its room, so 63 px in 70 gives 0.9 and
// anything above 1 overflows. Sizes are in points and rooms in pixels, so the result depends on
// the screen's resolution.
Measured measure(const QString& candidate, const QList<ReferenceText>& texts) {
    Measured result{candidate, 0, 0};
    for (const ReferenceText& reference : texts) {
        const int width = QFontMetrics(sized(candidate, reference.points, reference.bold))
                              .horizontalAdvance(reference.text);
        const double fill = double(width) / reference.room;
        if (fill > result.fill) {
            result.fill = fill;
            result.widest = width;
        }
    }
    return result;
}

// Fitting beats overflowing; among fonts that fit the fullest wins, among those that don't the one
// that overflows least. Of 0.80, 0.95 and 1.10 the best is 0.95, and 1.10 beats 1.30.
bool better(const Measured& a, const Measured& b) {
    const bool aFits = a.fill <= 1, bFits = b.fill <= 1;
    if (aFits != bFits) return aFits;
    return aFits ? a.fill > b.fill : a.fill < b.fill;
}

}  // namespace

// The sums keep the layout's own numbers visible: 81 - 9 - 2 leaves 70 px for "Executar", and (553
// - 16) / 3 - 20 leaves 159 for a radio item. A change to the form's geometry has to be repeated
// here.
QList<LayoutFamily> layoutFamilies() {
    // Rooms: a label ends 2 px before the field at its right; a group's
    // caption has 10 px of frame on each side; a radio item's column loses
    // its indicator; the backup button loses its picture and margins; the
    // status label ends where the backup button begins.
    return {
        {QStringLiteral("Trebuchet MS"),
         kSans,
         {{QStringLiteral("Executar"), 12, true, 81 - 9 - 2},
          {QStringLiteral("USUÁRIO"), 12, true, 88 - 14 - 2},
          {QStringLiteral("SENHA"), 12, true, 88 - 30 - 2},
          {QStringLiteral("HOST"), 12, true, 88 - 40 - 2},
          {QStringLiteral("Iniciar Automaticamente nos Horarios Agendados"), 12, true, 425 - 20},
          {QStringLiteral("BackupDiaSemana"), 12, true, (553 - 16) / 3 - 20}}},
        {QStringLiteral("MS Sans Serif"),
         kSans,
         {{QStringLiteral("Efetuar Backup"), 10, true, 142 - 24 - 4 - 16},
          {QStringLiteral("Transferencia Realizada Com Sucesso!"), 14, true, 425}}},
        {QStringLiteral("Palatino Linotype"), kSerif, {{QStringLiteral("X"), 8, true, 28 - 8}}},
    };
}

FontChoice chooseSubstitute(const LayoutFamily& family) {
    FontChoice choice{family.family, QString(), {}};
    const QStringList installed = QFontDatabase::families();
    // A font that isn't installed is skipped, since Qt would silently measure its replacement.
    for (const QString& candidate : family.candidates)
        if (installed.contains(candidate)) choice.measured.append(measure(candidate, family.texts));
    // `better` serves as "less than", so the minimum is the best font. On a tie the earlier
    // candidate stays, which makes the list's order a preference.
    const auto best = std::min_element(choice.measured.cbegin(), choice.measured.cend(), better);
    if (best != choice.measured.cend()) choice.substitute = best->family;
    return choice;
}

QList<FontChoice> useLayoutFonts() {
    // Runs once, on the first call; later calls return the same list and don't register the
    // substitutes again.
    static const QList<FontChoice> choices = [] {
        QList<FontChoice> all;
        for (const LayoutFamily& family : layoutFamilies()) {
            all.append(chooseSubstitute(family));
            // With no candidate installed nothing is registered and Qt's own font matching
            // applies.
            if (!all.last().substitute.isEmpty())
                QFont::insertSubstitutions(family.family, {all.last().substitute});
        }
        return all;
    }();
    return choices;
}
