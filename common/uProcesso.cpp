/*
 * Keeps the processing report of a run, and for the context's import record also its duplicates
 * file. ComandaProcesso is the single entry point: it either queues a command in `retidos` or
 * hands it to executa, which opens, writes, counts or closes. Opening goes through abre and
 * criaArquivo, each line through escreveLinha, and the closing through fecha and fechaArquivo. The
 * first write failure is kept in `falhaGravacao` and cancels that file's temporary copy, so the
 * closing fails and leaves the earlier file in place. fecha writes the totals, drops a report
 * without findings and commits both files.
 */
#include "uProcesso.h"

#include "AtomicWrite.h"
#include "Context.h"
#include "FormatoBR.h"
#include "UserPort.h"
#include "Windows1252.h"
#include "uDataModulo.h"
#include "uFunString.h"
#include "uFuncoes.h"
#include "uSistema.h"
#include "uValidacoes.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <memory>

namespace {

void defineErro(QString* erro, const QString& texto) {
    if (erro)
        *erro = texto;
}

// Checked before a counter is raised, so a command given while the report is closed counts nothing
// and returns false.
bool relatorioAberto(const TProcesso& p, QString* erro) {
    if (p.tfInconsistencias && p.tfInconsistencias->isOpen())
        return true;
    defineErro(erro, QStringLiteral("O relatório de processamento não está aberto."));
    return false;
}

// Writes one line; the first line a file refuses is remembered for the closing, which then keeps the earlier file.
bool escreveLinha(TProcesso& p, QSaveFile* arquivo, const QString& linha, QString* erro) {
    if (!arquivo || !arquivo->isOpen()) {
        defineErro(erro, QStringLiteral("O relatório de processamento não está aberto."));
        return false;
    }
    QString motivo;
    // Each line is converted to Windows-1252 and gets CR LF appended, so "abc" becomes five bytes.
    if (writeAll(*arquivo, toWindows1252(linha) + "\r\n", &motivo))
        return true;
    const QString texto = QStringLiteral("Não foi possível gravar o arquivo %1: %2")
                              .arg(QDir::toNativeSeparators(arquivo->fileName()), motivo);
    // Only the first failure is kept, so the closing message names the first file that lost a line
    // even when later writes fail too.
    if (p.falhaGravacao.isEmpty())
        p.falhaGravacao = texto;
    arquivo->cancelWriting(); // a file that lost a line never takes the earlier one's place
    defineErro(erro, texto);
    return false;
}

bool criaArquivo(std::shared_ptr<QSaveFile>& arquivo, const QString& nome, QString* erro) {
    if (arquivo && arquivo->isOpen())
        arquivo->cancelWriting(); // a report left open by an earlier run never became whole
    arquivo = std::make_shared<QSaveFile>(nome);
    if (!arquivo->open(QIODevice::WriteOnly)) {
        defineErro(erro, QStringLiteral("Não foi possível criar o arquivo %1: %2")
                             .arg(QDir::toNativeSeparators(nome), arquivo->errorString()));
        // Dropping the pointer on failure makes a later fechaArquivo see no file and succeed.
        arquivo.reset();
        return false;
    }
    return true;
}

// Puts a complete file in the place of the earlier one; a file that lost a line, or whose last bytes do not reach
// the disk, is discarded and the earlier one stays.
bool fechaArquivo(TProcesso& p, std::shared_ptr<QSaveFile>& arquivo, QString* erro) {
    // A file never created, one that could not be opened, or a report already discarded by fecha
    // counts as closed without error.
    if (!arquivo)
        return true;
    bool ok = true;
    if (arquivo->isOpen()) {
        QString texto;
        // The writer lambda adds no bytes, so this call only concludes what escreveLinha already
        // wrote to the temporary file.
        ok = saveThrough(
            *arquivo, *arquivo, [](QIODevice&, QString*) { return true; }, &texto);
        if (!ok && p.falhaGravacao.isEmpty())
            p.falhaGravacao = texto;
    }
    // `erro` receives the first failure of the run, which can be another file's failure rather
    // than this one's.
    if (!ok)
        defineErro(erro, p.falhaGravacao);
    // Reset on every path, so a second fecha finds nothing left to close.
    arquivo.reset();
    return ok;
}

QString rotulo(const QString& texto, int largura) {
    return PadLeft(texto, largura, QLatin1Char('.'));
}

QString linhaCabecalho(const QString& texto, const QString& valor) {
    // Labels are padded to width 28 in the header and 30 in the totals, so the values line up in
    // one column.
    return rotulo(texto, 28) + QStringLiteral(": ") + valor;
}

QString valorDeclarante(const Context& ctx, const char* campo) {
    // Without a data module or an active declarants dataset, every declarant field of the header
    // is empty.
    if (!ctx.dm || !ctx.dm->cdsDeclarantes.isActive())
        return QString();
    return ctx.dm->cdsDeclarantes.text(QLatin1String(campo));
}

int idDeclaranteAtual(const Context* ctx) {
    // 0 means no declarant can be read.
    if (!ctx || !ctx->dm || !ctx->dm->cdsDeclarantes.isActive())
        return 0;
    return ctx->dm->cdsDeclarantes.value(QStringLiteral("ID")).toInt();
}

QString linhaTotal(const QString& texto, int quantidade, bool impede) {
    // The count is grouped by "#,##0" and padded to 10 characters. Only the errors line is marked
    // as one that stops the media generation.
    return rotulo(texto, 30) + QStringLiteral(" : ") +
           PadR(FormatoBR::formatNumber(quantidade, QStringLiteral("#,##0")), 10) +
           (impede ? QStringLiteral(" - impede a geração da mídia.")
                   : QStringLiteral(" - não impede a geração da mídia."));
}

bool abre(TProcesso& p, const QString& texto, QString* erro) {
    p.ArquivoAlvo = texto;
    // Counters are zeroed before the file is created, so a failed opening still leaves them at
    // zero.
    p.erros = p.avisos = p.tabDados = p.duplicatas = 0;
    p.idDeclaranteProcessado = idDeclaranteAtual(p.contexto);
    p.IdDeclaranteMovido = p.idDeclaranteProcessado;
    // A new task starts: a cancellation of an earlier one no longer counts.
    p.interrompido = false;
    p.falhaGravacao.clear();
    if (!criaArquivo(p.tfInconsistencias, texto, erro))
        return false;
    QStringList linhas;
    if (p.contexto)
        linhas = PreencheDadosDeclarante(*p.contexto);
    // Only file type index 0 gets the orientation block about workbooks, closed by a line of 230
    // '='.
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
    // Writing stops at the first refused line and the opening returns false.
    for (const QString& linha : std::as_const(linhas))
        if (!escreveLinha(p, p.tfInconsistencias.get(), linha, erro))
            return false;

    // Only an import keeps a duplicates file; a generation must not wipe the one its import left.
    if (!p.contexto || &p != &p.contexto->ProcessoFonte)
        return true;
    if (!criaArquivo(p.tfDuplicacoes, p.contexto->ArqErrosDuplicacoes, erro))
        return false;
    QString cabecalho = QStringLiteral("Seq.Item;");
    if (p.contexto->dm) {
        const DataSet& dados = p.contexto->dm->cdsDados;
        // The last field is skipped. With 5 fields the header is "Seq.Item;" followed by the names
        // of fields 0 to 3.
        for (int i = 0; i + 1 < dados.fieldCount(); ++i)
            cabecalho += dados.field(i).name + QLatin1Char(';');
    }
    return escreveLinha(p, p.tfDuplicacoes.get(), cabecalho, erro);
}

bool fecha(TProcesso& p, QString* erro) {
    p.IdDeclaranteMovido = p.idDeclaranteProcessado;
    // The closing line and the totals are still written when an earlier line failed. Each total is
    // written only while every write so far succeeded.
    bool ok = escreveLinha(p, p.tfInconsistencias.get(), QString(250, QLatin1Char('-')), erro);
    const struct {
        const char* texto;
        int quantidade;
        bool impede;
    } totais[] = {{"Erros", p.erros, true},
                  {"Avisos", p.avisos, false},
                  {"Tabela", p.tabDados, false},
                  {"Duplicações", p.duplicatas, false}};
    // Zero counts are left out. With 0 errors and 3 warnings, only the "Avisos" line appears.
    for (const auto& t : totais)
        if (ok && t.quantidade > 0)
            ok = escreveLinha(p, p.tfInconsistencias.get(),
                              linhaTotal(QString::fromUtf8(t.texto), t.quantidade, t.impede), erro);
    QString erroFecha;
    // Table lines do not count here, so a report holding only "Tabela ->" lines is discarded.
    const bool semAchados = p.erros + p.avisos + p.duplicatas == 0;
    if (semAchados && p.tfInconsistencias && p.tfInconsistencias->isOpen()) {
        // A report without findings is not kept: neither the new one nor the one it replaces.
        p.tfInconsistencias->cancelWriting();
        p.tfInconsistencias.reset();
    }
    if (!fechaArquivo(p, p.tfInconsistencias, &erroFecha) && ok) {
        ok = false;
        defineErro(erro, erroFecha);
    }
    // The duplicates file is closed even when the report's closing failed. `erro` keeps the first
    // failure.
    if (!fechaArquivo(p, p.tfDuplicacoes, &erroFecha) && ok) {
        ok = false;
        defineErro(erro, erroFecha);
    }
    // A report without findings also removes the earlier report at the same path.
    if (semAchados && !p.ArquivoAlvo.isEmpty() && QFile::exists(p.ArquivoAlvo))
        QFile::remove(p.ArquivoAlvo);
    // A failure recorded at any point of the run, even one already returned by its own command,
    // makes the closing fail.
    if (!p.falhaGravacao.isEmpty()) {
        ok = false;
        defineErro(erro, p.falhaGravacao);
        p.ArquivoAlvo.clear();
    }
    return ok;
}

bool executa(int codigo, TProcesso& p, const QString& texto, QString* erro) {
    switch (codigo) {
    case cpAbre:
        return abre(p, texto, erro);
    case cpErro:
        if (!relatorioAberto(p, erro))
            return false;
        ++p.erros;
        return escreveLinha(p, p.tfInconsistencias.get(), PadL(QStringLiteral("Erro ->"), 15) + texto, erro);
    case cpAviso:
        if (!relatorioAberto(p, erro))
            return false;
        ++p.avisos;
        return escreveLinha(p, p.tfInconsistencias.get(), PadL(QStringLiteral("Aviso ->"), 15) + texto, erro);
    case cpDuplicado: {
        // The context's duplicates count rises before the open check, so it counts even when the
        // report is closed.
        if (p.contexto)
            ++p.contexto->qtDuplicados;
        if (!relatorioAberto(p, erro))
            return false;
        ++p.duplicatas;
        bool ok = escreveLinha(p, p.tfInconsistencias.get(), PadL(QStringLiteral("Duplicado ->"), 15) + texto, erro);
        if (!p.tfDuplicacoes)
            return ok; // a run without a duplicates file (generation) reports the line only
        // Example: "a;b - |c|d" loses its ';' to give "ab - |c|d", then "- |" becomes ';' to give
        // "ab ;c|d", and finally every '|' becomes ';' to give "ab ;c;d".
        QString linha = texto;
        // One record per line: a line break inside a value becomes a blank.
        linha.replace(QLatin1Char('\r'), QLatin1Char(' '));
        linha.replace(QLatin1Char('\n'), QLatin1Char(' '));
        linha.remove(QLatin1Char(';'));
        linha.replace(QStringLiteral("- |"), QStringLiteral(";"));
        linha.replace(QLatin1Char('|'), QLatin1Char(';'));
        QString erroDuplicacoes;
        // A failure of the duplicates file reaches `erro` only when the report line itself was
        // written.
        if (!escreveLinha(p, p.tfDuplicacoes.get(), linha, &erroDuplicacoes) && ok) {
            ok = false;
            defineErro(erro, erroDuplicacoes);
        }
        return ok;
    }
    case cpLinha:
        // No open check here, but escreveLinha refuses a closed file with the same message.
        return escreveLinha(p, p.tfInconsistencias.get(), texto, erro);
    case cpZera:
        // `tabDados` is not reset by this command.
        p.erros = p.avisos = p.duplicatas = 0;
        p.cancelado = false;
        p.idDeclaranteProcessado = p.IdDeclaranteMovido = 0;
        return true;
    case cpMoveDeclarante: {
        const Tdm* modulo = p.contexto ? p.contexto->dm : nullptr;
        // The ID is read from the data dataset, not the declarants one, and is 0 when that dataset
        // is unavailable.
        p.IdDeclaranteMovido =
            (modulo && modulo->cdsDados.isActive()) ? modulo->cdsDados.value(QStringLiteral("ID")).toInt() : 0;
    }
        return true;
    case cpTabela:
        if (!relatorioAberto(p, erro))
            return false;
        ++p.tabDados;
        return escreveLinha(p, p.tfInconsistencias.get(), PadL(QStringLiteral("Tabela ->"), 15) + texto, erro);
    case cpFecha:
        return fecha(p, erro);
    default:
        return true; // the cancel codes and unknown codes write nothing
    }
}

} // namespace

