#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class DataSet;
class QIODevice;

// Loaders of separated text lines into an open table: saved data of earlier runs, a stock file, and text files whose
// first line names the columns. Lines are Windows-1252 bytes ending in CR LF or LF; a value may be followed by the
// separator at the end of its line. Each value goes through the table's own conversion (pt-BR numbers and dates), and
// a row with a value the table refuses is left out and reported, while the rows before and after it are kept.

// The rest of the device's bytes. False, with `erro`, when the device cannot be opened or gives fewer bytes than it
// holds.
bool LeConteudo(QIODevice& origem, QByteArray& bytes, QString* erro = nullptr);
// Every line of the text in `origem` (Windows-1252; CR LF or LF; the piece after the last line end is a line too).
// False, with `erro`, when the device cannot be opened or gives fewer bytes than it holds.
bool LeLinhasDeTexto(QIODevice& origem, QStringList& linhas, QString* erro = nullptr);
// The values of one line; a separator closing the line ends the last value instead of starting another.
QStringList SeparaValores(const QString& linha, QChar separador);

struct CargaTexto {
    int registros = 0; // rows appended to the table
    QStringList erros; // one line per row left out: "Linha " + number + ": " + the reason
};

// Text whose first line names the columns, separated by "|", "#" or ";" (the first of these, in that order, that the
// line holds). Columns named after a field of the table (regardless of case) are loaded; others are passed over.
// False, with `erro`, when the table is closed, the device cannot be read, the text has no first line or it holds
// none of the separators, or no column names a field; nothing is loaded then.
bool CarregaArquivoTexto(QIODevice& origem, DataSet& tabela, CargaTexto& carga, QString* erro = nullptr);

// The same for saved data, whose separator is always "|".
bool CarregaArquivoDeDadosCSV(QIODevice& origem, DataSet& tabela, CargaTexto& carga, QString* erro = nullptr);

// A stock file: no title line, values separated by "|" given to the table's visible fields in their order (extra
// values are passed over, missing ones stay empty). False, with `erro`, when the table is closed or the device cannot
// be read.
bool RecuperaDadosEstoque(QIODevice& origem, DataSet& tabela, CargaTexto& carga, QString* erro = nullptr);

// Loads the saved data in the file `origem` (as CarregaArquivoDeDadosCSV) and, when at least one row was appended,
// saves the table in its own file format to `destino`. `mensagem` is then "Concluído!"; with no row it is "Nenhum
// registro foi importado!" and nothing is saved. False with the reason in `mensagem` when the file cannot be read, its
// titles do not fit, or the table cannot be saved.
bool ImportaTextoPipeParaDataSet(const QString& origem, DataSet& tabela, const QString& destino, CargaTexto& carga,
                                 QString& mensagem);
