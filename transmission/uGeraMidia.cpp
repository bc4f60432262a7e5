#include "uGeraMidia.h"

#include "Context.h"
#include "DMOManipula_XML.h"
#include "DataSet.h"
#include "ForaDaJanela.h"
#include "UserPort.h"
#include "uCatalogoXml.h"
#include "uDadosTransmissao.h"
#include "uDataModulo.h"
#include "uDeclarantes.h"
#include "uImportacao.h"
#include "uMensagens.h"
#include "uProcesso.h"
#include "uSistema.h"
#include "uTabelasXml.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

const QString kTituloPergunta = QStringLiteral("***Atenção***");

bool pergunta(const Context& ctx, const QString& texto) {
    return ctx.usuario().question(texto, kTituloPergunta);
}

void chama(const std::function<void(int)>& gancho, int valor) {
    if (gancho)
        gancho(valor);
}

void chama(const std::function<void(const QString&)>& gancho, const QString& valor) {
    if (gancho)
        gancho(valor);
}

QString status(const Context& ctx, TResultadoGeracao& r, const QString& texto) {
    pMsgPanel(ctx, texto);
    r.statusFinal = texto;
    return texto;
}

// The receipt of an earlier file of the same name and the working-table copy. False when the user answered No.
// A file that does not parse, or a working table that cannot be written, is told and the generation goes on.
bool ConfirmaSubstituicao(const Context& ctx, TResultadoGeracao& r, const QString& arquivoXml, int registros) {
    const QString erroGeral = QStringLiteral("Ocorreu um erro ao tentar gerar a mídia!\n"
                                             "Analisar possibilidade de caracteres inválidos no texto-base da mídia!");
    status(ctx, r, QStringLiteral("Carregando xml-fonte para geração da mídia..."));
    // Only the header is read: the receipt is all that is asked of the earlier file.
    TCabecalhoMidia xmlDocTempo;
    if (!LeCabecalhoArquivoMidia(arquivoXml, xmlDocTempo)) {
        ctx.usuario().message(erroGeral, UserPort::Icon::Error);
        return true;
    }
    status(ctx, r, QStringLiteral("Xml-fonte carregado"));
    const QString& numero = xmlDocTempo.numeroProtocolo;
    if (!numero.isEmpty() &&
        !pergunta(ctx,
                  QStringLiteral("Transmissão já detectada para este mesmo nome de mídia conforme os parâmetros "
                                 "seguintes:\n\nData: ") +
                      xmlDocTempo.dataProtocolo + QStringLiteral("\nHora: ") + xmlDocTempo.horaProtocolo +
                      QStringLiteral("\nProtocolo: ") + numero +
                      QStringLiteral("\n\nDeseja prosseguir e gerar uma nova mídia, assumindo-se a substituição das "
                                     "informações já enviadas por estas?")))
        return false;
    if (!pergunta(ctx, QStringLiteral("Confirma a geração da mídia para os ") + QString::number(registros) +
                           QStringLiteral(" registros desta grade, relativamente à tabela de Orvelim?")))
        return false;
    status(ctx, r, QStringLiteral("Gerando mídia para transmissão..."));
    QString erro;
    if (!GravarTabelasParaXml(ctx, ctx.Parametros.TabelasCarga_xml, false, &erro)) {
        ctx.usuario().message(erroGeral, UserPort::Icon::Error);
        return true;
    }
    status(ctx, r, QStringLiteral("Mídia gerada"));
    return true;
}

bool mesmosIndices(const QList<IndexDef>& a, const QList<IndexDef>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const IndexDef& x, const IndexDef& y) {
        return x.name == y.name && x.fields == y.fields && x.descending == y.descending &&
               x.descendingFields == y.descendingFields && x.caseInsensitive == y.caseInsensitive;
    });
}

// The price grid's order and current row, put back when the command ends however it ends: the copy of the working
// table orders the table by product code and the body by the layout's key, each replacing the table's index
// definitions on its way, so an order the user chose would otherwise be gone with its definition.
class OrdemDaGrade {
public:
    explicit OrdemDaGrade(DataSet& dados)
        : m_dados(dados), m_indices(dados.indexes()), m_indice(dados.indexName()), m_marca(dados.bookmark()) {}
    ~OrdemDaGrade() { restaura(); }
    OrdemDaGrade(const OrdemDaGrade&) = delete;
    OrdemDaGrade& operator=(const OrdemDaGrade&) = delete;

