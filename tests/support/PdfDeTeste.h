#pragma once

#include <QString>

struct TDadosProtocolo;

// The receipt printed to a PDF file (A4, no margins, so positions count from the paper's edge) and read back by
// pdftotext, outside the program, with its layout kept. "pdftotext failed: " and the reason when it could not run.
QString protocoloEmPdf(const TDadosProtocolo& dados, const QString& arquivoPdf);

// The text of the PDF file `arquivoPdf` as pdftotext reads it with its layout kept ("pdftotext failed: " and the
// reason when it could not run). With KVT_SCREENSHOT_DIR set, a copy of the file goes there as `copia`.
QString textoDoPdf(const QString& arquivoPdf, const QString& copia);
