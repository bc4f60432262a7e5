#pragma once

#include "uSistema.h"

#include <QDate>
#include <QString>

// Source file names: the pattern a declarant's source file must follow, the checks the import command runs on
// the chosen name before anything is read, and the reference period of an import.
//
// KVT_<mode letter>_<segment code>_<CNPJ>_<AAAAMMDD>[_<letter>].<xlsx|xml|txt>

// The captions of the three options of the main window, by index.
QString CaptionModoOperacao(int index);      // 0 "Homologação", 1 "Produção"
QString CaptionOpcaoFormato(int index);      // 0 ".XLSX", 1 ".XML", 2 ".TXT"
QString CaptionSeparadorDecimais(int index); // 0 ". Ponto", 1 ", Vírgula", 2 "Nenhum"

// The list mask "KVT_" + mode letter + "_" + segment code + "_" + CNPJ + "_*" + format caption; names are matched
// against it without regard to letter case.
QString PadraoArquivoFonte(QChar letraModo, const QString& cdSegmento, const QString& cnpj,
                           const QString& formatoCaption);

// The name with every occurrence of the format caption removed, letter case ignored.
QString NomeSemExtensao(const QString& nome, const QString& formatoCaption);

// True when the applied layout is "P2" and the base name (see NomeSemExtensao) has 34 characters.
bool ModoIdentificadorAdicional(const QString& segmentoAplicado, const QString& nome, const QString& formatoCaption);

// Runs the name checks in their order on `nome` (file name without folder, with its extension). `formatoCaption`
// is the selected format caption as shown (".XML"), `producao` the production mode, `modoLetra` the letter mode,
// `hoje` the local date. Returns "" when every check passes, else the message of the first that fails.
QString ChecaNomeArquivoFonte(const QString& nome, const QString& formatoCaption, bool producao, bool modoLetra,
                              const QDate& hoje);

// The reference period of an import chosen on `hoje`: both dates the first day of that month (time part zero),
// and the lower-cased extension of `nomeFonte` from its last dot on.
TPeriodo RetornaPeriodoCorrente(const QString& nomeFonte, const QDate& hoje);
