#pragma once

#include <QString>

struct Context;

class DataSet;
class QIODevice;

// The working table file: the price table saved after an import and at media generation as an XML text in
// Arquivos_Salvos, with the declarant and the period, one element per line, Windows-1252 with CR LF, declared
// ISO-8859-1. The program never reads it back; it is kept for the user.

// A text escaped for XML (XmlEscape::escaped): "&", "<", ">", the double quote and "'" become entities, CR, LF and TAB
// character references, other control characters "?".
QString ConverteSimbolosParaXml(const QString& texto);

// The visible columns of `DataSet`, in order, each piece followed by `Separador`: the names (Tipo 1), the labels
// (Tipo 3) or the current row's values (Tipo 2: text columns through ConverteSimbolosParaXml, the others in their
// pt-BR text form). Another Tipo gives "".
QString RetornaColunas(const DataSet& DataSet, int Tipo, const QString& Separador);

// A value of the price table as the working table writes it: text as stored, decimals "0.00###" with the decimal
// comma, integers as plain digits, dates dd/mm/yyyy, dates and times dd/mm/yyyy hh:mm:ss; an empty number is zero and
// an empty date the zero date 30/12/1899.
QString ValorParaXml(const DataSet& DataSet, int campo);

// Writes dm->cdsDados to `nmXmlDestino`: the declarant line from the current row of dm->cdsDeclarantes, the period of
// `Periodo`, then one product line per row in ascending CPROD order (the table's filter is switched off and
// `indexProduto` on CPROD replaces its index definitions as the current one). Every value is escaped (XmlEscape). The
// file is written to a temporary file and renamed into place, so an existing one survives a failed write. `ignorado`
// has no effect. Once personal data were scrambled in this run nothing is written (and the result is true).
// False, with `erro`, when the file cannot be written.
bool GravarTabelasParaXml(const Context& ctx, const QString& nmXmlDestino, bool ignorado = false,
                          QString* erro = nullptr);
// The same content written into `destino`; false, with `erro` saying why, when the device refuses a write.
bool GravarTabelasParaXml(const Context& ctx, QIODevice& destino, QString* erro = nullptr);

// Would write the price table to Parametros.Arquivo_Csv, which nothing sets; returns at once.
void GravaDadosApurados(const Context& ctx);
