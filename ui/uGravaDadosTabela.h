#pragma once

#include <QString>

struct Context;

class DataSet;
class QIODevice;

// Two plain writers of a whole table: "|"-separated text lines and an XML document of the price table with its
// declarant. Neither changes the table's rows; each walks them from the first and puts the current row back.

// One line of the visible fields' names, then one line per row of their values, every name and value followed by
// "|", in Windows-1252 with CR LF. Values are in their pt-BR text form (decimal comma without thousands, dd/mm/yyyy,
// dd/mm/yyyy hh:mm:ss); "|", CR and LF inside a text become blanks, so that each row stays one line of as many values
// as the title line has. An empty value is an empty piece. False, with `erro`, when the device refuses a write.
bool GravaDadosComoCSV(QIODevice& destino, DataSet& tabela, QString* erro = nullptr);
// The program's form: writes `arquivo` whole or leaves an earlier one as it was, with the status line "Gravando dados
// como CSV para o arquivo: " + file + ". Aguarde..." while writing and "Concluído" after.
bool GravaDadosComoCSV(const Context& ctx, const QString& arquivo, DataSet& tabela, QString* erro = nullptr);

// The XML form: declaration with ISO-8859-1 and root `contextoArquivo`, holding `dadosDeclarante` (`IEST`, `CNPJ`,
// `xNome`, `cd_segmento` from the current row of `cadastro`) and `orvelim` > `produtos` with one `produto` per row of
// `dados`, whose elements are the visible fields' names in lower case. Every value is escaped; decimals are written
// "0.00###" with the decimal comma, integers as digits, dates dd/mm/yyyy and dates with time dd/mm/yyyy hh:mm:ss (an
// empty number is 0, an empty date the zero date, as the working table writes them). Windows-1252, CR LF. False,
// with `erro`, when the device refuses a write.
bool GravaXmlDados(QIODevice& destino, DataSet& dados, const DataSet& cadastro, QString* erro = nullptr);
// The program's form: writes `arquivo` whole or leaves an earlier one as it was; `mensagem` is then "Gravação
// concluída para o arquivo de destino: " + file, or the reason of the failure.
bool GravaXmlDados(const QString& arquivo, DataSet& dados, const DataSet& cadastro, QString& mensagem);
