/*
 * Drives ComandaProcesso through whole report runs and checks the text files it leaves: the report
 * and the duplicates CSV. init gives each test a fresh ProgramaDeTeste answering through a
 * UsuarioComTitulos, one declarant with ID 7, a rebuilt cdsDados, a selected segment and a
 * 1234-byte source file. Each test sends cpAbre, line commands and cpFecha to ProcessoFonte or
 * ProcessoMidia. It then reads the files back as Windows-1252 and compares them, masking the
 * header lines that change between runs.
 */
#include "uProcesso.h"

#include "Context.h"

#include "ArquivosDeTeste.h"
#include "FileSizeLimit.h"
#include "DataSet.h"
#include "ProgramaDeTeste.h"
#include "ScriptedUserPort.h"
#include "Windows1252.h"
#include "uDataModulo.h"
#include "uFuncoes.h"
#include "uSistema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <memory>

namespace {

// Remembers the captions of the questions too.
class UsuarioComTitulos : public ScriptedUserPort {
public:
    // Records the caption and default answer, then defers to ScriptedUserPort so its scripted
    // answers and question list still apply.
    bool question(const QString& text, const QString& caption, bool defaultYes) override {
        captions << caption;
        defaultsYes << defaultYes;
        return ScriptedUserPort::question(text, caption, defaultYes);
    }
    QStringList captions;
    QList<bool> defaultsYes;
};

// The file's lines; the date and version lines, which change from run to run, end in "*".
QStringList linhasMascaradas(const QString& nome) {
    const QByteArray bytes = leArquivo(nome);
    // Splitting on CR LF leaves an empty last element when the file ends with CR LF, which is why
    // expected lists end with an empty string.
    QStringList linhas = fromWindows1252(bytes).split(QStringLiteral("\r\n"));
    // left(30) keeps label, dots, colon and space: the 13 letters of "Processado em", 15 dots and
    // ": " make 30.
    for (QString& l : linhas)
        if (l.startsWith(QStringLiteral("Processado em")) || l.startsWith(QStringLiteral("Versão do aplicativo")))
            l = l.left(30) + QLatin1Char('*');
    return linhas;
}

} // namespace

class TestProcesso : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void relatorioCompleto();
    void relatorioSemAchadoNaoFica();
    void relatorioSemIestEComOrientacaoXlsx();
    void totaisComSeparadorDeMilhares();
    void linhaDeDuplicacao_data();
    void linhaDeDuplicacao();
    void cancelamentoValeAteOProximoComando_data();
    void cancelamentoValeAteOProximoComando();
    void cancelamentoPorEsc();
    void escRecusadoContinua();
    void geracaoNaoApagaDuplicacoesDaImportacao();
    void falhasDeArquivo();
    void codigosSemEfeito();
    void discoCheioMantemArquivosAnteriores_data();
    void discoCheioMantemArquivosAnteriores();

private:
    QString relatorio(const QString& nome) const { return ctx().DirInconsistencias + QLatin1Char('/') + nome; }

    // cleanup resets the program before the user it was given; ctx() dereferences m_programa, so
    // it works only between init and cleanup.
    std::unique_ptr<UsuarioComTitulos> m_user;
    std::unique_ptr<ProgramaDeTeste> m_programa;
    Context& ctx() const { return m_programa->contexto(); }
};

