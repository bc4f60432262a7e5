#pragma once

// What the fuzz targets share: a Qt core application, a user who answers Yes and never presses Esc, and a program
// folder of their own with the shipped catalog loaded and one declarant selected, made once per process.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

struct Context;

namespace Ambiente {

// Prepares everything on the first call; later calls do nothing. The context holds the prepared program.
Context& prepara();
// The program folder (with a trailing separator).
QString pasta();
// Writes the input into `caminho` (replacing it) and returns the path; an empty path when it could not be written.
QString grava(const QString& caminho, const uint8_t* dados, size_t tamanho);
// Writes the input as the prepared declarant's source file for this year's 1 March with `extensao` (".xml", ".txt")
// and runs the import command on it with the format at position `formato` chosen, as the user starts it.
void importaFonte(const QString& extensao, int formato, const uint8_t* dados, size_t tamanho);
inline QByteArray bytes(const uint8_t* dados, size_t tamanho) {
    return QByteArray(reinterpret_cast<const char*>(dados), qsizetype(tamanho));
}

} // namespace Ambiente
