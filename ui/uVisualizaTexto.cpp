/*
 * A read-only dialog that shows a text report in a monospaced box and runs modally through
 * MostraRelatorio, which loads the file with CarregaArquivo and then calls exec. Each time it is
 * shown, the cursor goes to the start, and the two tool buttons take their tooltips and visibility
 * from the shared context. Every way of ending the dialog clears the box. The context menu writes
 * the box back out line by line, and the tool buttons open the import's source file and its
 * duplicates file through PopupGrade.
 */
#include "uVisualizaTexto.h"

#include "Context.h"

#include "AtomicWrite.h"
#include "PopupGrade.h"
#include "UserPort.h"
#include "Windows1252.h"
#include "uDataModulo.h"
#include "uDeclarantes.h"
#include "uProcesso.h"
#include "uSistema.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QGuiApplication>
#include <QScreen>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

// Lines are not wrapped and both scroll bars are always shown, so the report's fixed-width columns
// stay aligned and can be scrolled sideways.
TfVisualizaTexto::TfVisualizaTexto(Context& ctx, QWidget* parent) : QDialog(parent), m_ctx(ctx) {
    setObjectName(QStringLiteral("fVisualizaTexto"));
    setWindowTitle(QStringLiteral("Visualização Texto"));
    setMinimumSize(700, 300);
    resize(900, 600);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);

    auto* painel = new QWidget(this);
    painel->setFixedHeight(40);
    auto* botoes = new QHBoxLayout(painel);
    botoes->setContentsMargins(4, 4, 4, 4);
    sbAbrirArquivoFonte = new QToolButton(painel);
    sbAbrirArquivoFonte->setObjectName(QStringLiteral("sbAbrirArquivoFonte"));
    sbAbrirArquivoFonte->setText(QStringLiteral("Abrir arquivo-fonte"));
    sbAbrirArquivoDuplicacoes = new QToolButton(painel);
    sbAbrirArquivoDuplicacoes->setObjectName(QStringLiteral("sbAbrirArquivoDuplicacoes"));
    sbAbrirArquivoDuplicacoes->setText(QStringLiteral("Abrir planilha de duplicações"));
    btFechar = new QPushButton(QStringLiteral("Fechar "), painel);
    btFechar->setObjectName(QStringLiteral("btFechar"));
    btFechar->setToolTip(QStringLiteral("Fechar formulário"));
    btFechar->setAutoDefault(false);
    botoes->addWidget(sbAbrirArquivoFonte);
    botoes->addWidget(sbAbrirArquivoDuplicacoes);
    botoes->addWidget(btFechar);
    botoes->addStretch();

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont fonte(QStringLiteral("Courier New"));
    fonte.setStyleHint(QFont::Monospace);
    fonte.setFixedPitch(true);
    fonte.setPixelSize(13);
    Memo1->setFont(fonte);
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu is built on the stack at each request, and its exec blocks until an item is chosen
    // or the menu is dismissed.
    connect(Memo1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu menu(this);
        menu.addAction(QStringLiteral("Salvar este conteúdo em um arquivo-texto"), this,
                       &TfVisualizaTexto::Salvarestetextoemumarquivotxt1Click);
        menu.exec(Memo1->mapToGlobal(pos));
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(painel);
    layout->addWidget(Memo1);

    connect(btFechar, &QPushButton::clicked, this, &TfVisualizaTexto::btFecharClick);
    connect(sbAbrirArquivoFonte, &QToolButton::clicked, this, &TfVisualizaTexto::sbAbrirArquivoFonteClick);
    connect(sbAbrirArquivoDuplicacoes, &QToolButton::clicked, this, &TfVisualizaTexto::sbAbrirArquivoDuplicacoesClick);
}

// Reads the whole file at once and decodes it from Windows-1252. If the file cannot be opened, the
// box keeps its current text and `erro` is filled only when it is given.
bool TfVisualizaTexto::CarregaArquivo(const QString& arquivo, QString* erro) {
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly)) {
        if (erro)
            *erro = QStringLiteral("Não foi possível ler o arquivo %1: %2").arg(arquivo, f.errorString());
        return false;
    }
    QString texto = fromWindows1252(f.readAll());
    // CR LF becomes LF, and one trailing newline is dropped so the box shows no empty last line.
    // For example, "a\r\nb\r\n" is shown as the two lines "a" and "b".
    texto.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (texto.endsWith(QLatin1Char('\n')))
        texto.chop(1);
    Memo1->setPlainText(texto);
    return true;
}