void TestProcesso::init() {
    m_user = std::make_unique<UsuarioComTitulos>();
    m_programa = std::make_unique<ProgramaDeTeste>(m_user.get());
    QVERIFY(m_programa->isValid());

    // This declarant, ID 7, is what cpAbre copies into idDeclaranteProcessado and
    // IdDeclaranteMovido and prints as name, CNPJ and IEST.
    DataSet& d = ctx().dm->cdsDeclarantes;
    QVERIFY(d.append());
    d.setValue("ID", 7);
    d.setValue("CNPJ", "12345678000195");
    d.setValue("IEST", "1234567890123");
    d.setValue("XNOME", "Comércio & Cia");
    QVERIFY2(d.post(), qPrintable(d.lastError()));

    DataSet& t = ctx().dm->cdsDados;
    LimpaDataSet(t);
    t.addField(FieldDef::of("CPROD", FieldType::String, 60));
    t.addField(FieldDef::of("XPROD", FieldType::String, 120));
    t.addField(FieldDef::of("CD_MD5", FieldType::String, 32));
    t.createDataSet();

    ctx().SegmentoSelecionado.setDsDescricao(QStringLiteral("01 - Bebidas alcoólicas, exceto cerveja e chope"));
    ctx().ArquivoDeOrigemDosDadosSelecionado = QStringLiteral("KVT_H_01_12345678000195_20250101.xml");
    ctx().ArqErrosDuplicacoes = relatorio(QStringLiteral("KVT_H_01_12345678000195_20250101_Duplicacoes.csv"));
    QFile fonte(ctx().DirImportacao + QLatin1Char('/') + ctx().ArquivoDeOrigemDosDadosSelecionado);
    QVERIFY(fonte.open(QIODevice::WriteOnly));
    // 1234 bytes make the header show a thousands separator, "1.234 bytes".
    fonte.write(QByteArray(1234, 'x'));
    fonte.close();
    // Index 1 leaves out the XLSX guidance block; relatorioSemIestEComOrientacaoXlsx sets 0 to get
    // it.
    ctx().IndiceTipoArquivo = 1;
}

void TestProcesso::cleanup() {
    m_programa.reset(); // its context closes a report a failed test left open
    m_user.reset();
}

// Every kind of line gets its own counter, and cpDuplicado also raises the context's qtDuplicados
// and writes a CSV row. Each tag is padded to 15 columns, a cpLinha text is written bare, and an
// empty one gives an empty line.
void TestProcesso::relatorioCompleto() {
    const QString nome = relatorio(QStringLiteral("KVT_H_01_12345678000195_20250101_InconsistenciasFonte.txt"));
    TProcesso& p = ctx().ProcessoFonte;
    QVERIFY(ComandaProcesso(cpAbre, p, nome));
    QVERIFY(RelatorioAberto(p));
    QCOMPARE(p.ArquivoAlvo, nome);
    QCOMPARE(p.idDeclaranteProcessado, 7);
    QCOMPARE(p.IdDeclaranteMovido, 7);
    QVERIFY(ComandaProcesso(cpErro, p, "Item 1 - CPROD vazio"));
    QVERIFY(ComandaProcesso(cpAviso, p, "Item 2 - preço alto"));
    QVERIFY(ComandaProcesso(cpDuplicado, p, "Item 3 - |A1|Água; mineral|"));
    QVERIFY(ComandaProcesso(cpTabela, p, "linha de tabela"));
    QVERIFY(ComandaProcesso(cpLinha, p, "texto livre"));
    QVERIFY(ComandaProcesso(cpLinha, p, ""));
    QVERIFY(ComandaProcesso(cpFecha, p));
    QVERIFY(!RelatorioAberto(p));
    QCOMPARE(p.erros, 1);
    QCOMPARE(p.avisos, 1);
    QCOMPARE(p.duplicatas, 1);
    QCOMPARE(p.tabDados, 1);
    QCOMPARE(ctx().qtDuplicados, 1);

    // Ten header lines, a 250-dash rule, the findings, a second rule and four totals right-aligned
    // in ten columns, "         1" being nine spaces and the digit.
    const QStringList esperado = {
        "Referência..................: TABELA DE ORVELIM",
        "Arquivo-fonte nome..........: KVT_H_01_12345678000195_20250101.xml",
        "Arquivo-fonte localização...: " + ctx().DirImportacao,
        "Arquivo-fonte tamanho.......: 1.234 bytes",
        "Processado em...............: *",
        "Declarante - Nome...........: Comércio & Cia",
        "Declarante - CNPJ...........: 12345678/0001-95",
        "Declarante - IEST...........: 123456789-0123",
        "Segmento....................: 01 - Bebidas alcoólicas, exceto cerveja e chope",
        "Versão do aplicativo........: *",
        QString(250, '-'),
        "Inconsistências e outras informações auxiliares:",
        "",
        "Erro ->        Item 1 - CPROD vazio",
        "Aviso ->       Item 2 - preço alto",
        "Duplicado ->   Item 3 - |A1|Água; mineral|",
        "Tabela ->      linha de tabela",
        "texto livre",
        "",
        QString(250, '-'),
        "Erros......................... :          1 - impede a geração da mídia.",
        "Avisos........................ :          1 - não impede a geração da mídia.",
        "Tabela........................ :          1 - não impede a geração da mídia.",
        "Duplicações................... :          1 - não impede a geração da mídia.",
        "", // the last line ends with CR LF too
    };
    QCOMPARE(linhasMascaradas(nome), esperado);
    // Windows-1252 bytes, not UTF-8.
    QVERIFY(leArquivo(nome).contains("Refer\xeancia"));

    // The CSV row drops the semicolon inside the text, turns each bar into a semicolon and loses
    // the "- " before the first bar, so "Item 3 - |A1|Água; mineral|" becomes "Item 3 ;A1;Água
    // mineral;".
    QCOMPARE(fromWindows1252(leArquivo(ctx().ArqErrosDuplicacoes)),
             QStringLiteral("Seq.Item;CPROD;XPROD;\r\nItem 3 ;A1;Água mineral;\r\n"));
}

