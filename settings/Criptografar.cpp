#include "settings/Criptografar.h"

#include <QStringView>

#include "util/funcoes.h"

namespace {

// Two pairs of tables: the character at position k of one table stands for
// the character at position k of its partner, both ways. No character is in
// two tables. The upper-half characters are Windows-1252 codes 0xA1 to 0xFF,
// which Unicode numbers the same.
//   1: A-Z, the space and 11 ASCII punctuation marks   <-> 2: 38 upper-half
//   3: a-z and 0-9                                     <-> 4: 34 upper-half, @ and _
constexpr QStringView kTable1 = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ !#$%&()*+-.";
constexpr QStringView kTable2 = u"ñçáíüêìîÿ¥æãèðôóïøþâ£äåõëò¤ýû¡÷éúàù¢§ö";
constexpr QStringView kTable3 = u"abcdefghijklmnopqrstuvwxyz0123456789";
constexpr QStringView kTable4 = u"ÝÒÀÉÑÂ@ÏÔß×ÆÎÓØÍÛÄ©®ÚÅÌÊÈÐÃÜÇÞÖÁËÙ_Õ";

static_assert(kTable1.size() == 38 && kTable2.size() == 38);
static_assert(kTable3.size() == 36 && kTable4.size() == 36);

QChar partner(QChar c) {
    struct TablePair {
        QStringView from, to;
    };
    static constexpr TablePair pairs[] = {
        {kTable1, kTable2}, {kTable2, kTable1}, {kTable3, kTable4}, {kTable4, kTable3}};
    for (const TablePair& pair : pairs)
        if (const qsizetype k = pair.from.indexOf(c); k >= 0) return pair.to[k];
    return c;  // not in any table: kept, so the password loses no character
}

QString scrambled(QString text) {
    for (QChar& c : text) c = partner(c);
    return text;
}

}  // namespace

QString Criptografar(const QString& text) {
    return scrambled(trimBlanks(text));
}

QString storedPassword(const QString& typed) {
    return scrambled(typed);
}

QString passwordFromStored(const QString& stored) {
    return scrambled(stored);
}
