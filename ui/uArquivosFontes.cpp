/*
 * Builds and drives the source-file chooser, a thin window over TArquivosFontesLogica, which holds
 * the folder, filter, selection and status. Each user action (filter click, list selection, popup,
 * activation, close) first tells the logic, then calls ApplicationEvents1Message, which copies the
 * logic's state back onto the labels, the list or tip box, the status colour, the Confirmar button
 * and the radio group. preencheLista rebuilds the list from the logic with m_preenchendo raised.
 * Escolhe runs Prepara before exec, and both buttons pass through done, which checks a
 * confirmation and then calls FormClose before the dialog really closes.
 */
#include "uArquivosFontes.h"

#include "Context.h"

#include "PopupGrade.h"
#include "UserPort.h"
#include "uDeclarantes.h"
#include "uFuncoes.h"
#include "uNomeFonte.h"
#include "uProcesso.h"

#include <QAction>
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {
// Wraps a colour into a style-sheet rule, e.g. "#FF0000" gives "color: #FF0000;"; used for the
// blue texts and the red status.
QString corTexto(const char* cor) {
    return QStringLiteral("color: %1;").arg(QLatin1String(cor));
}
} // namespace

TfArquivosFontes::TfArquivosFontes(Context& ctx, QWidget* parent) : QDialog(parent), m_ctx(ctx) {
    setObjectName(QStringLiteral("fArquivosFontes"));
    setWindowTitle(QStringLiteral("Arquivos-fontes disponibilizados:"));
    // Minimise and maximise only: the window is left through its two buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint);
    setFixedSize(1000, 650);

    stDeclaranteSelecionado = new QLabel(this);
    stDeclaranteSelecionado->setObjectName(QStringLiteral("stDeclaranteSelecionado"));
    stDeclaranteSelecionado->setAlignment(Qt::AlignCenter);
    stDeclaranteSelecionado->setAutoFillBackground(true);
    stDeclaranteSelecionado->setStyleSheet(
        QStringLiteral("QLabel { color: #0000FF; background-color: #C0C0C0; font-weight: bold; padding: 4px; }"));

    stMsgLista = new QLabel(this);
    stMsgLista->setObjectName(QStringLiteral("stMsgLista"));
    stMsgLista->setAlignment(Qt::AlignCenter);
    stMsgLista->setWordWrap(true);
    stMsgLista->setStyleSheet(corTexto("#0000FF"));

    FileListBox = new QListWidget(this);
    FileListBox->setObjectName(QStringLiteral("FileListBox"));
    FileListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    FileListBox->setContextMenuPolicy(Qt::CustomContextMenu);
    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    Abriroarquivofonteselecionado1 = PopupMenu->addAction(QStringLiteral("Abrir o arquivo-fonte selecionado"));
    Abriroarquivofonteselecionado1->setObjectName(QStringLiteral("Abriroarquivofonteselecionado1"));
    connect(Abriroarquivofonteselecionado1, &QAction::triggered, this,
            &TfArquivosFontes::Abriroarquivofonteselecionado1Click);
    connect(PopupMenu, &QMenu::aboutToShow, this, &TfArquivosFontes::PopupMenuPopup);
    // The signal's position is relative to the list's viewport, so it is mapped to screen
    // coordinates before the menu opens there.
    connect(FileListBox, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu->exec(FileListBox->viewport()->mapToGlobal(pos)); });
    // The choice is the selected item, not the focus cursor the list puts on its first line when it gets focus.
    connect(FileListBox, &QListWidget::itemSelectionChanged, this, [this] {
        // clear() and setCurrentItem() in preencheLista raise this signal too; skipping it then
        // keeps a rebuild from changing the logic's selection. When no item is selected, seleciona
        // receives "".
        if (m_preenchendo)
            return;
        const QList<QListWidgetItem*> itens = FileListBox->selectedItems();
        m_logica.seleciona(itens.isEmpty() ? QString() : itens.first()->text());
        ApplicationEvents1Message();
    });

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setStyleSheet(corTexto("#0000FF"));
    // The tip text is loaded once; afterwards ApplicationEvents1Message only switches between the
    // list and this box.
    Memo1->setPlainText(TArquivosFontesLogica::TextoDica().join(QLatin1Char('\n')));
    Memo1->hide();

    gbDisponibilizacoes = new QGroupBox(QStringLiteral("Arquivos para importação - Filtros:"), this);
    gbDisponibilizacoes->setObjectName(QStringLiteral("rgDisponibilizacoes"));
    rgDisponibilizacoes = new QButtonGroup(this);
    auto* grade = new QGridLayout(gbDisponibilizacoes);
    // Button ids 0 to 2 are the filter numbers the logic uses, and the clicked id goes straight to
    // rgDisponibilizacoesClick.
    for (int i = 0; i < 3; ++i) {
        auto* botao = new QRadioButton(TArquivosFontesLogica::CaptionFiltro(i), gbDisponibilizacoes);
        rgDisponibilizacoes->addButton(botao, i);
        grade->addWidget(botao, 0, i);
    }
    grade->setColumnStretch(3, 1); // four columns, the last one empty
    rgDisponibilizacoes->button(TArquivosFontesLogica::TodosDoCnpj)->setChecked(true);
    connect(rgDisponibilizacoes, &QButtonGroup::idClicked, this, &TfArquivosFontes::rgDisponibilizacoesClick);

    btConfirmar = new QPushButton(QStringLiteral("Confirmar"), this);
    btConfirmar->setObjectName(QStringLiteral("btConfirmar"));
    btConfirmar->setDefault(true);
    // Stays disabled until the logic reports that a confirmation is possible.
    btConfirmar->setEnabled(false);
    btCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    btCancelar->setObjectName(QStringLiteral("btCancelar"));
    btCancelar->setAutoDefault(false);
    // Both buttons go through the overridden done, so the confirmation check and FormClose run for
    // either of them.
    connect(btConfirmar, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    connect(btCancelar, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });

    stMensagens = new QLabel(this);
    stMensagens->setObjectName(QStringLiteral("stMensagens"));
    stMensagens->setAlignment(Qt::AlignCenter);
    stMensagens->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    stMensagens->setMinimumHeight(24);
    stMensagens->setStyleSheet(corTexto("#0000FF"));

    auto* botoes = new QHBoxLayout;
    botoes->addWidget(gbDisponibilizacoes, 1);
    botoes->addWidget(btConfirmar);
    botoes->addWidget(btCancelar);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(stDeclaranteSelecionado);
    layout->addWidget(stMsgLista);
    layout->addWidget(FileListBox, 1);
    layout->addWidget(Memo1, 1);
    layout->addLayout(botoes);
    layout->addWidget(stMensagens);

    // First sync, so the controls show the logic's state even before any Prepara.
    ApplicationEvents1Message();
}

