/*
 * Builds the preparation page. A bar holds the media-generation button and the legend of the last
 * imported file, a larger generation button is shown on demand, and an inner page control holds
 * the price-table grid over dm->cdsDados and a read-only validation report. The grid and the data
 * set's current row follow each other through the selection model and sincronizaAtual. The search
 * box filters cdsDados through PesquisaProduto, and Esc from any of the page's controls ends the
 * filter and empties the box. Media generation and the example tables run under a TaskGuard, so
 * neither starts while another task runs.
 */
#include "PaginaPreparacao.h"

#include "Context.h"
#include "DataSetModel.h"
#include "PinturaGrade.h"
#include "PopupGrade.h"
#include "TaskGuard.h"
#include "UserPort.h"
#include "uDataModulo.h"
#include "uExemplos.h"
#include "uGradeRotinas.h"
#include "uValidaCampo.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QTabBar>
#include <QVBoxLayout>

namespace {

// A page control whose active tab is marked by a bold caption, without fill.
class AbasNegrito : public QTabBar {
public:
    using QTabBar::QTabBar;

protected:
    // Widens each tab by what its caption gains when set in bold with one trailing space, so the
    // bold current caption fits. Example: 60 px in normal type and 68 px in bold with the space
    // gives 8 px more.
    QSize tabSizeHint(int indice) const override {
        QSize tamanho = QTabBar::tabSizeHint(indice);
        QFont negrito = font();
        negrito.setBold(true);
        const int extra = QFontMetrics(negrito).horizontalAdvance(tabText(indice) + QLatin1Char(' ')) -
                          fontMetrics().horizontalAdvance(tabText(indice));
        // Clamped so that a narrower bold measure never shrinks the tab.
        tamanho.rwidth() += std::max(0, extra);
        return tamanho;
    }
    // Paints every tab itself: a frame and a caption in the window text colour, bold only for the
    // current tab, with no background fill.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        for (int i = 0; i < count(); ++i) {
            if (!isTabVisible(i))
                continue;
            const QRect r = tabRect(i);
            QFont f = font();
            f.setBold(i == currentIndex());
            p.setFont(f);
            p.setPen(palette().color(QPalette::WindowText));
            // Frames are drawn one pixel in from the right; other tabs are also drawn one pixel up
            // from the bottom, so the current tab's lower edge falls one pixel lower.
            p.drawRect(r.adjusted(0, 0, -1, i == currentIndex() ? 0 : -1));
            // The caption is inset 4 px from the left and 3 px from the top, with the same
            // trailing space that tabSizeHint measured.
            p.drawText(r.adjusted(4, 3, 0, 0), Qt::AlignLeft | Qt::AlignTop, tabText(i) + QLatin1Char(' '));
        }
    }
};

class PageControlNegrito : public QTabWidget {
public:
    // The bold tab bar is installed here, before any tab is added.
    explicit PageControlNegrito(QWidget* parent = nullptr) : QTabWidget(parent) { setTabBar(new AbasNegrito); }
};

} // namespace

