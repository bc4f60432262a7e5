/*
 * Builds the media page: a fixed-width left panel holds the CNPJ filter and the send buttons, and
 * a grid shows dm->cdsArquivosTransmissiveis in its own colours. User actions go to the
 * TListaMidias object. Its changed signal drives atualiza, which repaints the labels, buttons and
 * filter from the list's state. The grid's current cell and the data set's current row follow each
 * other both ways: a cell change moves the data set, and a data set move or a model reset moves
 * the cell through sincronizaAtual. Actions that edit the list are ignored while
 * m_ctx.TarefaEmCurso is set, and sending runs under a TaskGuard.
 */
#include "PaginaMidias.h"

#include "Context.h"
#include "DataSetModel.h"
#include "PinturaGrade.h"
#include "PopupGrade.h"
#include "TaskGuard.h"
#include "UserPort.h"
#include "uDataModulo.h"
#include "uDeclarantes.h"
#include "uEnvioPLXKRV.h"
#include "uMensagens.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// Background of a "Não" cell in the FL_TRANSMITIDO column.
const QColor kPrata(192, 192, 192);
// Background of every cell of a row already transmitted.
const QColor kAzulTransmitido(2, 91, 189);

// The media grid's own colours: "Não" in red on silver; a transmitted row white on blue.
void coresGradeMidias(const DataSet& ds, int linha, const QString& campo, const QPalette& paleta, QColor& fundo,
                      QColor& texto) {
    // Read for each cell from its row's FL_TRANSMITIDO field; a value other than "Sim" or "Não"
    // leaves the colours the caller passed in.
    const QString transmitido = ds.valueAt(linha, ds.fieldIndex(QStringLiteral("FL_TRANSMITIDO"))).toString();
    if (transmitido == QStringLiteral("Sim")) {
        // The text takes the palette's base colour so that it stands out on the blue.
        texto = paleta.color(QPalette::Base);
        fundo = kAzulTransmitido;
    } else if (transmitido == QStringLiteral("Não") && campo == QStringLiteral("FL_TRANSMITIDO")) {
        // Only the FL_TRANSMITIDO cell of an untransmitted row is marked; its other cells keep the
        // caller's colours.
        texto = Qt::red;
        fundo = kPrata;
    }
}

} // namespace

