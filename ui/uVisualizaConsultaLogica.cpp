/*
 * Holds the viewer's work apart from its widgets. Abre reads only the media file's header.
 * FormActivate then streams the products into the temporary data set, checking them against the
 * layout the file name's segment selects, and builds the fixed-width text lines from the rows.
 * Flags such as abasDados, abaXml and arquivoGrande tell the window which pages to offer. Further
 * routines export the text, CSV and Excel files, sort a column and give one row as text. FormClose
 * clears the state and saves the title style, so the object can be opened again.
 */
#include "uVisualizaConsultaLogica.h"

#include "AtomicWrite.h"
#include "Cadencia.h"
#include "Context.h"
#include "FormatoBR.h"
#include "IniFile.h"
#include "UserPort.h"
#include "VisaoTextoMidia.h"
#include "uDadosTempo.h"
#include "uFuncoes.h"
#include "uMensagens.h"
#include "uProcesso.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <limits>

namespace {

// QChar::isDigit also accepts digits from other scripts; the <= '9' checks keep only ASCII 0 to 9.
bool doisDigitos(const QString& codigo) {
    return codigo.size() == 2 && codigo.at(0).isDigit() && codigo.at(1).isDigit() && codigo.at(0).unicode() <= '9' &&
           codigo.at(1).unicode() <= '9';
}

// A name taken from the file that may become a file name of the program's folders.
bool nomeDeArquivoSimples(const QString& nome) {
    // Rejects an empty name, any '/' or '\\' separator and any "..", so the name cannot lead
    // outside the export folder.
    return !nome.isEmpty() && !nome.contains(QLatin1Char('/')) && !nome.contains(QLatin1Char('\\')) &&
           !nome.contains(QLatin1String(".."));
}

} // namespace

// Takes the first two characters of `codigo` as the segment. Anything but two ASCII digits gives
// "--" for both codes and flSucesso false.
TSegmentoMidia RetornaSegmentoMidia(const QString& codigo, const QStringList& ListaSegmentos) {
    TSegmentoMidia s;
    s.CdCodigo = codigo.left(2);
    s.flSucesso = doisDigitos(s.CdCodigo);
    if (!s.flSucesso) {
        s.CdCodigo = QStringLiteral("--");
        s.CdCodigoAplicado = QStringLiteral("--");
        return s;
    }
    // The trailing '|' makes the search match a whole code. Example: "25" becomes "25|", which is
    // found in "25|26|P2|", so it gives P2. "04" gives P3, and any other pair such as "12" gives
    // P1.
    const QString chave = s.CdCodigo + QLatin1Char('|');
    if (QStringLiteral("25|26|P2|").contains(chave))
        s.CdCodigoAplicado = QStringLiteral("P2");
    else if (QStringLiteral("04|P3").contains(chave))
        s.CdCodigoAplicado = QStringLiteral("P3");
    else
        s.CdCodigoAplicado = QStringLiteral("P1");
    // The description is the last list entry that starts with the code, cut to 100 characters;
    // with no match it stays empty.
    for (const QString& item : ListaSegmentos)
        if (item.left(2) == s.CdCodigo)
            s.DsDescricao = item.left(100);
    return s;
}

TVisualizaConsulta::TVisualizaConsulta(Context& ctx) : m_ctx(ctx) {
    CriaTabelaHints(cdsHints);
    // Filters on the sheet ignore letter case.
    cdsDadosTempo.setFilterCaseInsensitive(true);
}

// Reads the style from the PARAMETROS section. Any value but 1 counts as 0; for example, 2 gives
// 0.
int TVisualizaConsulta::CamposEstruturaisParametros(const IniFile* config) {
    const int estilo =
        config ? config->readInteger(QStringLiteral("PARAMETROS"), QStringLiteral("CamposEstruturais"), 0) : 0;
    return estilo == 1 ? 1 : 0;
}

QString TVisualizaConsulta::MensagemArquivoGrande() {
    return QStringLiteral("Arquivo muito grande para visualização neste ambiente. Resposta de movimentação do cursor "
                          "nesta área de dados pode ficar lenta");
}

