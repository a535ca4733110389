// Stand-ins for the font families the window was drawn for (Trebuchet MS,
// MS Sans Serif, Palatino Linotype), which a Linux desktop lacks. Qt's own
// fallback is DejaVu Sans, much wider than those families, so texts were cut
// or ran into their neighbours. Each family gets, through
// QFont::insertSubstitutions, the installed family of its kind whose texts
// fill the room the window gives them best without overflowing it: chosen by
// measuring, not by name. Run on the UI thread before the window's fonts are
// first resolved (Qt does not re-resolve a cached font).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A text the window shows in this family, at its size, with the width the
// layout gives it.
struct ReferenceText {
    QString text;
    int points;
    bool bold;
    int room;  // pixels at 96 dpi
};

struct LayoutFamily {
    QString family;
    QStringList candidates;  // families of the same kind that may be installed
    QList<ReferenceText> texts;
};

// One candidate measured: the largest share of its room any reference text takes.
struct Measured {
    QString family;
    double fill = 0;  // > 1: some text overflows
    int widest = 0;   // pixels of the text with the largest fill
};

struct FontChoice {
    QString family;
    QString substitute;  // empty when no candidate is installed
    QList<Measured> measured;
};

// The families of the window and the texts that bound them.
QList<LayoutFamily> layoutFamilies();

// Measures every installed candidate; picks the fullest that fits, or, when
// none fits, the narrowest.
FontChoice chooseSubstitute(const LayoutFamily& family);

// Chooses and installs a substitute for every layout family; returns the
// choices (for the screenshot tool's log). Calling it again changes nothing.
QList<FontChoice> useLayoutFonts();
