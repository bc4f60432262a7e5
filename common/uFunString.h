#pragma once

#include <QString>

// Small pure text helpers shared by every subsystem: padding and cutting for fixed-column lines, digit and
// letter filters, search and replace, accent removal and two path helpers.
//
// Routines documented as working on a "short string" behave like the classic byte-counted string of at most
// 255 characters: a longer argument is cut to its first 255 characters, and their counts run from 0 to 255
// (a negative count is 0, a larger one 255).

// `AValue` trimmed and cut to `ALength`, then filled with blanks to `ALength`: side 0 behind (left-aligned),
// 1 in front (right-aligned), 2 centred (one blank per step, in front while the length is odd, behind while
// it is even). Another side gives the trimmed, cut text. `ALength` 0 or less gives "".
QString Pad(const QString& AValue, int ALength, int ASide);
QString PadL(const QString& AValue, int ALength); // side 0
QString PadR(const QString& AValue, int ALength); // side 1
QString PadC(const QString& AValue, int ALength); // side 2

// Short string. N 0 gives ""; N above the length gives S followed by P up to N characters (dot leaders);
// otherwise the first N characters. Not trimmed.
QString PadLeft(const QString& S, int N, QChar P);
// Short string. N 0 gives ""; N up to the length gives the last N characters; otherwise P in front of S up
// to N characters (zero fill).
QString PadRight(const QString& S, int N, QChar P);
QString Copies(QChar Ch, int N); // N times Ch (0-255)
QString Space(int IntX);         // IntX blanks (0-255)
// Appends StrX while the result is shorter than IntX, so it may end longer ("ab", 5 gives 6 characters).
// IntX 0 or less, or an empty StrX, gives "".
QString Replicate(const QString& StrX, int IntX);
QString LeftStr(const QString& StrX, int IntX);  // the first IntX characters (all when shorter)
QString RightStr(const QString& StrX, int IntX); // the last IntX (0-255) of the text's first 255 characters
QString ReverseStr(const QString& S);            // short string, reversed
// Short strings. 0 when T does not occur in S; otherwise length(S) minus the 1-based position of reversed T
// in reversed S: for one character the position of its last occurrence minus one, for two characters the
// 1-based start of the last occurrence.
int LastPos(const QString& T, const QString& S);
// Visits each position 1 .. length of Text on entry once, in order; where the text from there equals Busca it
// is replaced by Troca and the scan goes on at the next position (possibly inside the inserted text).
QString BuscaTroca(const QString& Text, const QString& Busca, const QString& Troca);

QString RetornaSomenteDigitos(const QString& Texto); // only "0" to "9"
// Caixa 1 lower-cases, 2 upper-cases, else unchanged; then only "A" to "Z" and "0" to "9" remain.
QString RetornaSomenteDigitosELetras(const QString& Texto, int Caixa);
// Keeps digits, "A" to "Z", "a" to "z" and the decimal comma; drops everything else (accented letters too).
QString TiraMascara(const QString& text);
// Each character on its own to its plain ASCII letter ("ç" gives "c"); a character without one gives "?".
QString TiraAcentos(const QString& Str);

bool Empty(const QString& inString); // empty, or blanks (character 32) only
// False for ""; else true when every character is a digit, a blank or one of `aceitar`.
bool SomenteDigitos(const QString& texto, const QString& aceitar = {});
// False for ""; else true when every character is an ASCII letter, "." or one of `aceitar`.
bool SomenteLetras(const QString& texto, const QString& aceitar = {});
bool TemAtributo(int Attr, int Val); // every bit of Val is set in Attr

// The name of the innermost folder of `dir`; when `dir` names an existing file, of the file's folder.
QString RetornaUltimoBlocoDoPath(const QString& dir);

// Trim as the program has always done it: removes every character up to the blank (controls included)
// at both ends.
QString TrimControl(const QString& s);