// Resets the load state before reading, so a failed open leaves nothing from the last file.
bool TVisualizaConsulta::Abre(const QString& arquivoMidia, bool midiaTransmitida) {
    arquivo = arquivoMidia;
    transmitido = midiaTransmitida;
    carregado = false;
    documentoCarregado = false;
    Cabecalho = TCabecalhoMidia();
    m_erroCatalogo.clear();
    QFile f(arquivoMidia);
    if (!f.open(QIODevice::ReadOnly)) {
        m_ctx.usuario().message(QStringLiteral("O arquivo %1 não pôde ser lido: %2").arg(arquivoMidia, f.errorString()),
                                UserPort::Icon::Error);
        return false;
    }
    // The header now; the products are read, and the rest of the file checked, when the showing loads.
    LeitorMidia leitor(f);
    if (!leitor.leCabecalho(Cabecalho)) {
        // Only a read failure refuses the file. Any other header error is kept in m_erroCatalogo,
        // and the document still counts as loaded, so its XML can be shown.
        if (leitor.falhaDeLeitura()) {
            recusaArquivo(leitor.erro());
            return false;
        }
        m_erroCatalogo = leitor.erro();
    }
    documentoCarregado = true;
    return true;
}

bool TVisualizaConsulta::CarregaLinhasXml(const std::function<void()>& aposPedaco) {
    linhasXml.clear();
    // Without a loaded document the lines stay empty and the result is false.
    return documentoCarregado && linhasXml.abre(arquivo, aposPedaco);
}

void TVisualizaConsulta::recusaArquivo(const QString& erro) {
    documentoCarregado = false;
    m_ctx.usuario().message(
        QStringLiteral("Arquivo XML não pode ser carregado: %1\n\n%2").arg(QFileInfo(arquivo).fileName(), erro),
        UserPort::Icon::Error);
}

// Runs at most once per open. `carregado` is set even after a failed or abandoned load, and only
// FormClose clears it.
void TVisualizaConsulta::FormActivate() {
    if (carregado)
        return;
    pMsgPanel(m_ctx, QStringLiteral("Carregando dados XML. Aguarde..."));
    linhasTexto.clear();
    pMsgPanel(m_ctx, QStringLiteral("Gerando dados em formato planilha"));
    CarregaMidiaGeradaParaDataSetTempo();
    if (cdsDadosTempo.isActive())
        cdsDadosTempo.first();
    carregado = true;
    pMsgPanel(m_ctx, QStringLiteral("Cargas de dados para visualização em texto e planilha concluída"));
}

void TVisualizaConsulta::FormClose(IniFile* config) {
    carregado = false;
    documentoCarregado = false;
    Cabecalho = TCabecalhoMidia();
    linhasTexto.clear();
    linhasXml.clear();
    // Saves the style under TAVRUN30_PARAMETROS, the section the window reads when it is made.
    if (config)
        config->writeInteger(QStringLiteral("TAVRUN30_PARAMETROS"), QStringLiteral("CamposEstruturais"),
                             CamposEstruturais);
    // The data set becomes writable again, so the next load can clear and fill it.
    cdsDadosTempo.setReadOnly(false);
}

bool TVisualizaConsulta::confereLeiaute(const TProdutoMidia& primeiro) {
    // A file of another layout: its declarant block names another applied layout than its name's segment gives, or
    // its first product holds no element that the sheet has.
    QString motivo;
    const QString declarado = CatalogoXmlMidia.CD_SEGMENTO_APLICADO;
    // A declared layout counts only when the header names one. An empty declaration falls through
    // to the element check.
    if (!declarado.isEmpty() && declarado != SegmentoMidia.CdCodigoAplicado) {
        motivo = QStringLiteral("o arquivo declara o leiaute %1").arg(declarado);
    } else if (cdsDadosTempo.fieldCount() > 0) {
        bool algum = false;
        for (qsizetype i = 0; i < primeiro.size() && !algum; ++i)
            algum = cdsDadosTempo.hasField(primeiro.at(i).nome);
        if (!algum)
            motivo = QStringLiteral("nenhum elemento dos produtos é campo desse leiaute");
    }
    if (motivo.isEmpty())
        return true;
    m_ctx.usuario().message(
        QStringLiteral("A mídia %1 não corresponde ao leiaute %2 do segmento %3: %4.\n\nSomente o "
                       "formato XML pode ser visualizado.")
            .arg(CatalogoXmlMidia.NM_ARQUIVO, SegmentoMidia.CdCodigoAplicado, SegmentoMidia.CdCodigo, motivo),
        UserPort::Icon::Warning);
    return false;
}

