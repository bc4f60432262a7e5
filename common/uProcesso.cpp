#include "uProcesso.h"

#include "Context.h"
#include "FormatoBR.h"
#include "UserPort.h"
#include "Windows1252.h"
#include "uDataModulo.h"
#include "uFunString.h"
#include "uFuncoes.h"
#include "uSistema.h"
#include "uValidacoes.h"

#include <QFile>
#include <QStringList>

#include <memory>

namespace {

void defineErro(QString* erro, const QString& texto) {
    if (erro)
        *erro = texto;
}

bool escreveLinha(QFile* arquivo, const QString& linha, QString* erro) {
    if (!arquivo || !arquivo->isOpen()) {
        defineErro(erro, QStringLiteral("O relatório de processamento não está aberto."));
        return false;
    }
    const QByteArray bytes = toWindows1252(linha) + "\r\n";
    if (arquivo->write(bytes) != bytes.size()) {
        defineErro(erro,
                   QStringLiteral("Erro ao gravar o arquivo %1: %2").arg(arquivo->fileName(), arquivo->errorString()));
        return false;
    }
    return true;
}

bool criaArquivo(std::shared_ptr<QFile>& arquivo, const QString& nome, QString* erro) {
    if (arquivo)
        arquivo->close();
    arquivo = std::make_shared<QFile>(nome);
    if (!arquivo->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        defineErro(erro, QStringLiteral("Não foi possível criar o arquivo %1: %2").arg(nome, arquivo->errorString()));
        arquivo.reset();
        return false;
    }
    return true;
}

bool fechaArquivo(std::shared_ptr<QFile>& arquivo, QString* erro) {
    if (!arquivo)
        return true;
    bool ok = arquivo->flush();
    if (!ok)
        defineErro(erro,
                   QStringLiteral("Erro ao gravar o arquivo %1: %2").arg(arquivo->fileName(), arquivo->errorString()));
    arquivo->close();
    arquivo.reset();
    return ok;
}

QString rotulo(const QString& texto, int largura) {
    return PadLeft(texto, largura, QLatin1Char('.'));
}

QString linhaCabecalho(const QString& texto, const QString& valor) {
    return rotulo(texto, 28) + QStringLiteral(": ") + valor;
}

QString valorDeclarante(const Context& ctx, const char* campo) {
    if (!ctx.dm || !ctx.dm->cdsDeclarantes.isActive())
        return QString();
    return ctx.dm->cdsDeclarantes.text(QLatin1String(campo));
}

int idDeclaranteAtual(const Context* ctx) {
    if (!ctx || !ctx->dm || !ctx->dm->cdsDeclarantes.isActive())
        return 0;
    return ctx->dm->cdsDeclarantes.value(QStringLiteral("ID")).toInt();
}

QString linhaTotal(const QString& texto, int quantidade, bool impede) {
    return rotulo(texto, 30) + QStringLiteral(" : ") +
           PadR(FormatoBR::formatNumber(quantidade, QStringLiteral("#,##0")), 10) +
           (impede ? QStringLiteral(" - impede a geração da mídia.")
                   : QStringLiteral(" - não impede a geração da mídia."));
}

bool abre(TProcesso& p, const QString& texto, QString* erro) {
    p.ArquivoAlvo = texto;
    p.erros = p.avisos = p.tabDados = p.duplicatas = 0;
    p.idDeclaranteProcessado = idDeclaranteAtual(p.contexto);
    p.IdDeclaranteMovido = p.idDeclaranteProcessado;
    // A new task starts: a cancellation of an earlier one no longer counts.
    p.interrompido = false;
    if (!criaArquivo(p.tfInconsistencias, texto, erro))
        return false;
    QStringList linhas;
    if (p.contexto)
        linhas = PreencheDadosDeclarante(*p.contexto);
    if (p.contexto && p.contexto->IndiceTipoArquivo == 0) {
        linhas << QStringLiteral("Orientação para tipos XLSX (Excel):")
               << QStringLiteral("Considerar a criação das planilhas Excel SEM linhas em branco além da última linha "
                                 "com dados válidos.")
               << QStringLiteral("Linhas em branco, com indicadores de erros pelo relatório, representam situações de "
                                 "linhas adicionadas com alguma célula não nula (\"vazia\") em que há processo normal "
                                 "de validação.")
               << QStringLiteral("Para facilitar esta tarefa acesse o arquivo-fonte Excel, clique na 1a coluna "
                                 "numerada, da primeira linha em branco de cada planilha e pressione "
                                 "CTRL+SHIFT+SETA ABAIXO para selecionar tudo a partir daí, tecle <Delete>, e "
                                 "reprocesse.")
               << QStringLiteral("Com esse procedimento dispensa-se a verificação de quantas linhas, visualmente sem "
                                 "valores, contém algum preenchimento com valor \"vazio\".")
               << QString(230, QLatin1Char('='));
    }
    linhas << QStringLiteral("Inconsistências e outras informações auxiliares:") << QString();
    for (const QString& linha : std::as_const(linhas))
        if (!escreveLinha(p.tfInconsistencias.get(), linha, erro))
            return false;

    // Only an import keeps a duplicates file; a generation must not wipe the one its import left.
    if (!p.contexto || &p != &p.contexto->ProcessoFonte)
        return true;
    if (!criaArquivo(p.tfDuplicacoes, p.contexto->ArqErrosDuplicacoes, erro))
        return false;
    QString cabecalho = QStringLiteral("Seq.Item;");
    if (p.contexto->dm) {
        const DataSet& dados = p.contexto->dm->cdsDados;
        for (int i = 0; i + 1 < dados.fieldCount(); ++i)
            cabecalho += dados.field(i).name + QLatin1Char(';');
    }
    return escreveLinha(p.tfDuplicacoes.get(), cabecalho, erro);
}

bool fecha(TProcesso& p, QString* erro) {
    p.IdDeclaranteMovido = p.idDeclaranteProcessado;
    bool ok = escreveLinha(p.tfInconsistencias.get(), QString(250, QLatin1Char('-')), erro);
    const struct {
        const char* texto;
        int quantidade;
        bool impede;
    } totais[] = {{"Erros", p.erros, true},
                  {"Avisos", p.avisos, false},
                  {"Tabela", p.tabDados, false},
                  {"Duplicações", p.duplicatas, false}};
    for (const auto& t : totais)
        if (ok && t.quantidade > 0)
            ok = escreveLinha(p.tfInconsistencias.get(), linhaTotal(QString::fromUtf8(t.texto), t.quantidade, t.impede),
                              erro);
    QString erroFecha;
    if (!fechaArquivo(p.tfInconsistencias, &erroFecha) && ok) {
        ok = false;
        defineErro(erro, erroFecha);
    }
    if (!fechaArquivo(p.tfDuplicacoes, &erroFecha) && ok) {
        ok = false;
        defineErro(erro, erroFecha);
    }
    if (p.erros + p.avisos + p.duplicatas == 0 && !p.ArquivoAlvo.isEmpty() && QFile::exists(p.ArquivoAlvo))
        QFile::remove(p.ArquivoAlvo);
    return ok;
}

bool executa(int codigo, TProcesso& p, const QString& texto, QString* erro) {
    switch (codigo) {
    case cpAbre:
        return abre(p, texto, erro);
    case cpErro:
        if (!escreveLinha(p.tfInconsistencias.get(), PadL(QStringLiteral("Erro ->"), 15) + texto, erro))
            return false;
        ++p.erros;
        return true;
    case cpAviso:
        if (!escreveLinha(p.tfInconsistencias.get(), PadL(QStringLiteral("Aviso ->"), 15) + texto, erro))
            return false;
        ++p.avisos;
        return true;
    case cpDuplicado: {
        if (p.contexto)
            ++p.contexto->qtDuplicados;
        if (!escreveLinha(p.tfInconsistencias.get(), PadL(QStringLiteral("Duplicado ->"), 15) + texto, erro))
            return false;
        ++p.duplicatas;
        if (!p.tfDuplicacoes)
            return true; // a run without a duplicates file (generation) reports the line only
        QString linha = texto;
        // One record per line: a line break inside a value becomes a blank.
        linha.replace(QLatin1Char('\r'), QLatin1Char(' '));
        linha.replace(QLatin1Char('\n'), QLatin1Char(' '));
        linha.remove(QLatin1Char(';'));
        linha.replace(QStringLiteral("- |"), QStringLiteral(";"));
        linha.replace(QLatin1Char('|'), QLatin1Char(';'));
        return escreveLinha(p.tfDuplicacoes.get(), linha, erro);
    }
    case cpLinha:
        return escreveLinha(p.tfInconsistencias.get(), texto, erro);
    case cpZera:
        p.erros = p.avisos = p.duplicatas = 0;
        p.cancelado = false;
        p.idDeclaranteProcessado = p.IdDeclaranteMovido = 0;
        return true;
    case cpMoveDeclarante: {
        const Tdm* modulo = p.contexto ? p.contexto->dm : nullptr;
        p.IdDeclaranteMovido =
            (modulo && modulo->cdsDados.isActive()) ? modulo->cdsDados.value(QStringLiteral("ID")).toInt() : 0;
    }
        return true;
    case cpTabela:
        if (!escreveLinha(p.tfInconsistencias.get(), PadL(QStringLiteral("Tabela ->"), 15) + texto, erro))
            return false;
        ++p.tabDados;
        return true;
    case cpFecha:
        return fecha(p, erro);
    default:
        return true; // the cancel codes and unknown codes write nothing
    }
}

} // namespace

