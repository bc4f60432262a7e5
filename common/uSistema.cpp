#include "uSistema.h"

#include "AtomicWrite.h"

#include <QDir>

TParametros Parametros;
TSegmento SegmentoSelecionado;
TPeriodo Periodo;

QString DirCorrente;
QString DirImportacao;
QString DirArquivosSalvos;
QString DirExemplos;
QString DirXML;
QString DirXLS;
QString DirZIB;
QString DirBIN;
QString DirMidasTransmitidas;
QString DirInconsistencias;

int ModoOperacional = 0;
bool ConsiderarProcedimentoDados = false;
bool EmbaralhamentoExecutado = false;
bool VeiculoAutoMotor = false;
QString CampoChave;
QString CampoIndex;
QString conjuntoTiposCombXml;

void CriaDiretorios() {
    DirImportacao = DirCorrente + "Arquivos_Importacao";
    DirArquivosSalvos = DirCorrente + "Arquivos_Salvos";
    DirExemplos = DirCorrente + "Exemplos";
    DirXML = DirCorrente + "Arquivos_XML";
    DirXLS = DirCorrente + "Arquivos_XLS";
    DirZIB = DirCorrente + "Arquivos_ZIB";
    DirBIN = DirCorrente + "Arquivos_BIN";
    DirMidasTransmitidas = DirCorrente + "Midias_Transmitidas";
    DirInconsistencias = DirCorrente + "Inconsistencias";
    for (const QString& dir : {DirExemplos, DirImportacao, DirArquivosSalvos, DirXLS, DirXML, DirZIB, DirBIN,
                               DirMidasTransmitidas, DirInconsistencias})
        QDir().mkpath(dir);
}

QStringList RemoveGravacoesInterrompidas() {
    // Only the names this program writes in each folder: the registers and the configuration in the program folder,
    // the working tables, the transmission files (with the new half of a pair being replaced) and their archived
    // copies below it. A file of the user's that happens to end in six letters stays.
    const QStringList transmissao{QStringLiteral("KVT*.xml"), pairPendingName(QStringLiteral("KVT*.xml"))};
    const QList<std::pair<QString, QStringList>> pastas{
        {DirCorrente,
         {QStringLiteral("Declarantes.txt"), QStringLiteral("Declarantes.bkp"), QStringLiteral("CONFIG_KVT.ini"),
          QStringLiteral("Transmissoes.bin")}},
        {DirArquivosSalvos, {QStringLiteral("KVT*_Carga.xml"), QStringLiteral("KVT*_Carga.txt")}},
        {DirXML, transmissao},
        {DirZIB, {QStringLiteral("KVT*.zib"), pairPendingName(QStringLiteral("KVT*.zib"))}},
        {DirMidasTransmitidas, {QStringLiteral("KVT*.xml")}}};
    QStringList removidos;
    for (const auto& [pasta, nomes] : pastas)
        if (!pasta.isEmpty())
            removidos << removeInterruptedWrites(pasta, nomes);
    return removidos;
}

namespace {

// The name with the first occurrence of `ext` (ignoring case) replaced, or every occurrence (respecting case).
QString replaceExtension(const QString& name, const QString& ext, const QString& ending, bool every) {
    if (ext.isEmpty())
        return name;
    QString out = name;
    if (every)
        return out.replace(ext, ending, Qt::CaseSensitive);
    const qsizetype at = out.indexOf(ext, 0, Qt::CaseInsensitive);
    if (at >= 0)
        out.replace(at, ext.size(), ending);
    return out;
}

} // namespace

void GeraNomesDestinoXml(const QString& ArqSelecionado, bool declaranteSelecionado) {
    if (ArqSelecionado.isEmpty() || !declaranteSelecionado)
        return;
    const qsizetype dot = ArqSelecionado.lastIndexOf('.');
    const QString ext = dot >= 0 ? ArqSelecionado.mid(dot) : QString();
    auto first = [&](const QString& dir, const char* ending) {
        return dir + "/" + replaceExtension(ArqSelecionado, ext, QString::fromUtf8(ending), false);
    };
    auto every = [&](const QString& dir, const char* ending) {
        return dir + "/" + replaceExtension(ArqSelecionado, ext, QString::fromUtf8(ending), true);
    };
    Parametros.TabelasCargaExemplo_xlsx = first(DirExemplos, "_Carga_Exemplo.xlsx");
    Parametros.TabelasCargaExemplo_xml = first(DirExemplos, "_Carga_Exemplo.xml");
    Parametros.TabelasCargaExemplo_txt = first(DirExemplos, "_Carga_Exemplo.txt");
    Parametros.TabelasFontes_InconsistenciasFonte = first(DirInconsistencias, "_InconsistenciasFonte.txt");
    Parametros.TabelasFontes_InconsistenciasMidia = first(DirInconsistencias, "_InconsistenciasMidia.txt");
    Parametros.TabelasFontes_InconsistenciasTempo = first(DirInconsistencias, "_InconsistenciasTempo.txt");
    Parametros.TabelasFontes_xlsx = first(DirArquivosSalvos, "_Carga_Exemplo.xlsx");
    Parametros.TabelasFontes_xml = first(DirArquivosSalvos, "_Carga_Exemplo.xml");
    Parametros.TabelasFontes_txt = first(DirArquivosSalvos, "_Carga_Exemplo.txt");
    Parametros.TabelasCarga_xlsx = first(DirArquivosSalvos, "_Carga.xlsx");
    Parametros.TabelasCarga_xml = first(DirArquivosSalvos, "_Carga.xml");
    Parametros.TabelasCarga_txt = first(DirArquivosSalvos, "_Carga.txt");
    Parametros.Arquivo_Xls = every(DirXLS, ".xlsx");
    Parametros.Arquivo_Xml = every(DirXML, ".xml");
    Parametros.Arquivo_Bin = every(DirBIN, ".bin");
}

QString SegmentoAplicado(const QString& segSel) {
    const QString key = segSel + "|";
    if (QStringLiteral("25|26|P2|").contains(key))
        return QStringLiteral("P2");
    if (QStringLiteral("04|P3|").contains(key))
        return QStringLiteral("P3");
    return QStringLiteral("P1");
}

void ConverteSegmentoSelecionadoParaAplicado(const QString& segSel) {
    SegmentoSelecionado.CdCodigoAplicado = SegmentoAplicado(segSel);
}
