#pragma once

#include <QString>

// Checks of Brazilian identifiers and codes, and three formatters for reports. Every check takes a text and
// answers a Boolean; none changes its argument.

// Valid CNPJ, numeric or alphanumeric (the work is done by TestaCNPJAlfanumerico).
bool TestaCgc(const QString& xCGC);
// Valid CNPJ: the digits and upper-case letters (others dropped) must be 14 characters whose last two are
// the check digits of the first twelve (a character weighs its code minus 48). Fourteen repetitions of one
// character are refused, as for the CPF.
bool TestaCNPJAlfanumerico(const QString& CNPJ);
// Valid CPF: 11 digits (punctuation dropped), not one digit repeated, check digits agree.
bool TestaCPF(const QString& cpf);
// The home state's registration: accepts every text; its check digits are never computed here.
bool ChecaInscQZ(const QString& Insc);
// True when `Dado` occurs in the fixed list of state codes (a substring test, so "P-M" passes, "" fails).
bool ChecaEstado(const QString& Dado);
// True when the postal code "nnnnn-nnn" lies in the prefix range of the state `cEstado`. A code whose prefix or
// digits are not a number answers false and sets *convertido to false (the conversion error the record check
// reports); otherwise *convertido is true.
bool ChecaCEP(const QString& cCep, const QString& cEstado, bool* convertido = nullptr);
// Valid staff registration number: 8 characters without blank, the eighth the check digit of the first seven.
// A non-digit among the first seven answers false and sets *convertido to false.
bool TestaNURV(const QString& NURV, bool* convertido = nullptr);
// Valid vehicle plate, old or national pattern (trimmed): AAA9999 or AAA9A99 with A-J in the fifth place;
// "0000000" passes too.
bool TestaPlaca(const QString& placa);

// 14 characters as "nnnnnnnn/nnnn-nn"; any other length unchanged.
QString FormataCNPJ(const QString& CNPJ);
// The digits; 8 of them as "nnnn.nn.nn".
QString formataNCM(const QString& NCM);
// For "QZ" and 13 characters "nnnnnnnnn-nnnn"; otherwise unchanged.
QString FormataINSC(const QString& INSC, const QString& estado);
