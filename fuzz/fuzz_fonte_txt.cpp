// A typed text source file through the import command, as the user starts it with the text format chosen.

#include "Ambiente.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    Ambiente::importaFonte(QStringLiteral(".txt"), 2, dados, tamanho);
    return 0;
}
