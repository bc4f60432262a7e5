#pragma once

#include <QString>
#include <QStringList>

struct Context;

class DataSet;
class QIODevice;

// The product list of a transmission body built from a "|"-separated text file instead of the price table: the
// file's first line names the columns, and the columns that name a visible field of the price table (regardless of
// case) become that field's element in every product:
//
//  <produto>
//    <field><![CDATA[value]]></field>
//  </produto>
//
// with the field's name in lower case, one line per matched column in the file's order. A value holding "]]>" is
// split over two sections so that it reads back whole; a character XML cannot carry becomes "?". Blank lines are
// passed over. The status line says "Gerando base XML. Aguarde..." while the list is built and "Concluído" after.

// Appends the lines to `produtos`. False, with `erro`, when the text cannot be read, has no title line, or no
// column names a visible field of `dados`.
bool RetornaDadosXML_CSV(const Context& ctx, QIODevice& origem, const DataSet& dados, QStringList& produtos,
                         QString* erro = nullptr);
// The same for the file at `caminho`.
bool RetornaDadosXML_CSV(const Context& ctx, const QString& caminho, const DataSet& dados, QStringList& produtos,
                         QString* erro = nullptr);
