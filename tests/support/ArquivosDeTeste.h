#pragma once

#include <QByteArray>
#include <QString>

// Whole-file reads and writes for the tests, and the zlib reader outside the program.

// The file's bytes; empty when it cannot be read.
QByteArray leArquivo(const QString& caminho);
// Writes `bytes` as the whole file; false when it cannot be opened or not every byte is written.
bool gravaArquivo(const QString& caminho, const QByteArray& bytes);
// Python's zlib, outside the program, decompresses the stream in `zib`. When Python fails the result is
// "python failed: " and its error output, which no decompressed content of a test equals.
QByteArray descomprimePython(const QString& zib);