// Writes one product as one row. Elements are matched to fields by their upper-cased name, and
// elements with no field are skipped.
void TVisualizaConsulta::carregaProduto(const TProdutoMidia& produto, int indice) {
    DataSet& t = cdsDadosTempo;
    t.append();
    for (const TElementoProduto& e : produto) {
        const QString nome = e.nome.toUpper();
        const int campo = t.fieldIndex(nome);
        if (campo < 0)
            continue;
        const FieldType tipo = t.field(campo).type;
        QString valor = e.valor;
        const bool numero = tipo == FieldType::Integer || tipo == FieldType::LargeInt || tipo == FieldType::Float;
        // An empty number becomes "0", so a missing quantity loads as zero instead of failing.
        if (numero && valor.isEmpty())
            valor = QStringLiteral("0");
        bool ok = true;
        switch (tipo) {
        case FieldType::String:
            ok = t.setValue(campo, valor);
            break;
        case FieldType::Integer:
        case FieldType::LargeInt: {
            // Integers are parsed from the trimmed text. For example, " 12 " gives 12, while "1,5"
            // fails and drops the product.
            const qint64 n = valor.trimmed().toLongLong(&ok);
            ok = ok && t.setValue(campo, n);
            break;
        }
        case FieldType::Float:
            ok = t.setValue(campo, valor);
            break;
        case FieldType::Date: {
            const QDate data = RetornaStringToDate(valor);
            // A date that does not parse is accepted only when it is blank; the field is then left
            // unset.
            ok = data.isValid() ? t.setValue(campo, data) : valor.trimmed().isEmpty();
            break;
        }
        case FieldType::DateTime: {
            const QDateTime momento = FormatoBR::fromDateTimeText(valor);
            ok = momento.isValid() ? t.setValue(campo, momento) : valor.trimmed().isEmpty();
            break;
        }
        default:
            break;
        }
        if (!ok) {
            // One message for the product, which is left out whole: a row half filled would show values the file
            // does not hold together.
            t.cancel();
            // The message joins the product's index and the field name with no space. Example:
            // product 3, field QTD, value "x" gives "I=3QTD - Valor: x".
            m_ctx.usuario().message(QStringLiteral("I=") + QString::number(indice) + nome +
                                        QStringLiteral(" - Valor: ") + valor,
                                    UserPort::Icon::Error);
            return;
        }
    }
    t.post();
}

// The first product was read by the caller, which is why the loop is a do-while. The caller gives
// `tamanho` as the file's size in bytes.
bool TVisualizaConsulta::carregaProdutos(LeitorMidia& leitor, TProdutoMidia& produto, qint64 tamanho) {
    // The progress follows the bytes read: the count of products is known only at the end of the list.
    const auto medida = [tamanho](qint64 bytes) {
        // Progress counts bytes, or KiB when the size would overflow an int. Example: a
        // 3,000,000,000-byte file gives a maximum of 2,929,687.
        return int(tamanho > std::numeric_limits<int>::max() ? bytes / 1024 : bytes);
    };
    const int maximo = medida(tamanho);
    Cadencia cadencia(&m_ctx);
    cadencia.progresso(0, maximo);
    int indice = 0;
    do {
        // A cancellation stops reading with the rows loaded so far. The result then depends only
        // on whether the reader had met an error.
        if (ConfirmaCancelamento(m_ctx)) {
            cancelado = true;
            break;
        }
        carregaProduto(produto, indice++);
        cadencia.progresso(medida(leitor.bytesLidos()), maximo);
    } while (leitor.proximoProduto(produto));
    // What follows the list is read too: a file that stops parsing anywhere is refused as a whole.
    if (!cancelado && leitor.erro().isEmpty())
        leitor.leAteOFim();
    cadencia.progresso(maximo, maximo);
    return leitor.erro().isEmpty();
}

