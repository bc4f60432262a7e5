// The layout catalog: parsed, its segments and the product table of each applied segment built from it.

#include "Ambiente.h"

#include "Context.h"
#include "DataSet.h"
#include "uDadosLeiaute.h"
#include "uLeiautes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    Context& ctx = Ambiente::prepara();
    LimpaLeiautes(ctx);
    if (!CarregaCatalogoDeTexto(ctx, Ambiente::bytes(dados, tamanho)))
        return 0;
    for (const char* segmento : {"P1", "P2"}) {
        if (!CarregaLeiautes(ctx, false, QLatin1String(segmento)))
            continue;
        DataSet tabela;
        PreparaDataSetDados(ctx, tabela);
    }
    return 0;
}
