// A workbook (.xlsx): opened, and every used value of every sheet read.

#include "Ambiente.h"

#include "Workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    Ambiente::prepara();
    const QString caminho = Ambiente::grava(Ambiente::pasta() + QStringLiteral("fuzz.xlsx"), dados, tamanho);
    if (caminho.isEmpty())
        return 0;
    Workbook planilha;
    if (!planilha.open(caminho))
        return 0;
    for (int s = 1; s <= planilha.sheetCount(); ++s) {
        QList<QList<QVariant>> valores;
        planilha.usedValues(s, valores);
    }
    return 0;
}
