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
constexpr QStringView kTabela1 = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ !#$%&()*+-.";
constexpr QStringView kTabela2 = u"ñçáíüêìîÿ¥æãèðôóïøþâ£äåõëò¤ýû¡÷éúàù¢§ö";
constexpr QStringView kTabela3 = u"abcdefghijklmnopqrstuvwxyz0123456789";
constexpr QStringView kTabela4 = u"ÝÒÀÉÑÂ@ÏÔß×ÆÎÓØÍÛÄ©®ÚÅÌÊÈÐÃÜÇÞÖÁËÙ_Õ";

static_assert(kTabela1.size() == 38 && kTabela2.size() == 38);
static_assert(kTabela3.size() == 36 && kTabela4.size() == 36);

QChar parceiro(QChar c) {
    struct Par {
        QStringView de, para;
    };
    static constexpr Par pares[] = {
        {kTabela1, kTabela2}, {kTabela2, kTabela1}, {kTabela3, kTabela4}, {kTabela4, kTabela3}};
    for (const Par& par : pares)
        if (const qsizetype k = par.de.indexOf(c); k >= 0) return par.para[k];
    return c;  // not in any table: kept, so the password loses no character
}

}  // namespace

QString Criptografar(const QString& texto) {
    QString resultado = Apara(texto);
    for (QChar& c : resultado) c = parceiro(c);
    return resultado;
}
