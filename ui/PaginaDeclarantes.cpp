/*
 * Builds the declarants page as a tab widget with a list tab, a register tab and a hidden third
 * tab. It keeps these widgets in step with the cdsDeclarantes data set in the context.
 * atualizaFormulario refills the register form whenever the data set's current row or state
 * changes, with m_preenchendo set so the edit handlers it sets off write nothing back. Edits the
 * user makes go through editaCampo into the data set, which opens an edit when none is open. While
 * m_ctx.TarefaEmCurso is set, edits, option buttons, list selection and tab changes are undone or
 * refused, so the running task keeps the declarant and options it read. The list comes from
 * m_ctx.ListBoxDeclarantes, and atualizaLista copies it into the widget.
 */
#include "PaginaDeclarantes.h"

#include "Context.h"
#include "DataSet.h"
#include "MiravexService.h"
#include "PopupGrade.h"
#include "UserPort.h"
#include "uAjuda.h"
#include "uDataModulo.h"
#include "uDeclarantes.h"
#include "uFunString.h"
#include "uImportaXls.h"
#include "uInicializacao.h"
#include "uLeiautes.h"
#include "uMensagens.h"
#include "uSistema.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

const QColor CorFoco(0xFF, 0xFF, 0x7D);

// Button ids are the item positions, so the id an option handler receives is the index into itens;
// inicial must name one of the items.
QButtonGroup* opcoes(QGroupBox* caixa, const QStringList& itens, int inicial) {
    auto* grupo = new QButtonGroup(caixa);
    auto* layout = new QVBoxLayout(caixa);
    for (int i = 0; i < itens.size(); ++i) {
        auto* b = new QRadioButton(itens.at(i), caixa);
        grupo->addButton(b, i);
        layout->addWidget(b);
    }
    grupo->button(inicial)->setChecked(true);
    return grupo;
}

QGroupBox* grupoCom(const QString& titulo, QWidget* w) {
    auto* g = new QGroupBox(titulo);
    auto* l = new QVBoxLayout(g);
    l->addWidget(w);
    return g;
}

// True while a register row is open for editing or insertion; the form's buttons, the tab change
// and the list rebuild all depend on it.
bool editando(const Context& ctx) {
    const DataSet::State s = ctx.dm->cdsDeclarantes.state();
    return s == DataSet::State::Edit || s == DataSet::State::Insert;
}

} // namespace

PaginaDeclarantes::PaginaDeclarantes(Context& ctx, QWidget* parent) : QWidget(parent), m_ctx(ctx) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    PageControl2 = new QTabWidget(this);
    layout->addWidget(PageControl2);
    montaLista();
    montaCadastro();
    auto* tsSobre = new QWidget;
    PageControl2->addTab(tsSobre, QStringLiteral("   Sobre   "));
    // The third tab is added but hidden; index 2 is never shown by this code.
    PageControl2->setTabVisible(2, false);
    connect(PageControl2, &QTabWidget::currentChanged, this, &PaginaDeclarantes::PageControl2Change);
    // Both a move to another row and a change of edit state refill the form.
    connect(&m_ctx.dm->cdsDeclarantes, &DataSet::currentChanged, this, [this] { atualizaFormulario(); });
    connect(&m_ctx.dm->cdsDeclarantes, &DataSet::stateChanged, this, [this] { atualizaFormulario(); });
    // The first fill makes the form match the data set before any signal arrives.
    atualizaFormulario();
}

