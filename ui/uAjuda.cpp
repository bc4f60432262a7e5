/*
 * Opens the program's help documents and web pages, shows its About and version-history boxes, and
 * wires all of them into the main window's menus. The *Click functions and AbreLink build an
 * address from the Context's site settings and mostly test the internet connection first. They
 * then hand the address to an AbreEndereco callable and return a message for the user, empty when
 * there is nothing to say. AbreNoNavegador supplies the callable used by InstalaAjuda. Every
 * handler InstalaAjuda connects checks Context::TarefaEmCurso first, so nothing opens while a task
 * runs.
 */
#include "uAjuda.h"

#include "Context.h"
#include "IniFile.h"
#include "ProgramaAssociado.h"
#include "UserPort.h"
#include "uDataModulo.h"
#include "uFuncoes.h"
#include "uInicializacao.h"
#include "uMensagens.h"
#include "uPrincipal.h"
#include "uRede.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace {

// Both are appended to the main site's address and end in "/", so a file name can follow directly.
const QString PastaProduto = QStringLiteral("/empresas/sistemas/orvelim/");
const QString PastaArquivos = QStringLiteral("/empresas/sistemas/orvelim/files/");
// The help desk's catalogue entry of the help-and-installation page, unless [SITES] "IdCatalogoAtendimento" says.
const QString IdCatalogoPadrao = QStringLiteral("kvt-qz-ajuda-instalacao");

// Only AbreLink uses this text; CarregaAjuda shows MensagemSemConexao instead.
QString semConexao() {
    return QStringLiteral("Sem conexão com a internet no momento!");
}

// A missing CONFIG, or an entry that is blank once trimmed, falls back to IdCatalogoPadrao.
QString idCatalogo(const Context& ctx) {
    const QString id =
        ctx.CONFIG ? ctx.CONFIG->readString(QStringLiteral("SITES"), QStringLiteral("IdCatalogoAtendimento")).trimmed()
                   : QString();
    return id.isEmpty() ? IdCatalogoPadrao : id;
}

// The pointers refer to string literals in versoes(), so they stay valid for the program's life.
struct Versao {
    const char* versao;
    const char* data;
    QStringList notas;
};

// Entries run from the latest version down, and LinhasVersoes gives the first entry a shorter
// prefix than the rest, so the order is significant.
QList<Versao> versoes() {
    return {
        {"1.1.0.8",
         "01/10/2026",
         {QStringLiteral("Mantém na geração da mídia a ordem da grade como vista antes de gerá-la; adiciona à mídia as "
                         "propriedades do arquivo-fonte:"),
          QStringLiteral("2.1 - Resumo MD5 (exibido na aba Preparação)."),
          QStringLiteral("2.2 - Datas de geração e modificação."), QStringLiteral("2.3 - Tamanho em bytes.")}},
        {"1.1.0.7",
         "11/06/2026",
         {QStringLiteral("Substituição temporária do logotipo da KRV nos protocolos impressos, exibidos ou "
                         "armazenados.")}},
        {"1.1.0.6",
         "30/04/2026",
         {QStringLiteral("Revisão da seleção e importação do arquivo-fonte quando várias listas são geradas no mesmo "
                         "dia.")}},
        {"1.1.0.5",
         "24/02/2026",
         {QStringLiteral("Correção da leitura e gravação dos valores de NCM e CEST na importação.")}},
        {"1.1.0.4",
         "21/01/2026",
         {QStringLiteral("Regras de validação para valores zerados."),
          QStringLiteral("Revisão das opções da caixa de filtro do seletor de arquivos-fontes.")}},
        {"1.1.0.3",
         "06/01/2026",
         {QStringLiteral("Validação dos campos POT, CILIN e TPCOMB quando o registro é do tipo \"AC\" "
                         "(Acessório).")}},
        {"1.1.0.2",
         "09/12/2025",
         {QStringLiteral("Validação da razão social quanto a letras maiúsculas e minúsculas.")}},
        {"1.1.0.1", "06/11/2025", {QStringLiteral("Atualização da tabela de tipos de combustível.")}},
        {"1.0.0.5",
         "17/09/2024",
         {QStringLiteral("Inclui geração de arquivo tipo CSV, legível pelo Excel, para as hipóteses de inconsistências "
                         "baseadas em duplicações de itens.")}},
        {"1.0.0.4",
         "17/09/2024",
         {QStringLiteral("Nomes de arquivos-fontes com períodos de referência por ano, mês e dia (\"aaaa/mm/dd\").")}},
        {"1.0.0.3", "03/09/2024", {QStringLiteral("Correção da gravação dos dados cadastrais do declarante.")}},
        {"1.0.0.2", "23/08/2024", {QStringLiteral("Ajustes da fase piloto.")}},
        {"1.0.0.1", "20/08/2024", {QStringLiteral("Adaptações para declarante participante da fase piloto.")}},
        {"1.0.0.0", "00/00/0000", {QStringLiteral("Distribuição para testes destinados a usuários específicos.")}},
    };
}

} // namespace