void TfArquivosFontes::Prepara(const QString& pasta, const QString& padrao) {
    // Cleared so that a name confirmed in an earlier opening is not reported after a new
    // preparation.
    m_escolhido.clear();
    m_logica.abre(pasta, padrao);
    preencheLista();
    ApplicationEvents1Message();
}

bool TfArquivosFontes::Escolhe(const QString& pasta, const QString& padrao, QString& escolhido) {
    Prepara(pasta, padrao);
    // An accepted close with an empty name also returns false; on false `escolhido` keeps its old
    // value.
    if (exec() != QDialog::Accepted || m_escolhido.isEmpty())
        return false;
    escolhido = m_escolhido;
    return true;
}

void TfArquivosFontes::preencheLista() {
    m_preenchendo = true;
    FileListBox->clear();
    FileListBox->addItems(m_logica.arquivos());
    // The logic's selection is restored only if that exact name is still listed; otherwise nothing
    // is selected, e.g. after switching to a filter that hides the chosen file.
    const QList<QListWidgetItem*> itens = FileListBox->findItems(m_logica.selecionado(), Qt::MatchExactly);
    if (!m_logica.selecionado().isEmpty() && !itens.isEmpty())
        FileListBox->setCurrentItem(itens.first());
    else
        FileListBox->clearSelection();
    m_preenchendo = false;
}

