#pragma once

#include "uImportacao.h"

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>

#include <functional>

struct Context;

// The page "   Declarantes   " of the main window: the declarant list with the general options, and the register
// form bound to the register table. Handlers read their controls and call the register logic on the context.
class PaginaDeclarantes : public QWidget {
    Q_OBJECT
public:
    explicit PaginaDeclarantes(Context& ctx, QWidget* parent = nullptr);

    QTabWidget* PageControl2 = nullptr; // 0 list, 1 register, 2 "Sobre" (tab never shown)
    QWidget* tsDeclarantesLista = nullptr;
    QWidget* tsCadastroDeclarantes = nullptr;
    QPushButton* btImportar = nullptr; // the import command is wired by its own unit
    QGroupBox* gbModo = nullptr;
    QButtonGroup* rgModoOperacao = nullptr;      // 0 "Homologação", 1 "Produção"
    QButtonGroup* rgTipoArquivo = nullptr;       // 0 ".XLSX", 1 ".XML", 2 ".TXT"
    QButtonGroup* rgSeparadorDecimais = nullptr; // 0 ". Ponto", 1 ", Vírgula", 2 "Nenhum"
    QListWidget* ListBoxDeclarantes = nullptr;
    QLabel* stSelecaoDeclarante = nullptr;
    QLabel* lbDicaLista = nullptr;                      // the blue hint below the list
    QWidget* PanelAtualizarListarDeclarantes = nullptr; // the bar below the options
    QPushButton* sbVisualizarFonte = nullptr;           // "Abrir arquivo-fonte", shown while the chosen file exists
    QLabel* stVersaoExcel = nullptr;   // beside it: the workbook library's name and version while ".XLSX" is chosen
    QMenu* PopupDeclarantes = nullptr; // on the list and on the register form
    // On the format option and the import button: the printed layout description (shown on the revenue office's
    // network only) and the example source file of the chosen format.
    QMenu* PopupExemplosLeiautes = nullptr;
    QAction* Nomenclaturasdaestruturareceptora1 = nullptr;              // "1 - Estrutura da base receptora"
    QAction* N2Exemplodearquivofonteparaoformatoselecionado1 = nullptr; // "2 - Exemplo de arquivo-fonte ..."
    QPointer<QAction> itemVinculoLegal;                                 // the main window's "Vínculo legal" help item
    QLabel* lbId = nullptr;
    QLineEdit* CNPJ = nullptr;
    QLineEdit* IEST = nullptr;
    QLineEdit* XNOME = nullptr;
    QComboBox* DbComboSegmentos = nullptr;
    QPlainTextEdit* memoFaseInicialUso = nullptr;
    QPushButton* btInserir = nullptr;
    QPushButton* btExcluir = nullptr;
    QPushButton* btEditar = nullptr;
    QPushButton* btGravar = nullptr;
    QPushButton* btCancelar = nullptr;
    QPushButton* sbCadastrarAPartirDeUmXml = nullptr; // the main window runs the bulk registration

    // The page of PageControl2 the register logic takes as shown (moved by program without running the change).
    int paginaAtual() const { return m_pagina; }
    void mostraPagina(int indice);
    // The list page came into view: the list is built again from the register.
    void listaMostrada();
    // Refills the list box from ListBoxDeclarantes, and the form from the current register row.
    void atualizaLista();
    void atualizaFormulario();
    void preencheSegmentos();
    // Sets the three options without writing them back (the change handlers write only on a real change).
    void defineOpcoes(int modo, int formato, int separador);
    // The hint line below the list during an import: hidden, "Processando...", or back with its own caption.
    void defineDica(EstadoDica estado);
    // The main window leaves the declarant pages: a register row being typed is posted, as leaving the register
    // page does.
    void deixaPaginas();
    // "Cadastrar uma nova empresa ": a new row on the register page, unless one is being typed already.
    void novaEmpresa();

Q_SIGNALS:
    void modoAlterado(int modo);
    // A double click on a declarant line: the import runs for it.
    void importacaoPedida();
    // The popup of the format option: the layout description or an example of the chosen format was asked for.
    void leiautePedido();
    void exemploPedido();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void montaLista();
    void montaCadastro();
    void PageControl2Change(int indice);
    void ListBoxDeclarantesClick(int linha);
    // The list shows the selected declarant (ListBoxDeclarantes.ItemIndex) as current, without running the click.
    void mostraSelecionado();
    // Wires an option group: `escolhida` takes each new choice, but not one made while a task runs, which the group
    // takes back.
    void ligaOpcoes(QButtonGroup* grupo, std::function<void(int)> escolhida);
    // A register box changed while a task runs shows the register's value again.
    void recusaEmTarefa();
    void postaAoSairDoCadastro();
    void editaCampo(const QString& campo, const QString& valor);
    // The taxpayer look-up of a double click on the CNPJ or IEST box, captioned as the box's group.
    void buscaDeclarante(QLineEdit* caixa, const QString& titulo);
    void acaoNavegador(int botao);

    Context& m_ctx;
    int m_pagina = 0;
    QString m_legendaDica; // the hint's caption kept while an import shows its own
    bool m_preenchendo = false;
    bool m_restaurando = false; // an option group is being given its choice back
};
