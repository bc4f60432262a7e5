#pragma once

#include "uDeclarantes.h"

#include <QString>
#include <QStringList>

#include <functional>

// The import command: from the choice of a source file through the name checks, the size limits, the register
// checks, the rebuilt price table, the confirmation, the importer of the file's format and the saved working table
// to the report and the final status line. It runs without a window: the main window hands it the few things only
// a window can do through TJanelaImportacao, and everything else goes through userPort().

// What the command asks of the main window. Every hook may stay empty (tests).
struct TJanelaImportacao {
    // Shows the source-file chooser modally on the import folder with `padrao` as its mask; true with the chosen
    // name (without folder) when the user confirmed a choice.
    std::function<bool(const QString& padrao, QString& escolhido)> escolheArquivo;
    // The three options were restored for the declarant (ctx.ModoOperacional, ctx.IndiceTipoArquivo and the run's
    // decimal separator).
    std::function<void(const TOpcoesDeclarante& opcoes)> opcoesRestauradas;
    // Shows the main page: 0 "Declarantes", 1 "Preparação".
    std::function<void(int pagina)> mostraPagina;
    // Shows the report file in the text viewer, maximised and modal.
    std::function<void(const QString& arquivo)> mostraRelatorio;
};

// How a run ended.
struct TResultadoImportacao {
    bool abriuRelatorio = false; // the run got as far as the report (the confirmation stage)
    bool sucesso = false;        // the run counts as successful (no error; not cancelled; the importer did not fail)
    bool tabelaGravada = false;  // the working table was saved
    QString statusFinal;         // the final status line, "" when the command ended before the report
    bool statusVermelho = false; // the status line is red (else blue)
    QString erroLeitura;         // the reader's text when the source could not be read or parsed
};

struct Context;

// Size limits of a source file, in bytes.
inline constexpr qint64 TamanhoMaximoFonte = 900000000;       // refused before anything is opened
inline constexpr qint64 TamanhoMaximoImportacao = 30000000;   // refused after the confirmation
inline constexpr qint64 TamanhoMaximoXmlDocumento = 10000000; // an XML file below it is read as one document

// The final status texts.
QString StatusImportacaoSucesso();       // "Importação concluída com sucesso"
QString StatusImportacaoSemDados();      // "Importação concluída mas sem dados disponíveis"
QString StatusImportacaoInconsistente(); // "Importação concluída com inconsistências"

// The command behind the main window's import button, for the declarant selected in ctx.ListBoxDeclarantes. The run's
// report is ctx.ProcessoFonte.
TResultadoImportacao sbImportarFormatoSelecionadoClick(Context& ctx, const TJanelaImportacao& janela);
