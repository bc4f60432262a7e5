// A transmission file as the readers take it: its header and declarant, then its products, read in a stream.

#include "Ambiente.h"

#include "uCatalogoXml.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    Ambiente::prepara();
    QByteArray bytes = Ambiente::bytes(dados, tamanho);
    QBuffer entrada(&bytes);
    entrada.open(QIODevice::ReadOnly);
    LeitorMidia leitor(entrada);
    TCabecalhoMidia cabecalho;
    if (!leitor.leCabecalho(cabecalho))
        return 0;
    TProdutoMidia produto;
    while (leitor.proximoProduto(produto)) {
    }
    leitor.leAteOFim();
    return 0;
}
