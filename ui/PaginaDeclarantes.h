#pragma once

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>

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

Q_SIGNALS:
    void modoAlterado(int modo);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void montaLista();
    void montaCadastro();
    void PageControl2Change(int indice);
    void ListBoxDeclarantesClick(int linha);
    void editaCampo(const QString& campo, const QString& valor);
    void acaoNavegador(int botao);

    Context& m_ctx;
    int m_pagina = 0;
    bool m_preenchendo = false;
};