// If the file cannot be read, the user is told and the dialog is not opened.
bool TfVisualizaTexto::MostraRelatorio(const QString& arquivo, bool maximizado) {
    QString erro;
    if (!CarregaArquivo(arquivo, &erro)) {
        m_ctx.usuario().message(erro, UserPort::Icon::Error);
        return false;
    }
    if (maximizado) {
        // Without a window manager the maximised state alone leaves the window at its own size, over the main
        // window's corner: give it the screen's working area first.
        const QScreen* tela = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
        if (tela)
            setGeometry(tela->availableGeometry());
        setWindowState(windowState() | Qt::WindowMaximized);
    } else
        setWindowState(windowState() & ~Qt::WindowMaximized);
    // Blocks until the dialog closes. The result is true whether the dialog was accepted or
    // rejected.
    exec();
    return true;
}

// This runs on every show, not only the first: a dialog that is not maximised is re-centred on its
// screen, and the state is then refreshed.
void TfVisualizaTexto::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!isMaximized()) {
        if (const QScreen* tela = screen())
            move(tela->availableGeometry().center() - rect().center());
    }
    FormActivate();
}

void TfVisualizaTexto::FormActivate() {
    Memo1->moveCursor(QTextCursor::Start);
    Memo1->ensureCursorVisible();
    sbAbrirArquivoFonte->setToolTip(m_ctx.DirImportacao + QLatin1Char('/') + m_ctx.ArquivoDeOrigemDosDadosSelecionado);
    // The duplicates button appears only when the context counts at least one duplicate.
    sbAbrirArquivoDuplicacoes->setVisible(m_ctx.qtDuplicados > 0);
    sbAbrirArquivoDuplicacoes->setToolTip(m_ctx.ArqErrosDuplicacoes);
}

void TfVisualizaTexto::btFecharClick() {
    close();
}

void TfVisualizaTexto::FormCloseQuery() {
    // The next caller starts from an empty box.
    Memo1->clear();
}

void TfVisualizaTexto::closeEvent(QCloseEvent* event) {
    FormCloseQuery();
    QDialog::closeEvent(event);
}

// Esc, accept and reject end the dialog through done without a close event, so the box is also
// cleared here. A close that passes through both paths simply clears it twice.
void TfVisualizaTexto::done(int r) {
    FormCloseQuery();
    QDialog::done(r);
}

QString TfVisualizaTexto::NomePropostoParaSalvar() const {
    // The declarant the report was made for is the selected one, whichever register row is current by now.
    return m_ctx.DirCorrente + QStringLiteral("Arquivos_Textos/Resultado_Validacao_") + m_ctx.ParametrosCadastro.CNPJ +
           QLatin1Char('_') + m_ctx.ParametrosCadastro.XNOME + QStringLiteral(".txt");
}

// Each text block becomes one line ending in CR LF, so the last line also gets a line ending. For
// example, a box loaded from "a\r\nb" is saved as "a\r\nb\r\n".
bool TfVisualizaTexto::SalvaConteudo(const QString& arquivo, QString* erro) const {
    QByteArray bytes;
    for (QTextBlock b = Memo1->document()->begin(); b.isValid(); b = b.next())
        bytes += toWindows1252(b.text()) + "\r\n";
    // Often into a folder the user chose: the temporary copy bears the exports' own name, so that a copy a killed
    // save left there is removed by the next save into that folder, and none of the user's files.
    return saveExport(
        arquivo, [&bytes](QIODevice& device, QString* motivo) { return writeAll(device, bytes, motivo); }, erro);
}

void TfVisualizaTexto::Salvarestetextoemumarquivotxt1Click() {
    const QString proposto = NomePropostoParaSalvar();
    // Only the texts folder: a "/" in the declarant's name belongs to the proposed name, which the user may change.
    QDir().mkpath(m_ctx.DirCorrente + QStringLiteral("Arquivos_Textos"));
    const QString escolhido =
        QFileDialog::getSaveFileName(this, QStringLiteral("Salvar este conteúdo em um arquivo-texto"), proposto,
                                     QStringLiteral("Arquivos-texto (*.txt)"));
    // An empty name means the user cancelled, so nothing is written and no message is shown.
    if (escolhido.isEmpty())
        return;
    QString erro;
    if (!SalvaConteudo(escolhido, &erro))
        m_ctx.usuario().message(erro, UserPort::Icon::Error);
}

// The path comes from the context's caminhoArquivoFonte, and opening it is left to PopupGrade.
void TfVisualizaTexto::sbAbrirArquivoFonteClick() {
    PopupGrade::abreArquivo(m_ctx, m_ctx.caminhoArquivoFonte());
}

void TfVisualizaTexto::sbAbrirArquivoDuplicacoesClick() {
    PopupGrade::abreArquivo(m_ctx, m_ctx.ArqErrosDuplicacoes);
}