// The callable keeps a reference to ctx, so the Context must outlive every copy of it. A directory
// without index.html is passed on as the directory itself.
AbreEndereco AbreNoNavegador(const Context& ctx) {
    // A document of the site's local copy goes to the opener the program uses for every local file, which reads
    // whether a program took it; the browser hand-over only tells that xdg-open started.
    // A folder of that copy stands for the page a web server gives for it, its index.html.
    return [&ctx](const QUrl& url) {
        if (!url.isLocalFile())
            return QDesktopServices::openUrl(url);
        const QString local = url.toLocalFile();
        const QString indice = QDir(local).filePath(QStringLiteral("index.html"));
        return AbreArquivoNoSistema(ctx, QFileInfo(local).isDir() && QFileInfo(indice).isFile() ? indice : local);
    };
}

QString CarregaAjuda(const Context& ctx, const QString& base, const QString& nome, const AbreEndereco& abre) {
    // The internet cache is cleared before every attempt, even when the connection test then
    // fails.
    DeleteCacheInternet();
    // The window answers while the site is asked; a request to leave made meanwhile gets no word about the site.
    if (!ConexaoInterNetOk(ctx, EntradaNoTeste::Livre))
        return ctx.Saida.feito() ? QString() : MensagemSemConexao();
    // The address is a plain concatenation of base and name. An invalid URL, a missing opener or
    // an opener that reports failure all give the same message; success gives an empty string.
    const QUrl url(base + nome);
    if (!url.isValid() || !abre || !abre(url))
        return QStringLiteral("Não foi possível abrir o arquivo de ajuda!");
    return {};
}

QString Manual1Click(const Context& ctx, const AbreEndereco& abre) {
    return CarregaAjuda(ctx, EnderecoSitePrincipal(ctx) + PastaProduto, QStringLiteral("kvt_qz_manual.pdf"), abre);
}

QString CaptionVinculoLegal(const Context& ctx) {
    // The cut to 127 characters comes after the prefix, so a long segment description loses its
    // end.
    return (QStringLiteral("Vínculo legal do segmento: ") + ctx.SegmentoSelecionado.DsDescricao).left(127);
}

QString Convnio1991Click(const Context& ctx, const QString& codigoSegmento, const AbreEndereco& abre) {
    bool ok = false;
    // A code that does not parse as an integer becomes 0 and falls to the default message, as does
    // any code without a case.
    int codigo = codigoSegmento.trimmed().toInt(&ok);
    if (!ok)
        codigo = 0;
    // Unlike CarregaAjuda, this path neither clears the cache nor tests the connection before
    // opening the legislation site.
    const auto conselho = [&ctx, &abre](const QString& caminho) {
        if (!abre || !abre(QUrl(EnderecoSiteLegislacao(ctx) + caminho)))
            return QStringLiteral("Não foi possível abrir o arquivo de ajuda!");
        return QString();
    };
    // Codes 4 and 23 open a path on the legislation site; 25 and 26 open a PDF under PastaArquivos
    // on the main site through CarregaAjuda.
    switch (codigo) {
    case 4:
        return conselho(QStringLiteral("/legislacao/convenios/2017/CV111_17"));
    case 23:
        return conselho(QStringLiteral("/legislacao/protocolos/2005/pt020_05"));
    case 25:
        return CarregaAjuda(ctx, EnderecoSitePrincipal(ctx) + PastaArquivos, QStringLiteral("conv_ICMS_199-17.pdf"),
                            abre);
    case 26:
        return CarregaAjuda(ctx, EnderecoSitePrincipal(ctx) + PastaArquivos, QStringLiteral("conv_ICMS_200-17.pdf"),
                            abre);
    default:
        return QStringLiteral("Link do vínculo legal não disponibilizado aqui!");
    }
}

QString CaptionLink(LinkAjuda link) {
    switch (link) {
    case LinkAjuda::AjudaInstalacao:
        return QStringLiteral("Aplicativo (atualização) - Página de Ajuda e Instalação");
    case LinkAjuda::PaginaTransmissor:
        return QStringLiteral("PLXKRV - Plexivar ");
    case LinkAjuda::SenhaSistema:
        return QStringLiteral("Obter ou alterar senha do DRAVO");
    }
    // Reached only for a value none of the cases names, which gets an empty caption.
    return {};
}

