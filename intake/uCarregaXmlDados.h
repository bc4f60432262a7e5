#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

class DataSet;
class QIODevice;

// Loading a saved working table (the XML file the program writes to Arquivos_Salvos after an import) back into an
// open price table: each `produto` element becomes a row, its child elements the values of the fields of the same
// name (letter case aside; other elements are passed over), converted as the table converts pt-BR texts (the zero date
// 30/12/1899, which the working table writes for an empty date, stays empty). A product
// with a date (or date and time) outside the period is left out with the line "Linha " + its number + " não contida no
// intervalo do período selecionado", and a product with a value the table refuses with "Linha " + number + ": " + the
// reason; the other products are kept. The bytes are Windows-1252 whatever the declaration says; a document with a
// DOCTYPE is refused before any product is read, and so is one nested or attributed beyond the program's XML bounds.

struct CargaXmlDados {
    int registros = 0; // rows appended
    QStringList erros; // one line per product left out
};

// Products are numbered from 1 in document order. False, with `erro`, when the table is closed, the device cannot be
// read, or the text is not well-formed XML (rows appended before the fault are then removed again).
bool CarregaXmlDados(QIODevice& origem, DataSet& dados, const QDate& inicio, const QDate& fim, CargaXmlDados& carga,
                     QString* erro = nullptr);