QStringList PreencheDadosDeclarante(const Context& ctx) {
    const QString fonte = ctx.ArquivoDeOrigemDosDadosSelecionado;
    const qint64 tamanho = xFileSize(ctx.DirImportacao + QLatin1Char('/') + fonte);
    const QString iest = valorDeclarante(ctx, "IEST");
    QStringList linhas;
    linhas << linhaCabecalho(QStringLiteral("Referência"), QStringLiteral("TABELA DE ORVELIM"))
           << linhaCabecalho(QStringLiteral("Arquivo-fonte nome"), fonte)
           << linhaCabecalho(QStringLiteral("Arquivo-fonte localização"), ctx.DirImportacao)
           << linhaCabecalho(QStringLiteral("Arquivo-fonte tamanho"),
                             FormatoBR::formatNumber(double(tamanho), QStringLiteral("#,##0")) +
                                 QStringLiteral(" bytes"))
           << linhaCabecalho(QStringLiteral("Processado em"), FormatoBR::dateTime(QDateTime::currentDateTime()))
           << linhaCabecalho(QStringLiteral("Declarante - Nome"), valorDeclarante(ctx, "XNOME"))
           << linhaCabecalho(QStringLiteral("Declarante - CNPJ"), FormataCNPJ(valorDeclarante(ctx, "CNPJ")))
           << (iest.isEmpty()
                   ? linhaCabecalho(QStringLiteral("Declarante - IEST"), QStringLiteral("Não informada ou não exigida"))
                   : linhaCabecalho(QStringLiteral("Declarante - IEST"), FormataINSC(iest, QStringLiteral("QZ"))))
           << linhaCabecalho(QStringLiteral("Segmento"), ctx.SegmentoSelecionado.DsDescricao)
           << linhaCabecalho(QStringLiteral("Versão do aplicativo"), VersaoAtual()) << QString(250, QLatin1Char('-'));
    return linhas;
}