PaginaPreparacao::PaginaPreparacao(Context& ctx, PopupGrade* menuCompartilhado, QWidget* parent)
    : QWidget(parent), m_ctx(ctx) {
    setObjectName(QStringLiteral("PaginaPreparacao"));
    // A popup shared with other pages is optional; without one the page creates its own, parented
    // to itself.
    menu = menuCompartilhado ? menuCompartilhado : new PopupGrade(m_ctx, this);

    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    pcOperacoes = new QTabWidget;
    raiz->addWidget(pcOperacoes);
    auto* operacoes = new QWidget;
    pcOperacoes->addTab(operacoes, QStringLiteral("   Operações     "));
    auto* v = new QVBoxLayout(operacoes);

    PanelOpcoesGerais = new QWidget;
    PanelOpcoesGerais->setObjectName(QStringLiteral("PanelOpcoesGerais"));
    auto* barra = new QHBoxLayout(PanelOpcoesGerais);
    barra->setContentsMargins(0, 0, 0, 0);
    gbMidia = new QGroupBox(QStringLiteral("Mídia:"));
    auto* hm = new QHBoxLayout(gbMidia);
    sbGerarEnvio = new QPushButton(QStringLiteral("Gerar mídia"));
    sbGerarEnvio->setObjectName(QStringLiteral("sbGerarEnvio"));
    sbGerarEnvio->setToolTip(QStringLiteral("Gerar mídia para envio com base nos dados importados."));
    QFont destaque = sbGerarEnvio->font();
    destaque.setBold(true);
    sbGerarEnvio->setFont(destaque);
    sbGerarEnvio->setMinimumSize(140, 40);
    hm->addWidget(sbGerarEnvio);
    barra->addWidget(gbMidia);
    btGerarTabelasExemplo = new QPushButton(QStringLiteral("Gerar Tabelas-Exemplo"));
    btGerarTabelasExemplo->setObjectName(QStringLiteral("btGerarTabelasExemplo"));
    // Hidden until mostraFerramentasEquipe shows it.
    btGerarTabelasExemplo->setVisible(false);
    barra->addWidget(btGerarTabelasExemplo);
    gbArquivoSelecionado = new QGroupBox(QStringLiteral("Arquivo selecionado - última importação:"));
    auto* ha = new QHBoxLayout(gbArquivoSelecionado);
    btArquivoSelecionado = new QPushButton;
    btArquivoSelecionado->setObjectName(QStringLiteral("btArquivoSelecionado"));
    // Left-aligned so that a long file legend reads from its start.
    btArquivoSelecionado->setStyleSheet(QStringLiteral("text-align: left; padding: 2px 6px;"));
    ha->addWidget(btArquivoSelecionado);
    barra->addWidget(gbArquivoSelecionado, 1);
    v->addWidget(PanelOpcoesGerais);

    sbGerarEnvioGrande = new QPushButton(QStringLiteral("Gerar mídia"));
    sbGerarEnvioGrande->setObjectName(QStringLiteral("sbGerarEnvioGrande"));
    sbGerarEnvioGrande->setToolTip(
        QStringLiteral("Gerar mídia para envio com base nos dados importados do xml ou digitados diretamente"));
    QFont grande = sbGerarEnvioGrande->font();
    grande.setBold(true);
    // Scaled only when the font has a point size; a pixel-sized font reports -1 and keeps its
    // size.
    if (grande.pointSizeF() > 0)
        grande.setPointSizeF(grande.pointSizeF() * 1.5);
    sbGerarEnvioGrande->setFont(grande);
    sbGerarEnvioGrande->setMinimumSize(220, 60);
    // Shown by mostraGeracaoAposXml; mostraOpcoesGerais(false) hides it again.
    sbGerarEnvioGrande->setVisible(false);
    v->addWidget(sbGerarEnvioGrande, 0, Qt::AlignHCenter);

    PageControlManutencaoDados = new PageControlNegrito;
    PageControlManutencaoDados->setObjectName(QStringLiteral("PageControlManutencaoDados"));
    tsTabelaPrecos = new QWidget;
    tsValidacoes = new QWidget;
    PageControlManutencaoDados->addTab(tsTabelaPrecos, QStringLiteral("     Tabela de Preços         "));
    PageControlManutencaoDados->addTab(tsValidacoes, QStringLiteral("     Validar registro     "));
    v->addWidget(PageControlManutencaoDados, 1);
    auto* vv = new QVBoxLayout(tsValidacoes);
    memoNotificacoes = new QPlainTextEdit;
    memoNotificacoes->setObjectName(QStringLiteral("memoNotificacoes"));
    memoNotificacoes->setReadOnly(true);
    vv->addWidget(memoNotificacoes);

    auto* vp = new QVBoxLayout(tsTabelaPrecos);
    gbPesquisarDados =
        new QGroupBox(QStringLiteral("Pesquisar um produto por uma parte da descrição  (ESC para cancelar filtro):"));
    auto* hp = new QHBoxLayout(gbPesquisarDados);
    btPesquisarDados = new QLineEdit;
    btPesquisarDados->setObjectName(QStringLiteral("btPesquisarDados"));
    hp->addWidget(btPesquisarDados);
    vp->addWidget(gbPesquisarDados);

    gradeDados = new QTableView;
    modelo = new DataSetModel(&m_ctx.dm->cdsDados, gradeDados);
    // This painter gets no colour rule of its own.
    PopupGrade::configuraGrade(gradeDados, QStringLiteral("gradeDados"), modelo, new PinturaGrade(gradeDados));
    vp->addWidget(gradeDados, 1);
    menu->anexa(gradeDados);
    PopupGrade::larguraColunas(gradeDados);

    connect(btPesquisarDados, &QLineEdit::textChanged, this, &PaginaPreparacao::btPesquisarDadosChange);
    // Both generation buttons share geraEnvio, which disables only the button that was pressed.
    connect(sbGerarEnvio, &QPushButton::clicked, this, [this] { geraEnvio(sbGerarEnvio); });
    connect(sbGerarEnvioGrande, &QPushButton::clicked, this, [this] { geraEnvio(sbGerarEnvioGrande); });
    connect(btGerarTabelasExemplo, &QPushButton::clicked, this, &PaginaPreparacao::btGerarTabelasExemploClick);
    connect(PageControlManutencaoDados, &QTabWidget::currentChanged, this,
            &PaginaPreparacao::PageControlManutencaoDadosChange);
    connect(gradeDados->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& atual) {
        if (atual.isValid())
            m_coluna = atual.column();
        modelo->setCurrentFromIndex(atual);
    });
    connect(&m_ctx.dm->cdsDados, &DataSet::currentChanged, this, &PaginaPreparacao::sincronizaAtual);
    connect(modelo, &QAbstractItemModel::modelReset, this, &PaginaPreparacao::sincronizaAtual);
    // Measured when the grid gets a table back, not for every row a task adds: each measure reads the rows again.
    connect(modelo, &DataSetModel::structureReset, this, [this] { PopupGrade::larguraColunas(gradeDados); });
    // Esc is caught from the grid, from the search box and from the page itself.
    gradeDados->installEventFilter(this);
    btPesquisarDados->installEventFilter(this);
    installEventFilter(this);
}

