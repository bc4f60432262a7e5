#pragma once

#include "uDeclarantes.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class Importer;

// The import command: from the choice of a source file through the name checks, the size limits, the register
// checks, the rebuilt price table, the confirmation, the importer of the file's format and the saved working table
// to the report and the final status line. It runs without a window: the main window hands it the few things only
// a window can do through TJanelaImportacao, and everything else goes through the context's user.

// The hint line below the declarant list during a run.
enum class EstadoDica {
    Oculta,      // hidden while the chosen file is prepared
    Processando, // the window keeps its caption and shows "Processando..." instead
    Restaurada,  // shown again with the caption it kept
};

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
    // The hint line below the declarant list.
    std::function<void(EstadoDica estado)> dica;
    // The declarant page's "Abrir arquivo-fonte" is shown exactly when the chosen file exists.
    std::function<void(bool visivel)> mostraAbrirFonte;
    // The preparation page's file button names the file being read: name + " - Hash MD5: " + digest.
    std::function<void(const QString& legenda)> arquivoSelecionado;
    // The preparation page's option bar with "Gerar mídia" is hidden while an importer runs and shown again after.
    std::function<void(bool visivel)> opcoesGerais;
    // The large "Gerar mídia" shown over the window after an import of an XML source; hidden after any other import.
    std::function<void(bool visivel)> geracaoAposXml;
    // The importer of a format; empty: the program's own (ImportadorDoFormato).
    std::function<std::unique_ptr<Importer>(const QString& extensao, qint64 tamanho)> importadorDoFormato;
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
