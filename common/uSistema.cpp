/*
 * Sets the context's data folders under DirCorrente and creates them, removes temporary copies
 * left by interrupted writes, derives output file names from a chosen source file, and maps a
 * segment code to its applied layout. CriaDiretorios must run before RemoveGravacoesInterrompidas
 * and GeraNomesDestinoXml, because both read the folder fields it sets. With those fields empty,
 * the removal skips the folders and the derived names start at "/". The segment routines keep no
 * state beyond the one context field they write.
 */
#include "uSistema.h"

#include "AtomicWrite.h"
#include "Context.h"

#include <QDir>

// DirCorrente is joined to each name with no separator, so it must end in one: "/app/" gives
// "/app/Exemplos", while "/app" would give "/appExemplos".
void CriaDiretorios(Context& ctx) {
    ctx.DirImportacao = ctx.DirCorrente + "Arquivos_Importacao";
    ctx.DirArquivosSalvos = ctx.DirCorrente + "Arquivos_Salvos";
    ctx.DirExemplos = ctx.DirCorrente + "Exemplos";
    ctx.DirXML = ctx.DirCorrente + "Arquivos_XML";
    ctx.DirXLS = ctx.DirCorrente + "Arquivos_XLS";
    ctx.DirZIB = ctx.DirCorrente + "Arquivos_ZIB";
    ctx.DirBIN = ctx.DirCorrente + "Arquivos_BIN";
    ctx.DirMidasTransmitidas = ctx.DirCorrente + "Midias_Transmitidas";
    ctx.DirInconsistencias = ctx.DirCorrente + "Inconsistencias";
    // mkpath also creates missing parent folders, so an absent DirCorrente is made along the way;
    // a folder that already exists counts as done.
    for (const QString& dir : {ctx.DirExemplos, ctx.DirImportacao, ctx.DirArquivosSalvos, ctx.DirXLS, ctx.DirXML,
                               ctx.DirZIB, ctx.DirBIN, ctx.DirMidasTransmitidas, ctx.DirInconsistencias})
        QDir().mkpath(dir);
}

QStringList RemoveGravacoesInterrompidas(const Context& ctx) {
    // Only the names this program writes in each folder: the registers and the configuration in the program folder,
    // the working tables, the transmission files (with the new half of a pair being replaced), their archived
    // copies and the processing reports below it. A file of the user's that happens to end in six letters stays.
    const QStringList transmissao{QStringLiteral("KVT*.xml"), pairPendingName(QStringLiteral("KVT*.xml"))};
    const QList<std::pair<QString, QStringList>> pastas{
        {ctx.DirCorrente,
         {QStringLiteral("Declarantes.txt"), QStringLiteral("Declarantes.bkp"), QStringLiteral("CONFIG_KVT.ini"),
          QStringLiteral("Transmissoes.bin")}},
        {ctx.DirArquivosSalvos, {QStringLiteral("KVT*_Carga.xml"), QStringLiteral("KVT*_Carga.txt")}},
        {ctx.DirXML, transmissao},
        {ctx.DirZIB, {QStringLiteral("KVT*.zib"), pairPendingName(QStringLiteral("KVT*.zib"))}},
        {ctx.DirMidasTransmitidas, {QStringLiteral("KVT*.xml")}},
        {ctx.DirInconsistencias, {QStringLiteral("*_Inconsistencias*.txt"), QStringLiteral("*_Duplicacoes.csv")}}};
    QStringList removidos;
    // A folder field still empty (CriaDiretorios not yet run) is skipped, so no pattern is matched
    // against an unset path.
    for (const auto& [pasta, nomes] : pastas)
        if (!pasta.isEmpty())
            removidos << removeInterruptedWrites(pasta, nomes);
    // Exports name their temporary copies apart, wherever they write; those of the program's own folders go here.
    if (!ctx.DirCorrente.isEmpty())
        for (const QString& pasta :
             {ctx.DirCorrente, ctx.DirImportacao, ctx.DirArquivosSalvos, ctx.DirExemplos, ctx.DirXML, ctx.DirXLS,
              ctx.DirZIB, ctx.DirBIN, ctx.DirMidasTransmitidas, ctx.DirInconsistencias,
              ctx.DirCorrente + QStringLiteral("Importações"), ctx.DirCorrente + QStringLiteral("Exportacoes_TXT"),
              ctx.DirCorrente + QStringLiteral("Arquivos_Textos")})
            if (!pasta.isEmpty())
                removidos << removeInterruptedExports(pasta);
    // The names come back in folder order, those of interrupted writes first and then those of
    // interrupted exports.
    return removidos;
}

