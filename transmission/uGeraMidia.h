#pragma once

#include <QString>

#include <functional>

// The media generation command ("Gerar mídia"): from the price table imported and validated for the selected
// declarant, the transmission file in Arquivos_XML with its integrity value and its compressed copy in Arquivos_ZIB.
// It runs without a window: the main window hands it the few things only a window can do through TJanelaGeracao,
// and everything else (messages, questions, status line, progress, Esc) goes through the context's user.

// What the command asks of the main window. Every hook may stay empty (tests).
struct TJanelaGeracao {
    // Shows the main page: 0 "Declarantes" (with the declarant list).
    std::function<void(int pagina)> mostraPagina;
    // Shows a report file in the text viewer, maximised and modal.
    std::function<void(const QString& arquivo)> mostraRelatorio;
};

// How a run ended.
struct TResultadoGeracao {
    bool gerada = false; // the transmission file and its compressed copy were written
    QString arquivoXml;  // the transmission file (set once the command got past its refusals)
    QString arquivoZib;  // its compressed copy
    QString statusFinal; // the last status line the command gave, "" when it ended before the generation
};

struct Context;

// The command behind both "Gerar mídia" buttons, for the declarant chosen in ctx.ListBoxDeclarantes. Refuses a price
// table that is not open, that is empty, that another declarant's selection made stale, or whose import counted errors
// or was cancelled or failed; asks before replacing a file that already carries a receipt and before generating. The
// body is built between the opening and the closing of the media report (ctx.ProcessoMidia); a body that fails or that
// the user cancels with Esc writes no file (the earlier file and copy stay) and is told to the user. The price table
// gets back its index and current row. The window enables the clicked button again afterwards.
TResultadoGeracao sbGerarEnvioClick(Context& ctx, const TJanelaGeracao& janela = {});

// The refusal shown when another declarant was selected after the import.
QString MensagemDeclaranteAlterado();