// Rebuilds every flag and the data set from scratch. Each early return leaves abasDados false, and
// most of them set abaXml so the window shows only the XML page.
void TVisualizaConsulta::CarregaMidiaGeradaParaDataSetTempo() {
    Context& ctx = m_ctx;
    // An Esc pressed before the loading (in the media list, say) does not call it off.
    ctx.usuario().beginTask();
    abasDados = false;
    abaXml = false;
    arquivoGrande = false;
    cancelado = false;
    linhasTexto.clear();
    cdsDadosTempo.setReadOnly(false);
    LimpaDataSet(cdsDadosTempo);
    CatalogoXmlMidia = TCatalogoXml();
    stArquivoSelecionado.clear();
    // With no document, both page flags stay false.
    if (!documentoCarregado)
        return;

    if (!m_erroCatalogo.isEmpty()) {
        m_ctx.usuario().message(QStringLiteral("A mídia não pode ser lida: %1").arg(m_erroCatalogo),
                                UserPort::Icon::Error);
        abaXml = true;
        return;
    }
    CatalogoXmlMidia = Cabecalho.catalogo;
    stArquivoSelecionado = QStringLiteral("Mídia selecionada: ") + CatalogoXmlMidia.NM_ARQUIVO;
    if (!Cabecalho.raizArquivo) {
        m_ctx.usuario().message(
            QStringLiteral("O arquivo %1 não é um arquivo de transmissão (o elemento raiz deveria ser "
                           "\"arquivo\").\n\nSomente o formato XML pode ser visualizado.")
                .arg(QFileInfo(arquivo).fileName()),
            UserPort::Icon::Warning);
        abaXml = true;
        return;
    }

    // The products, read from the file as they come: only the sheet's rows are kept.
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly)) {
        recusaArquivo(f.errorString());
        abaXml = true;
        return;
    }
    LeitorMidia leitor(f);
    TProdutoMidia produto;
    // A file with no products is either a parse error, which is refused, or a declaration with no
    // activity, which is reported as such. Either way only the XML page is offered.
    if (!leitor.proximoProduto(produto)) {
        if (!leitor.erro().isEmpty()) {
            recusaArquivo(leitor.erro());
        } else {
            m_ctx.usuario().message(
                QStringLiteral("Transmissão de declaração como: SEM MOVIMENTO\n\nClique OK para acessar o XML "
                               "correspondente."));
        }
        abaXml = true;
        return;
    }

    pMsgPanel(m_ctx, QStringLiteral("Preparando tarefa..."));
    // Comes after every early return, so each path that disables the controls reaches
    // enableControls at the end.
    cdsDadosTempo.disableControls();
    ctx.ConsiderarProcedimentoDados = false;
    // Characters 7 and 8 of the media's file name pick the segment and so the layout of the data
    // set.
    SegmentoMidia = RetornaSegmentoMidia(CatalogoXmlMidia.NM_ARQUIVO.mid(6, 2), ctx.ListaSegmentos);
    bool abandonado = false;
    PreparaDataSetDadosTempo(ctx, cdsDadosTempo, cdsHints, SegmentoMidia.CdCodigoAplicado,
                             SegmentoMidia.CdCodigoAplicado, &abandonado);

    if (abandonado) {
        // The viewer or the program is being closed: the products are not read, and nothing is said.
        LimpaDataSet(cdsDadosTempo);
        abaXml = true;
    } else if (cdsDadosTempo.isActive() && confereLeiaute(produto)) {
        pMsgPanel(m_ctx,
                  QStringLiteral("Importando dados de ") + ctx.Parametros.TabelasCarga_xml + QStringLiteral("..."));
        if (carregaProdutos(leitor, produto, f.size())) {
            // A file is large when the rows exceed LimiteLinhas; the window then shows its warning
            // labels.
            arquivoGrande = cdsDadosTempo.recordCount() > LimiteLinhas;
            pMsgPanel(m_ctx, QStringLiteral("Complementando processos. Aguarde..."));
            GeraVisaoTextoDados();
        } else {
            LimpaDataSet(cdsDadosTempo);
            recusaArquivo(leitor.erro());
            abaXml = true;
        }
    } else {
        LimpaDataSet(cdsDadosTempo);
        abaXml = true;
    }

    cdsDadosTempo.setReadOnly(true);
    pMsgPanel(m_ctx, QString());
    if (cdsDadosTempo.isActive())
        cdsDadosTempo.first();
    cdsDadosTempo.enableControls();
    // The data pages are offered only when some row was loaded.
    abasDados = cdsDadosTempo.isActive() && cdsDadosTempo.recordCount() > 0;
}