// Brings the grid's cell to the current row of cdsDados when the cell is on another row, reusing
// the column clamped to the last one. Example: m_coluna 9 with 6 columns gives column 5. A closed
// data set, or a row past the model's rows, moves nothing.
void PaginaPreparacao::sincronizaAtual() {
    const DataSet& ds = m_ctx.dm->cdsDados;
    const int linha = ds.isActive() ? ds.currentRow() : -1;
    const QModelIndex atual = gradeDados->currentIndex();
    if (linha >= 0 && linha < modelo->rowCount() && (!atual.isValid() || atual.row() != linha)) {
        const int coluna = atual.isValid() ? atual.column() : m_coluna;
        gradeDados->setCurrentIndex(modelo->index(linha, std::min(coluna, std::max(0, modelo->columnCount() - 1))));
    }
    gradeDados->viewport()->update();
}

void PaginaPreparacao::defineArquivoSelecionado(const QString& legenda) {
    btArquivoSelecionado->setText(legenda);
}

// Hiding the bar also hides the large button, so no generation button stays on screen; showing the
// bar leaves the large button as it was.
void PaginaPreparacao::mostraOpcoesGerais(bool visivel) {
    PanelOpcoesGerais->setVisible(visivel);
    sbGerarEnvio->setVisible(visivel);
    if (!visivel)
        sbGerarEnvioGrande->setVisible(false);
}

void PaginaPreparacao::mostraGeracaoAposXml(bool visivel) {
    sbGerarEnvioGrande->setVisible(visivel);
}

void PaginaPreparacao::ocultaPesquisa() {
    gbPesquisarDados->setVisible(false);
}