void PaginaDeclarantes::montaLista() {
    tsDeclarantesLista = new QWidget;
    auto* v = new QVBoxLayout(tsDeclarantesLista);
    auto* gbParametros = new QGroupBox(QStringLiteral("Parâmetros gerais para o Declarante selecionado:"));
    auto* h = new QHBoxLayout(gbParametros);
    btImportar = new QPushButton(QStringLiteral("Importar"));
    btImportar->setToolTip(QStringLiteral("Importar dados para os parâmetros da linha selecionada"));
    h->addWidget(btImportar);
    gbModo = new QGroupBox(QStringLiteral("Modo:"));
    rgModoOperacao = opcoes(gbModo, {QStringLiteral("Homologação"), QStringLiteral("Produção")}, 0);
    h->addWidget(gbModo);
    auto* gbTipo = new QGroupBox(QStringLiteral("Tipo/Formato:"));
    gbTipo->setToolTip(QStringLiteral("Botão direito para exemplos de formatos-fontes"));
    rgTipoArquivo = opcoes(gbTipo, {QStringLiteral(".XLSX"), QStringLiteral(".XML"), QStringLiteral(".TXT")}, 1);
    h->addWidget(gbTipo);
    auto* gbSeparador = new QGroupBox(QStringLiteral("Separador de decimais:"));
    rgSeparadorDecimais =
        opcoes(gbSeparador, {QStringLiteral(". Ponto"), QStringLiteral(", Vírgula"), QStringLiteral("Nenhum")}, 1);
    h->addWidget(gbSeparador);
    h->addStretch();
    v->addWidget(gbParametros);

    QFont fixa(QStringLiteral("Courier New"));
    fixa.setStyleHint(QFont::TypeWriter);
    fixa.setPixelSize(13);
    // The header shares its font family with the list, so the column titles line up with the
    // padded list lines.
    auto* cabecalho = new QLabel(QStringLiteral("CNPJ            ID          Nome declarante                        "
                                                "                               Segmento "));
    cabecalho->setFont(fixa);
    v->addWidget(cabecalho);
    PanelAtualizarListarDeclarantes = new QWidget;
    auto* hb = new QHBoxLayout(PanelAtualizarListarDeclarantes);
    hb->setContentsMargins(0, 0, 0, 0);
    sbVisualizarFonte = new QPushButton(QStringLiteral("Abrir arquivo-fonte"));
    sbVisualizarFonte->setObjectName(QStringLiteral("sbVisualizarFonte"));
    sbVisualizarFonte->setVisible(false);
    hb->addWidget(sbVisualizarFonte);
    stVersaoExcel = new QLabel;
    stVersaoExcel->setObjectName(QStringLiteral("stVersaoExcel"));
    hb->addWidget(stVersaoExcel);
    hb->addStretch();
    v->addWidget(PanelAtualizarListarDeclarantes);
    ListBoxDeclarantes = new QListWidget;
    fixa.setBold(true);
    ListBoxDeclarantes->setFont(fixa);
    v->addWidget(ListBoxDeclarantes, 1);
    stSelecaoDeclarante = new QLabel;
    v->addWidget(stSelecaoDeclarante);
    lbDicaLista = new QLabel(QStringLiteral("Selecione um Declarante,  um Arquivo de Referência e Clique em Importar, "
                                            "Digitar o Acessar importação anterior"));
    lbDicaLista->setObjectName(QStringLiteral("lbDicaLista"));
    lbDicaLista->setStyleSheet(QStringLiteral("color: blue"));
    v->addWidget(lbDicaLista);
    PageControl2->addTab(tsDeclarantesLista, QStringLiteral("   Declarantes-Lista   "));

    PopupDeclarantes = new QMenu(this);
    PopupDeclarantes->setObjectName(QStringLiteral("PopupDeclarantes"));
    QAction* nova = PopupDeclarantes->addAction(QStringLiteral("Cadastrar uma nova empresa "));
    connect(nova, &QAction::triggered, this, &PaginaDeclarantes::novaEmpresa);
    ListBoxDeclarantes->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListBoxDeclarantes, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupDeclarantes->popup(ListBoxDeclarantes->viewport()->mapToGlobal(p)); });

    PopupExemplosLeiautes = new QMenu(this);
    PopupExemplosLeiautes->setObjectName(QStringLiteral("PopupExemplosLeiautes"));
    Nomenclaturasdaestruturareceptora1 =
        PopupExemplosLeiautes->addAction(QStringLiteral("1 - Estrutura da base receptora"));
    N2Exemplodearquivofonteparaoformatoselecionado1 =
        PopupExemplosLeiautes->addAction(QStringLiteral("2 - Exemplo de arquivo-fonte para o formato selecionado"));
    connect(Nomenclaturasdaestruturareceptora1, &QAction::triggered, this, &PaginaDeclarantes::leiautePedido);
    connect(N2Exemplodearquivofonteparaoformatoselecionado1, &QAction::triggered, this,
            &PaginaDeclarantes::exemploPedido);
    // Visibility is checked each time the menu opens, so the structure item shows only while
    // DominioReceita holds.
    connect(PopupExemplosLeiautes, &QMenu::aboutToShow, this,
            [this] { Nomenclaturasdaestruturareceptora1->setVisible(DominioReceita(m_ctx)); });
    // A right click on the format box or the import button opens the examples menu at the click.
    for (QWidget* alvo : {static_cast<QWidget*>(gbTipo), static_cast<QWidget*>(btImportar)}) {
        alvo->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(alvo, &QWidget::customContextMenuRequested, this,
                [this, alvo](const QPoint& p) { PopupExemplosLeiautes->popup(alvo->mapToGlobal(p)); });
    }

    connect(ListBoxDeclarantes, &QListWidget::currentRowChanged, this, &PaginaDeclarantes::ListBoxDeclarantesClick);
    // A line selected without a click (the accessibility interface selects it and leaves the current line where it
    // was) is chosen as a click chooses it; under a task the list shows the declarant of the task again.
    connect(ListBoxDeclarantes, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem*> escolhidas = ListBoxDeclarantes->selectedItems();
        if (m_ctx.TarefaEmCurso)
            mostraSelecionado();
        else if (escolhidas.size() == 1 &&
                 ListBoxDeclarantes->row(escolhidas.first()) != ListBoxDeclarantes->currentRow())
            ListBoxDeclarantes->setCurrentRow(ListBoxDeclarantes->row(escolhidas.first()));
    });
    // The page does not import on a double click; it only asks for the import through
    // importacaoPedida.
    connect(ListBoxDeclarantes, &QListWidget::itemDoubleClicked, this, [this] { Q_EMIT importacaoPedida(); });
    // The source file the last import chose, opened by the desktop's program for its kind.
    connect(sbVisualizarFonte, &QPushButton::clicked, this, [this] {
        if (!m_ctx.TarefaEmCurso)
            PopupGrade::abreArquivo(m_ctx, m_ctx.caminhoArquivoFonte());
    });
    // The mode is saved as a declarant option only when it is not set by the program: defineOpcoes
    // raises m_preenchendo, and the handler then only updates the context and signals the change.
    ligaOpcoes(rgModoOperacao, [this](int id) {
        m_ctx.ModoOperacional = id;
        Q_EMIT modoAlterado(id);
        if (!m_preenchendo)
            GravaOpcaoDeclarante(m_ctx, QStringLiteral("indexModoOperacao"), id);
    });
    // Every change of the format, the user's or a program's, names the workbook library when the workbook is chosen.
    ligaOpcoes(rgTipoArquivo, [this](int id) {
        stVersaoExcel->setText(RetornaVersaoExcel(id, rgTipoArquivo->button(id)->text()));
        GravaOpcaoDeclarante(m_ctx, QStringLiteral("indexOpcaoFormato"), id);
    });
    ligaOpcoes(rgSeparadorDecimais,
               [this](int id) { GravaOpcaoDeclarante(m_ctx, QStringLiteral("indexSeparadorDecimais"), id); });
}