namespace {

// The name with the first occurrence of `ext` (ignoring case) replaced, or every occurrence (respecting case).
QString replaceExtension(const QString& name, const QString& ext, const QString& ending, bool every) {
    // A source name with no dot reaches here with an empty extension and comes back unchanged.
    if (ext.isEmpty())
        return name;
    QString out = name;
    // Every case-sensitive match is replaced: "a.txt.txt" with ".txt" and ".xml" becomes
    // "a.xml.xml".
    if (every)
        return out.replace(ext, ending, Qt::CaseSensitive);
    // Only the first match in any case is replaced, and it may come before the final extension:
    // "a.txt.TXT" with ".TXT" and "_Carga.xml" becomes "a_Carga.xml.TXT".
    const qsizetype at = out.indexOf(ext, 0, Qt::CaseInsensitive);
    if (at >= 0)
        out.replace(at, ext.size(), ending);
    return out;
}

} // namespace

void GeraNomesDestinoXml(Context& ctx, const QString& ArqSelecionado, bool declaranteSelecionado) {
    if (ArqSelecionado.isEmpty() || !declaranteSelecionado)
        return;
    // The extension runs from the last dot and keeps the dot. For "Loja.TXT" it is ".TXT", so
    // TabelasCarga_xml becomes DirArquivosSalvos + "/Loja_Carga.xml".
    const qsizetype dot = ArqSelecionado.lastIndexOf('.');
    const QString ext = dot >= 0 ? ArqSelecionado.mid(dot) : QString();
    auto first = [&](const QString& dir, const char* ending) {
        return dir + "/" + replaceExtension(ArqSelecionado, ext, QString::fromUtf8(ending), false);
    };
    auto every = [&](const QString& dir, const char* ending) {
        return dir + "/" + replaceExtension(ArqSelecionado, ext, QString::fromUtf8(ending), true);
    };
    ctx.Parametros.TabelasCargaExemplo_xlsx = first(ctx.DirExemplos, "_Carga_Exemplo.xlsx");
    ctx.Parametros.TabelasCargaExemplo_xml = first(ctx.DirExemplos, "_Carga_Exemplo.xml");
    ctx.Parametros.TabelasCargaExemplo_txt = first(ctx.DirExemplos, "_Carga_Exemplo.txt");
    ctx.Parametros.TabelasFontes_InconsistenciasFonte = first(ctx.DirInconsistencias, "_InconsistenciasFonte.txt");
    ctx.Parametros.TabelasFontes_InconsistenciasMidia = first(ctx.DirInconsistencias, "_InconsistenciasMidia.txt");
    ctx.Parametros.TabelasFontes_InconsistenciasTempo = first(ctx.DirInconsistencias, "_InconsistenciasTempo.txt");
    // These three TabelasFontes names use the same "_Carga_Exemplo" endings as the example names
    // above, but in DirArquivosSalvos.
    ctx.Parametros.TabelasFontes_xlsx = first(ctx.DirArquivosSalvos, "_Carga_Exemplo.xlsx");
    ctx.Parametros.TabelasFontes_xml = first(ctx.DirArquivosSalvos, "_Carga_Exemplo.xml");
    ctx.Parametros.TabelasFontes_txt = first(ctx.DirArquivosSalvos, "_Carga_Exemplo.txt");
    ctx.Parametros.TabelasCarga_xlsx = first(ctx.DirArquivosSalvos, "_Carga.xlsx");
    ctx.Parametros.TabelasCarga_xml = first(ctx.DirArquivosSalvos, "_Carga.xml");
    ctx.Parametros.TabelasCarga_txt = first(ctx.DirArquivosSalvos, "_Carga.txt");
    // These three names replace every case-sensitive match of the extension, unlike the names
    // above, which replace only the first match in any case.
    ctx.Parametros.Arquivo_Xls = every(ctx.DirXLS, ".xlsx");
    ctx.Parametros.Arquivo_Xml = every(ctx.DirXML, ".xml");
    ctx.Parametros.Arquivo_Bin = every(ctx.DirBIN, ".bin");
}

// The code plus "|" is searched as a substring of each list. "04" gives "04|", which is absent
// from the first list and found in the second, so P3; "01" is in neither list, so P1.
QString SegmentoAplicado(const QString& segSel) {
    const QString key = segSel + "|";
    if (QStringLiteral("25|26|P2|").contains(key))
        return QStringLiteral("P2");
    if (QStringLiteral("04|P3|").contains(key))
        return QStringLiteral("P3");
    return QStringLiteral("P1");
}

void ConverteSegmentoSelecionadoParaAplicado(Context& ctx, const QString& segSel) {
    ctx.SegmentoSelecionado.CdCodigoAplicado = SegmentoAplicado(segSel);
}
