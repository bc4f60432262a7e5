// The register of transmissions (Transmissoes.bin, the table engine's own file): loaded, every value read, saved and
// loaded again, which must give the same rows.

#include "Ambiente.h"

#include "DataSet.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    Ambiente::prepara();
    const QString caminho = Ambiente::grava(Ambiente::pasta() + QStringLiteral("Transmissoes.bin"), dados, tamanho);
    if (caminho.isEmpty())
        return 0;
    DataSet tabela;
    if (!tabela.loadFromFile(caminho))
        return 0;
    const int linhas = tabela.recordCount();
    for (int r = 0; r < linhas; ++r)
        for (int f = 0; f < tabela.fields().size(); ++f)
            tabela.valueAt(r, f).toString();
    const QString copia = Ambiente::pasta() + QStringLiteral("Transmissoes2.bin");
    if (!tabela.saveToFile(copia))
        return 0;
    DataSet outra;
    if (!outra.loadFromFile(copia) || outra.recordCount() != linhas ||
        outra.fields().size() != tabela.fields().size()) {
        std::fprintf(stderr, "a register saved from a loaded one does not load the same\n");
        std::abort();
    }
    return 0;
}