void TVisualizaConsulta::GeraVisaoTextoDados() {
    // The self-description is the file's own, as the page may outlive a reload of the record.
    if (documentoCarregado && m_erroCatalogo.isEmpty())
        CatalogoXmlMidia = Cabecalho.catalogo;
    pMsgPanel(m_ctx, QStringLiteral("Carregando dados para visualização em formato texto..."));
    const int total = cdsDadosTempo.recordCount();
    // A line per product: the window stays painted and the bar moves on the cadence's clock, not on every line.
    Cadencia cadencia(&m_ctx);
    ::GeraVisaoTextoDados(linhasTexto, cdsDadosTempo, cdsHints, CatalogoXmlMidia, CamposEstruturais, Complin,
                          [&cadencia, total](int linha) {
                              cadencia.progresso(linha, total);
                              cadencia.turno();
                          });
    // Resets the shared progress to 0 of the total once the lines are built.
    m_ctx.usuario().progress(0, total);
    pMsgPanel(m_ctx, QStringLiteral("Reposicionando cursor..."));
    pMsgPanel(m_ctx, arquivoGrande
                         ? QStringLiteral("Concluído. Caso esta tela se mostre aparentemente travada, aguarde "
                                          "alguns instantes e teste a funcionalidade desejada como próximo passo "
                                          "desta sessão")
                         : QStringLiteral("Carga de dados para visualização concluída"));
}

QString TVisualizaConsulta::ExportaTexto(const QString& dirCorrente) {
    const QString falha = QStringLiteral("Ocorreu um erro ao tentar exportar os dados atuais!");
    const QString nome = CatalogoXmlMidia.NM_ARQUIVO;
    if (!nomeDeArquivoSimples(nome)) {
        m_ctx.usuario().message(
            falha + QStringLiteral("\n\nO nome da mídia (\"%1\") não serve como nome de arquivo.").arg(nome),
            UserPort::Icon::Error);
        return QString();
    }
    // `dirCorrente` is joined with no separator, so it must end in one.
    const QString pasta = dirCorrente + QStringLiteral("Exportacoes_TXT");
    const QString sufixo = QFileInfo(nome).suffix();
    QString alvo = nome;
    if (sufixo.isEmpty())
        alvo += QStringLiteral(".txt");
    else
        alvo.replace(alvo.lastIndexOf(QLatin1Char('.')), sufixo.size() + 1, QStringLiteral(".txt"));
    const QString caminho = pasta + QLatin1Char('/') + alvo;
    QString erro;
    // The temporary copy bears the exports' own name: one that a killed export left in the folder is removed by the
    // next export into it (and by the start), and none of the user's files.
    const bool gravado =
        QDir().mkpath(pasta) && commitExport(
                                    caminho,
                                    [this](QIODevice& d, QString* e) {
                                        // Each line is written with CRLF. The first write that
                                        // fails stops the export, and commitExport then reports
                                        // the failure.
                                        for (qsizetype i = 0; i < linhasTexto.size(); ++i)
                                            if (!writeAll(d, linhasTexto.bytes(i).toByteArray() + "\r\n", e))
                                                return false;
                                        return true;
                                    },
                                    &erro);
    if (!gravado) {
        m_ctx.usuario().message(falha + QStringLiteral("\n\n") + (erro.isEmpty() ? pasta : erro),
                                UserPort::Icon::Error);
        return QString();
    }
    m_ctx.usuario().message(QStringLiteral("Arquivo salvo na pasta-raiz da aplicação (...\\Exportacoes_TXT) como:") +
                            alvo);
    return caminho;
}

