/*
 * Chooses the importer for a source file: an extension containing ".xlsx", ".xml" by size, ".txt",
 * otherwise none.
 */
#include "Importer.h"

#include "Context.h"
#include "uImportaTxt.h"
#include "uImportaXls.h"
#include "uImportaXml.h"
#include "uImportaXmlKingSize.h"
#include "uImportacao.h"

std::unique_ptr<Importer> ImportadorDoFormato(const QString& extensao, qint64 tamanho) {
    if (extensao.contains(QLatin1String(".xlsx")))
        return std::make_unique<ImportadorXls>();
    // An .xml under TamanhoMaximoXmlDocumento bytes gets ImportadorXml; at or above it, the next
    // test gives ImportadorXmlKingSize.
    if (extensao == QLatin1String(".xml") && tamanho < TamanhoMaximoXmlDocumento)
        return std::make_unique<ImportadorXml>();
    if (extensao == QLatin1String(".xml"))
        return std::make_unique<ImportadorXmlKingSize>();
    if (extensao == QLatin1String(".txt"))
        return std::make_unique<ImportadorTxt>();
    return nullptr;
}