    void restaura() {
        if (!m_dados.isActive())
            return;
        // Each change of index pins the current row in the order in use, worked out first when stale.
        m_dados.buildView(ForaDaJanela);
        if (!mesmosIndices(m_dados.indexes(), m_indices)) {
            m_dados.clearIndexes();
            for (const IndexDef& indice : m_indices)
                m_dados.addIndex(indice);
        }
        m_dados.setIndexName(m_indice);
        m_dados.buildView(ForaDaJanela);
        if (m_dados.bookmarkValid(m_marca))
            m_dados.gotoBookmark(m_marca);
    }

private:
    DataSet& m_dados;
    const QList<IndexDef> m_indices;
    const QString m_indice;
    const Bookmark m_marca;
};

QString PerguntaGeracao(const Context& ctx) {
    QString fonte = QFileInfo(ctx.ArquivoEPathDeOrigemDosDadosSelecionado).fileName();
    if (fonte.isEmpty())
        fonte = ctx.ArquivoDeOrigemDosDadosSelecionado;
    return QStringLiteral("A geração da mídia para os dados desta planilha é sempre justificada quando há o propósito "
                          "da transmissão, seja por se tratar de um primeiro envio, seja para substituição de envio "
                          "anterior em razão de eventual correção de dados.\n\nAo prosseguir, assume-se que os dados "
                          "disponíveis na grade deste formulário, importados do arquivo-fonte \n") +
           fonte + QStringLiteral(",") + QStringLiteral("\n") +
           QStringLiteral(" já tenham sido conferidos e liberados para transmissão.") + QStringLiteral("\n\n") +
           QStringLiteral("A transmissão da mídia gerada é feita em etapa posterior e interativamente através da "
                          "guia <Mídias geradas/transmitidas>.") +
           QStringLiteral("\n\n") +
           QStringLiteral("Independente das preparações de mídias para envio ou de suas efetivas transmissões, "
                          "eventuais correções devem ser realizadas diretamente no arquivo-fonte ou a partir de novo "
                          "arquivo gerado pelo sistema da empresa declarante.") +
           QStringLiteral("\n\n") + QStringLiteral("Deseja prosseguir com a geração da mídia?");
}

} // namespace

QString MensagemDeclaranteAlterado() {
    return QStringLiteral("Novo item da lista de Declarantes foi selecionado!\n\n"
                          "Esta importação não se aplica mais a esse novo Declarante.");
}

