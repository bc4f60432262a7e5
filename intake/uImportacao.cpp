#include "uImportacao.h"

#include "Cadencia.h"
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
#include <QFileInfo>

#include <exception>
#include <utility>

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

QString mensagemPastaNoLugar(const Context& ctx, const QString& nome) {
    return QStringLiteral("O item selecionado (") + nome +
           QStringLiteral(") é uma pasta e não um arquivo-fonte.\n\nSelecione um arquivo da pasta ...\\") +
           RetornaUltimoBlocoDoPath(ctx.DirImportacao) + QStringLiteral(".");
}

// The text of a failure caught by the command.
QString textoDaFalha(const std::exception_ptr& falha) {
    try {
        std::rethrow_exception(falha);
    } catch (const std::exception& e) {
        const QString texto = QString::fromLocal8Bit(e.what());
        return texto.isEmpty() ? QStringLiteral("Erro não identificado.") : texto;
    } catch (...) {
        return QStringLiteral("Erro não identificado.");
    }
}

QDate hojeDe(const Context& ctx) {
    return ctx.Parametros.Hoje.isValid() ? ctx.Parametros.Hoje.date() : QDate::currentDate();
}

// Choice: the declarant's options, the chooser, the names and their checks. The chosen name, "" when the
// command ends here.
QString escolheFonte(Context& ctx, Run& run, const TJanelaImportacao& janela) {
    const TOpcoesDeclarante opcoes = LeOpcoesDeclarante(ctx, ctx.ParametrosCadastro.CNPJ);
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
        ctx.usuario().message(recusaNome);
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
    if (QFileInfo(caminho).isDir())
        return mensagemPastaNoLugar(ctx, nome);
    return QString();
}