// anterior holds the last accepted id, starting at the button checked when the connection is made,
// and every copy of the handler shares it; only checks count, because unchecking the previous
// button also emits idToggled with on false.
void PaginaDeclarantes::ligaOpcoes(QButtonGroup* grupo, std::function<void(int)> escolhida) {
    auto anterior = std::make_shared<int>(grupo->checkedId());
    connect(grupo, &QButtonGroup::idToggled, this, [this, grupo, anterior, escolhida](int id, bool on) {
        if (!on || m_restaurando)
            return;
        // A button checked while a task runs (through the accessibility interface: no click reaches the page then)
        // changes no option, which the task may be reading: the button checked before is checked again. The
        // program's own settings go through.
        if (m_ctx.TarefaEmCurso && !m_preenchendo) {
            // Checking the old button again emits idToggled once more; m_restaurando makes that
            // nested call return at once.
            m_restaurando = true;
            if (QAbstractButton* b = grupo->button(*anterior))
                b->setChecked(true);
            m_restaurando = false;
            return;
        }
        *anterior = id;
        escolhida(id);
    });
}

void PaginaDeclarantes::montaCadastro() {
    tsCadastroDeclarantes = new QWidget;
    auto* v = new QVBoxLayout(tsCadastroDeclarantes);
    auto* PageControl5 = new QTabWidget;
    auto* tsManutencao = new QWidget;
    PageControl5->addTab(tsManutencao, QStringLiteral("   Declarantes     "));
    tsManutencao->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tsManutencao, &QWidget::customContextMenuRequested, this,
            [this, tsManutencao](const QPoint& p) { PopupDeclarantes->popup(tsManutencao->mapToGlobal(p)); });
    v->addWidget(PageControl5);
    auto* f = new QVBoxLayout(tsManutencao);

    auto* barra = new QGroupBox(QStringLiteral("Barra de manutenção:"));
    auto* hb = new QHBoxLayout(barra);
    const QStringList dicas{QStringLiteral("Inserir"), QStringLiteral("Excluir"), QStringLiteral("Editar"),
                            QStringLiteral("Gravar"), QStringLiteral("Cancelar")};
    const QStringList textos{QStringLiteral("+"), QStringLiteral("−"), QStringLiteral("▲"), QStringLiteral("✓"),
                             QStringLiteral("✗")};
    QList<QPushButton*> botoes;
    for (int i = 0; i < dicas.size(); ++i) {
        auto* b = new QPushButton(textos.at(i));
        b->setToolTip(dicas.at(i));
        b->setAccessibleName(dicas.at(i));
        b->setFixedWidth(40);
        // The button's position selects the action in acaoNavegador: 0 insert, 1 delete, 2 edit, 3
        // save, 4 cancel, as in dicas.
        connect(b, &QPushButton::clicked, this, [this, i] { acaoNavegador(i); });
        hb->addWidget(b);
        botoes << b;
    }
    btInserir = botoes[0], btExcluir = botoes[1], btEditar = botoes[2], btGravar = botoes[3], btCancelar = botoes[4];
    lbId = new QLabel;
    QFont negrito = lbId->font();
    negrito.setBold(true);
    lbId->setFont(negrito);
    lbId->setAlignment(Qt::AlignCenter);
    hb->addWidget(grupoCom(QStringLiteral("ID:"), lbId));
    sbCadastrarAPartirDeUmXml = new QPushButton(QStringLiteral("Cadastrar a partir de um XML"));
    hb->addWidget(sbCadastrarAPartirDeUmXml);
    hb->addStretch();
    f->addWidget(barra);

    auto* dados = new QGroupBox(QStringLiteral("Dados da empresa:"));
    auto* dl = new QVBoxLayout(dados);
    auto* linha = new QHBoxLayout;
    CNPJ = new QLineEdit;
    CNPJ->setMaxLength(14);
    IEST = new QLineEdit;
    IEST->setMaxLength(13);
    for (QLineEdit* e : {CNPJ, IEST}) {
        e->setFont(negrito);
        // The base style is kept in a property so the focus highlight can be appended to it and
        // removed again on focus out.
        e->setProperty("estilo", QStringLiteral("color: blue;"));
        e->setStyleSheet(e->property("estilo").toString());
    }
    linha->addWidget(grupoCom(QStringLiteral("CNPJ:"), CNPJ));
    linha->addWidget(grupoCom(QStringLiteral("Inscrição Estadual - QZ (ST):"), IEST));
    dl->addLayout(linha);
    XNOME = new QLineEdit;
    XNOME->setMaxLength(70);
    dl->addWidget(grupoCom(QStringLiteral("Nome declarante:"), XNOME));
    DbComboSegmentos = new QComboBox;
    DbComboSegmentos->setMaxVisibleItems(30);
    DbComboSegmentos->setFocusPolicy(Qt::ClickFocus); // skipped by the Tab key
    dl->addWidget(grupoCom(QStringLiteral("Segmento pertinente à atividade do Declarante:"), DbComboSegmentos));
    f->addWidget(dados);
    memoFaseInicialUso = new QPlainTextEdit;
    memoFaseInicialUso->setReadOnly(true);
    memoFaseInicialUso->setPlainText(
        QStringLiteral("Aplicativo em fase inicial de uso!\n\nBem vindo ao modo de padronização e envio das "
                       "declarações pertinentes à \"Tabela de Orvelim\".\n\nUse o formulário acima para cadastrar "
                       "os dados básicos da empresa na qualidade de declarante responsável pelas informações "
                       "relativas à Tabela de Orvelim.\n\nOrientações disponíveis no Manual acessível nesta página "
                       "do aplicativo."));
    memoFaseInicialUso->setVisible(false);
    f->addWidget(memoFaseInicialUso, 1);
    f->addStretch();
    PageControl2->addTab(tsCadastroDeclarantes, QStringLiteral("    Declarantes-Cadastro    "));

    for (QLineEdit* e : {CNPJ, IEST, XNOME})
        e->installEventFilter(this);
    connect(CNPJ, &QLineEdit::textEdited, this, [this](const QString& s) { editaCampo(QStringLiteral("CNPJ"), s); });
    connect(IEST, &QLineEdit::textEdited, this, [this](const QString& s) { editaCampo(QStringLiteral("IEST"), s); });
    // The name is uppercased as typed; the cursor position is restored because setText moves the
    // cursor to the end, and the uppercased text is what is stored.
    connect(XNOME, &QLineEdit::textEdited, this, [this](const QString& s) {
        const int pos = XNOME->cursorPosition();
        XNOME->setText(s.toUpper());
        XNOME->setCursorPosition(pos);
        editaCampo(QStringLiteral("XNOME"), s.toUpper());
    });
    // activated fires only for the user's choice; the segment a program picks is caught by
    // currentIndexChanged below.
    connect(DbComboSegmentos, &QComboBox::activated, this,
            [this](int) { editaCampo(QStringLiteral("DS_SEGMENTO"), DbComboSegmentos->currentText()); });
    // Text set on a box or a segment picked without the user's keys and clicks (the accessibility interface sets
    // them directly, and no edit signal follows) is taken back under a task: the form shows the register's row.
    for (QLineEdit* e : {CNPJ, IEST, XNOME})
        connect(e, &QLineEdit::textChanged, this, &PaginaDeclarantes::recusaEmTarefa);
    connect(DbComboSegmentos, &QComboBox::currentIndexChanged, this, &PaginaDeclarantes::recusaEmTarefa);
}