QUrl EnderecoLink(const Context& ctx, LinkAjuda link) {
    switch (link) {
    case LinkAjuda::AjudaInstalacao: {
        // The page is the help desk's catalogue view, chosen by the query items id and sys_id;
        // sys_id comes from the configuration or the default id.
        QUrl url(EnderecoSiteAtendimento(ctx) + QStringLiteral("/csm"));
        QUrlQuery consulta;
        consulta.addQueryItem(QStringLiteral("id"), QStringLiteral("catalog_item_info"));
        consulta.addQueryItem(QStringLiteral("sys_id"), idCatalogo(ctx));
        url.setQuery(consulta);
        return url;
    }
    case LinkAjuda::PaginaTransmissor:
        return QUrl(EnderecoSitePrincipal(ctx) + QStringLiteral("/empresas/plxkrv/index.html"));
    case LinkAjuda::SenhaSistema:
        return QUrl(EnderecoSiteSecundario(ctx) + QStringLiteral("/sol/"));
    }
    // A value none of the cases names gives an empty QUrl.
    return {};
}

QString AbreLink(const Context& ctx, LinkAjuda link, int erroSocket, const AbreEndereco& abre) {
    // A nonzero socket error blocks every link except the transmitter page, before any connection
    // test is made.
    if (erroSocket != 0 && link != LinkAjuda::PaginaTransmissor)
        return QStringLiteral("Modo de busca desabilitado!");
    // When the program is leaving (Saida.feito()) a failed test stays silent.
    if (!ConexaoInterNetOk(ctx, EntradaNoTeste::Livre))
        return ctx.Saida.feito() ? QString() : semConexao();
    if (!abre || !abre(EnderecoLink(ctx, link)))
        return QStringLiteral("Não foi possível abrir a página!");
    return {};
}

QString TextoModoOperacao() {
    return QStringLiteral(
        "Os modos de operação \"Homologação\" e \"Produção\" objetivam permitir ao usuário conhecer e familiarizar "
        "previamente com as funcionalidades da aplicação, assumindo-se aqui a prévia leitura do Manual acessível na "
        "barra de opções acima.\n\nA diferença básica é que no modo \"Homologação\" não é permitido efetivar a "
        "transmissão do arquivo à KRV, ao contrário do modo \"Produção\".\n\nOs dados gerados em modo "
        "\"Homologação\" podem ser aproveitados no modo \"Produção\" mediante a simples renomeação do arquivo por "
        "substituição da expressão \"_H_\" por \"_P_\" assumindo-se aqui a prévia análise dos dados dando-os como "
        "corretos e preparados para transmissão na condição de Produção. \n\nCaso contrário é necessário um novo "
        "arquivo-fonte gerado diretamente nas condições que atendam à modalidade de \"Produção\"\n\nAs caixas dos "
        "parâmetros aqui são específicas para cada linha selecionada do Declarante.");
}

// VersaoAtual() is read on each call, and TfSobre calls this again on every show.
QStringList LinhasSobre() {
    return {QString(),
            QString(),
            QStringLiteral("        KVT - Orvelim Bravelo"),
            QString(),
            QStringLiteral("        Desenvolvimento: KRV-QZ"),
            QString(),
            QString(),
            QString(),
            QString(),
            QStringLiteral("        Versão: ") + VersaoAtual()};
}

