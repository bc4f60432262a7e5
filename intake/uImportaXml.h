#pragma once

#include <QString>

// The XML source importer: reads one XML source file (below 10,000,000 bytes) into the price table dm->cdsDados.
// The file is parsed as a stream, without DTD processing: a document that declares a DOCTYPE is refused before
// anything in it is resolved. Transmission files are refused; the declarant group is checked against the
// declarant current in the register; the first product must carry every tag of the layout; every value passes
// through GravaValorCampo; duplicated products (same exact text) are reported and skipped; the run stops at 1000
// errors.

// The parser's last message (line breaks removed), quoted by the import command's failure message.
extern QString ErroParse;

inline constexpr int LimiteInconsistencias = 1000;

// Entry: the import report (ProcessoFonte) open, dm->cdsDados rebuilt for the segment and empty, the catalog loaded,
// the declarant's row current in dm->cdsDeclarantes, ArquivoDeOrigemDosDadosSelecionado set.
// True when the run wrote no error line and was not cancelled.
bool ImportaTabelasDoXml(const QString& ArquivoFonte);