void PaginaDeclarantes::preencheSegmentos() {
    // Only the counts are compared; with the same number of segments the combo is left as it is.
    if (DbComboSegmentos->count() == m_ctx.ListaSegmentos.size())
        return;
    // Signals are blocked so clearing and refilling do not reach recusaEmTarefa; the form refill
    // then selects the row's segment again.
    const QSignalBlocker b(DbComboSegmentos);
    DbComboSegmentos->clear();
    DbComboSegmentos->addItems(m_ctx.ListaSegmentos);
    atualizaFormulario();
}

void PaginaDeclarantes::editaCampo(const QString& campo, const QString& valor) {
    if (m_preenchendo)
        return;
    // Text dropped on a box or committed by an input method while a task runs edits nothing: the box shows the
    // register's value again.
    if (m_ctx.TarefaEmCurso) {
        atualizaFormulario();
        return;
    }
    DataSet& t = m_ctx.dm->cdsDeclarantes;
    // With no edit open, t.edit() opens one; if that fails, the refill takes the typed text back
    // out of the box.
    if (!editando(m_ctx) && !t.edit()) {
        atualizaFormulario();
        return;
    }
    if (campo == QLatin1String("DS_SEGMENTO"))
        DefineSegmentoDeclarante(t, valor);
    else
        t.setValue(campo, valor.isEmpty() ? QVariant() : QVariant(valor));
}