QStringList PreencheDadosDeclarante(const Context& ctx) {
    const QString fonte = ctx.ArquivoDeOrigemDosDadosSelecionado;
    // The size is read from the import folder joined with the selected source name. The header
    // ends with a line of 250 '-'.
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
    // `erro` is cleared first, so a successful command leaves it empty.
    defineErro(erro, QString());
    bool ok = true;
    // A held command writes nothing and returns true. Only error commands raise `erros`, so the
    // run's watermark comparisons still work while lines are held.
    if (ProcessoAtivo.retidos) {
        ProcessoAtivo.retidos->emplace_back(paramProcesso, Texto);
        if (paramProcesso == cpErro)
            ++ProcessoAtivo.erros;
    } else {
        ok = executa(paramProcesso, ProcessoAtivo, Texto, erro);
    }
    // Runs for held commands too. Code 11 sets `cancelado` and `tipoCancelamento` to 11; a
    // following code 1 clears `cancelado` but leaves `tipoCancelamento` at 11.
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

QString MensagemRelatorioNaoGravado(const QString& erro) {
    return QStringLiteral("Um arquivo do relatório de processamento não pôde ser gravado por completo; o arquivo "
                          "anterior, se havia, foi mantido.\n\n") +
           erro;
}

bool RelatorioAberto(const TProcesso& processo) {
    return processo.tfInconsistencias && processo.tfInconsistencias->isOpen();
}

bool ConfirmaCancelamento(const Context& ctx) {
    // The user is asked only after Esc was pressed; otherwise the answer is false at once.
    if (!ctx.usuario().escapePressed())
        return false;
    return ctx.usuario().question(QStringLiteral("Confirma cancelamento?"), QStringLiteral("Interrupção de Tarefa"));
}

bool InterrompeSePedido(Run& run) {
    // Once interrupted, the run stops at every later check without asking the user again.
    if (run.Processo.interrompido)
        return true;
    if (!run.Processo.contexto || !ConfirmaCancelamento(*run.Processo.contexto))
        return false;
    run.Processo.interrompido = true;
    run.Cancelado = true;
    // The command's result is ignored. With `retidos` set, the cancellation is queued like any
    // other command.
    ComandaProcesso(cpCancela, run.Processo);
    return true;
}