TResultadoExportacao TVisualizaConsulta::ExportaCsv(const QString& escolhido) {
    QString arquivo = escolhido;
    // ".csv" is added unless the name already ends in csv in any case. "dados.CSV" is kept, and
    // "dados.txt" becomes "dados.txt.csv".
    if (QFileInfo(arquivo).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) != 0)
        arquivo += QStringLiteral(".csv");
    // Column titles follow the structural style when CamposEstruturais is 1.
    const TResultadoExportacao r = ExpCSV(m_ctx, cdsDadosTempo, arquivo, CamposEstruturais == 1);
    if (!r.sucesso)
        m_ctx.usuario().message(QStringLiteral("Ocorreu um erro ao tentar exportar os dados atuais!\n\n") + r.mensagem,
                                UserPort::Icon::Error);
    return r;
}

TResultadoExportacao TVisualizaConsulta::ExportaExcel() {
    Context& ctx = m_ctx;
    const QString falha = QStringLiteral("Ocorreu um erro ao tentar exportar os dados atuais!");
    TResultadoExportacao r;
    const QString nome = CatalogoXmlMidia.NM_ARQUIVO;
    if (!nomeDeArquivoSimples(nome)) {
        r.mensagem = QStringLiteral("O nome da mídia (\"%1\") não serve como nome de arquivo.").arg(nome);
        m_ctx.usuario().message(falha + QStringLiteral("\n\n") + r.mensagem, UserPort::Icon::Error);
        return r;
    }
    pMsgPanel(m_ctx, QStringLiteral("Gerando planilha em Excel..."));
    // Named after the file on view, in the workbook folder: the last import's workbook is another file.
    const QString arquivo =
        ctx.DirXLS + QLatin1Char('/') + QFileInfo(nome).completeBaseName() + QStringLiteral(".xlsx");
    QDir().mkpath(ctx.DirXLS);
    r = ExportaParaExcelFormatadoMultiDataSet(ctx, arquivo, {&cdsDadosTempo});
    if (!r.sucesso) {
        m_ctx.usuario().message(falha + QStringLiteral("\n\n") + r.mensagem, UserPort::Icon::Error);
        return r;
    }
    const QFileInfo info(arquivo);
    // The caller opens the workbook only when the user says yes here.
    r.abrir =
        m_ctx.usuario().question(QStringLiteral("Arquivo \n") + info.fileName() + QStringLiteral("\n\n") +
                                     QStringLiteral(" gerado com sucesso para a pasta: ") + QStringLiteral("\n") +
                                     info.path() + QStringLiteral("\n\n") + QStringLiteral("Deseja abrí-lo agora?"),
                                 QStringLiteral("Arquivo Excel"));
    pMsgPanel(m_ctx, QStringLiteral("Planilha em Excel gerada"));
    return r;
}

void TVisualizaConsulta::ClassificaColuna(const QString& campo) {
    DataSet& t = cdsDadosTempo;
    // An inactive data set or a field it lacks leaves the order unchanged.
    if (!t.isActive() || !t.hasField(campo))
        return;
    t.disableControls();
    IndexDef ordem;
    ordem.name = QStringLiteral("ordemColunaAtual");
    ordem.fields << campo;
    // Each sort adds the index under the same name and selects it. The cursor then goes to the
    // first row in the new order.
    t.addIndex(ordem);
    t.setIndexName(ordem.name);
    t.first();
    t.enableControls();
}

QStringList TVisualizaConsulta::LinhaComoTexto() const {
    // Delegates the row's formatting to FormataComoTexto over the sheet's data set.
    return FormataComoTexto(cdsDadosTempo);
}