void PaginaDeclarantes::recusaEmTarefa() {
    if (m_ctx.TarefaEmCurso && !m_preenchendo)
        atualizaFormulario();
}

void PaginaDeclarantes::acaoNavegador(int botao) {
    if (m_ctx.TarefaEmCurso)
        return;
    DataSet& t = m_ctx.dm->cdsDeclarantes;
    bool ok = true;
    switch (botao) {
    case 0:
        ok = t.append();
        break;
    case 1:
        ok = t.remove();
        break;
    case 2:
        ok = t.edit();
        break;
    case 3:
        // The flag is set before the post so the post runs with it already set.
        m_ctx.ConsiderarProcedimentoDados = true;
        ok = t.post();
        break;
    case 4:
        t.cancel();
        break;
    }
    // Every button, whatever its result, leaves ConsiderarProcedimentoDados set.
    m_ctx.ConsiderarProcedimentoDados = true;
    // A silent veto shows nothing; any other failure shows lastError. Cancel leaves ok true, so it
    // never shows a message.
    if (!ok && !t.lastVetoSilent())
        m_ctx.usuario().message(t.lastError(), UserPort::Icon::Warning);
    atualizaFormulario();
}

void PaginaDeclarantes::atualizaFormulario() {
    const DataSet& t = m_ctx.dm->cdsDeclarantes;
    m_preenchendo = true;
    const bool ed = editando(m_ctx);
    // A row exists to show when one is being edited or when there is a current row; with none, the
    // boxes are emptied and disabled.
    const bool temLinha = ed || t.currentRow() >= 0;
    auto poe = [&](QLineEdit* e, const char* campo) {
        const QString v = temLinha ? t.text(QString::fromLatin1(campo)) : QString();
        // The text is set only when it differs, so the cursor is not reset and textChanged does
        // not fire for nothing.
        if (e->text() != v)
            e->setText(v);
        e->setEnabled(temLinha);
    };
    poe(CNPJ, "CNPJ");
    poe(IEST, "IEST");
    poe(XNOME, "XNOME");
    lbId->setText(temLinha ? t.text(QStringLiteral("ID")) : QString());
    DbComboSegmentos->setEnabled(temLinha);
    // findText gives -1 for a segment missing from the combo, which then shows no selection.
    DbComboSegmentos->setCurrentIndex(temLinha ? DbComboSegmentos->findText(t.text(QStringLiteral("DS_SEGMENTO")))
                                               : -1);
    // Delete and edit need a current row and no open edit; save and cancel need an open edit.
    btExcluir->setEnabled(!ed && t.currentRow() >= 0);
    btEditar->setEnabled(!ed && t.currentRow() >= 0);
    btGravar->setEnabled(ed);
    btCancelar->setEnabled(ed);
    // The flag is cleared only now, so the signals set off by setText and setCurrentIndex above
    // were all taken as the program's.
    m_preenchendo = false;
}