// Builds the version window's text as lines with colour and point size: a 12-point red title, red
// warnings and a blank line. Each version then gets a red heading and blue numbered notes, with a
// blank line between versions but none after the last.
QList<LinhaVersoes> LinhasVersoes() {
    const QColor vermelho(255, 0, 0);
    const QColor azul(0, 0, 255);
    QList<LinhaVersoes> r{{QStringLiteral("I m p o r t a n t e:"), vermelho, 12}};
    for (const QString& aviso :
         {QStringLiteral("Uma eventual atualização de versão é normalmente notificada pelo próprio aplicativo em uso, "
                         "podendo ela não ser concluída com êxito"),
          QStringLiteral("devido à possibilidade de restrições do equipamento local, possivelmente motivada por "
                         "atividade do firewall, antivirus, etc"),
          QStringLiteral(
              "podendo então o aplicativo ser atualizado a partir da página principal da KRV na internet, "
              "pelo link \"SERVIÇOS -> Catálogo de Serviços\", categoria ICMS, serviço da Tabela de Orvelim,"),
          QStringLiteral("com prévio encerramento de eventual instância do aplicativo atualmente em uso para que a "
                         "instalação tenha sucesso.")})
        r.append({aviso, vermelho, 10});
    r.append({QString(), vermelho, 10});
    const QList<Versao> lista = versoes();
    for (qsizetype i = 0; i < lista.size(); ++i) {
        const Versao& v = lista.at(i);
        r.append(
            {QStringLiteral("Versão: %1 - (ß) %2").arg(QLatin1String(v.versao), QLatin1String(v.data)), vermelho, 10});
        // The first version's prefix is "Motivação: " (11 characters), so its later notes are
        // indented by 11 spaces; the other versions use the dotted prefix and are indented by its
        // length.
        const QString primeiro = i == 0 ? QStringLiteral("Motivação: ") : QStringLiteral("Motivação..........: ");
        for (qsizetype n = 0; n < v.notas.size(); ++n) {
            const QString& nota = v.notas.at(n);
            // Further items stand under the first; a numbered sub-item keeps its own number.
            const QString texto =
                n == 0 ? primeiro + QStringLiteral("1 - ") + nota
                       : QString(primeiro.size(), QLatin1Char(' ')) +
                             (nota.at(0).isDigit() ? nota : QString::number(n + 1) + QStringLiteral(" - ") + nota);
            r.append({texto, azul, 10});
        }
        if (i + 1 < lista.size())
            r.append({QString(), azul, 10});
    }
    return r;
}

TfSobre::TfSobre(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Sobre"));
    // The window flags keep only the title hint, so the title bar has no close button; the Fechar
    // button, or Esc (which QDialog treats as reject), closes the box.
    setFixedSize(600, 300);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* v = new QVBoxLayout(this);
    Memo1 = new QPlainTextEdit;
    Memo1->setReadOnly(true);
    QFont fonte(QStringLiteral("Courier New"));
    fonte.setStyleHint(QFont::Monospace);
    fonte.setBold(true);
    Memo1->setFont(fonte);
    Memo1->setStyleSheet(QStringLiteral("color: blue"));
    // Filled here and again in showEvent.
    Memo1->setPlainText(LinhasSobre().join('\n'));
    v->addWidget(Memo1, 1);
    auto* barra = new QHBoxLayout;
    barra->addStretch();
    auto* fechar = new QPushButton(QStringLiteral("Fechar"));
    connect(fechar, &QPushButton::clicked, this, &QDialog::accept);
    barra->addWidget(fechar);
    v->addLayout(barra);
}

void TfSobre::showEvent(QShowEvent* event) {
    Memo1->setPlainText(LinhasSobre().join('\n'));
    QDialog::showEvent(event);
}

TfVersoes::TfVersoes(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Histórico da distribuição de versões"));
    setMinimumSize(1100, 700);
    auto* v = new QVBoxLayout(this);
    auto* barra = new QToolBar;
    QAction* fechar = barra->addAction(QStringLiteral("Fechar"));
    connect(fechar, &QAction::triggered, this, &QDialog::accept);
    v->addWidget(barra);
    RichEdit1 = new QTextEdit;
    QFont fonte(QStringLiteral("Courier New"));
    fonte.setStyleHint(QFont::Monospace);
    RichEdit1->setFont(fonte);
    RichEdit1->setLineWrapMode(QTextEdit::NoWrap);
    RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    v->addWidget(RichEdit1, 1);
    // Grows to the primary screen's available area, never below the 1100×700 minimum; with no
    // primary screen the dialog keeps its default size.
    if (const QScreen* tela = QGuiApplication::primaryScreen())
        resize(tela->availableGeometry().size().expandedTo(minimumSize()));
}

// Must be called before exec(), because the constructor leaves the editor empty; each call
// rebuilds the content from scratch.
void TfVersoes::Verses1Click() {
    RichEdit1->setReadOnly(false);
    RichEdit1->clear();
    QTextCursor cursor(RichEdit1->document());
    bool primeira = true;
    for (const LinhaVersoes& l : LinhasVersoes()) {
        // A block break goes before every line but the first, so the document does not start with
        // an empty line.
        if (!primeira)
            cursor.insertBlock();
        primeira = false;
        // Each line gets a fresh bold format with its own colour and size, set on the cursor
        // before inserting so that it applies to that line's text.
        QTextCharFormat formato;
        formato.setFontWeight(QFont::Bold);
        formato.setForeground(l.cor);
        formato.setFontPointSize(l.tamanho);
        cursor.setCharFormat(formato);
        cursor.insertText(l.texto);
    }
    // Moving to the start scrolls back to the first line after the inserts left the cursor at the
    // end; the editor is made read-only again afterwards.
    RichEdit1->moveCursor(QTextCursor::Start);
    RichEdit1->setReadOnly(true);
}

