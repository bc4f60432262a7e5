/*
 * Stand-alone checks on single texts: an access key's length, digits and check digit, a run of one
 * repeated digit, the rough shape of an e-mail address, and a value rewritten with two decimals.
 */
#include "uValidacoesAvulsas.h"

#include "FormatoBR.h"

bool TestaChaveNFe(const QString& chave) {
    if (chave.size() != 44)
        return false;
    for (QChar c : chave)
        if (c < u'0' || c > u'9')
            return false;
    if (chave.contains(QString(15, u'0')))
        return false;
    int soma = 0;
    int peso = 2;
    // Weights run from position 42 leftwards and restart after 9: position 42 takes 2, 35 takes 9,
    // and 34 takes 2 again.
    for (int i = 42; i >= 0; --i) {
        soma += (chave.at(i).unicode() - u'0') * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int resto = soma % 11;
    // A sum of 105 gives remainder 6 and check digit 5; a remainder of 0 or 1 gives 0.
    const int digito = resto < 2 ? 0 : 11 - resto;
    return chave.at(43).unicode() - u'0' == digito;
}

bool RetornaDigitosReplicados(const QString& texto, int digitoInicial, int tamanho) {
    const QString valor = texto.trimmed();
    if (tamanho <= 0 || valor.size() != tamanho)
        return false;
    // A negative start is clamped to 0; "777" with start 8 and size 3 is false.
    for (int digito = qMax(digitoInicial, 0); digito <= 9; ++digito)
        if (valor == QString(tamanho, QChar(u'0' + digito)))
            return true;
    return false;
}

bool ValidaEmail(const QString& email) {
    if (email.contains(u' '))
        return false;
    const qsizetype ponto = email.indexOf(u'.');
    const qsizetype arroba = email.indexOf(u'@');
    if (ponto < 0 || arroba < 1 || ponto == email.size() - 1)
        return false;
    const QString dominio = email.mid(arroba + 1);
    return dominio.count(u'.') + dominio.count(u',') <= 2;
}

QString RetornaFormatoDeValorAjustadoPorSeparador(const QString& valor) {
    QString texto = valor;
    if (texto.count(u'.') == 1)
        texto.replace(u'.', u',');
    bool ok = false;
    const double numero = FormatoBR::fromNumberText(texto, &ok);
    return ok ? FormatoBR::number(numero, 2, false) : texto;
}
