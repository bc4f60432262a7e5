/*
 * Wires the main window to the import command and to the register-from-XML action. Each entry runs
 * under a TaskGuard on the window's context, so neither can start while another task is running.
 * The import fills a TJanelaImportacao with lambdas that capture the window or its preparation
 * page. sbImportarFormatoSelecionadoClick then drives the pages, dialogs and viewer only through
 * these hooks, and the window colours its status line from the returned result.
 */
#include "uPrincipalImportacao.h"

#include "InstalaPaginas.h"
#include "PaginaPreparacao.h"
#include "PaginaDeclarantes.h"
#include "TaskGuard.h"
#include "uArquivosFontes.h"
#include "uDeclarantesXml.h"
#include "uHash.h"
#include "uImportacao.h"
#include "uPrincipal.h"
#include "uProcesso.h"
#include "uSistema.h"

#include <QFile>
#include <QFileDialog>
#include <QSignalBlocker>

namespace {
// Paints the main status line red (#FF0000) for a failed result and blue (#0000FF) otherwise.
void corStatus(TfPrincipal& janela, bool vermelho) {
    janela.stMensagens->setStyleSheet(vermelho ? QStringLiteral("color: #FF0000") : QStringLiteral("color: #0000FF"));
}
} // namespace

// Returns false only when the guard refuses because another task holds the context. Once the guard
// is taken, the result is always true, whatever the import did.
bool ImportaFormatoSelecionado(TfPrincipal& janela) {
    const TaskGuard tarefa(janela.contexto);
    if (!tarefa)
        return false;
    // The line starts blue, so a leftover red from an earlier run does not stay while this one
    // works.
    corStatus(janela, false);
    TJanelaImportacao hooks;
    hooks.opcoesRestauradas = [&janela](const TOpcoesDeclarante& o) {
        janela.declarantes->defineOpcoes(o.modoOperacao, o.opcaoFormato, o.separadorDecimais);
    };
    hooks.escolheArquivo = [&janela](const QString& padrao, QString& escolhido) {
        return janela.arquivosFontes()->Escolhe(janela.contexto.DirImportacao, padrao, escolhido);
    };
    hooks.mostraPagina = [&janela](int pagina) { janela.mostraPaginaPrincipal(pagina); };
    hooks.mostraRelatorio = [&janela](const QString& arquivo) { janela.mostraRelatorio(arquivo); };
    hooks.dica = [&janela](EstadoDica estado) { janela.declarantes->defineDica(estado); };
    hooks.mostraAbrirFonte = [&janela](bool visivel) { janela.declarantes->sbVisualizarFonte->setVisible(visivel); };
    // The preparation page may be missing, so every hook that reaches it checks for null and does
    // nothing without it.
    PaginaPreparacao* preparacao = paginaPreparacaoDe(janela);
    hooks.arquivoSelecionado = [preparacao](const QString& legenda) {
        if (preparacao)
            preparacao->defineArquivoSelecionado(legenda);
    };
    hooks.opcoesGerais = [preparacao](bool visivel) {
        if (preparacao)
            preparacao->mostraOpcoesGerais(visivel);
    };
    hooks.geracaoAposXml = [preparacao](bool visivel) {
        if (preparacao)
            preparacao->mostraGeracaoAposXml(visivel);
    };

    Context& ctx = janela.contexto;
    // The hooks capture `janela` and `preparacao` by reference or pointer. They are valid only
    // during this call, which is where they are used.
    const TResultadoImportacao r = sbImportarFormatoSelecionadoClick(ctx, hooks);

    // Hides the page's search when the result says a report was opened.
    if (r.abriuRelatorio && preparacao)
        preparacao->ocultaPesquisa();
    corStatus(janela, r.statusVermelho);
    return true;
}

// The file list may be empty when the user cancels; it is passed on as is. The declarant list is
// refreshed in either case.
void sbCadastrarAPartirDeUmXmlClick(TfPrincipal& janela) {
    const TaskGuard tarefa(janela.contexto);
    if (!tarefa)
        return;
    QPushButton* botao = janela.declarantes->sbCadastrarAPartirDeUmXml;
    const QStringList arquivos = QFileDialog::getOpenFileNames(
        &janela, botao->text(), PastaInicialCadastroXml(janela.contexto), QStringLiteral("Arquivos XML (*.xml *.XML)"));
    CadastraDeclarantesDeXml(janela.contexto, arquivos);
    janela.declarantes->atualizaLista();
}