// Table rows and plain lines are counted but keep no report: cpFecha deletes it unless a finding
// such as a warning was written.
void TestProcesso::relatorioSemAchadoNaoFica() {
    const QString nome = relatorio(QStringLiteral("so_tabela.txt"));
    // The report of an earlier run stays until this one closes, and goes with it.
    QVERIFY(gravaArquivo(nome, "relatório anterior"));
    QVERIFY(ComandaProcesso(cpAbre, ctx().ProcessoFonte, nome));
    QVERIFY(ComandaProcesso(cpTabela, ctx().ProcessoFonte, "só tabela"));
    QVERIFY(ComandaProcesso(cpLinha, ctx().ProcessoFonte, "linha simples"));
    QVERIFY(QFile::exists(nome));
    QVERIFY(ComandaProcesso(cpFecha, ctx().ProcessoFonte));
    QVERIFY(!QFile::exists(nome));
    QCOMPARE(ctx().ProcessoFonte.tabDados, 1);
    // The duplicates file stays, with its header alone.
    QCOMPARE(leArquivo(ctx().ArqErrosDuplicacoes), QByteArray("Seq.Item;CPROD;XPROD;\r\n"));

    // One warning keeps it.
    QVERIFY(ComandaProcesso(cpAbre, ctx().ProcessoFonte, nome));
    QVERIFY(ComandaProcesso(cpAviso, ctx().ProcessoFonte, "um aviso"));
    QVERIFY(ComandaProcesso(cpFecha, ctx().ProcessoFonte));
    QVERIFY(QFile::exists(nome));
}

