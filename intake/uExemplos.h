#pragma once

#include "FieldDef.h"

#include <QDate>
#include <QDomElement>
#include <QIODevice>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QVariant>

class DataSet;
struct Context;

// Example source files: for a declarant who does not yet know how to lay out a source file, a workbook, an XML file
// or a typed pipe text of the selected segment's layout, holding the declarant's register data and 15 products whose
// values are drawn at random along the layout. Each example imports cleanly once it is given a source name and put
// into the import folder (the text example after its instruction block is removed, as the block itself says); the
// workbook example writes its decimals as whole numbers, which the decimal option "Nenhum" reads.

inline constexpr int QuantidadeProdutosExemplo = 15;

// The formats, in the order of the main window's format option.
enum FormatoExemplo { ExemploPlanilha = 0, ExemploXml = 1, ExemploTexto = 2 };

// The random draws of one example: a whole number n with a <= n < b, drawn uniformly.
class SorteioExemplo {
public:
    SorteioExemplo();                         // seeded from the system's source of randomness
    explicit SorteioExemplo(quint32 semente); // the same seed draws the same example
    qint64 entre(qint64 a, qint64 b);

private:
    QRandomGenerator m_gerador;
};

// What the value rules need of one column of the layout, in catalog order.
struct CampoExemplo {
    QString tag;  // the element name as the catalog spells it
    QString nome; // the field's name (upper case)
    FieldType tipo = FieldType::String;
    QString descCampo;
    QString hint;
    QList<int> tamanhos; // the lengths `tamanhosPossiveis` lists ("8,12,13,14"); empty for a range or none
    QString verificacao; // the check routine the column names (`funcaoNome`), "" for none
};

// The columns of `estruturaTabela` with the types of the same-named fields of `tabela` (a field the table lacks keeps
// the text type).
QList<CampoExemplo> CamposDoExemplo(const QDomElement& estruturaTabela, const DataSet& tabela);

// The state of one example while its products are drawn: the raw segment code, today's date and the model year
// (this year, or the next one from August on; an ANOMOD value replaces it).
struct ContextoValores {
    ContextoValores(const QString& segmento, const QDate& hoje);
    QString segmento;
    QDate hoje;
    int anoModelo = 0;
};

// The value of `campo` for one product (numbered from 1) of the example in `formato`: for the workbook a typed value
// (numbers as numbers, decimals as whole numbers, dates and date-times as such, an empty QVariant for none), for the
// XML and text examples the text to write (a date as yyyy-MM-dd, a date and time as dd/MM/yyyy hh:mm:ss). Dates and
// date-times lie 10 to 179 days back, so that every example imports.
QVariant ValorExemplo(const CampoExemplo& campo, int produto, int formato, ContextoValores& estado,
                      SorteioExemplo& sorteio);

// The example's file name: "KVT_H_" + segment code + "_" + CNPJ + "_Exemplo" + ".xlsx", ".xml" or ".txt". The code
// and the CNPJ come from the register: a "/", "\" or ".." in them is refused with a message, so the name never leaves
// the examples folder.
bool NomeArquivoExemplo(const QString& segmento, const QString& cnpj, int formato, QString& nome,
                        QString* erro = nullptr);

// The declarant's register data written into an example.
struct DeclaranteExemplo {
    QString CNPJ;
    QString IEST;
    QString XNOME;
    QString DsSegmento;
};

// The lines of the XML example: the declaration, the declarant group and `produtos` products, each value escaped.
QStringList LinhasExemploXml(const DeclaranteExemplo& declarante, const QList<CampoExemplo>& campos,
                             ContextoValores& estado, SorteioExemplo& sorteio,
                             int produtos = QuantidadeProdutosExemplo);
// The lines of the text example: the instruction block (naming `dirImportacao`), then the typed records.
QStringList LinhasExemploTxt(const DeclaranteExemplo& declarante, const QList<CampoExemplo>& campos,
                             ContextoValores& estado, SorteioExemplo& sorteio, const QString& dirImportacao,
                             int produtos = QuantidadeProdutosExemplo);
// Writes `linhas` to `destino` in Windows-1252, each ending in CR LF. False with the device's reason.
bool GravaLinhasExemplo(QIODevice& destino, const QStringList& linhas, QString* erro = nullptr);
// The path form: the file is replaced only when every line was written; otherwise the earlier file stays.
bool GravaLinhasExemplo(const QString& arquivo, const QStringList& linhas, QString* erro = nullptr);

// Empties `tabela` (built from the layout) and appends `produtos` rows with the workbook's values, each checked
// against the layout as a typed row is. False with the findings of the first row refused (that row is not kept).
bool PreencheTabelaExemplo(Context& ctx, DataSet& tabela, const QList<CampoExemplo>& campos, ContextoValores& estado,
                           SorteioExemplo& sorteio, QString* erro = nullptr, int produtos = QuantidadeProdutosExemplo);

// What one example command did, for the window to show.
struct TResultadoExemplo {
    bool sucesso = false;
    bool abrir = false; // the file should be opened now with the program the desktop associates with it
    QString arquivo;    // the file written (with its folder)
};

// The example of the selected declarant's segment in the format option's `formato` (0 workbook, 1 XML, 2 text),
// written into ctx.DirExemplos, replacing an earlier example of the same name whole or not at all. The notice
// first, then every message and question goes to the user; the workbook asks whether to open it, the XML and text
// examples are to be opened at once.
TResultadoExemplo ExemploArquivoFonte(Context& ctx, int formato, SorteioExemplo& sorteio);
TResultadoExemplo ExemploArquivoFonte(Context& ctx, int formato);

// What the staff's "Gerar Tabelas-Exemplo" did, for the window to show.
struct TResultadoTabelasExemplo {
    bool confirmado = false; // the user answered Yes to the opening question
    bool sucesso = false;    // all three files were written
    QStringList arquivos;    // the files written, in the order XML, text, workbook
    QString mensagem;        // what the window shows: a failure's text; empty otherwise
};

// The current price table ctx.dm->cdsDados as example files, once the user confirms: the working-table XML under
// Parametros.TabelasCargaExemplo_xml, the typed text (with its instruction block) under TabelasCargaExemplo_txt and a
// workbook of one sheet under TabelasCargaExemplo_xlsx. Each file is replaced whole or not at all; the first one
// that cannot be written ends the command with the failure's message, the files before it staying written. An empty
// price table writes nothing and says so.
TResultadoTabelasExemplo btGerarTabelasExemploClick(Context& ctx);
