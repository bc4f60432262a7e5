// The declarant register (Declarantes.txt): loaded at start into the table, then written back as text.

#include "Ambiente.h"

#include "Context.h"
#include "DataSet.h"
#include "uArquivoDeclarantes.h"
#include "uDataModulo.h"
#include "uSistema.h"

#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    Context& ctx = Ambiente::prepara();
    const QString arquivo = ctx.Parametros.ArquivoDeclarante_txt;
    QFile::remove(NomeCopiaDeclarantes(arquivo));
    if (Ambiente::grava(arquivo, dados, tamanho).isEmpty())
        return 0;
    DataSet& tabela = ctx.dm->cdsDeclarantes;
    tabela.emptyDataSet();
    if (RecuperaBackupDeclarante(ctx))
        TextoArquivoDeclarantes(ctx, tabela);
    return 0;
}