void TestProcesso::relatorioSemIestEComOrientacaoXlsx() {
    ctx().dm->cdsDeclarantes.edit();
    ctx().dm->cdsDeclarantes.setValue("IEST", QVariant());
    QVERIFY(ctx().dm->cdsDeclarantes.post());
    ctx().IndiceTipoArquivo = 0;
    const QString nome = relatorio(QStringLiteral("xlsx.txt"));
    QVERIFY(ComandaProcesso(cpAbre, ctx().ProcessoFonte, nome));
    QVERIFY(ComandaProcesso(cpErro, ctx().ProcessoFonte, "x"));
    QVERIFY(ComandaProcesso(cpFecha, ctx().ProcessoFonte));
    const QStringList linhas = linhasMascaradas(nome);
    QCOMPARE(linhas.at(7), QStringLiteral("Declarante - IEST...........: Não informada ou não exigida"));
    const QStringList bloco = {
        QString(250, '-'),
        "Orientação para tipos XLSX (Excel):",
        "Considerar a criação das planilhas Excel SEM linhas em branco além da última linha com dados válidos.",
        "Linhas em branco, com indicadores de erros pelo relatório, representam situações de linhas adicionadas com "
        "alguma célula não nula (\"vazia\") em que há processo normal de validação.",
        "Para facilitar esta tarefa acesse o arquivo-fonte Excel, clique na 1a coluna numerada, da primeira linha em "
        "branco de cada planilha e pressione CTRL+SHIFT+SETA ABAIXO para selecionar tudo a partir daí, tecle "
        "<Delete>, e reprocesse.",
        "Com esse procedimento dispensa-se a verificação de quantas linhas, visualmente sem valores, contém algum "
        "preenchimento com valor \"vazio\".",
        QString(230, '='),
        "Inconsistências e outras informações auxiliares:",
        "",
        "Erro ->        x",
    };
    QCOMPARE(linhas.mid(10, bloco.size()), bloco);
}

// 1234 errors print as "1.234" in the same ten columns; the totals line is second from last
// because of the empty element after the final CR LF.
void TestProcesso::totaisComSeparadorDeMilhares() {
    const QString nome = relatorio(QStringLiteral("muitos.txt"));
    QVERIFY(ComandaProcesso(cpAbre, ctx().ProcessoMidia, nome));
    for (int i = 0; i < 1234; ++i)
        QVERIFY(ComandaProcesso(cpErro, ctx().ProcessoMidia, QString::number(i)));
    QVERIFY(ComandaProcesso(cpFecha, ctx().ProcessoMidia));
    QCOMPARE(linhasMascaradas(nome).at(linhasMascaradas(nome).size() - 2),
             QStringLiteral("Erros......................... :      1.234 - impede a geração da mídia."));
}

// Semicolons vanish and bars become semicolons ("a|b;c|d" gives "a;bc;d"), the "- " before the
// first bar goes, and text with neither passes unchanged.
void TestProcesso::linhaDeDuplicacao_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("linha");
    QTest::newRow("ponto e vírgula e barras") << "a|b;c|d"
                                              << "a;bc;d";
    QTest::newRow("traço antes da barra") << "Item 9 - |X|Y|"
                                          << "Item 9 ;X;Y;";
    QTest::newRow("sem separadores") << "abc"
                                     << "abc";
}

void TestProcesso::linhaDeDuplicacao() {
    QFETCH(QString, texto);
    QFETCH(QString, linha);
    QVERIFY(ComandaProcesso(cpAbre, ctx().ProcessoFonte, relatorio("dup.txt")));
    QVERIFY(ComandaProcesso(cpDuplicado, ctx().ProcessoFonte, texto));
    QVERIFY(ComandaProcesso(cpFecha, ctx().ProcessoFonte));
    // Element 0 is the header, so element 1 is the one duplicate's row.
    QCOMPARE(fromWindows1252(leArquivo(ctx().ArqErrosDuplicacoes)).split("\r\n").at(1), linha);
}

// Each cancel code is followed by a second command, 93 after 91 and 1 after the rest. The
// cancelled text is never written, and the next command clears cancelado while tipoCancelamento
// keeps the code.
void TestProcesso::cancelamentoValeAteOProximoComando_data() {
    QTest::addColumn<int>("cancela");
    QTest::addColumn<int>("seguinte");
    for (int c : {11, 21, 31, 91, 92, 95})
        QTest::newRow(qPrintable(QString::number(c))) << c << (c == 91 ? 93 : 1);
}