void InstalaAjuda(TfPrincipal& janela) {
    // One opener and one message function are shared by all the handlers; both refer to the main
    // window, and each connection uses the window as its context object.
    const AbreEndereco abre = AbreNoNavegador(janela.contexto);
    const auto mostra = [&janela](const QString& mensagem) {
        if (!mensagem.isEmpty())
            janela.contexto.usuario().message(mensagem);
    };
    // The popup's first two actions are taken as the manual and legal-link items; value() gives
    // null for a missing index, and that item is then not wired.
    const QList<QAction*> itens = janela.PopupAjudasSecundarias->actions();
    if (QAction* manual = itens.value(0)) {
        manual->setEnabled(true);
        QObject::connect(manual, &QAction::triggered, &janela, [abre, mostra, &janela] {
            if (!janela.contexto.TarefaEmCurso)
                mostra(Manual1Click(janela.contexto, abre));
        });
    }
    if (QAction* vinculo = itens.value(1)) {
        vinculo->setEnabled(true);
        QObject::connect(vinculo, &QAction::triggered, &janela, [abre, mostra, &janela] {
            if (janela.contexto.TarefaEmCurso)
                return;
            mostra(Convnio1991Click(janela.contexto, janela.contexto.SegmentoSelecionado.CdCodigo, abre));
        });
    }
    // Menu items are found by their exact text, accelerator marker included, so an item whose text
    // differs stays unconnected.
    for (QAction* a : janela.menuBar()->actions()) {
        const QString texto = a->text();
        if (texto == QLatin1String("&Sobre")) {
            // The menu's actions are reached without mouse or keys too (the accessibility interface triggers them),
            // so each one looks at the task itself.
            QObject::connect(a, &QAction::triggered, &janela, [&janela] {
                if (janela.contexto.TarefaEmCurso)
                    return;
                TfSobre sobre(&janela);
                sobre.exec();
            });
        } else if (texto == QStringLiteral("Versões")) {
            QObject::connect(a, &QAction::triggered, &janela, [&janela] {
                if (janela.contexto.TarefaEmCurso)
                    return;
                TfVersoes versoes(&janela);
                versoes.Verses1Click();
                versoes.exec();
            });
        } else if (texto == QLatin1String("&Links") && a->menu()) {
            // The three link items are appended to the Links submenu each time this runs, in this
            // order.
            for (LinkAjuda link : {LinkAjuda::AjudaInstalacao, LinkAjuda::PaginaTransmissor, LinkAjuda::SenhaSistema}) {
                QAction* item = a->menu()->addAction(CaptionLink(link));
                QObject::connect(item, &QAction::triggered, &janela, [item, link, abre, mostra, &janela] {
                    if (janela.contexto.TarefaEmCurso)
                        return;
                    // With a socket error, the blocked links show AbreLink's refusal at once,
                    // without the loading message.
                    if (janela.contexto.ErroSocketRetornado != 0 && link != LinkAjuda::PaginaTransmissor) {
                        mostra(AbreLink(janela.contexto, link, janela.contexto.ErroSocketRetornado, abre));
                        return;
                    }
                    // The panel message and the disabled item last while the page opens, and both
                    // are undone before the result is shown. 0 is passed as the socket error
                    // because that case was handled above.
                    pMsgPanel(janela.contexto, QStringLiteral("Carregando página. Aguarde..."));
                    item->setEnabled(false);
                    const QString mensagem = AbreLink(janela.contexto, link, 0, abre);
                    pMsgPanel(janela.contexto, QString());
                    item->setEnabled(true);
                    mostra(mensagem);
                });
            }
        }
    }
    // The "?" button is created without a parent and only gets one when the mode group box has a
    // layout to add it to.
    auto* modo = new QToolButton;
    modo->setObjectName(QStringLiteral("SpeedButton1"));
    modo->setText(QStringLiteral("?"));
    modo->setToolTip(QStringLiteral("Sobre o modo de operação"));
    modo->setCursor(Qt::WhatsThisCursor);
    QObject::connect(modo, &QToolButton::clicked, &janela, [&janela] {
        if (!janela.contexto.TarefaEmCurso)
            janela.contexto.usuario().message(TextoModoOperacao());
    });
    if (QLayout* l = janela.declarantes->gbModo->layout())
        l->addWidget(modo);
}
