/*
 * Builds the preparation and media pages with one shared PopupGrade menu. It places each page in
 * its container on the main window and connects both to the window's page-change signal. The pages
 * get callbacks rather than the window itself: generation calls sbGerarEnvioClick with hooks that
 * show a main page or a report, and opening a media row reuses or creates a viewer child of the
 * window. The lookup functions find the pages again by searching their containers' children.
 */
#include "InstalaPaginas.h"

#include "Context.h"
#include "PaginaMidias.h"
#include "PaginaPreparacao.h"
#include "PopupGrade.h"
#include "uGeraMidia.h"
#include "uValidaCampo.h"
#include "uPrincipal.h"
#include "uVisualizaConsulta.h"

#include <QVBoxLayout>

namespace {

void poeNoConteiner(QWidget* conteiner, QWidget* pagina) {
    auto* layout = conteiner->layout();
    // A container without a layout gets a margin-free vertical one; otherwise the page is appended
    // to the existing layout.
    if (!layout) {
        layout = new QVBoxLayout(conteiner);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(pagina);
}

} // namespace

void InstalaPaginasPreparacaoMidias(TfPrincipal& janela) {
    auto* menu = new PopupGrade(janela.contexto, &janela);
    auto* preparacao = new PaginaPreparacao(janela.contexto, menu);
    InstalaEventosDados(janela.contexto);
    auto* midias = new PaginaMidias(janela.contexto, menu);
    poeNoConteiner(janela.paginaPreparacao(), preparacao);
    poeNoConteiner(janela.paginaMidias(), midias);
    midias->captionMidia = janela.stDeclaranteSelecionado;
    QObject::connect(&janela, &TfPrincipal::paginaPrincipalAlterada, preparacao,
                     &PaginaPreparacao::paginaPrincipalAlterada);
    QObject::connect(&janela, &TfPrincipal::paginaPrincipalAlterada, midias, &PaginaMidias::paginaPrincipalAlterada);
    // Esc on the media page clears the preparation page's search box.
    QObject::connect(midias, &PaginaMidias::esc, preparacao->btPesquisarDados, &QLineEdit::clear);

    TfPrincipal* principal = &janela;
    preparacao->gerarMidia = [principal] {
        TJanelaGeracao hooks;
        // The hook passes true along with the page number to mostraPaginaPrincipal.
        hooks.mostraPagina = [principal](int pagina) { principal->mostraPaginaPrincipal(pagina, true); };
        hooks.mostraRelatorio = [principal](const QString& arquivo) { principal->mostraRelatorio(arquivo); };
        sbGerarEnvioClick(principal->contexto, hooks);
    };
    // The media viewer is made once, the first time a media row is opened, and lives with the window.
    midias->visualizaMidia = [principal](const QString& arquivo, bool transmitido) {
        // findChild searches the whole child tree, so the first viewer made is found and reused on
        // each later opening.
        auto* visualizador = principal->findChild<TfVisualizaConsulta*>();
        if (!visualizador)
            visualizador = new TfVisualizaConsulta(principal->contexto, principal);
        visualizador->Mostra(arquivo, transmitido);
    };
}

PaginaPreparacao* paginaPreparacaoDe(const TfPrincipal& janela) {
    // A window with no container yields null rather than searching.
    return janela.paginaPreparacao() ? janela.paginaPreparacao()->findChild<PaginaPreparacao*>() : nullptr;
}

PaginaMidias* paginaMidiasDe(const TfPrincipal& janela) {
    return janela.paginaMidias() ? janela.paginaMidias()->findChild<PaginaMidias*>() : nullptr;
}