void PaginaDeclarantes::atualizaLista() {
    // Signals are blocked so setting the current row does not run ListBoxDeclarantesClick and move
    // the register.
    const QSignalBlocker b(ListBoxDeclarantes);
    // The items are replaced only when the count or some text differs; an unchanged list keeps its
    // widget items.
    if (ListBoxDeclarantes->count() != m_ctx.ListBoxDeclarantes.Items.size() || [&] {
            for (int i = 0; i < ListBoxDeclarantes->count(); ++i)
                if (ListBoxDeclarantes->item(i)->text() != m_ctx.ListBoxDeclarantes.Items.at(i))
                    return true;
            return false;
        }()) {
        ListBoxDeclarantes->clear();
        ListBoxDeclarantes->addItems(m_ctx.ListBoxDeclarantes.Items);
    }
    ListBoxDeclarantes->setCurrentRow(m_ctx.ListBoxDeclarantes.ItemIndex);
    // With a non-empty list, stSelecaoDeclarante keeps whatever text it had.
    const bool vazia = m_ctx.ListBoxDeclarantes.Items.isEmpty();
    if (vazia)
        stSelecaoDeclarante->setText(QStringLiteral("Cadastre os dados do declarante a partir da guia <Cadastro>"));
    ListBoxDeclarantes->setToolTip(vazia ? QStringLiteral("Acesse a guia <Cadastro> e registre os dados do declarante")
                                         : QString());
}

void PaginaDeclarantes::defineOpcoes(int modo, int formato, int separador) {
    // m_preenchendo lets these checks through under a task and keeps the mode from being saved
    // again; an id with no button is skipped.
    m_preenchendo = true;
    if (auto* b = rgModoOperacao->button(modo))
        b->setChecked(true);
    if (auto* b = rgTipoArquivo->button(formato))
        b->setChecked(true);
    if (auto* b = rgSeparadorDecimais->button(separador))
        b->setChecked(true);
    m_preenchendo = false;
}

void PaginaDeclarantes::mostraPagina(int indice) {
    {
        // Blocking the tab widget keeps PageControl2Change, with its post and cancel steps, from
        // running for a page switch made by the program.
        const QSignalBlocker b(PageControl2);
        PageControl2->setCurrentIndex(indice);
    }
    m_pagina = indice;
    // Editing controls are enabled only on the register tab, index 1.
    m_ctx.HabilitarControleDbEdit = indice == 1;
    if (indice == 0)
        listaMostrada();
}

