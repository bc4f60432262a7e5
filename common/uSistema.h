#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

struct Context;

// The records of the program context (Context.h) that the whole program reads: parameters, the selected segment,
// the reference period; and the routines that fix the folders and the derived file names.

struct TParametros {
    QDateTime Hoje;
    QString ArquivoDeclarante_txt;
    QString TabelasFontes_xml;
    QString TabelasFontes_txt;
    QString TabelasFontes_xlsx;
    QString TabelasFontes_InconsistenciasFonte;
    QString TabelasFontes_InconsistenciasMidia;
    QString TabelasFontes_InconsistenciasTempo;
    QString TabelasCarga_xml;
    QString TabelasCarga_txt;
    QString TabelasCarga_xlsx;
    QString TabelaCarga_Dados_xml;
    QString TabelasCargaExemplo_xml;
    QString TabelasCargaExemplo_txt;
    QString TabelasCargaExemplo_xlsx;
    QString Arquivo_txt;
    QString Arquivo_Bin;
    QString Arquivo_Xls;
    QString Arquivo_Csv;
    QString Arquivo_Xml;
    QString Arquivo_Zib;
};

// Fixed-capacity texts: longer values are cut when assigned through the setters.
struct TSegmento {
    QString CdCodigo;         // at most 2 characters
    QString CdCodigoAplicado; // "P1", "P2" or "P3"
    QString DsDescricao;      // at most 100 characters
    QString DsDispositivoLegal;
    QString DsLink;
    QDateTime DtDataPublicacao;
    void setCdCodigo(const QString& v) { CdCodigo = v.left(2); }
    void setDsDescricao(const QString& v) { DsDescricao = v.left(100); }
};

struct TPeriodo {
    QDateTime IniMes;
    QDateTime FimMes;
    QString dsExtensaoFonte; // lower-case extension of the source file, with its dot
};

// Sets the context's nine folders from its DirCorrente and creates the folders that do not exist yet.
// A folder that cannot be created is not reported here; the first write into it fails where it happens.
void CriaDiretorios(Context& ctx);

// At start: removes the temporary copies that a run killed while renaming a file into place left in the program
// folder and the data folders (the register, the configuration, the working tables, the transmission files and
// their copies). Only copies of the names this program writes go; a user's own file stays whatever its ending. The
// names removed are returned.
QStringList RemoveGravacoesInterrompidas(const Context& ctx);

// Derives the file names of the context's Parametros from a source file name (no folder). Nothing changes when the
// name is empty or `declaranteSelecionado` is false.
void GeraNomesDestinoXml(Context& ctx, const QString& ArqSelecionado, bool declaranteSelecionado = true);

// The applied layout of a segment code: 25, 26 (and P2) give P2; 04 (and P3) give P3; any other gives P1.
QString SegmentoAplicado(const QString& segSel);
// Sets the context's SegmentoSelecionado.CdCodigoAplicado from a segment code.
void ConverteSegmentoSelecionadoParaAplicado(Context& ctx, const QString& segSel);
