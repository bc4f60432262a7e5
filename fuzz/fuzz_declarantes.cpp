// The declarant register (Declarantes.txt): loaded at start into the table, then written back as text.

#include "Ambiente.h"

#include "DataSet.h"
#include "uArquivoDeclarantes.h"
#include "uDataModulo.h"
#include "uSistema.h"

#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    Ambiente::prepara();
    const QString arquivo = Parametros.ArquivoDeclarante_txt;
    QFile::remove(NomeCopiaDeclarantes(arquivo));
    if (Ambiente::grava(arquivo, dados, tamanho).isEmpty())
        return 0;
    DataSet& tabela = dm->cdsDeclarantes;
    tabela.emptyDataSet();
    if (RecuperaBackupDeclarante())
        TextoArquivoDeclarantes(tabela);
    return 0;
}