// Preparation: the duplicates file's name, the register row, the derived names, the period, the layout and the
// rebuilt price table, then the checks before loading; the window kept alive between the steps. False when the
// command ends here.
bool preparaImportacao(Context& ctx, Run& run, const TJanelaImportacao& janela, const QString& nome) {
    Cadencia& cadencia = run.cadencia;
    cadencia.turno();
    const QString formato = CaptionOpcaoFormato(ctx.IndiceTipoArquivo);
    QString dup = nome;
    const qsizetype at = dup.indexOf(formato, 0, Qt::CaseInsensitive);
    if (at >= 0)
        dup.replace(at, formato.size(), QStringLiteral("_Duplicacoes.csv"));
    ctx.ArqErrosDuplicacoes = ctx.DirInconsistencias + "/" + dup;

    const QString caminho = ctx.ArquivoEPathDeOrigemDosDadosSelecionado;
    chama(janela.dica, EstadoDica::Oculta);
    LocalizaRegistroDeclarante(ctx, ctx.ListBoxDeclarantes);
    cadencia.turno();
    chama(janela.mostraAbrirFonte, QFileInfo(caminho).isFile());
    GeraNomesDestinoXml(ctx, nome);
    ctx.Periodo = RetornaPeriodoCorrente(nome, hojeDe(ctx));
    if (!CarregaLeiautes(ctx, false, ctx.SegmentoSelecionado.CdCodigoAplicado))
        return false;
    cadencia.turno();
    // The table is rebuilt empty: an earlier import's rows, which take a while to free, go first, piece by piece.
    if (ctx.dm->cdsDados.isActive())
        ctx.dm->cdsDados.emptyDataSet([&cadencia] { cadencia.turno(); });
    QString erroTabela;
    if (!PreparaDataSetDados(ctx, ctx.dm->cdsDados, &erroTabela)) {
        estagio(ctx, QStringLiteral("14-B"));
        // The user always learns why, even from a rebuild that gave no reason of its own.
        if (erroTabela.isEmpty())
            erroTabela = QStringLiteral("A tabela de preços do segmento %1 não pôde ser montada a partir do catálogo "
                                        "de leiautes.")
                             .arg(ctx.SegmentoSelecionado.CdCodigoAplicado);
        ctx.usuario().message(QStringLiteral("Ocorreu um erro ao tentar abrir o arquivo selecionado!\n\n") + erroTabela,
                              UserPort::Icon::Error);
        return false;
    }
    cadencia.turno();
    estagio(ctx, QStringLiteral("P-11"));
    estagio(ctx, QStringLiteral("P-12"));
    QString recusa = recusaPrevia(ctx, nome, caminho);
    if (recusa.isEmpty()) {
        ctx.slEstagios << QStringLiteral("Selecao Arquivo-Fonte Confirmada - 12-B");
        QString achados;
        try {
            achados = ValidacaoBasicaDeclarante(ctx, ctx.dm->cdsDeclarantes);
        } catch (...) {
            estagio(ctx, QStringLiteral("13-B"));
            recusa = QStringLiteral("Ocorreu um erro ao validar dados do Declarante!");
        }
        if (recusa.isEmpty() && !achados.isEmpty()) {
            ctx.usuario().message(achados);
            chama(janela.mostraPagina, 0);
            estagio(ctx, QStringLiteral("13-A"));
            return false;
        }
        if (recusa.isEmpty())
            return true;
    }
    estagio(ctx, QStringLiteral("14-A"));
    ctx.usuario().message(recusa);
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
    if (!QFileInfo(caminho).isFile()) {
        estagio(ctx, QStringLiteral("18-A"));
        return QStringLiteral("Arquivo ") + nome + QStringLiteral(" não disponível na pasta ...\\Arquivos_Importação") +
               "\n\n" +
               QStringLiteral("Consulte o manual para mais detalhes sobre \"como obter os dados da Tabela de "
                              "Orvelim\".");
    }
    const qsizetype barra = ctx.DirImportacao.lastIndexOf('/');
    const QString pasta = (barra >= 0 ? ctx.DirImportacao.mid(barra) : ctx.DirImportacao).left(30);
    if (!ctx.usuario().question(QStringLiteral("Arquivo selecionado: ") + nome +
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
    bool leu = false;       // an importer read the file: it posted a row, counted an error, succeeded or was called
                            // off (else the run was refused before anything of the file was taken in)
};

// The importer of the selected file's format for a file of `tamanho` bytes.
std::unique_ptr<Importer> importadorPara(const Context& ctx, const TJanelaImportacao& janela, qint64 tamanho) {
    return janela.importadorDoFormato ? janela.importadorDoFormato(ctx.Periodo.dsExtensaoFonte, tamanho)
                                      : ImportadorDoFormato(ctx.Periodo.dsExtensaoFonte, tamanho);
}

// Loading: the checks before it, the importer of the file's format and the saved working table. `importador` was
// chosen for the file's size `tamanhoAntes` before the confirmation; a file whose size changed since gets the
// importer of its new size.
Carga carrega(Context& ctx, Run& run, const TJanelaImportacao& janela, const QString& nome, TResultadoImportacao& r,
              std::unique_ptr<Importer> importador, qint64 tamanhoAntes) {
    Carga c;
    const QString caminho = ctx.ArquivoEPathDeOrigemDosDadosSelecionado;
    const qint64 tamanho = xFileSize(caminho);
    bool confirmado = true;
    const QString recusa = recusaCarga(ctx, nome, caminho, tamanho, confirmado);
    if (!recusa.isEmpty())
        ctx.usuario().message(recusa);
    if (!recusa.isEmpty() || !confirmado)
        return c;
    if (tamanho != tamanhoAntes)
        importador = importadorPara(ctx, janela, tamanho);
    if (importador) {
        // No media is generated from a table being filled: its button is out of reach until the importer returns,
        // also when it fails.
        // After an XML source the large button offers the generation over the window.
        struct OpcoesOcultas {
            const TJanelaImportacao& janela;
            const bool xml;
            OpcoesOcultas(const TJanelaImportacao& j, bool x) : janela(j), xml(x) { chama(janela.opcoesGerais, false); }
            ~OpcoesOcultas() {
                chama(janela.opcoesGerais, true);
                chama(janela.geracaoAposXml, xml);
            }
        } opcoesOcultas(janela, ctx.Periodo.dsExtensaoFonte.compare(QLatin1String(".xml"), Qt::CaseInsensitive) == 0);
        run.cadencia.turno();
        const ImportOutcome saida = importador->importa(ctx, run, caminho);
        if (!saida.mensagem.isEmpty())
            ctx.usuario().message(saida.mensagem, saida.icone);
        if (saida.mostraListaDeclarantes)
            chama(ctx.JanelaDeclarantes.mostraListaDeclarantes);
        r.erroLeitura = saida.erroLeitura;
        c.resultado = saida.sucesso;
        c.falhou = !saida.sucesso;
        // A file the importer refused (a workbook of one sheet, an XML file that does not parse) without counting an
        // error or posting a row ends as an empty run, as one refused for its size does; a run the user called off
        // stays a failed one.
        c.leu = !saida.nadaLido &&
                (saida.sucesso || run.Processo.erros > 0 || run.Cancelado || !ctx.dm->cdsDados.isEmpty());
    }
    // A cancelled run saves nothing.
    if (c.resultado && !run.Processo.interrompido) {
        run.cadencia.turno();
        estagio(ctx, QStringLiteral("19-A"));
        QString erroGravacao;
        r.tabelaGravada = GravarTabelasParaXml(ctx, ctx.Parametros.TabelasCarga_xml, false, &erroGravacao);
        if (!r.tabelaGravada) {
            ctx.usuario().message(erroGravacao, UserPort::Icon::Error);
            c.falhou = true;
        }
        estagio(ctx, QStringLiteral("19-B"));
    }
    return c;
}

// A failure while the file was loaded: the run is unsuccessful, the stages and the date of the failure are kept,
// and the user is asked to report it, told at which stage it happened and, after a failed version check, about the
// network.
void falhaNaCarga(Context& ctx, const QString& nome, const QString& texto, const TResultadoImportacao& r, Carga& c) {
    c.resultado = false;
    c.falhou = true;
    c.leu = true;
    // What the importer left half done: the row it was filling goes, and the grid follows the table again.
    DataSet& dados = ctx.dm->cdsDados;
    if (dados.state() == DataSet::State::Insert || dados.state() == DataSet::State::Edit)
        dados.cancel();
    while (dados.controlsDisabled())
        dados.enableControls();
    // The main window's message line named what the importer was at: it is over.
    ctx.usuario().mainMessage({});
    // The stage reached when the failure happened, before the handler's own.
    const QString avaliado = ctx.slEstagios.isEmpty() ? QString() : ctx.slEstagios.last();
    estagio(ctx, QStringLiteral("21-A"));
    const QString parametros = QStringLiteral("PARAMETROS");
    const int codigoRede = ctx.CONFIG ? ctx.CONFIG->readInteger(parametros, QStringLiteral("CodVer"), 0) : 0;
    ctx.ErroSocketRetornado = codigoRede;
    const QString rede = codigoRede != 0 ? QStringLiteral("Detectado erro de conexão com a rede de internet: código ") +
                                               QString::number(codigoRede) + QStringLiteral(" - Parse ") + r.erroLeitura
                                         : QString();
    if (ctx.CONFIG)
        ctx.CONFIG->writeString(parametros, QStringLiteral("OFF_NET"), FormatoBR::date(hojeDe(ctx)));
    estagio(ctx, QStringLiteral("21-B ") + rede);
    ctx.usuario().message(
        QStringLiteral("Ocorreu um erro ao tentar prosseguir!\n\nGentileza contatar o suporte anexando o "
                       "arquivo (") +
            nome + QStringLiteral(", objeto desta importação bem como esta janela de mensagem.") + "\n\n" +
            QStringLiteral("Estágio avaliado: ") + "\n" + avaliado + "\n\n" + texto + "\n\n" + rede,
        UserPort::Icon::Error);
}

// Closing: the report's closing, the page and report shown, the final status line.
void encerra(Context& ctx, Run& run, const TJanelaImportacao& janela, const Carga& c, TResultadoImportacao& r) {
    TProcesso& processo = run.Processo;
    run.cadencia.turno();
    ctx.ConsiderarProcedimentoDados = true;
    ctx.usuario().progress(0, 0);
    ctx.usuario().status({});

    if (processo.erros > 0 || processo.duplicatas > 0) {
        ComandaProcesso(cpLinha, processo, QString());
        ComandaProcesso(cpLinha, processo,
                        QStringLiteral("Dúvidas gerais quanto ao processo de importação, ver manual em seu tópico "
                                       "\"OBTENDO OS DADOS DAS ALTERAÇÕES NA TABELA DE ORVELIM\""));
    }
    QString erroRelatorio;
    const bool relatorioGravado = ComandaProcesso(cpFecha, processo, {}, &erroRelatorio);
    if (!relatorioGravado)
        ctx.usuario().message(MensagemRelatorioNaoGravado(erroRelatorio), UserPort::Icon::Error);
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
    // A report that could not be written leaves the earlier one in its place, which is not this run's to show.
    if (relatorioGravado) {
        if (processo.erros + processo.avisos + processo.duplicatas > 0 && QFile::exists(relatorio))
            chama(janela.mostraRelatorio, relatorio);
        else if (QFile::exists(relatorio))
            QFile::remove(relatorio);
    }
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
    ctx.usuario().status(r.statusFinal);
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
    if (nome.isEmpty())
        return r;
    bool preparada = false;
    try {
        preparada = preparaImportacao(ctx, run, janela, nome);
    } catch (...) {
        estagio(ctx, QStringLiteral("14-B"));
        ctx.usuario().message(QStringLiteral("Ocorreu um erro ao tentar abrir o arquivo selecionado!\n\n") +
                                  textoDaFalha(std::current_exception()),
                              UserPort::Icon::Error);
    }
    if (!preparada) {
        chama(janela.dica, EstadoDica::Restaurada);
        return r;
    }

    // Opening of the report: the run starts here, and an Esc pressed before it (on the chooser or a message) is not
    // a request to call it off.
    ctx.usuario().beginTask();
    chama(janela.dica, EstadoDica::Processando);
    ctx.usuario().status(QStringLiteral("Processando..."));
    QString erroRelatorio;
    if (!ComandaProcesso(cpAbre, run.Processo, ctx.Parametros.TabelasFontes_InconsistenciasFonte, &erroRelatorio)) {
        ctx.usuario().message(QStringLiteral("Ocorreu um erro ao tentar abrir o arquivo selecionado!\n\n") +
                                  erroRelatorio,
                              UserPort::Icon::Error);
        ComandaProcesso(cpFecha, run.Processo);
        chama(janela.dica, EstadoDica::Restaurada);
        return r;
    }
    r.abriuRelatorio = true;

    // Import, guarded: whatever fails in it ends in the failure handler, and the closing steps still run.
    Carga c;
    try {
        ctx.ConsiderarProcedimentoDados = false;
        DefineCaptionDeclaranteSelecionado(ctx, true);
        ctx.dm->cdsDados.setFiltered(false);
        ctx.dm->cdsDados.setFilter({});
        estagio(ctx, QStringLiteral("18"));
        const QString caminho = ctx.ArquivoEPathDeOrigemDosDadosSelecionado;
        // The importer may read the file ahead while its digest is taken; nothing of that shows before the run is
        // confirmed.
        const qint64 tamanho = xFileSize(caminho);
        std::unique_ptr<Importer> importador = importadorPara(ctx, janela, tamanho);
        if (importador)
            importador->antecipaLeitura(ctx, caminho);
        chama(janela.arquivoSelecionado,
              nome + QStringLiteral(" - Hash MD5: ") + GeraMD5Arquivo(caminho, [&run] { run.cadencia.turno(); }));
        c = carrega(ctx, run, janela, nome, r, std::move(importador), tamanho);
    } catch (...) {
        falhaNaCarga(ctx, nome, textoDaFalha(std::current_exception()), r, c);
    }

    encerra(ctx, run, janela, c, r);
    chama(janela.dica, EstadoDica::Restaurada);
    return r;
}