void TestProcesso::cancelamentoValeAteOProximoComando() {
    QFETCH(int, cancela);
    QFETCH(int, seguinte);
    const QString nome = relatorio("cancel.txt");
    QVERIFY(ComandaProcesso(cpAbre, ctx().ProcessoFonte, nome));
    QVERIFY(ComandaProcesso(cancela, ctx().ProcessoFonte, "não escrito"));
    QVERIFY(ctx().ProcessoFonte.cancelado);
    QCOMPARE(ctx().ProcessoFonte.tipoCancelamento, cancela);
    QVERIFY(ComandaProcesso(seguinte, ctx().ProcessoFonte, "depois"));
    QVERIFY(!ctx().ProcessoFonte.cancelado);
    QCOMPARE(ctx().ProcessoFonte.tipoCancelamento, cancela);
    QVERIFY(ComandaProcesso(cpErro, ctx().ProcessoFonte, "fim"));
    QVERIFY(ComandaProcesso(cpFecha, ctx().ProcessoFonte));
    QVERIFY(!fromWindows1252(leArquivo(nome)).contains("não escrito"));
}

// The third poll sees Esc, and the scripted yes confirms it. Polls 1 and 2 return false, so
// records 1 and 2 are written. Poll 3 asks once, captioned "Interrupção de Tarefa" with No as
// default, and returns true, stopping the loop at 2. Confirming sets interrompido, cancelado, type
// 11 and run.Cancelado.
void TestProcesso::cancelamentoPorEsc() {
    const QString nome = relatorio("esc.txt");
    QVERIFY(ComandaProcesso(cpAbre, ctx().ProcessoFonte, nome));
    m_user->escapeAtPoll = 3;
    m_user->answers = {true};
    Run run(ctx().ProcessoFonte);
    int registros = 0;
    while (registros < 10 && !InterrompeSePedido(run)) {
        QVERIFY(ComandaProcesso(cpErro, ctx().ProcessoFonte, QString::number(++registros)));
    }
    QCOMPARE(registros, 2);
    QCOMPARE(m_user->questions, QStringList{"Confirma cancelamento?"});
    QCOMPARE(m_user->captions, QStringList{"Interrupção de Tarefa"});
    QCOMPARE(m_user->defaultsYes, QList<bool>{false});
    QVERIFY(ctx().ProcessoFonte.interrompido);
    QVERIFY(ctx().ProcessoFonte.cancelado);
    QCOMPARE(ctx().ProcessoFonte.tipoCancelamento, 11);
    QVERIFY(run.Cancelado);

    // A later report line ends the per-command flag, not the run's interruption.
    QVERIFY(ComandaProcesso(cpLinha, ctx().ProcessoFonte, "depois"));
    QVERIFY(!ctx().ProcessoFonte.cancelado);
    QVERIFY(ctx().ProcessoFonte.interrompido);
    // Once interrupted, polling keeps returning true without asking again; only a new Run plus
    // cpAbre clears it.
    QVERIFY(InterrompeSePedido(run));
    QCOMPARE(m_user->questions.size(), 1); // not asked again
    QVERIFY(ComandaProcesso(cpFecha, ctx().ProcessoFonte));
    QVERIFY(ctx().ProcessoFonte.interrompido); // the caller reads it after closing

    // The next run starts clean.
    Run seguinte(ctx().ProcessoFonte);
    QVERIFY(ComandaProcesso(cpAbre, ctx().ProcessoFonte, nome));
    QVERIFY(!ctx().ProcessoFonte.interrompido);
    QVERIFY(!seguinte.Cancelado);
    QVERIFY(!InterrompeSePedido(seguinte));
    QVERIFY(ComandaProcesso(cpFecha, ctx().ProcessoFonte));
}

// A declined Esc makes the poll return false and sets none of the three flags, so the run goes on.
void TestProcesso::escRecusadoContinua() {
    QVERIFY(ComandaProcesso(cpAbre, ctx().ProcessoMidia, relatorio("esc_nao.txt")));
    m_user->escapeAtPoll = 1;
    m_user->answers = {false};
    Run run(ctx().ProcessoMidia);
    QVERIFY(!InterrompeSePedido(run));
    QCOMPARE(m_user->questions.size(), 1);
    QVERIFY(!ctx().ProcessoMidia.interrompido);
    QVERIFY(!ctx().ProcessoMidia.cancelado);
    QVERIFY(!run.Cancelado);
    QVERIFY(ComandaProcesso(cpFecha, ctx().ProcessoMidia));
}

