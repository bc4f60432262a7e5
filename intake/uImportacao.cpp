#include "uImportacao.h"

#include "Context.h"
#include "DataSet.h"
#include "Importer.h"
#include "FormatoBR.h"
#include "UserPort.h"
#include "uDadosLeiaute.h"
#include "uDataModulo.h"
#include "uDeclarantes.h"
#include "uFunString.h"
#include "uFuncoes.h"
#include "uGravaValorCampo.h"
#include "uHash.h"
#include "uLeiautes.h"
#include "uNomeFonte.h"
#include "uProcesso.h"
#include "uSistema.h"
#include "uTabelasXml.h"

#include <QDate>
#include <QFile>

namespace {

template <typename F, typename... A> void chama(const F& f, A&&... a) {
    if (f)
        f(std::forward<A>(a)...);
}

void estagio(Context& ctx, const QString& codigo) {
    ctx.slEstagios << QStringLiteral("fPrincipal Processo - ") + codigo;
}

QString mensagemArquivoAusente(const Context& ctx, const QString& nome) {
    return QStringLiteral("O arquivo esperado para importação (") + nome +
           QStringLiteral(") não foi localizado na pasta ...\\") + RetornaUltimoBlocoDoPath(ctx.DirImportacao) +
           QStringLiteral(" criada abaixo da pasta-raiz da aplicação.") + "\n\n" +
           QStringLiteral("Certifique-se quanto aos parâmetros selecionados: ") + "\n" +
           QStringLiteral("1. Modo operacional (Homologação/Produção),") + "\n" +
           QStringLiteral("2. Opção de formato (.xml, .txt. xlsx),") + "\n" +
           QStringLiteral("3. Exercício de referência,") + "\n" + QStringLiteral("4. Mes de referência,") + "\n" +
           QStringLiteral("5. Segmento atualmente configurado no cadastro.") + "\n\n" +
           QStringLiteral("Esses parâmetros são utilizados na formação do nome do arquivo-fonte da importação.");
}

QDate hojeDe(const Context& ctx) {
    return ctx.Parametros.Hoje.isValid() ? ctx.Parametros.Hoje.date() : QDate::currentDate();
}

// Choice: the declarant's options, the chooser, the names and their checks. The chosen name, "" when the
// command ends here.
QString escolheFonte(Context& ctx, Run& run, const TJanelaImportacao& janela) {
    const TOpcoesDeclarante opcoes = LeOpcoesDeclarante(ctx.ParametrosCadastro.CNPJ);
    ctx.ModoOperacional = opcoes.modoOperacao;
    ctx.IndiceTipoArquivo = opcoes.opcaoFormato;
    run.SeparadorDecimais = opcoes.separadorDecimais;
    chama(janela.opcoesRestauradas, opcoes);
    ctx.qtDuplicados = 0;

    const QString formato = CaptionOpcaoFormato(ctx.IndiceTipoArquivo);
    const QString padrao = PadraoArquivoFonte(CaptionModoOperacao(ctx.ModoOperacional).at(0),
                                              ctx.ParametrosCadastro.CD_SEGMENTO, ctx.ParametrosCadastro.CNPJ, formato);
    QString nome;
    if (!janela.escolheArquivo || !janela.escolheArquivo(padrao, nome) || nome.isEmpty())
        return QString();

    ctx.ArquivoDeOrigemDosDadosSelecionado = nome;
    ctx.ArquivoEPathDeOrigemDosDadosSelecionado = ctx.DirImportacao + "/" + nome;
    ctx.ArquivoDeOrigemSemExtensao = NomeSemExtensao(nome, formato);
    ctx.modoIdentificadorAdicionalPotencial =
        ModoIdentificadorAdicional(ctx.ParametrosCadastro.CD_SEGMENTO_APLICADO, nome, formato);

    const QString recusaNome = ChecaNomeArquivoFonte(nome, formato, ctx.ModoOperacional == 1,
                                                     ctx.modoIdentificadorAdicionalPotencial, hojeDe(ctx));
    if (!recusaNome.isEmpty()) {
        userPort().message(recusaNome);
        return QString();
    }
    return nome;
}

// The refusal of the size or register checks before anything is loaded, "" when the import may go on.
QString recusaPrevia(const Context& ctx, const QString& nome, const QString& caminho) {
    const qint64 tamanhoInicial = xFileSize(caminho);
    const DataSet& cad = ctx.dm->cdsDeclarantes;
    if (tamanhoInicial > TamanhoMaximoFonte)
        return QStringLiteral("Tamanho do arquivo selecionado ") +
               FormatoBR::formatNumber(double(tamanhoInicial), "#,##0") +
               QStringLiteral(" bytes, incompatível para o propósito desta importaçao!");
    if (!cad.isActive() || cad.isEmpty())
        return QStringLiteral("Tabela de dados de Declarantes vazia.\n\nPara prosseguir é necessário incluir os dados "
                              "básicos de um Declarante!\n\nClique OK para acessar a guia "
                              "<Declarantes-Cadastro>\n\nEm caso de dúvidas consulte o manual.");
    if (cad.state() == DataSet::State::Insert || cad.state() == DataSet::State::Edit)
        return QStringLiteral("Há um registro da tabela de Declarantes em fase de inclusão/edição e não confirmado "
                              "ainda!");
    if (!QFile::exists(caminho))
        return mensagemArquivoAusente(ctx, nome);
    return QString();
}

// Preparation: the duplicates file's name, the register row, the derived names, the period, the layout and the
// rebuilt price table, then the checks before loading. False when the command ends here.
bool preparaImportacao(Context& ctx, const TJanelaImportacao& janela, const QString& nome) {
    const QString formato = CaptionOpcaoFormato(ctx.IndiceTipoArquivo);
    QString dup = nome;
    const qsizetype at = dup.indexOf(formato, 0, Qt::CaseInsensitive);
    if (at >= 0)
        dup.replace(at, formato.size(), QStringLiteral("_Duplicacoes.csv"));
    ctx.ArqErrosDuplicacoes = ctx.DirInconsistencias + "/" + dup;

    const QString caminho = ctx.ArquivoEPathDeOrigemDosDadosSelecionado;
    LocalizaRegistroDeclarante(ctx.ListBoxDeclarantes);
    GeraNomesDestinoXml(nome);
    ctx.Periodo = RetornaPeriodoCorrente(nome, hojeDe(ctx));
    if (!CarregaLeiautes(ctx, false, ctx.SegmentoSelecionado.CdCodigoAplicado))
        return false;
    QString erroTabela;
    if (!PreparaDataSetDados(ctx, ctx.dm->cdsDados, &erroTabela)) {
        estagio(ctx, QStringLiteral("14-B"));
        if (!erroTabela.isEmpty())
            userPort().message(QStringLiteral("Ocorreu um erro ao tentar abrir o arquivo selecionado!\n\n") +
                                   erroTabela,
                               UserPort::Icon::Error);
        return false;
    }
    estagio(ctx, QStringLiteral("P-11"));
    estagio(ctx, QStringLiteral("P-12"));
    const QString recusa = recusaPrevia(ctx, nome, caminho);
    if (recusa.isEmpty()) {
        ctx.slEstagios << QStringLiteral("Selecao Arquivo-Fonte Confirmada - 12-B");
        const QString achados = ValidacaoBasicaDeclarante(ctx, ctx.dm->cdsDeclarantes);
        if (!achados.isEmpty()) {
            userPort().message(achados);
            chama(janela.mostraPagina, 0);
            estagio(ctx, QStringLiteral("13-A"));
            return false;
        }
        return true;
    }
    estagio(ctx, QStringLiteral("14-A"));
    userPort().message(recusa);
    return false;
}

// The refusal of the loading stage before the importer runs ("" when it may run), with the confirmation question
// asked on the way; `confirmado` false when the user declined.
QString recusaCarga(Context& ctx, const QString& nome, const QString& caminho, qint64 tamanho, bool& confirmado) {
    confirmado = true;
    const QString extensao = ctx.Periodo.dsExtensaoFonte;
    if (!extensao.isEmpty() && nome.toLower().contains(extensao + extensao))
        return QStringLiteral("A extensão do arquivo selecionado apresenta de forma replicada no nome do arquivo "
                              "selecionado ") +
               nome + "\n\n" + extensao + extensao + "\n\n" +
               QStringLiteral("Renomeie o arquivo de modo que apareça somente uma extensão") + "\n\n" +
               QStringLiteral("No diretório de origem pode aparecer somente como uma extensão dependendo da "
                              "configuração de exibição de pastas do Windows Explorer.");
    if (!QFile::exists(caminho)) {
        estagio(ctx, QStringLiteral("18-A"));
        return QStringLiteral("Arquivo ") + nome + QStringLiteral(" não disponível na pasta ...\\Arquivos_Importação") +
               "\n\n" +
               QStringLiteral("Consulte o manual para mais detalhes sobre \"como obter os dados da Tabela de "
                              "Orvelim\".");
    }
    const qsizetype barra = ctx.DirImportacao.lastIndexOf('/');
    const QString pasta = (barra >= 0 ? ctx.DirImportacao.mid(barra) : ctx.DirImportacao).left(30);
    if (!userPort().question(QStringLiteral("Arquivo selecionado: ") + nome +
                                 QStringLiteral(" disponibilizado na pasta ..") + pasta + "\n\n" +
                                 QStringLiteral("Clique SIM para carregar os dados do arquivo-fonte"),
                             QStringLiteral("Importações"))) {
        confirmado = false;
        return QString();
    }
    if (tamanho > TamanhoMaximoImportacao)
        return QStringLiteral("O tamanho em arquivo ") + nome + " (" + QString::number(tamanho) +
               QStringLiteral("), a princípio, incompativel para o propósito destas importações!") + "\n\n" +
               QStringLiteral("Certificar quanto ao conteúdo informado no arquivo-fonte ou a possibilidade de "
                              "duplicações de registros");
    return QString();
}

// How the loading stage ended.
struct Carga {
    bool resultado = false; // the importer succeeded
    bool falhou = false;    // an importer (or the lack of one) failed without an error line
    bool leu = false;       // an importer read the file (else the run was refused before reading anything)
};

// Loading: the checks before it, the importer of the file's format and the saved working table.
Carga carrega(Context& ctx, Run& run, const QString& nome, TResultadoImportacao& r) {
    Carga c;
    const QString caminho = ctx.ArquivoEPathDeOrigemDosDadosSelecionado;
    const qint64 tamanho = xFileSize(caminho);
    bool confirmado = true;
    const QString recusa = recusaCarga(ctx, nome, caminho, tamanho, confirmado);
    if (!recusa.isEmpty())
        userPort().message(recusa);
    if (!recusa.isEmpty() || !confirmado)
        return c;
    if (const std::unique_ptr<Importer> importador = ImportadorDoFormato(ctx.Periodo.dsExtensaoFonte, tamanho)) {
        const ImportOutcome saida = importador->importa(ctx, run, caminho);
        if (!saida.mensagem.isEmpty())
            userPort().message(saida.mensagem, saida.icone);
        if (saida.mostraListaDeclarantes)
            chama(ctx.JanelaDeclarantes.mostraListaDeclarantes);
        r.erroLeitura = saida.erroLeitura;
        c.resultado = saida.sucesso;
        c.falhou = !saida.sucesso;
        c.leu = !saida.nadaLido;
    }
    // A cancelled run saves nothing.
    if (c.resultado && !run.Processo.interrompido) {
        estagio(ctx, QStringLiteral("19-A"));
        QString erroGravacao;
        r.tabelaGravada = GravarTabelasParaXml(ctx.Parametros.TabelasCarga_xml, false, &erroGravacao);
        if (!r.tabelaGravada) {
            userPort().message(erroGravacao, UserPort::Icon::Error);
            c.falhou = true;
        }
        estagio(ctx, QStringLiteral("19-B"));
    }
    return c;
}

// Closing: the report's closing, the page and report shown, the final status line.
void encerra(Context& ctx, Run& run, const TJanelaImportacao& janela, const Carga& c, TResultadoImportacao& r) {
    TProcesso& processo = run.Processo;
    ctx.ConsiderarProcedimentoDados = true;
    userPort().progress(0, 0);
    userPort().status({});

    if (processo.erros > 0 || processo.duplicatas > 0) {
        ComandaProcesso(cpLinha, processo, QString());
        ComandaProcesso(cpLinha, processo,
                        QStringLiteral("Dúvidas gerais quanto ao processo de importação, ver manual em seu tópico "
                                       "\"OBTENDO OS DADOS DAS ALTERAÇÕES NA TABELA DE ORVELIM\""));
    }
    ComandaProcesso(cpFecha, processo);
    // Refused before anything was read: the run found nothing, so it ends as an empty one, and the duplicates file
    // that opening the report started holds its header only.
    if (!c.leu && processo.duplicatas == 0 && !ctx.ArqErrosDuplicacoes.isEmpty())
        QFile::remove(ctx.ArqErrosDuplicacoes);
    r.sucesso = processo.erros == 0 && !c.falhou && !processo.interrompido;
    const bool semDados = r.sucesso || (!c.leu && processo.erros == 0);
    // A run that failed without counting an error leaves no usable table either: mark it broken off, so that the
    // generation refuses it as it refuses a cancelled one.
    if (c.falhou)
        processo.interrompido = true;
    chama(janela.mostraPagina, r.sucesso && c.resultado ? 1 : 0);
    const QString relatorio = ctx.Parametros.TabelasFontes_InconsistenciasFonte;
    if (processo.erros + processo.avisos + processo.duplicatas > 0 && QFile::exists(relatorio))
        chama(janela.mostraRelatorio, relatorio);
    else if (QFile::exists(relatorio))
        QFile::remove(relatorio);
    const TListaDeclarantes& lista = ctx.ListBoxDeclarantes;
    if (lista.ItemIndex >= 0 && lista.ItemIndex < lista.Items.size() && ctx.CONFIG)
        ctx.CONFIG->writeString(QStringLiteral("PARAMETROS"), QStringLiteral("ImportacaoAtual"),
                                GeraMD5Texto(lista.Items.at(lista.ItemIndex).trimmed()));
    if (r.sucesso && !ctx.dm->cdsDados.isEmpty()) {
        r.statusFinal = StatusImportacaoSucesso();
    } else if (semDados) {
        r.statusFinal = StatusImportacaoSemDados();
        r.statusVermelho = true;
    } else {
        r.statusFinal = StatusImportacaoInconsistente();
        r.statusVermelho = true;
    }
    userPort().status(r.statusFinal);
}

} // namespace