TResultadoGeracao sbGerarEnvioClick(Context& ctx, const TJanelaGeracao& janela) {
    TResultadoGeracao r;
    DataSet& dados = ctx.dm->cdsDados;
    TProcesso& ProcessoFonte = ctx.ProcessoFonte;

    // 1. The declarant chosen in the list becomes current; its ID is what the import's ID is compared with.
    if (LocalizaRegistroDeclarante(ctx, ctx.ListBoxDeclarantes))
        ProcessoFonte.IdDeclaranteMovido = ctx.IdDeclaranteMovido;

    // 2.
    const QString arquivoXml = ctx.DirXML + QLatin1Char('/') + QFileInfo(ctx.Parametros.Arquivo_Xml).fileName();

    // 3. Refusals.
    if (!dados.isActive()) {
        ctx.usuario().message(QStringLiteral("Arquivo de dados ainda não foi definido para o Declarante selecionado!"));
        chama(janela.mostraPagina, 0);
        return r;
    }
    if (dados.isEmpty()) {
        ctx.usuario().message(QStringLiteral("Não há dados na planilha para geração da mídia!\n\nRever o arquivo-fonte "
                                             "quanto à sua formatação. Em caso de dúvidas consulte o manual."));
        chama(janela.mostraPagina, 0);
        return r;
    }
    if (ProcessoFonte.IdDeclaranteMovido != ProcessoFonte.idDeclaranteProcessado) {
        ctx.usuario().message(MensagemDeclaranteAlterado());
        return r;
    }
    // An import cancelled with Esc keeps `interrompido` until the next run, where `cancelado` is gone at its closing.
    if (ProcessoFonte.erros > 0 || ProcessoFonte.cancelado || ProcessoFonte.interrompido) {
        const QString relatorio = ProcessoFonte.ArquivoAlvo;
        const QString texto =
            QStringLiteral("A geração de mídia não pode ser processada devido a erros detectados na importação!\n\n");
        if (!relatorio.isEmpty() && QFile::exists(relatorio)) {
            if (pergunta(ctx, texto + QStringLiteral("Deseja rever o relatório de erros?")))
                chama(janela.mostraRelatorio, relatorio);
        } else {
            ctx.usuario().message(texto + QStringLiteral("Para rever o relatório execute novamente a importação do "
                                                         "arquivo-fonte disponibilizado."));
        }
        return r;
    }

    OrdemDaGrade ordem(dados);
    r.arquivoXml = arquivoXml;
    r.arquivoZib = CaminhoZibDaMidia(ctx, arquivoXml);

    // 4. An earlier file of the same name.
    if (QFileInfo(arquivoXml).isFile() && !ConfirmaSubstituicao(ctx, r, arquivoXml, dados.recordCount()))
        return r;

    // 5, 6.
    if (dados.isEmpty()) {
        ctx.usuario().message(QStringLiteral("Não há itens cadastrados para esta inscrição relativamente à Tabela de "
                                             "Orvelim!"));
        return r;
    }

    // 7.
    if (!pergunta(ctx, PerguntaGeracao(ctx)))
        return r;

    // 8.
    if (dados.findField(ctx.CampoChave)) {
        status(ctx, r, QStringLiteral("Indexando o arquivo. Aguarde..."));
        // The body replaces this index with "indexChave" whenever the table is already in that order; sorting by
        // CPROD first would only cost a full sort, and another to undo it.
        if (!OrdemDaMidiaPronta(dados, ctx.CampoIndex)) {
            // Changing the index pins the current row in the order in use, which is worked out first if stale.
            dados.buildView(ForaDaJanela);
            if (!dados.hasIndex(QStringLiteral("indexCodProd")))
                dados.addIndex({QStringLiteral("indexCodProd"), {QStringLiteral("CPROD")}, false, {}, false});
            dados.setIndexName(QStringLiteral("indexCodProd"));
            // When the layout names the media's order, the body replaces this one before reading a row (it adds
            // "indexProduto" on its way): the CPROD order is then left unbuilt rather than sorted for nothing.
            const QString& CampoIndex = ctx.CampoIndex;
            const bool corpoReordena = !CampoIndex.isEmpty() && !dados.hasIndex(CampoIndex) &&
                                       CampoIndex.compare(QLatin1String("indexProduto"), Qt::CaseInsensitive) != 0;
            if (!corpoReordena) {
                // A large table takes a while to sort: off the window's thread, which keeps turning its event loop.
                dados.buildView(ForaDaJanela);
                dados.first();
            }
        }
        status(ctx, r, QStringLiteral("Arquivo indexado"));
    }

    // 9. The media report opens (a new task: an earlier cancellation, or an Esc pressed before, no longer counts) and
    // the body is built.
    ctx.usuario().beginTask();
    Run run(ctx.ProcessoMidia);
    TProcesso& ProcessoMidia = run.Processo;
    QString erroRelatorio;
    if (!ComandaProcesso(cpAbre, ProcessoMidia, ctx.Parametros.TabelasFontes_InconsistenciasMidia, &erroRelatorio)) {
        if (RelatorioAberto(ProcessoMidia))
            ComandaProcesso(cpFecha, ProcessoMidia);
        ordem.restaura();
        ctx.usuario().message(QStringLiteral("Ocorreu um erro ao tentar gerar a mídia!\n\n") + erroRelatorio,
                              UserPort::Icon::Error);
        return r;
    }
    XmlWellFormed::Trecho conferido;
    QByteArray corpo = RetornaDadosXML_DataSet1252(ctx, run, dados, &conferido);
    const bool interrompida = ProcessoMidia.interrompido || run.Cancelado;

    // 10.
    ordem.restaura();
    QString erroFecha;
    if (!ComandaProcesso(cpFecha, ProcessoMidia, {}, &erroFecha))
        ctx.usuario().message(MensagemRelatorioNaoGravado(erroFecha), UserPort::Icon::Error);

    // 11. A body that failed or was cancelled gives no file: the header step would write one with empty data.
    if (corpo.isEmpty() || interrompida) {
        if (interrompida) {
            status(ctx, r, QStringLiteral("Geração da mídia cancelada"));
            ctx.usuario().message(
                QStringLiteral("Geração da mídia cancelada pelo usuário!\n\nNenhuma mídia foi gravada."),
                UserPort::Icon::Warning);
        } else {
            status(ctx, r, QStringLiteral("Operação não realizada!"));
            ctx.usuario().message(
                QStringLiteral("Operação não realizada!\n\nNão foi possível montar os dados da mídia; "
                               "nenhuma mídia foi gravada."),
                UserPort::Icon::Error);
        }
        return r;
    }
    if (ProcessoMidia.erros == 0) {
        status(ctx, r, QStringLiteral("Gravando parâmetros de cabeçalho da mídia..."));
        QString erro;
        r.gerada = GravaCabecalhoArquivoXML(ctx, ctx.Parametros.Arquivo_Xml, nullptr, std::move(corpo), true, &erro,
                                            conferido);
        if (!erro.isEmpty())
            ctx.usuario().message(erro, UserPort::Icon::Error);
        if (r.gerada)
            status(ctx, r,
                   QStringLiteral("Geração da mídia concluída. Para enviar acesse a aba \"Mídias "
                                  "geradas/transmitidas\""));
    } else if (QFile::exists(ProcessoMidia.ArquivoAlvo)) {
        chama(janela.mostraRelatorio, ProcessoMidia.ArquivoAlvo);
    }
    return r;
}