PaginaMidias::PaginaMidias(Context& ctx, PopupGrade* menuCompartilhado, QWidget* parent) : QWidget(parent), m_ctx(ctx) {
    setObjectName(QStringLiteral("PaginaMidias"));
    // A popup shared with other pages is optional; without one the page creates its own, parented
    // to itself.
    menu = menuCompartilhado ? menuCompartilhado : new PopupGrade(m_ctx, this);
    lista = new TListaMidias(m_ctx, this);

    auto* raiz = new QHBoxLayout(this);
    auto* esquerda = new QVBoxLayout;
    gbFiltro = new QGroupBox(QStringLiteral("Filtro por CNPJ Declarante:"));
    auto* vf = new QVBoxLayout(gbFiltro);
    ListaFiltroCNPJ = new QListWidget;
    ListaFiltroCNPJ->setObjectName(QStringLiteral("ListaFiltroCNPJ"));
    vf->addWidget(ListaFiltroCNPJ);
    esquerda->addWidget(gbFiltro, 1);
    gbStatus = new QGroupBox(QStringLiteral("Status dos envios:"));
    auto* vs = new QVBoxLayout(gbStatus);
    btEnviar = new QPushButton(QStringLiteral("Enviar mídias selecionadas"));
    btEnviar->setObjectName(QStringLiteral("btEnviar"));
    // Stays off until atualiza finds that the list has something to send.
    btEnviar->setEnabled(false);
    btExibirTodos = new QPushButton(QStringLiteral("Exibir todos"));
    btExibirTodos->setObjectName(QStringLiteral("btExibirTodos"));
    btExibirTodos->setEnabled(false);
    btDescomprimir = new QPushButton(QStringLiteral("Descomprimir"));
    btDescomprimir->setObjectName(QStringLiteral("btDescomprimir"));
    btDescomprimir->setVisible(false);
    vs->addWidget(btEnviar);
    vs->addWidget(btExibirTodos);
    vs->addWidget(btDescomprimir);
    esquerda->addWidget(gbStatus);
    auto* painelEsquerdo = new QWidget;
    painelEsquerdo->setLayout(esquerda);
    painelEsquerdo->setFixedWidth(230);
    esquerda->setContentsMargins(0, 0, 0, 0);
    raiz->addWidget(painelEsquerdo);

    auto* direita = new QVBoxLayout;
    stLocal = new QLabel;
    stLocal->setObjectName(QStringLiteral("stLocal"));
    direita->addWidget(stLocal);
    GradeMidias = new QTableView;
    // The model reads the data set in place and is parented to the grid, so it is destroyed with
    // it.
    modelo = new DataSetModel(&m_ctx.dm->cdsArquivosTransmissiveis, GradeMidias);
    // The shared helper sets up the grid, with a painter that applies coresGradeMidias.
    PopupGrade::configuraGrade(GradeMidias, QStringLiteral("GradeMidias"), modelo,
                               new PinturaGrade(GradeMidias, coresGradeMidias, QStringLiteral("FL_ENVIAR")));
    direita->addWidget(GradeMidias, 1);
    stInstrucoes = new QLabel(TListaMidias::instrucoes());
    stInstrucoes->setObjectName(QStringLiteral("stInstrucoes"));
    stInstrucoes->setWordWrap(true);
    stInstrucoes->setTextFormat(Qt::PlainText); // "<P>rodução" is text, not markup
    // The location text is also shown as typed, never as markup.
    stLocal->setTextFormat(Qt::PlainText);
    direita->addWidget(stInstrucoes);
    raiz->addLayout(direita, 1);
    // The popup's actions apply to this grid as well.
    menu->anexa(GradeMidias);

    connect(lista, &TListaMidias::changed, this, &PaginaMidias::atualiza);
    // m_atualizando is set while the row is set by program, so those moves are not taken as
    // clicks; row -1 comes when the list is cleared.
    connect(ListaFiltroCNPJ, &QListWidget::currentRowChanged, this, [this](int linha) {
        if (m_atualizando || linha < 0)
            return;
        // Under a task (a hand-over reads the list) the filter stays: the CNPJ filtered before is shown again.
        if (m_ctx.TarefaEmCurso) {
            m_atualizando = true;
            ListaFiltroCNPJ->setCurrentRow(lista->cnpjSelecionado());
            m_atualizando = false;
        } else {
            lista->ListaFiltroCNPJClick(linha);
        }
    });
    // The click does nothing while a task runs; the button's enabled state is left as atualiza set
    // it.
    connect(btExibirTodos, &QPushButton::clicked, this, [this] {
        if (!m_ctx.TarefaEmCurso)
            lista->btExibirTodosClick();
    });
    connect(btEnviar, &QPushButton::clicked, this, &PaginaMidias::btEnviarClick);
    connect(GradeMidias, &QAbstractItemView::clicked, this, &PaginaMidias::GradeMidiasCellClick);
    connect(GradeMidias, &QAbstractItemView::doubleClicked, this, &PaginaMidias::GradeMidiasDblClick);
    // A cell move by the user sets the data set's current row; the column is kept so that
    // sincronizaAtual can reuse it after a reset.
    connect(GradeMidias->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& atual) {
                if (atual.isValid())
                    m_coluna = atual.column();
                modelo->setCurrentFromIndex(atual);
            });
    // The reverse direction: data set moves and model resets bring the grid's cell to the current
    // row.
    connect(&m_ctx.dm->cdsArquivosTransmissiveis, &DataSet::currentChanged, this, &PaginaMidias::sincronizaAtual);
    connect(modelo, &QAbstractItemModel::modelReset, this, &PaginaMidias::sincronizaAtual);
    // Column widths are measured again on every reset, since the rows may have changed.
    connect(modelo, &QAbstractItemModel::modelReset, this, [this] { PopupGrade::larguraColunas(GradeMidias); });
    // The grid's filter handles Enter and Delete; the page's own filter sees the keys that reach
    // the page.
    GradeMidias->installEventFilter(this);
    installEventFilter(this);
    atualiza();
    PopupGrade::larguraColunas(GradeMidias);
    // These are hidden after the first atualiza, whatever it decided; the list's next changed
    // signal sets them again from gruposVisiveis.
    gbFiltro->setVisible(false);
    gbStatus->setVisible(false);
    stInstrucoes->setVisible(false);
}

