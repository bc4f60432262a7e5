// A transmission file as the media list and the hand-over read it: parsed, then its header and declarant read.

#include "Ambiente.h"

#include "uCatalogoXml.h"

#include <QDomDocument>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    Ambiente::prepara();
    QDomDocument documento;
    if (!CarregaXmlMidia(Ambiente::bytes(dados, tamanho), documento))
        return 0;
    TCatalogoXml catalogo;
    RetornaCatalogoXml(documento, catalogo);
    return 0;
}
