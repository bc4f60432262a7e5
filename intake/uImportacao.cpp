#include "uImportacao.h"

#include "DataSet.h"
#include "FormatoBR.h"
#include "UserPort.h"
#include "uDadosLeiaute.h"
#include "uDataModulo.h"
#include "uDeclarantes.h"
#include "uFunString.h"
#include "uFuncoes.h"
#include "uGravaValorCampo.h"
#include "uHash.h"
#include "uImportaXml.h"
#include "uLeiautes.h"
#include "uNomeFonte.h"
#include "uProcesso.h"
#include "uSistema.h"
#include "uTabelasXml.h"

#include <QDate>
#include <QFile>

QStringList slEstagios;
QString ArquivoEPathDeOrigemDosDadosSelecionado;
QString ArquivoDeOrigemSemExtensao;
int qtErrosFormatoCasasDecimais = 0;

namespace {

void estagio(const QString& codigo) {
    slEstagios << QStringLiteral("fPrincipal Processo - ") + codigo;
}

QString mensagemArquivoAusente(const QString& nome) {
    return QStringLiteral("O arquivo esperado para importação (") + nome +
           QStringLiteral(") não foi localizado na pasta ...\\") + RetornaUltimoBlocoDoPath(DirImportacao) +
           QStringLiteral(" criada abaixo da pasta-raiz da aplicação.") + "\n\n" +
           QStringLiteral("Certifique-se quanto aos parâmetros selecionados: ") + "\n" +
           QStringLiteral("1. Modo operacional (Homologação/Produção),") + "\n" +
           QStringLiteral("2. Opção de formato (.xml, .txt. xlsx),") + "\n" +
           QStringLiteral("3. Exercício de referência,") + "\n" + QStringLiteral("4. Mes de referência,") + "\n" +
           QStringLiteral("5. Segmento atualmente configurado no cadastro.") + "\n\n" +
           QStringLiteral("Esses parâmetros são utilizados na formação do nome do arquivo-fonte da importação.");
}

QString indisponivel(const QString& nome, const QString& formato) {
    return QStringLiteral("A importação de arquivos-fontes no formato ") + formato +
           QStringLiteral(" não está disponível nesta versão do aplicativo.\n\nArquivo selecionado: ") + nome;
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

TResultadoImportacao sbImportarFormatoSelecionadoClick(const TJanelaImportacao& janela) {
    TResultadoImportacao r;
    auto chama = [](const auto& f, auto&&... a) {
        if (f)
            f(a...);
    };

    // 1. Options of the declarant.
    const TOpcoesDeclarante opcoes = LeOpcoesDeclarante(ParametrosCadastro.CNPJ);
    ModoOperacional = opcoes.modoOperacao;
    IndiceTipoArquivo = opcoes.opcaoFormato;
    SeparadorDecimais = opcoes.separadorDecimais;
    chama(janela.opcoesRestauradas);
    qtDuplicados = 0;

    // 2. Chooser.
    const QString formato = CaptionOpcaoFormato(IndiceTipoArquivo);
    const QString padrao = PadraoArquivoFonte(CaptionModoOperacao(ModoOperacional).at(0),
                                              ParametrosCadastro.CD_SEGMENTO, ParametrosCadastro.CNPJ, formato);
    QString nome;
    if (!janela.escolheArquivo || !janela.escolheArquivo(padrao, nome) || nome.isEmpty())
        return r;

    // 3. Names.
    ArquivoDeOrigemDosDadosSelecionado = nome;
    ArquivoEPathDeOrigemDosDadosSelecionado = DirImportacao + "/" + nome;
    ArquivoDeOrigemSemExtensao = NomeSemExtensao(nome, formato);
    modoIdentificadorAdicionalPotencial =
        ModoIdentificadorAdicional(ParametrosCadastro.CD_SEGMENTO_APLICADO, nome, formato);

    // 4. Name checks.
    const QDate hoje = Parametros.Hoje.isValid() ? Parametros.Hoje.date() : QDate::currentDate();
    const QString recusaNome =
        ChecaNomeArquivoFonte(nome, formato, ModoOperacional == 1, modoIdentificadorAdicionalPotencial, hoje);
    if (!recusaNome.isEmpty()) {
        userPort().message(recusaNome);
        return r;
    }

    // 5. Duplicates file.
    {
        QString dup = nome;
        const qsizetype at = dup.indexOf(formato, 0, Qt::CaseInsensitive);
        if (at >= 0)
            dup.replace(at, formato.size(), QStringLiteral("_Duplicacoes.csv"));
        ArqErrosDuplicacoes = DirInconsistencias + "/" + dup;
    }

    // 6. Preparation.
    const QString caminho = ArquivoEPathDeOrigemDosDadosSelecionado;
    LocalizaRegistroDeclarante(ListBoxDeclarantes);
    GeraNomesDestinoXml(nome);
    Periodo = RetornaPeriodoCorrente(nome, hoje);
    if (!CarregaLeiautes(false, SegmentoSelecionado.CdCodigoAplicado))
        return r;
    QString erroTabela;
    if (!PreparaDataSetDados(dm->cdsDados, &erroTabela)) {
        estagio(QStringLiteral("14-B"));
        if (!erroTabela.isEmpty())
            userPort().message(QStringLiteral("Ocorreu um erro ao tentar abrir o arquivo selecionado!\n\n") +
                                   erroTabela,
                               UserPort::Icon::Error);
        return r;
    }
    estagio(QStringLiteral("P-11"));
    qtErrosFormatoCasasDecimais = 0;
    estagio(QStringLiteral("P-12"));
    const qint64 tamanhoInicial = xFileSize(caminho);
    const DataSet& cad = dm->cdsDeclarantes;
    QString recusa;
    if (tamanhoInicial > TamanhoMaximoFonte)
        recusa = QStringLiteral("Tamanho do arquivo selecionado ") +
                 FormatoBR::formatNumber(double(tamanhoInicial), "#,##0") +
                 QStringLiteral(" bytes, incompatível para o propósito desta importaçao!");
    else if (!cad.isActive() || cad.isEmpty())
        recusa =
            QStringLiteral("Tabela de dados de Declarantes vazia.\n\nPara prosseguir é necessário incluir os dados "
                           "básicos de um Declarante!\n\nClique OK para acessar a guia "
                           "<Declarantes-Cadastro>\n\nEm caso de dúvidas consulte o manual.");
    else if (cad.state() == DataSet::State::Insert || cad.state() == DataSet::State::Edit)
        recusa = QStringLiteral("Há um registro da tabela de Declarantes em fase de inclusão/edição e não confirmado "
                                "ainda!");
    else if (!QFile::exists(caminho))
        recusa = mensagemArquivoAusente(nome);
    if (recusa.isEmpty()) {
        slEstagios << QStringLiteral("Selecao Arquivo-Fonte Confirmada - 12-B");
        const QString achados = ValidacaoBasicaDeclarante(dm->cdsDeclarantes);
        if (!achados.isEmpty()) {
            userPort().message(achados);
            chama(janela.mostraPagina, 0);
            estagio(QStringLiteral("13-A"));
            return r;
        }
    }
    if (!recusa.isEmpty()) {
        estagio(QStringLiteral("14-A"));
        userPort().message(recusa);
        return r;
    }

    // 7. Opening of the report.
    userPort().status(QStringLiteral("Processando..."));
    QString erroRelatorio;
    if (!ComandaProcesso(cpAbre, ProcessoFonte, Parametros.TabelasFontes_InconsistenciasFonte, &erroRelatorio)) {
        userPort().message(QStringLiteral("Ocorreu um erro ao tentar abrir o arquivo selecionado!\n\n") + erroRelatorio,
                           UserPort::Icon::Error);
        ComandaProcesso(cpFecha, ProcessoFonte);
        return r;
    }
    r.abriuRelatorio = true;

    // 8. Import.
    const qint64 tamanho = xFileSize(caminho);
    bool resultado = false;
    bool falhou = false; // an importer (or the lack of one) failed without an error line
    ConsiderarProcedimentoDados = false;
    DefineCaptionDeclaranteSelecionado(true);
    dm->cdsDados.setFiltered(false);
    dm->cdsDados.setFilter({});
    estagio(QStringLiteral("18"));
    const QString extensao = Periodo.dsExtensaoFonte;
    [&] {
        if (!extensao.isEmpty() && nome.toLower().contains(extensao + extensao)) {
            userPort().message(
                QStringLiteral("A extensão do arquivo selecionado apresenta de forma replicada no nome do arquivo "
                               "selecionado ") +
                nome + "\n\n" + extensao + extensao + "\n\n" +
                QStringLiteral("Renomeie o arquivo de modo que apareça somente uma extensão") + "\n\n" +
                QStringLiteral("No diretório de origem pode aparecer somente como uma extensão dependendo da "
                               "configuração de exibição de pastas do Windows Explorer."));
            return;
        }
        if (!QFile::exists(caminho)) {
            userPort().message(QStringLiteral("Arquivo ") + nome +
                               QStringLiteral(" não disponível na pasta ...\\Arquivos_Importação") + "\n\n" +
                               QStringLiteral("Consulte o manual para mais detalhes sobre \"como obter os dados da "
                                              "Tabela de Orvelim\"."));
            estagio(QStringLiteral("18-A"));
            return;
        }
        const qsizetype barra = DirImportacao.lastIndexOf('/');
        const QString pasta = (barra >= 0 ? DirImportacao.mid(barra) : DirImportacao).left(30);
        if (!userPort().question(QStringLiteral("Arquivo selecionado: ") + nome +
                                     QStringLiteral(" disponibilizado na pasta ..") + pasta + "\n\n" +
                                     QStringLiteral("Clique SIM para carregar os dados do arquivo-fonte"),
                                 QStringLiteral("Importações")))
            return;
        if (tamanho > TamanhoMaximoImportacao) {
            userPort().message(QStringLiteral("O tamanho em arquivo ") + nome + " (" + QString::number(tamanho) +
                               QStringLiteral("), a princípio, incompativel para o propósito destas importações!") +
                               "\n\n" +
                               QStringLiteral("Certificar quanto ao conteúdo informado no arquivo-fonte ou a "
                                              "possibilidade de duplicações de registros"));
            return;
        }
        if (extensao.contains(QLatin1String(".xlsx"))) {
            userPort().message(indisponivel(nome, QStringLiteral(".XLSX")), UserPort::Icon::Warning);
            falhou = true;
        } else if (extensao == QLatin1String(".xml") && tamanho < TamanhoMaximoXmlDocumento) {
            resultado = ImportaTabelasDoXml(caminho);
            falhou = !resultado;
        } else if (extensao == QLatin1String(".xml")) {
            userPort().message(indisponivel(nome, QStringLiteral(".XML de 10.000.000 bytes ou mais")),
                               UserPort::Icon::Warning);
            falhou = true;
        } else if (extensao == QLatin1String(".txt")) {
            userPort().message(indisponivel(nome, QStringLiteral(".TXT")), UserPort::Icon::Warning);
            falhou = true;
        }
        // A cancelled run saves nothing.
        if (resultado && !ProcessoFonte.interrompido) {
            estagio(QStringLiteral("19-A"));
            QString erroGravacao;
            r.tabelaGravada = GravarTabelasParaXml(Parametros.TabelasCarga_xml, false, &erroGravacao);
            if (!r.tabelaGravada) {
                userPort().message(erroGravacao, UserPort::Icon::Error);
                falhou = true;
            }
            estagio(QStringLiteral("19-B"));
        }
    }();

    // 10. Inner closing.
    ConsiderarProcedimentoDados = true;
    userPort().progress(0, 0);
    userPort().status({});

    // 11. Outer closing.
    if (ProcessoFonte.erros > 0 || ProcessoFonte.duplicatas > 0) {
        ComandaProcesso(cpLinha, ProcessoFonte, QString());
        ComandaProcesso(cpLinha, ProcessoFonte,
                        QStringLiteral("Dúvidas gerais quanto ao processo de importação, ver manual em seu tópico "
                                       "\"OBTENDO OS DADOS DAS ALTERAÇÕES NA TABELA DE ORVELIM\""));
    }
    ComandaProcesso(cpFecha, ProcessoFonte);
    r.sucesso = ProcessoFonte.erros == 0 && !falhou && !ProcessoFonte.interrompido;
    // A run that failed without counting an error leaves no usable table either: mark it broken off, so that the
    // generation refuses it as it refuses a cancelled one.
    if (falhou)
        ProcessoFonte.interrompido = true;
    chama(janela.mostraPagina, r.sucesso && resultado ? 1 : 0);
    const QString relatorio = Parametros.TabelasFontes_InconsistenciasFonte;
    if (ProcessoFonte.erros + ProcessoFonte.avisos + ProcessoFonte.duplicatas > 0 && QFile::exists(relatorio))
        chama(janela.mostraRelatorio, relatorio);
    else if (QFile::exists(relatorio))
        QFile::remove(relatorio);
    if (ListBoxDeclarantes.ItemIndex >= 0 && ListBoxDeclarantes.ItemIndex < ListBoxDeclarantes.Items.size() && CONFIG)
        CONFIG->writeString(QStringLiteral("PARAMETROS"), QStringLiteral("ImportacaoAtual"),
                            GeraMD5Texto(ListBoxDeclarantes.Items.at(ListBoxDeclarantes.ItemIndex).trimmed()));
    if (r.sucesso && !dm->cdsDados.isEmpty()) {
        r.statusFinal = StatusImportacaoSucesso();
    } else if (r.sucesso) {
        r.statusFinal = StatusImportacaoSemDados();
        r.statusVermelho = true;
    } else {
        r.statusFinal = StatusImportacaoInconsistente();
        r.statusVermelho = true;
    }
    userPort().status(r.statusFinal);
    return r;
}