bool ComandaProcesso(int paramProcesso, TProcesso& ProcessoAtivo, const QString& Texto, QString* erro) {
    defineErro(erro, QString());
    bool ok = true;
    if (ProcessoAtivo.retidos) {
        ProcessoAtivo.retidos->emplace_back(paramProcesso, Texto);
        if (paramProcesso == cpErro)
            ++ProcessoAtivo.erros;
    } else {
        ok = executa(paramProcesso, ProcessoAtivo, Texto, erro);
    }
    switch (paramProcesso) {
    case 11:
    case 21:
    case 31:
    case 91:
    case 92:
    case 95:
        ProcessoAtivo.cancelado = true;
        ProcessoAtivo.tipoCancelamento = paramProcesso;
        break;
    default:
        ProcessoAtivo.cancelado = false;
    }
    return ok;
}

bool RelatorioAberto(const TProcesso& processo) {
    return processo.tfInconsistencias && processo.tfInconsistencias->isOpen();
}

bool ConfirmaCancelamento(const Context& ctx) {
    if (!ctx.usuario().escapePressed())
        return false;
    return ctx.usuario().question(QStringLiteral("Confirma cancelamento?"), QStringLiteral("Interrupção de Tarefa"));
}

bool InterrompeSePedido(Run& run) {
    if (run.Processo.interrompido)
        return true;
    if (!run.Processo.contexto || !ConfirmaCancelamento(*run.Processo.contexto))
        return false;
    run.Processo.interrompido = true;
    run.Cancelado = true;
    ComandaProcesso(cpCancela, run.Processo);
    return true;
}