void TfArquivosFontes::ApplicationEvents1Message() {
    // tick lets the logic update itself before its values are read; every handler calls this
    // method as its last step.
    m_logica.tick();
    stMsgLista->setText(m_logica.msgLista());
    FileListBox->setVisible(m_logica.listaVisivel());
    Memo1->setVisible(!m_logica.listaVisivel());
    stMensagens->setText(m_logica.status());
    stMensagens->setStyleSheet(corTexto(m_logica.statusVermelho() ? "#FF0000" : "#0000FF"));
    btConfirmar->setEnabled(m_logica.confirmarHabilitado());
    // The filter's button is checked only when it differs, so a filter changed inside the logic
    // shows in the group; an id with no button gives null and is skipped.
    if (QAbstractButton* b = rgDisponibilizacoes->button(m_logica.filtro()); b && !b->isChecked())
        b->setChecked(true);
}

void TfArquivosFontes::FormActivate() {
    // The header is refreshed from the context's current CNPJ and name on each show, so a
    // declarant changed between openings appears.
    stDeclaranteSelecionado->setText(
        TArquivosFontesLogica::CaptionDeclarante(m_ctx.ParametrosCadastro.CNPJ, m_ctx.ParametrosCadastro.XNOME));
    m_logica.ativa();
    ApplicationEvents1Message();
}

void TfArquivosFontes::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centred on the screen's available area, after QDialog::showEvent so the dialog's own size is
    // in place.
    if (const QScreen* tela = screen())
        move(tela->availableGeometry().center() - rect().center());
    FormActivate();
}

void TfArquivosFontes::rgDisponibilizacoesClick(int filtro) {
    m_logica.defineFiltro(filtro);
    preencheLista();
    ApplicationEvents1Message();
}

bool TfArquivosFontes::FormCloseQuery() {
    // Refuses silently with no selection or a disabled Confirmar. Otherwise RecusaConfirmacao
    // checks the name against the format caption of IndiceTipoArquivo: "" accepts, any other text
    // is shown and keeps the dialog open.
    if (m_logica.selecionado().isEmpty() || !m_logica.confirmarHabilitado())
        return false;
    const QString recusa =
        TArquivosFontesLogica::RecusaConfirmacao(m_logica.selecionado(), CaptionOpcaoFormato(m_ctx.IndiceTipoArquivo));
    if (recusa.isEmpty())
        return true;
    m_ctx.usuario().message(recusa);
    return false;
}

void TfArquivosFontes::FormClose() {
    m_logica.fecha();
    preencheLista();
    ApplicationEvents1Message();
}

void TfArquivosFontes::done(int r) {
    // Clearing first leaves "" for Cancel and every refused close; a refused acceptance returns
    // before FormClose and QDialog::done, so the window stays open with its list and selection.
    m_escolhido.clear();
    if (r == QDialog::Accepted) {
        if (!FormCloseQuery())
            return;
        m_escolhido = m_logica.selecionado();
    }
    // fecha resets the logic and the list and controls are refreshed before the dialog hides.
    FormClose();
    QDialog::done(r);
}

void TfArquivosFontes::PopupMenuPopup() {
    // The item's state is taken from the logic before popup() is told, so the menu shows the state
    // of the moment it opens.
    Abriroarquivofonteselecionado1->setEnabled(m_logica.abrirHabilitado());
    m_logica.popup();
    ApplicationEvents1Message();
}

void TfArquivosFontes::Abriroarquivofonteselecionado1Click() {
    const QString nome = m_logica.selecionado();
    if (nome.isEmpty())
        return;
    const QString caminho = m_logica.pasta() + QLatin1Char('/') + nome;
    // The file may have changed since the menu was shown.
    if (const QString recusa = TArquivosFontesLogica::RecusaAbertura(caminho); !recusa.isEmpty()) {
        m_ctx.usuario().message(recusa, UserPort::Icon::Warning);
        return;
    }
    // When the file is already loaded, the status line is cleared and a message is shown instead
    // of opening it a second time.
    if (ArquivoPreCarregado(m_ctx, caminho)) {
        m_ctx.usuario().status({});
        m_ctx.usuario().message(
            QStringLiteral("Já existe uma instância deste arquivo ") + nome + QStringLiteral(" em execução.") + "\n" +
            "\n" + QStringLiteral("Provável execução em segundo plano ou minimização da janela. Verifique!"));
        return;
    }
    PopupGrade::abreArquivo(m_ctx, caminho);
}