// A ProcessoMidia run must leave the CSV written by ProcessoFonte byte for byte, while its own
// report, holding an error, stays.
void TestProcesso::geracaoNaoApagaDuplicacoesDaImportacao() {
    QVERIFY(ComandaProcesso(cpAbre, ctx().ProcessoFonte, relatorio("fonte.txt")));
    QVERIFY(ComandaProcesso(cpDuplicado, ctx().ProcessoFonte, "Item 1 - |A|B|"));
    QVERIFY(ComandaProcesso(cpFecha, ctx().ProcessoFonte));
    const QByteArray duplicacoes = leArquivo(ctx().ArqErrosDuplicacoes);
    QCOMPARE(duplicacoes, QByteArray("Seq.Item;CPROD;XPROD;\r\nItem 1 ;A;B;\r\n"));

    const QString midia = relatorio("midia.txt");
    QVERIFY(ComandaProcesso(cpAbre, ctx().ProcessoMidia, midia));
    QVERIFY(ComandaProcesso(cpErro, ctx().ProcessoMidia, "erro da geração"));
    QVERIFY(ComandaProcesso(cpFecha, ctx().ProcessoMidia));
    QCOMPARE(leArquivo(ctx().ArqErrosDuplicacoes), duplicacoes);
    QVERIFY(QFile::exists(midia));
}

// Opening a report in a folder that does not exist fails, names the path in the error and leaves
// nothing open.
void TestProcesso::falhasDeArquivo() {
    QString erro;
    const QString semPasta = m_programa->path() + "/nao_existe/relatorio.txt";
    QVERIFY(!ComandaProcesso(cpAbre, ctx().ProcessoMidia, semPasta, &erro));
    QVERIFY(erro.contains(semPasta));
    QVERIFY(!RelatorioAberto(ctx().ProcessoMidia));

    // Writing without an open report: refused, nothing counted, the cancel flag still follows the command.
    ctx().ProcessoMidia.erros = 0;
    QVERIFY(!ComandaProcesso(cpErro, ctx().ProcessoMidia, "x", &erro));
    QVERIFY(!erro.isEmpty());
    QCOMPARE(ctx().ProcessoMidia.erros, 0);
    // cpCancela succeeds with no report open; the failing cpFecha still clears the flag it set.
    QVERIFY(ComandaProcesso(cpCancela, ctx().ProcessoMidia));
    QVERIFY(ctx().ProcessoMidia.cancelado);
    QVERIFY(!ComandaProcesso(cpFecha, ctx().ProcessoMidia, {}, &erro));
    QVERIFY(!ctx().ProcessoMidia.cancelado);
}

// cpZera sets the error count and idDeclaranteProcessado back to 0 but leaves tabDados at 1; code
// 42 is accepted and changes nothing checked here.
void TestProcesso::codigosSemEfeito() {
    const QString nome = relatorio("zera.txt");
    QVERIFY(ComandaProcesso(cpAbre, ctx().ProcessoFonte, nome));
    QVERIFY(ComandaProcesso(cpErro, ctx().ProcessoFonte, "e"));
    QVERIFY(ComandaProcesso(cpTabela, ctx().ProcessoFonte, "t"));
    QVERIFY(ComandaProcesso(cpZera, ctx().ProcessoFonte));
    QCOMPARE(ctx().ProcessoFonte.erros, 0);
    QCOMPARE(ctx().ProcessoFonte.tabDados, 1);
    QCOMPARE(ctx().ProcessoFonte.idDeclaranteProcessado, 0);
    QVERIFY(ComandaProcesso(42, ctx().ProcessoFonte, "ignorado"));
    QVERIFY(ComandaProcesso(cpFecha, ctx().ProcessoFonte));
    QVERIFY(!QFile::exists(nome)); // counters were reset: no finding left
}

