// An XML source file through the import command, as the user starts it with the XML format chosen.

#include "Ambiente.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    Ambiente::importaFonte(QStringLiteral(".xml"), 1, dados, tamanho);
    return 0;
}
