#pragma once

#include <QString>

// Checks of single values that the import does not run: an electronic-invoice access key, a run of one repeated
// digit, an e-mail address, and the two-decimal form of a value typed with either separator. Each takes a text and
// leaves it unchanged.

// A valid 44-digit electronic-invoice access key: digits only, no run of fifteen zeros, and the last digit the
// modulus-11 check digit of the first 43 (weights 2 to 9 repeated from the right; a remainder of 0 or 1 gives 0).
bool TestaChaveNFe(const QString& chave);

// True when the trimmed text is exactly `tamanho` copies of one digit that lies between `digitoInicial` and 9.
bool RetornaDigitosReplicados(const QString& texto, int digitoInicial, int tamanho);

// A plausible e-mail address: no blank, a ".", an "@" after the first character, a first "." that is not the last
// character, and at most two "." or "," after the "@".
bool ValidaEmail(const QString& email);

// A value typed with a decimal point or a decimal comma, in the two-decimal pt-BR form: a single "." becomes the
// decimal comma, and a text that then reads as a number is written with two decimals ("1.5" gives "1,50"). Any other
// text comes back with only that replacement made.
QString RetornaFormatoDeValorAjustadoPorSeparador(const QString& valor);
