#pragma once

#include <QString>
#include <QStringList>

struct Context;
struct TProcesso;

// The tag presence check of an XML source: every field of the selected layout must stand, spelled as the catalog
// spells it, among the child elements of the file's first product. Each missing one is an error line of the run;
// then a block of advice and the table of expected elements follow, so the declarant can mend the file.

// `PosItem` is the item number shown in the messages, `nomeProduto` the product element's name and `tags` the
// names of its child elements in document order. Reads the context's NodeEstruTab, data module and
// SegmentoSelecionado.
void Valida_CamposTag_X_Estrutura(const Context& ctx, int PosItem, const QString& nomeProduto, const QStringList& tags,
                                  TProcesso& processo);
