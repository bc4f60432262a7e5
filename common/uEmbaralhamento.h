#pragma once

#include <QString>
#include <QStringList>

struct Context;
class DataSet;

// Hiding personal data so that screens can be shown or captured without exposing people.
//
// Masking (F2) changes only what a window shows: the characters it hits become "?", the others and the length stay.
// Scrambling rewrites the personal fields of a table in memory and marks the run, so that neither the register nor
// the working data are written again until the program is started anew; nothing restores the earlier values.

// `texto` with the characters at the 1-based positions `primeira`, `primeira` + `passo`, ... up to `ultima` (and up
// to the text's end) replaced by "?".
QString MascaraPosicoes(const QString& texto, int primeira, int ultima, int passo = 3);
// A CPF box: every third character from the second, up to the 44th.
QString MascaraCPF(const QString& texto);
// A personal column of a grid (see CampoMascaradoNaGrade): every third character from the first, up to the 43rd.
QString MascaraCampoGrade(const QString& texto);
// True for a text column whose name holds "IEST", "XNOME" or "NM_INFORMANTE".
bool CampoMascaradoNaGrade(const QString& nomeCampo);
// A memo's (`limite` 0) or a rich-text box's (`limite` 150) lines: from the third line on, a personal line (one
// holding "NÚMERO" or "LOGRADOURO" in any case, or "CPF", "Nome" or "Responsável") gets "?" at the positions that
// are multiples of 3, from two positions after its first ":" to its end (or to `limite`).
QStringList MascaraLinhas(const QStringList& linhas, int limite = 0);

// Each letter and digit by its substitute from a fixed table of the program's own, every other character (blank,
// punctuation, accented letter) by a blank; the length stays.
QString RetornaStringEmbaralhada(const QString& texto);
// An 11-digit CPF with valid check digits made from the last 9 characters of `texto` (zeros in front when shorter);
// "" when those are not all digits.
QString RetornaCpfSimulado(const QString& texto);
// A 13-digit state registration of the home state with valid check digits made from the last 11 characters of
// `texto` (zeros in front when shorter); "" when those are not all digits.
QString RetornaInscricaoSimulada(const QString& texto);

// True for a text column that scrambling rewrites (its name holds a personal-data name such as "NOME", "CPF" or
// "CNPJ").
bool CampoEmbaralhavel(const QString& nomeCampo);
// Marks the run as scrambled, then rewrites the personal text columns of every row of `tabela` (walked in its
// natural order, its index restored afterwards): "CD_PRODUTOR_IE" and "CD_PRODUTOR_CPF" get a simulated
// registration or CPF made from the row number, the others their scrambled text. The table's own checks do not run
// for these writes. Returns the number of rows rewritten; a row the table refuses is left as it was and named in
// `erro`.
int EmbaralhaDadosPessoais(Context& ctx, DataSet& tabela, QString* erro = nullptr);