// The CNPJ items are replaced only when their texts differ, so an unchanged list is not rebuilt.
// The current row is then set by program under m_atualizando, so the row handler ignores the move.
void PaginaMidias::atualiza() {
    m_atualizando = true;
    const QStringList& cnpjs = lista->cnpjs();
    QStringList atuais;
    for (int i = 0; i < ListaFiltroCNPJ->count(); ++i)
        atuais << ListaFiltroCNPJ->item(i)->text();
    if (atuais != cnpjs) {
        ListaFiltroCNPJ->clear();
        ListaFiltroCNPJ->addItems(cnpjs);
    }
    // cnpjSelecionado is a row index; -1 leaves no row current.
    ListaFiltroCNPJ->setCurrentRow(lista->cnpjSelecionado());
    m_atualizando = false;

    stLocal->setText(lista->textoLocal());
    gbStatus->setTitle(lista->tituloStatus());
    gbFiltro->setVisible(lista->gruposVisiveis());
    gbStatus->setVisible(lista->gruposVisiveis());
    stInstrucoes->setVisible(lista->gruposVisiveis());
    btExibirTodos->setEnabled(lista->exibirTodosHabilitado());
    btEnviar->setEnabled(lista->enviarHabilitado());
    // The grid is repainted so that the row colours follow the list's latest state.
    GradeMidias->viewport()->update();
}

// Moves the grid's cell to the data set's current row and keeps the column. Nothing moves when the
// data set is closed, the row lies past the model's rows, or the cell is already on that row, so a
// move that the grid itself started does not loop back. Example: row 3 is current and the cell is
// at (1,2), giving (3,2); with no valid cell, m_coluna 7 and 5 columns, it gives (3,4).
void PaginaMidias::sincronizaAtual() {
    const DataSet& ds = m_ctx.dm->cdsArquivosTransmissiveis;
    const int linha = ds.isActive() ? ds.currentRow() : -1;
    const QModelIndex atual = GradeMidias->currentIndex();
    if (linha >= 0 && linha < modelo->rowCount() && (!atual.isValid() || atual.row() != linha)) {
        const int coluna = atual.isValid() ? atual.column() : m_coluna;
        GradeMidias->setCurrentIndex(modelo->index(linha, std::min(coluna, std::max(0, modelo->columnCount() - 1))));
    }
    GradeMidias->viewport()->update();
}

void PaginaMidias::paginaPrincipalAlterada(int indice) {
    btEnviar->setEnabled(false);
    // Unpacking runs before the list is reset to show every row.
    if (indice == 2)
        lista->DescompactaArquivosZib();
    // Whatever the page, the list ends unfiltered with "Exibir todos" disabled.
    lista->btExibirTodosClick();
    if (indice == 2)
        pMsgPanel(m_ctx, QStringLiteral("Lista de arquivos XML transmitidos (azul), transmissíveis (cinza)"));
}