// With 400 rows under 4096 bytes the disk fills while writing, so both earlier files stay. With 2
// rows under 600 bytes only the final flush fails: the short CSV fits and replaces its
// predecessor, but the report does not.
void TestProcesso::discoCheioMantemArquivosAnteriores_data() {
    QTest::addColumn<int>("duplicados");
    QTest::addColumn<qint64>("limite");         // the room left on the disk, for each file
    QTest::addColumn<bool>("novasDuplicacoes"); // the new duplicates file fits whole
    QTest::newRow("full while writing") << 400 << qint64(4096) << false;
    QTest::newRow("full at the last flush") << 2 << qint64(600) << true;
}

// The disk fills up while the report is written: the earlier report stays, the closing says which file could not be
// written, and every finding still counts.
void TestProcesso::discoCheioMantemArquivosAnteriores() {
    QFETCH(int, duplicados);
    QFETCH(qint64, limite);
    QFETCH(bool, novasDuplicacoes);
    const QString nome = relatorio(QStringLiteral("KVT_H_01_12345678000195_20250101_InconsistenciasFonte.txt"));
    const QString duplicacoes = ctx().ArqErrosDuplicacoes;
    const QByteArray relatorioAnterior = "relat\xf3rio anterior\r\n";
    const QByteArray duplicacoesAnteriores = "Seq.Item;CPROD;XPROD;\r\nItem 9 ;X;Y;\r\n";
    QVERIFY(gravaArquivo(nome, relatorioAnterior));
    QVERIFY(gravaArquivo(duplicacoes, duplicacoesAnteriores));
    TProcesso& p = ctx().ProcessoFonte;
    QString erro;
    bool fechou = true;
    {
        // The limit holds only inside this block, so the checks below read and list files without
        // it.
        FileSizeLimit disco(limite);
        QVERIFY(disco.active());
        // Results are ignored here since writes may fail once the disk is full; only the closing
        // result and error are checked.
        ComandaProcesso(cpAbre, p, nome);
        for (int i = 1; i <= duplicados; ++i)
            ComandaProcesso(cpDuplicado, p, QStringLiteral("Item %1 - |A%1|Água mineral|").arg(i));
        fechou = ComandaProcesso(cpFecha, p, {}, &erro);
    }
    QVERIFY(!fechou);
    // The error names the report with native separators, so nome is converted the same way.
    QVERIFY2(erro.contains(QDir::toNativeSeparators(nome)), qPrintable(erro));
    // falhaGravacao keeps the same text for the caller to read after closing.
    QCOMPARE(p.falhaGravacao, erro);
    QVERIFY(!RelatorioAberto(p));
    QCOMPARE(p.duplicatas, duplicados);
    QVERIFY(p.ArquivoAlvo.isEmpty()); // the earlier report is not this run's
    // The earlier report's bytes survive unchanged.
    QCOMPARE(leArquivo(nome), relatorioAnterior);
    // The CSV is replaced only when the new one was written whole; otherwise the earlier content
    // remains.
    if (novasDuplicacoes)
        QCOMPARE(leArquivo(duplicacoes),
                 QByteArray("Seq.Item;CPROD;XPROD;\r\nItem 1 ;A1;\xc1gua mineral;\r\nItem 2 ;A2;\xc1gua mineral;\r\n"));
    else
        QCOMPARE(leArquivo(duplicacoes), duplicacoesAnteriores);
    // No temporary file is left beside them.
    QStringList esperados{QFileInfo(nome).fileName(), QFileInfo(duplicacoes).fileName()};
    // Sorted to match the name-ordered listing, which must hold only these two files.
    esperados.sort();
    QCOMPARE(QDir(ctx().DirInconsistencias).entryList(QDir::Files, QDir::Name), esperados);
}

// Runs every private slot without a GUI application, since nothing here draws or opens windows.
QTEST_GUILESS_MAIN(TestProcesso)
#include "TestProcesso.moc"
