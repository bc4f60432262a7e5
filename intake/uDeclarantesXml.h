#pragma once

#include <QString>
#include <QStringList>

struct Context;

// Declarants read from the declarant group of XML source files: the check of a source's group against the register
// row the import works for, and the bulk registration of declarants (with a test segment) from a set of source
// files, each copied into the import folder under the name the import expects.

// The values of a declarant group as both operations derive them.
struct TDeclaranteXml {
    QString cnpj; // digits and upper-case letters, zero-filled in front to 14 (the last 14 when longer)
    QString iest; // digits, zero-filled in front to 13; empty when the element is missing or empty
    QString nome;
};
QString CnpjDoXml(const QString& texto);
QString IestDoXml(const QString& texto);

// Compares the group `dadosDeclarante`, a child of the root of the XML text `TextoNodoDecla`, with the current row of
// ctx.dm->cdsDeclarantes. The findings, one a line; none when the group matches. A text that does not parse (a
// DOCTYPE included) is a finding.
QStringList ValidaDeclarante(const Context& ctx, const QString& TextoNodoDecla);

// The bulk registration behind "Cadastrar a partir de um XML", for the files the user chose (full paths, in the
// dialog's order): each good file adds (or moves to a test segment) its declarant in dm->cdsDeclarantes and is
// copied to DirImportacao as "KVT_H_" + P1 or P2 + "_" + CNPJ + ".xml"; a file whose declarant fails its checks is
// renamed with a leading "_" so that later runs pass it over. Ends by remembering the last file's folder
// ([PARAMETROS] UltimaPasta), rebuilding the declarant list and the status "Concluído". Returns the number of
// declarants registered or moved. The accepted names of the groups come from the held catalog; without one the user
// is told that the catalog is missing and nothing is read.
int CadastraDeclarantesDeXml(Context& ctx, const QStringList& arquivos);

// The folder the file dialog of the bulk registration opens in: [PARAMETROS] UltimaPasta, else the import folder.
QString PastaInicialCadastroXml(const Context& ctx);
