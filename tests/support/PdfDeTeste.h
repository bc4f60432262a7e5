#pragma once

#include <QString>

struct TDadosProtocolo;

// The receipt printed to a PDF file (A4, no margins, so positions count from the paper's edge) and read back by
// pdftotext, outside the program, with its layout kept. "pdftotext failed: " and the reason when it could not run.
QString protocoloEmPdf(const TDadosProtocolo& dados, const QString& arquivoPdf);