void PaginaDeclarantes::listaMostrada() {
    // The list is rebuilt whenever it comes into view, so that it never shows a deleted declarant or an old name;
    // a row still being typed is left alone (the rebuild would cancel it).
    if (!tsDeclarantesLista->isVisible() || !m_ctx.dm->cdsDeclarantes.isActive() || editando(m_ctx))
        return;
    GeraListaDeclarantes(m_ctx);
}

void PaginaDeclarantes::defineDica(EstadoDica estado) {
    switch (estado) {
    case EstadoDica::Oculta:
        lbDicaLista->setVisible(false);
        break;
    case EstadoDica::Processando:
        // The caption is saved only when none is saved yet, so calling Processando twice does not
        // save "Processando..." as the caption.
        if (m_legendaDica.isEmpty())
            m_legendaDica = lbDicaLista->text();
        lbDicaLista->setText(QStringLiteral("Processando..."));
        break;
    case EstadoDica::Restaurada:
        // Restaurada puts back the saved caption, forgets it and shows the hint again.
        if (!m_legendaDica.isEmpty())
            lbDicaLista->setText(m_legendaDica);
        m_legendaDica.clear();
        lbDicaLista->setVisible(true);
        break;
    }
}

void PaginaDeclarantes::novaEmpresa() {
    if (m_ctx.TarefaEmCurso)
        return;
    // The register tab is shown only when NovoRegistroDeclarante succeeds and that tab is not
    // already shown; the form is refilled either way.
    if (NovoRegistroDeclarante(m_ctx) && m_pagina != 1)
        mostraPagina(1);
    atualizaFormulario();
}

void PaginaDeclarantes::postaAoSairDoCadastro() {
    DataSet& t = m_ctx.dm->cdsDeclarantes;
    // Editing controls are turned off before the pending row is posted.
    m_ctx.HabilitarControleDbEdit = false;
    if (editando(m_ctx) && !t.post() && !t.lastVetoSilent())
        m_ctx.usuario().message(t.lastError(), UserPort::Icon::Warning);
}

void PaginaDeclarantes::deixaPaginas() {
    // Only a page that is showing the register has a row to post.
    if (m_pagina == 1)
        postaAoSairDoCadastro();
}

void PaginaDeclarantes::ListBoxDeclarantesClick(int linha) {
    // Under a task the declarant stays the one the task works for (a generation writes its CNPJ into the file): the
    // list shows it selected again.
    if (m_ctx.TarefaEmCurso) {
        mostraSelecionado();
        return;
    }
    // Clearing the list reports row -1, which is ignored.
    if (linha < 0)
        return;
    // ItemIndex is stored first because LocalizaRegistroDeclarante is given ListBoxDeclarantes and
    // locates that row.
    m_ctx.ListBoxDeclarantes.ItemIndex = linha;
    LocalizaRegistroDeclarante(m_ctx, m_ctx.ListBoxDeclarantes);
    // The help menu's legal-basis item opens the text of the segment just selected, so it names that one.
    if (itemVinculoLegal)
        itemVinculoLegal->setText(CaptionVinculoLegal(m_ctx));
}

void PaginaDeclarantes::mostraSelecionado() {
    const QSignalBlocker b(ListBoxDeclarantes);
    ListBoxDeclarantes->setCurrentRow(m_ctx.ListBoxDeclarantes.ItemIndex);
}