void PaginaMidias::GradeMidiasCellClick(const QModelIndex& indice) {
    // A click on a cell marks the file for sending: an edit of the list, never under a task.
    if (!indice.isValid() || m_ctx.TarefaEmCurso)
        return;
    // The clicked row is made current before the list handles the click.
    modelo->setCurrentFromIndex(indice);
    const int campo = modelo->columnField(indice.column());
    // The list gets the clicked field's name, or an empty name when the column maps to no field
    // (columnField below 0).
    lista->GradeMidiasCellClick(campo >= 0 ? m_ctx.dm->cdsArquivosTransmissiveis.field(campo).name : QString());
    // Only the click names the file: the list's later updates (as "Exibir todos" on every page change) leave the
    // line to whatever it shows then, the selected declarant once the user is on another page.
    if (captionMidia && !lista->midiaSelecionada().isEmpty()) {
        captionMidia->setText(lista->midiaSelecionada());
        captionMidia->setVisible(true);
    }
}

// Text files open through the shared opener; other files open through visualizaMidia, if it is
// set. The grid is disabled during the viewing so it takes no further clicks, and the status line
// is emptied at the end.
void PaginaMidias::GradeMidiasDblClick(const QModelIndex& indice) {
    if (!indice.isValid() || m_ctx.TarefaEmCurso)
        return;
    modelo->setCurrentFromIndex(indice);
    GradeMidias->setEnabled(false);
    QString arquivo;
    bool transmitido = false;
    bool arquivoTexto = false;
    // The list reports whether there is a file to show and fills in its path and kind; when it
    // returns false, nothing is shown.
    if (lista->GradeMidiasDblClick(&arquivo, &transmitido, &arquivoTexto)) {
        if (arquivoTexto)
            PopupGrade::abreArquivo(m_ctx, arquivo);
        else if (visualizaMidia)
            visualizaMidia(arquivo, transmitido);
    }
    // The declarant chosen in the list is current again, whatever the viewing did.
    LocalizaRegistroDeclarante(m_ctx, m_ctx.ListBoxDeclarantes);
    GradeMidias->setEnabled(true);
    m_ctx.usuario().status(QString());
}

void PaginaMidias::btEnviarClick() {
    btEnviar->setEnabled(false);
    {
        // While the transmitter writes its receipts the window takes no input and is not closed: a page change
        // would rebuild the list under the hand-over, and closing would end the program before the receipts are
        // read back. A close asked for meanwhile happens when the hand-over is over.
        const TaskGuard tarefa(m_ctx);
        // A false guard means a task is already running: nothing is sent, but the button state is
        // still worked out again after the block ends the guard.
        if (tarefa)
            ::btEnviarClick(m_ctx, *lista);
    }
    btEnviar->setEnabled(lista->RetornaTemArquivoParaEnvio());
}

// Esc is emitted in every case, whether or not the grid has the focus.
void PaginaMidias::teclaEsc() {
    if (m_ctx.dm->cdsDados.isActive())
        m_ctx.dm->cdsDados.setFiltered(false);
    if (QApplication::focusWidget() == GradeMidias) {
        // Only with the grid focused is its popup filter undone and the list shown unfiltered.
        menu->desfazPorEsc(GradeMidias);
        lista->btExibirTodosClick();
    }
    Q_EMIT esc();
}

bool PaginaMidias::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* tecla = static_cast<QKeyEvent*>(event);
    if (watched == GradeMidias && (tecla->key() == Qt::Key_Return || tecla->key() == Qt::Key_Enter)) {
        // One column per Enter, from the last one back to the first.
        const QModelIndex atual = GradeMidias->currentIndex();
        const int colunas = modelo->columnCount();
        if (atual.isValid() && colunas > 0)
            GradeMidias->setCurrentIndex(modelo->index(atual.row(), (atual.column() + 1) % colunas));
        // Consumed so the grid never sees Enter, even when no cell is current or there are no
        // columns.
        return true;
    }
    if (watched == GradeMidias && tecla->key() == Qt::Key_Delete)
        return true; // rows of the media list are never deleted
    // Esc is not consumed: after the page's steps it still reaches the control it was meant for.
    if (tecla->key() == Qt::Key_Escape)
        teclaEsc();
    return QWidget::eventFilter(watched, event);
}