QString StatusImportacaoSucesso() {
    return QStringLiteral("Importação concluída com sucesso");
}
QString StatusImportacaoSemDados() {
    return QStringLiteral("Importação concluída mas sem dados disponíveis");
}
QString StatusImportacaoInconsistente() {
    return QStringLiteral("Importação concluída com inconsistências");
}

TResultadoImportacao sbImportarFormatoSelecionadoClick(Context& ctx, const TJanelaImportacao& janela) {
    TResultadoImportacao r;
    Run run(ctx.ProcessoFonte);
    const QString nome = escolheFonte(ctx, run, janela);
    if (nome.isEmpty() || !preparaImportacao(ctx, janela, nome))
        return r;

    // Opening of the report.
    userPort().status(QStringLiteral("Processando..."));
    QString erroRelatorio;
    if (!ComandaProcesso(cpAbre, run.Processo, ctx.Parametros.TabelasFontes_InconsistenciasFonte, &erroRelatorio)) {
        userPort().message(QStringLiteral("Ocorreu um erro ao tentar abrir o arquivo selecionado!\n\n") + erroRelatorio,
                           UserPort::Icon::Error);
        ComandaProcesso(cpFecha, run.Processo);
        return r;
    }
    r.abriuRelatorio = true;

    // Import.
    ctx.ConsiderarProcedimentoDados = false;
    DefineCaptionDeclaranteSelecionado(true);
    ctx.dm->cdsDados.setFiltered(false);
    ctx.dm->cdsDados.setFilter({});
    estagio(ctx, QStringLiteral("18"));
    const Carga c = carrega(ctx, run, nome, r);

    encerra(ctx, run, janela, c, r);
    return r;
}