void PaginaDeclarantes::PageControl2Change(int indice) {
    // The page change steps post, cancel and rebuild the register under the task: the page shown stays.
    if (m_ctx.TarefaEmCurso) {
        const QSignalBlocker b(PageControl2);
        PageControl2->setCurrentIndex(m_pagina);
        return;
    }
    DataSet& t = m_ctx.dm->cdsDeclarantes;
    // Leaving the register page posts a pending row, with the checks of the page it leaves.
    if (m_pagina == 1 && indice != 1)
        postaAoSairDoCadastro();
    // m_pagina is updated only after the post, which ran with the page being left.
    m_pagina = indice;
    pMsgPanel(m_ctx, QString());
    // A row still open here was not posted, either because the post failed or because the register
    // page was not being left. The user is told, the row is cancelled and the rest of the change
    // is skipped.
    if (editando(m_ctx)) {
        m_ctx.usuario().message(QStringLiteral("O registro atual do cadastro de Declarantes não foi confirmado!"));
        t.cancel();
        return;
    }
    if (indice == 0 || m_ctx.ListBoxDeclarantes.Items.isEmpty()) {
        // A positive dsDeclarantesTag or an empty list forces a rebuild, after which the tag
        // returns to 0; otherwise the list tab only refreshes through listaMostrada.
        if (m_ctx.dsDeclarantesTag > 0 || m_ctx.ListBoxDeclarantes.Items.isEmpty()) {
            GeraListaDeclarantes(m_ctx);
            m_ctx.dsDeclarantesTag = 0;
        } else if (indice == 0) {
            listaMostrada();
        }
    } else if (indice == 1) {
        pMsgPanel(m_ctx, QStringLiteral("Atualizando dados..."));
        // The register tab needs a selected declarant; without one the page goes back to the list,
        // and the blocked switch in mostraPagina does not re-enter this handler.
        if (m_ctx.ListBoxDeclarantes.ItemIndex < 0) {
            pMsgPanel(m_ctx, QString());
            m_ctx.usuario().message(QStringLiteral("Selecione um declarante da lista como referência!"));
            mostraPagina(0);
        } else {
            pMsgPanel(m_ctx, QStringLiteral("Gerando lista dos declarantes..."));
            LocalizaRegistroDeclarante(m_ctx, m_ctx.ListBoxDeclarantes);
        }
    }
    // The editing controls follow the page now shown, which may have gone back to the list above.
    m_ctx.HabilitarControleDbEdit = m_pagina == 1;
    ListBoxDeclarantes->setEnabled(true);
    pMsgPanel(m_ctx, QString());
}

void PaginaDeclarantes::buscaDeclarante(QLineEdit* caixa, const QString& titulo) {
    const ResultadoBuscaDeclarante r = BuscaEPreencheDadosDeDeclarante(m_ctx, titulo, caixa->text());
    atualizaFormulario();
    // After the lookup writes a row, the combo shows the first segment; only the combo changes,
    // since its index signal reaches just recusaEmTarefa and no segment is written to the data
    // set.
    if (r.gravado && DbComboSegmentos->count() > 0)
        DbComboSegmentos->setCurrentIndex(0);
    // The lookup's message is shown as an error after the form has been refilled.
    if (!r.mensagem.isEmpty())
        m_ctx.usuario().message(r.mensagem, UserPort::Icon::Error);
}

bool PaginaDeclarantes::eventFilter(QObject* watched, QEvent* event) {
    auto* e = qobject_cast<QLineEdit*>(watched);
    // A double click on the empty CNPJ or IEST box of a new row looks the taxpayer up (staff only).
    if (e && event->type() == QEvent::MouseButtonDblClick && (e == CNPJ || e == IEST))
        buscaDeclarante(e, e == CNPJ ? QStringLiteral("CNPJ:") : QStringLiteral("Inscrição Estadual - QZ (ST):"));
    if (e && event->type() == QEvent::FocusIn && (e == CNPJ || e == XNOME)) {
        if (e == CNPJ) {
            // A pasted formatted CNPJ arrives as its digits.
            QClipboard* c = QApplication::clipboard();
            const QString texto = c->text();
            // Only clipboard texts of 14 to 18 characters are replaced with TiraMascara's result,
            // which is then what a paste inserts.
            if (texto.size() >= 14 && texto.size() <= 18)
                c->setText(TiraMascara(texto));
        }
        // The focus colour is appended to the box's base style, and focus out restores the base
        // alone.
        e->setStyleSheet(e->property("estilo").toString() + QStringLiteral("background-color: ") + CorFoco.name() +
                         ';');
        // The status line only: a focus change is part of a click or a key still being delivered, and letting
        // pending events run here would hand the rest of that click to its target before the press was done.
        m_ctx.usuario().status(e == CNPJ ? QStringLiteral("Informar o número do CNPJ")
                                         : QStringLiteral("Informar nome do declarante"));
    } else if (e && event->type() == QEvent::FocusOut) {
        e->setStyleSheet(e->property("estilo").toString());
        m_ctx.usuario().status(QString());
    }
    // The filter never consumes an event, so each box still gets its clicks, focus and keys.
    return QWidget::eventFilter(watched, event);
}
