#pragma once

#include <QString>

// Codes carried inside a file name: a legal-device code and a purpose code. Pure text routines; the name is taken as
// given (no folder is looked at).

// The code that follows the first "_RS", "_DC" or "_LE" of the name: the digits and dots right after it, up to the
// first other character (such as "_"), without trailing dots. "" when none of the three occurs or no digit follows.
QString RetornaDispositivo(const QString& nomeArquivo);

// The characters of the name from the 17th on, up to the next "_" or blank (or the end); "" for a shorter name.
QString RetornaCodigoFinalidade(const QString& nomeArquivo);

class QDomDocument;

// How many child elements named "dispositivos" the document's root element has.
int AtualizaDispositivos(const QDomDocument& documento);
