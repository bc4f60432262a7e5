/*
 * Cleans and converts QString text: one function removes tab, pilcrow, CR and LF from a
 * description, and the other reads a string whose characters each hold one UTF-8 byte and rebuilds
 * the characters those bytes encode.
 */
#include "uConversoesTexto.h"

#include "uFunString.h"

QString RetornaLimpaDescricaoNCM(const QString& texto) {
    QString limpo = texto;
    for (const QString& quebra :
         {QStringLiteral("\t"), QStringLiteral("\u00B6"), QStringLiteral("\r"), QStringLiteral("\n")})
        limpo = BuscaTroca(limpo, quebra, QString());
    return limpo;
}

namespace {

// The six payload bits of a continuation byte, or -1 when the character is none.
int continuacao(const QString& texto, qsizetype pos) {
    if (pos >= texto.size())
        return -1;
    const char16_t c = texto.at(pos).unicode();
    // Only 0x80–0xBF qualifies; a character above 0xFF never does, whatever its low bits.
    return (c & 0xC0) == 0x80 && c <= 0xFF ? c & 0x3F : -1;
}

} // namespace

bool Converte_UTF8_Ansi(const QString& texto, QString& convertido, QString* erro) {
    convertido.clear();
    qsizetype i = 0;
    while (i < texto.size()) {
        const char16_t c = texto.at(i).unicode();
        int comprimento = 1;
        char32_t ponto = c;
        // Leads 0xC0–0xDF start two bytes and 0xE0–0xEF three; any other character, including 0xF0
        // and above, is copied unchanged.
        if (c >= 0xC0 && c <= 0xDF)
            comprimento = 2;
        else if (c >= 0xE0 && c <= 0xEF)
            comprimento = 3;
        if (comprimento > 1) {
            ponto = c & (comprimento == 2 ? 0x1F : 0x0F);
            for (int k = 1; k < comprimento; ++k) {
                const int bits = continuacao(texto, i + k);
                if (bits < 0) {
                    ponto = 0xFFFFFFFF;
                    break;
                }
                // Example: 0xC3 0xA9 gives (0x03 << 6) | 0x29 = 0xE9, é.
                ponto = (ponto << 6) | char32_t(bits);
            }
            if (ponto == 0xFFFFFFFF || (ponto >= 0xD800 && ponto <= 0xDFFF)) {
                if (erro)
                    *erro = QStringLiteral("Sequência UTF-8 inválida na posição %1").arg(i + 1);
                return false;
            }
        }
        convertido += QChar(char16_t(ponto));
        i += comprimento;
    }
    return true;
}