// Every change of outer page hides the search group, whichever page is chosen.
void PaginaPreparacao::paginaPrincipalAlterada(int) {
    ocultaPesquisa();
}

void PaginaPreparacao::btPesquisarDadosChange(const QString& texto) {
    // Text dropped on the box or committed by an input method while a task runs filters nothing: the box shows the
    // search in force again.
    if (m_ctx.TarefaEmCurso) {
        // The blocker keeps setText from running this handler again.
        const QSignalBlocker bloqueio(btPesquisarDados);
        btPesquisarDados->setText(m_pesquisa);
        return;
    }
    // Kept so that a refused change can be put back to it.
    m_pesquisa = texto;
    PesquisaProduto(&m_ctx.dm->cdsDados, texto);
}

// Nothing is generated when a task is already running or no gerarMidia callback is set. The guard
// lasts through the call, so other tasks are refused meanwhile.
void PaginaPreparacao::geraEnvio(QPushButton* botao) {
    const TaskGuard tarefa(m_ctx);
    if (!tarefa || !gerarMidia)
        return;
    botao->setEnabled(false);
    gerarMidia();
    botao->setEnabled(true);
}

void PaginaPreparacao::mostraFerramentasEquipe(bool visivel) {
    btGerarTabelasExemplo->setVisible(visivel);
}

// The button is off while the builder runs; any message the builder returns is shown as an error.
void PaginaPreparacao::btGerarTabelasExemploClick() {
    const TaskGuard tarefa(m_ctx);
    if (!tarefa)
        return;
    btGerarTabelasExemplo->setEnabled(false);
    const TResultadoTabelasExemplo r = ::btGerarTabelasExemploClick(m_ctx);
    btGerarTabelasExemplo->setEnabled(true);
    if (!r.mensagem.isEmpty())
        m_ctx.usuario().message(r.mensagem, UserPort::Icon::Error);
}

// Any tab change empties the report; entering the validation tab builds it again from cdsDados, so
// it reflects the data at that moment.
void PaginaPreparacao::PageControlManutencaoDadosChange(int indice) {
    memoNotificacoes->clear();
    if (indice == PageControlManutencaoDados->indexOf(tsValidacoes))
        memoNotificacoes->setPlainText(TextoValidacaoRegistro(m_ctx, m_ctx.dm->cdsDados));
}

void PaginaPreparacao::teclaEsc() {
    if (m_ctx.dm->cdsDados.isActive())
        m_ctx.dm->cdsDados.setFiltered(false);
    // Emptying the box runs btPesquisarDadosChange with empty text; while a task runs, that
    // handler puts the previous search back in the box.
    if (!btPesquisarDados->text().isEmpty())
        btPesquisarDados->clear();
    // Any focused table view has its popup filter undone, not only gradeDados.
    if (auto* grade = qobject_cast<QTableView*>(QApplication::focusWidget()))
        menu->desfazPorEsc(grade);
}

bool PaginaPreparacao::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* tecla = static_cast<QKeyEvent*>(event);
    if (watched == gradeDados) {
        // Delete is refused with a message and consumed, so the grid never sees it.
        if (tecla->key() == Qt::Key_Delete) {
            m_ctx.usuario().message(QStringLiteral("Exclusão não permitida com esse recurso!"));
            return true;
        }
        if (tecla->key() == Qt::Key_Return || tecla->key() == Qt::Key_Enter) {
            // One column per Enter, from the last one back to the first.
            const QModelIndex atual = gradeDados->currentIndex();
            const int colunas = modelo->columnCount();
            if (atual.isValid() && colunas > 0)
                gradeDados->setCurrentIndex(modelo->index(atual.row(), (atual.column() + 1) % colunas));
            // Consumed even when no cell is current or nothing moved.
            return true;
        }
    }
    // Esc reaches the page from any of its controls; the steps are harmless when repeated.
    if (tecla->key() == Qt::Key_Escape)
        teclaEsc();
    return QWidget::eventFilter(watched, event);
}
