/*
 * Turns file bytes into text and converts between text and lines. The encoding is chosen once for
 * the whole input: an error reported by the UTF-8 decoder sends all the bytes through the
 * Windows-1252 table. No state is shared, and splitting joined text gives back the same lines as
 * long as none holds a CR or LF.
 */
#include "util/texto.h"

#include <QStringDecoder>

#include <array>

namespace {

// Unicode of the Windows-1252 codes 0x80 to 0x9F; every other code is the
// character of the same number (ISO 8859-1).
constexpr std::array<char16_t, 32> kCodigos80a9F{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

}  // namespace

QString DecodificaWindows1252(const QByteArray& bytes) {
    QString texto(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto codigo = static_cast<unsigned char>(bytes[i]);
        const bool faixa80 = codigo >= 0x80 && codigo <= 0x9F;
        texto[i] = QChar(faixa80 ? kCodigos80a9F[codigo - 0x80] : char16_t(codigo));
    }
    return texto;
}

QString DecodificaTexto(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString texto = utf8.decode(bytes);
    return utf8.hasError() ? DecodificaWindows1252(bytes) : texto;
}

QStringList DivideLinhas(const QString& texto) {
    QStringList linhas;
    QString linha;
    for (qsizetype i = 0; i < texto.size(); ++i) {
        const QChar c = texto.at(i);
        if (c != u'\r' && c != u'\n') {
            linha += c;
            continue;
        }
        // Skips the LF of a CR LF pair so that it ends one line, not two: "a\r\n\r\nb" gives "a",
        // "", "b".
        if (c == u'\r' && i + 1 < texto.size() && texto.at(i + 1) == u'\n') ++i;
        linhas << linha;
        linha.clear();
    }
    // Keeps a last line that has no break; "a\r\n" still gives just "a".
    if (!linha.isEmpty()) linhas << linha;
    return linhas;
}

QString JuntaLinhas(const QStringList& linhas) {
    QString texto;
    for (const QString& linha : linhas) texto += linha + QStringLiteral("\r\n");
    return texto;
}
