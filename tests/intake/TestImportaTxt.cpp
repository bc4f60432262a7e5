/*
 * Checks that the text import reads pipe-separated records encoded as Windows-1252, and that the
 * table writer produces a file the import can read back. Each test composes source lines with the
 * helpers below, encodes them in `importa` and hands the bytes to a fresh `ImportacaoDeTeste`.
 * Afterwards it inspects the result flags, the rows in `cdsDados` and the report body returned by
 * `corpo()`. The helpers `erro`, `duplicado` and `linhaN` rebuild the report's own prefixes and
 * paddings, so whole report lines can be compared exactly.
 */
#include "ArquivosDeTeste.h"
#include "Context.h"
#include "FonteXml.h"
#include "ImportacaoDeTeste.h"
#include "ScriptedUserPort.h"
#include "Windows1252.h"
#include "uDataModulo.h"
#include "uFunString.h"
#include "uGravaValorCampo.h"
#include "uHash.h"
#include "uImportaTxt.h"
#include "uImportacao.h"
#include "uProcesso.h"
#include "uSistema.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtTest>

// Typed text sources through the import command with no window, and the writer of the same format. Reports are read
// back from their files and compared line by line.
class TestImportaTxt : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls this before each test function runs, so every case starts with a new importer
    // and an empty report and table.
    void init();
    // Dropping the importer here keeps one case's table, report and recorded messages from
    // reaching the next.
    void cleanup();
    void cleanFile_data();
    void cleanFile();
    void recordTypes_data();
    void recordTypes();
    void titleFaults_data();
    void titleFaults();
    void recordCounts_data();
    void recordCounts();
    void otherDeclarant();
    void duplicates();
    void fewerAndMoreValues();
    void refusedEncoding_data();
    void refusedEncoding();
    void thousandFindings();
    void writerRoundTrip();
    void writerFailingDevice();
    void writerEmptyTable();

private:
    // Encodes each line to Windows-1252 and puts `fimDeLinha` after every line, the last one
    // included.
    TResultadoImportacao importa(const QStringList& linhas, const QByteArray& fimDeLinha = "\r\n");
    // Passes the bytes unchanged, so a test can feed encodings and byte sequences that `importa`
    // would never build.
    TResultadoImportacao importaBytes(const QByteArray& bytes);
    // The report lines the importer collected, which the tests compare against the strings built
    // by the helpers.
    QStringList corpo() const { return m_imp->corpo(); }

    // Owned here and replaced in `init`; `ctx()` reaches through it, so it must not be called
    // after `cleanup`.
    std::unique_ptr<ImportacaoDeTeste> m_imp;
    Context& ctx() const { return m_imp->contexto(); }
};

namespace {

// Every title ends in "|", so `"200|" + Titulos` is a complete title line that ends with a bar.
const QString Titulos = QStringLiteral("VA_AC|CPROD|XPROD|POT|CILIN|TPCOMB|ANOMOD|ANOFAB|NCM|CEST|CEAN|CEANTRIB|UCOM|"
                                       "UTRIB|VUNTRIB|CUF|INIC_TAB|INIC_TAB_ANTERIOR|");

// Same prefix and width as the report's error lines, so an expected line equals the report line
// character for character.
QString erro(const QString& texto) {
    return PadL(QStringLiteral("Erro ->"), 15) + texto;
}

// Prefix for duplicate findings, which appear in the report without making the import fail.
QString duplicado(const QString& texto) {
    return PadL(QStringLiteral("Duplicado ->"), 15) + texto;
}

// Closing text that the report puts after a blank line once its list of findings ends.
QString rodape() {
    return QStringLiteral("Dúvidas gerais quanto ao processo de importação, ver manual em seu tópico \"OBTENDO OS "
                          "DADOS DAS ALTERAÇÕES NA TABELA DE ORVELIM\"");
}

// Title line of the 100 record; it names the columns that the 111 line fills.
QString cabecalho100() {
    return QStringLiteral("100|CNPJ|IEST|XNOME|");
}
// The declarant values the importer checks against the registered declarant; `otherDeclarant`
// swaps the CNPJ to break that match.
QString valores111() {
    return QStringLiteral("111|") + FonteXml::Cnpj + "|" + FonteXml::Iest + "|" + FonteXml::Nome + "|";
}
QString cabecalho200() {
    return QStringLiteral("200|") + Titulos;
}

// A clean 211 record of product `n`.
QString linha211(int n) {
    // The year is computed on each call, so within one run every call with the same `n` yields the
    // same text, which the duplicate and digest checks depend on.
    const QString ano = QString::number(QDate::currentDate().year());
    // `%1` appears twice and both get the same padded value. For n = 1 that gives "P000001", "Sedã
    // modelo 000001" and "50001,50".
    return QStringLiteral("211|VA|P%1|Sedã modelo %1|120|1600|07|%2|%2|8703.23.10|01.043.00|||UN|UN|%3,50|QZ|"
                          "2026-03-01||")
        .arg(n, 6, 10, QLatin1Char('0'))
        .arg(ano)
        .arg(50000 + n);
}

QStringList arquivoLimpo(int produtos) {
    QStringList l{cabecalho100(), valores111(), cabecalho200()};
    for (int i = 1; i <= produtos; ++i)
        l << linha211(i);
    l << QStringLiteral("299|") + QString::number(produtos) + "|" << QStringLiteral("999|FIM|");
    return l;
}

// Rebuilds the report's line label, the number padded to 8 by `PadR`, as in "Linha 5".
QString linhaN(int n) {
    return QStringLiteral("Linha ") + PadR(QString::number(n), 8);
}

} // namespace

void TestImportaTxt::init() {
    m_imp = std::make_unique<ImportacaoDeTeste>(2);
    QVERIFY(m_imp->isValid());
}

void TestImportaTxt::cleanup() {
    m_imp.reset();
}

TResultadoImportacao TestImportaTxt::importaBytes(const QByteArray& bytes) {
    return m_imp->importa(FonteXml::nomeFonte(QStringLiteral(".txt")), bytes);
}

TResultadoImportacao TestImportaTxt::importa(const QStringList& linhas, const QByteArray& fimDeLinha) {
    QByteArray bytes(""); // not null: an empty list is an empty file
    // Each line is encoded separately, so a character such as "ã" becomes a single Windows-1252
    // byte.
    for (const QString& l : linhas)
        bytes += toWindows1252(l) + fimDeLinha;
    return importaBytes(bytes);
}

void TestImportaTxt::cleanFile_data() {
    // The same file is imported once with CR LF endings and once with bare LF endings.
    QTest::addColumn<QByteArray>("fimDeLinha");
    QTest::newRow("CR LF") << QByteArray("\r\n");
    QTest::newRow("LF") << QByteArray("\n");
}

void TestImportaTxt::cleanFile() {
    QFETCH(QByteArray, fimDeLinha);
    QStringList linhas = arquivoLimpo(3);
    linhas.insert(3, QString()); // an empty line is no record
    const TResultadoImportacao r = importa(linhas, fimDeLinha);
    QVERIFY2(r.sucesso, qPrintable(m_imp->relatorio + m_imp->user().lastMessage()));
    QVERIFY(r.tabelaGravada);
    QCOMPARE(r.statusFinal, StatusImportacaoSucesso());
    // A clean file writes nothing to the report.
    QVERIFY(m_imp->relatorio.isEmpty());
    DataSet& d = ctx().dm->cdsDados;
    QCOMPARE(d.recordCount(), 3);
    d.first();
    QCOMPARE(d.text("CPROD"), QStringLiteral("P000001"));
    QCOMPARE(d.text("XPROD"), QStringLiteral("Sedã modelo 000001"));
    // The source writes "8703.23.10", and the table keeps only the digits.
    QCOMPARE(d.text("NCM"), QStringLiteral("87032310"));
    // The source value "50001,50" uses a decimal comma and comes back as the number 50001.5.
    QCOMPARE(d.value("VUNTRIB").toDouble(), 50001.5);
    QCOMPARE(d.text("TPCOMB"), QStringLiteral("07"));
    // The digest of the whole line as read, in the program's text form.
    QCOMPARE(d.text("CD_MD5"), GeraMD5Texto(linha211(1)));
}

// Each record-type fault gives its exact line; the rows around it are still read.
void TestImportaTxt::recordTypes_data() {
    QTest::addColumn<QString>("linha");
    QTest::addColumn<QString>("mensagem");
    // Every message about an unknown record type ends with this list of accepted codes.
    const QString lista = QStringLiteral(") não contido na lista: 100| 200| 111| 211| 299| 999| ");
    QTest::newRow("leading bar") << QStringLiteral("|211|VA|")
                                 << QStringLiteral(" - Linha do registro NÃO deve "
                                                   "iniciar com a barra vertical \"|\".");
    // The message quotes the first four characters of the line: "{" gives "({", "211 VA" gives
    // "(211 ", "311|1|" gives "(311|". A line shorter than that ends with the bar hint instead of
    // "(Linha lida ...)".
    QTest::newRow("short") << QStringLiteral("{")
                           << QStringLiteral(" - Tipo de registro ({") + lista +
                                  QStringLiteral("- Use a barra separadora logo após o código");
    QTest::newRow("no bar after the code")
        << QStringLiteral("211 VA")
        << QStringLiteral(" - Tipo de registro (211 ") + lista + QStringLiteral("(Linha lida - 211 VA -> Ver Manual)");
    QTest::newRow("invoices") << QStringLiteral("311|1|")
                              << QStringLiteral(" - Tipo de registro (311|") + lista +
                                     QStringLiteral("(Linha lida - 311|1| -> Ver Manual)");
    QTest::newRow("instruction") << QStringLiteral("1ª coluna = Tipo")
                                 << QStringLiteral(" - Tipo de registro (1ª c") + lista +
                                        QStringLiteral("(Linha lida - 1ª coluna = Tipo -> Ver Manual)");
}

void TestImportaTxt::recordTypes() {
    QFETCH(QString, linha);
    QFETCH(QString, mensagem);
    QStringList linhas = arquivoLimpo(2);
    linhas.insert(4, linha); // line 5, between the two rows
    const TResultadoImportacao r = importa(linhas);
    QVERIFY(!r.sucesso);
    QVERIFY(!r.tabelaGravada);
    QCOMPARE(r.statusFinal, StatusImportacaoInconsistente());
    // The two clean rows are still stored, yet the table is not written because the file holds an
    // error.
    QCOMPARE(ctx().dm->cdsDados.recordCount(), 2);
    const QStringList c = corpo();
    // An error list is followed by the field-definition appendix, so the body has at least two
    // lines.
    QVERIFY(c.size() > 1);
    QCOMPARE(c.first(), erro(linhaN(5) + mensagem));
    // The field-definition appendix follows the errors instead of the record counts.
    QVERIFY(c.at(1).startsWith(PadL(QStringLiteral("Tabela ->"), 15)));
}

// A title line that misses a field: the first pass finds it (field followed by "|"), nothing else is read.
void TestImportaTxt::titleFaults_data() {
    QTest::addColumn<int>("indice");
    QTest::addColumn<QString>("linha");
    QTest::addColumn<QString>("campo");
    // The line is otherwise complete, but without a trailing bar "XNOME" is not found.
    QTest::newRow("XNOME without bar") << 0 << QStringLiteral("100|CNPJ|IEST|XNOME") << QStringLiteral("XNOME");
    QTest::newRow("IEST missing") << 0 << QStringLiteral("100|CNPJ|XNOME|") << QStringLiteral("IEST");
    QString semCest = cabecalho200();
    semCest.replace(QStringLiteral("|CEST|"), QStringLiteral("|"));
    // Index 2 is the 200 title line. Replacing "|CEST|" with "|" drops that title while every
    // other bar stays in place.
    QTest::newRow("CEST missing") << 2 << semCest << QStringLiteral("CEST");
    QString minusculas = cabecalho200();
    minusculas.replace(QStringLiteral("|CPROD|"), QStringLiteral("|cProd|"));
    // "cProd" is not accepted for "CPROD", so the title match here is case sensitive.
    QTest::newRow("lower case") << 2 << minusculas << QStringLiteral("CPROD");
}

void TestImportaTxt::titleFaults() {
    QFETCH(int, indice);
    QFETCH(QString, linha);
    QFETCH(QString, campo);
    QStringList linhas = arquivoLimpo(2);
    // Only the chosen title line is replaced; the rows are still there, but none of them may be
    // stored.
    linhas[indice] = linha;
    const TResultadoImportacao r = importa(linhas);
    QVERIFY(!r.sucesso);
    QCOMPARE(ctx().dm->cdsDados.recordCount(), 0);
    const QStringList c = corpo();
    QVERIFY(c.size() > 2);
    // `PadLeft` fills the field name with dots to 25 characters, as the report does.
    QCOMPARE(c.at(0), erro(QStringLiteral("Campo ") + PadLeft(campo, 25, '.') +
                           QStringLiteral(" não localizado na linha de declaração de colunas tipo (") + linha +
                           QStringLiteral(") ou não grafado corretamente.")));
    // A rule of 182 dashes ends the title findings.
    QCOMPARE(c.at(1), erro(QString(182, '-')));
}

// The record counts are judged only when nothing else failed.
void TestImportaTxt::recordCounts_data() {
    QTest::addColumn<QStringList>("linhas");
    QTest::addColumn<QStringList>("erros");
    const QString sem100 = QStringLiteral("Linha  de registro de cabeçalho tipo 100 (dados do Declarante <1-1>) - não "
                                          "encontrada no arquivo-fonte! Linhas de cabeçalho devem iniciar com 100| "
                                          "200| 300| ou 400|)");
    const QString sem111 = QStringLiteral("Linha  de registro tipo 111 (dados do Declarante <1-1>) não encontrada no "
                                          "arquivo-fonte!");
    // An empty file reports both the missing 100 line and the missing 111 line, in that order.
    QTest::newRow("empty file") << QStringList() << QStringList{sem100, sem111};
    QStringList dois100 = arquivoLimpo(1);
    // The titles are reordered, so this line is not an exact repeat; it is counted as a second 100
    // record rather than reported as a duplicate.
    dois100.insert(1, QStringLiteral("100|XNOME|CNPJ|IEST|"));
    QTest::newRow("two 100") << dois100
                             << QStringList{QStringLiteral("Linha  de registro de cabeçalho tipo 100 (dados do "
                                                           "Declarante <1-1>) - quantidade informada excede o "
                                                           "parâmetro esperado de 1 ocorrência!")};
    QStringList dois200 = arquivoLimpo(1);
    // Goes in at index 4, after the row and before 299. The extra "X|" makes it differ from the
    // first 200 line, so it counts as a second 200 record.
    dois200.insert(4, QStringLiteral("200|") + Titulos + "X|");
    QTest::newRow("two 200") << dois200
                             << QStringList{QStringLiteral("Linha  de registro de cabeçalho tipo 200 (operações de "
                                                           "recebimentos <1-1>) quantidade informada excede o "
                                                           "parâmetro esperado de 1 ocorrência!")};
    QStringList sem = arquivoLimpo(1);
    // Index 1 is the 111 line; without it no declarant values are present.
    sem.removeAt(1);
    QTest::newRow("no 111") << sem << QStringList{sem111};
}

void TestImportaTxt::recordCounts() {
    QFETCH(QStringList, linhas);
    QFETCH(QStringList, erros);
    const TResultadoImportacao r = importa(linhas);
    QVERIFY(!r.sucesso);
    QStringList esperado;
    for (const QString& e : erros)
        esperado << erro(e);
    // The whole body is compared, so the expected errors, the blank line and the footer must be
    // the only lines.
    esperado << QString() << rodape();
    QCOMPARE(corpo(), esperado);
}

void TestImportaTxt::otherDeclarant() {
    QStringList linhas = arquivoLimpo(2);
    // The CNPJ differs from the registered declarant while IEST and name still match, so only the
    // CNPJ is reported.
    linhas[1] = QStringLiteral("111|11444777000161|") + FonteXml::Iest + "|" + FonteXml::Nome + "|";
    const TResultadoImportacao r = importa(linhas);
    QVERIFY(!r.sucesso);
    QCOMPARE(ctx().dm->cdsDados.recordCount(), 0);
    QCOMPARE(corpo().value(0), erro(QStringLiteral("CNPJ do declarante não contido na linha tipo 111")));
}

// The exact line decides: a repeated line is a duplicate, a line differing in an accent is a row of its own.
void TestImportaTxt::duplicates() {
    QStringList linhas = arquivoLimpo(1);
    QString semAcento = linha211(1);
    semAcento.replace(QStringLiteral("Sedã"), QStringLiteral("Seda"));
    linhas.insert(4, linha211(1));
    linhas.insert(5, semAcento);
    linhas.insert(6, cabecalho100());
    const TResultadoImportacao r = importa(linhas);
    // Duplicates are reported but do not make the import fail.
    QVERIFY2(r.sucesso, qPrintable(m_imp->relatorio));
    // The original row and the unaccented line are stored; the exact repeat is not.
    QCOMPARE(ctx().dm->cdsDados.recordCount(), 2);
    QCOMPARE(corpo(), QStringList({duplicado(linhaN(5) + " Tipo 211| - informação duplicada: " + linha211(1)),
                                   duplicado(linhaN(7) + " Tipo 100| - informação duplicada: " + cabecalho100()),
                                   QString(), rodape()}));
}

// Missing values reach the rules as empty texts (an empty integer is an error); extra values are ignored.
void TestImportaTxt::fewerAndMoreValues() {
    // No rows yet; the short row goes in at index 3 (report item 4) and the long one at index 4.
    QStringList linhas = arquivoLimpo(0);
    QString curta = linha211(1);
    // For row 1 this keeps "211|VA|P000001|Sedã modelo 000001|120|", so CILIN and every later
    // field are missing.
    curta = curta.left(curta.indexOf(QStringLiteral("|1600|")) + 1); // up to POT
    linhas.insert(3, curta);
    // One value past the last title is appended; the row is still read in full.
    linhas.insert(4, linha211(2) + "extra|");
    const TResultadoImportacao r = importa(linhas);
    QVERIFY(!r.sucesso);
    // Both rows are stored even though the short one produced an error.
    QCOMPARE(ctx().dm->cdsDados.recordCount(), 2);
    // Row findings use an "Item" label with the number padded to 5, not the "Linha" label of
    // record-type findings.
    const QString item = QStringLiteral("Item ") + PadR("4", 5) + " Tipo 211";
    QCOMPARE(corpo().value(0), erro(item + QStringLiteral(" Campo: CILIN(). Valor inteiro deve conter somente dígitos. "
                                                          "Desconsiderar as posições decimais indicadas! Ex: 1234")));
    ctx().dm->cdsDados.last();
    QCOMPARE(ctx().dm->cdsDados.text("CPROD"), QStringLiteral("P000002"));
}

void TestImportaTxt::refusedEncoding_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("mensagem");
    // The clean file with CR LF endings, used as the base for the NUL and UTF-16 rows.
    QByteArray limpo;
    for (const QString& l : arquivoLimpo(1))
        limpo += toWindows1252(l) + "\r\n";
    QByteArray utf8;
    // UTF-8 encodes "ã" in two bytes, which is what the check detects.
    for (const QString& l : arquivoLimpo(1))
        utf8 += l.toUtf8() + "\r\n";
    QByteArray comNulo = limpo;
    comNulo.insert(10, '\0');
    QTest::newRow("UTF-8") << utf8 << QStringLiteral("codificação UTF-8");
    // Only the 100 line is kept, which is plain ASCII, so it is the byte-order mark alone that
    // gets the file refused.
    QTest::newRow("UTF-8 BOM, ASCII") << QByteArray("\xEF\xBB\xBF") + limpo.left(limpo.indexOf("111|"))
                                      << QStringLiteral("codificação UTF-8");
    // A zero byte is put at offset 10, inside the 100 line.
    QTest::newRow("NUL") << comNulo << QStringLiteral("caracteres nulos");
    // `fromLatin1` widens each byte to a 16-bit unit, so every ASCII character gains a zero byte.
    // That is why this row expects the nul-character message.
    QTest::newRow("UTF-16") << QByteArray("\xFF\xFE") +
                                   QByteArray(reinterpret_cast<const char*>(QString::fromLatin1(limpo).utf16()),
                                              limpo.size() * 2)
                            << QStringLiteral("caracteres nulos");
}

void TestImportaTxt::refusedEncoding() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, mensagem);
    const TResultadoImportacao r = importaBytes(bytes);
    QVERIFY(!r.sucesso);
    QVERIFY(!r.tabelaGravada);
    QCOMPARE(ctx().dm->cdsDados.recordCount(), 0);
    // The refusal goes to the user messages, not to the report, and the failure output shows all
    // of them.
    QVERIFY2(m_imp->user().messages.join('\n').contains(mensagem), qPrintable(m_imp->user().messages.join('\n')));
    // The message also names the source file.
    QVERIFY(m_imp->user().messages.join('\n').contains(FonteXml::nomeFonte(QStringLiteral(".txt"))));
}

void TestImportaTxt::thousandFindings() {
    QStringList linhas = arquivoLimpo(0);
    // Each row gets "x" for POT and "y" for CILIN, two findings per row. Inserting at index 3 each
    // time stores the rows in reverse order, which the counts ignore.
    for (int i = 1; i <= 600; ++i)
        linhas.insert(3, linha211(i).replace(QStringLiteral("|120|1600|"), QStringLiteral("|x|y|")));
    const TResultadoImportacao r = importa(linhas);
    QVERIFY(!r.sucesso);
    // Findings stop at 1000: 500 rows times two findings reaches the cap, so the table holds 500
    // rows.
    QCOMPARE(ctx().ProcessoFonte.erros, 1000);
    QCOMPARE(ctx().dm->cdsDados.recordCount(), 500);
}

// What the writer writes reads back: with its instruction block every block line is refused and the 100 record
// stops the reading; without it the table comes back whole.
void TestImportaTxt::writerRoundTrip() {
    // The writer needs rows in the table, so a clean file of three products is imported first.
    QVERIFY(importa(arquivoLimpo(3)).sucesso);
    QString erroGravacao;
    // The writer's output goes where the importer looks for the source file, so the second import
    // below reads it from disk.
    const QString caminho = ctx().DirImportacao + "/" + FonteXml::nomeFonte(QStringLiteral(".txt"));
    QVERIFY(GravarTabelasParaTxt(m_imp->contexto(), caminho, false, &erroGravacao));
    const QByteArray escrito = leArquivo(caminho);
    // The writer puts an instruction block first, starting with a "{" line.
    QVERIFY(escrito.startsWith(toWindows1252(QStringLiteral("{\r\n1ª coluna = Tipo\r\nTipo 100 = Tabela de dados da "
                                                            "empresa declarante - titulo  das colunas de "
                                                            "cabeçalho.\r\n     111 = "))));
    QVERIFY(escrito.endsWith("299|3|\r\n999|FIM|\r\n"));
    const QStringList linhas = fromWindows1252(escrito).split(QStringLiteral("\r\n"));
    QCOMPARE(linhas.at(15), QStringLiteral("100|CNPJ|IEST|XNOME|"));
    QVERIFY(linhas.at(16).startsWith(QStringLiteral("200|VA_AC|CPROD|XPROD|")));
    QCOMPARE(linhas.at(17), valores111());

    // Clearing the report keeps the first import's lines out of `corpo()`.
    m_imp->relatorio.clear();
    TResultadoImportacao r = importaBytes(QByteArray()); // the file as written
    QVERIFY(!r.sucesso);
    const QStringList c = corpo();
    // The "{" line is too short for a code, so it gets the bar hint.
    QCOMPARE(c.at(0), erro(linhaN(1) + QStringLiteral(" - Tipo de registro ({) não contido na lista: 100| 200| 111| "
                                                      "211| 299| 999| - Use a barra separadora logo após o código")));
    // The 15 block lines give errors 0 to 14, and the dash rule follows at 15, when the 100 titles
    // stop the reading.
    QCOMPARE(c.at(15), erro(QString(182, '-')));
    QVERIFY(m_imp->user().messages.contains(
        QStringLiteral("Importação cancelada ou interrompida por erros de formatação!")));

    // Starts the slice at the 100 titles, dropping the instruction block.
    QByteArray semBloco = escrito.mid(escrito.indexOf("100|"));
    m_imp->relatorio.clear();
    r = importaBytes(semBloco);
    QVERIFY2(r.sucesso, qPrintable(m_imp->relatorio));
    // The three rows come back, accented text included.
    QCOMPARE(ctx().dm->cdsDados.recordCount(), 3);
    ctx().dm->cdsDados.first();
    QCOMPARE(ctx().dm->cdsDados.text("XPROD"), QStringLiteral("Sedã modelo 000001"));
}

namespace {
// A device that refuses every write after `limite` bytes.
class DispositivoFalho : public QBuffer {
public:
    // `m_limite` counts bytes from the start of the buffer, not bytes per call.
    explicit DispositivoFalho(qint64 limite) : m_limite(limite) {}

protected:
    // A write that would end past the limit writes nothing and returns -1. The error string set
    // here is what the writer is expected to pass back.
    qint64 writeData(const char* data, qint64 len) override {
        if (pos() + len > m_limite) {
            setErrorString(QStringLiteral("disco cheio"));
            return -1;
        }
        return QBuffer::writeData(data, len);
    }

private:
    qint64 m_limite;
};
} // namespace

void TestImportaTxt::writerFailingDevice() {
    QVERIFY(importa(arquivoLimpo(3)).sucesso);
    // A 600-byte limit on a three-row table; the test relies on the write failing before the end.
    DispositivoFalho falho(600);
    QVERIFY(falho.open(QIODevice::WriteOnly));
    QString erroGravacao;
    // This form takes an already open device and both datasets instead of a path.
    QVERIFY(!GravarTabelasParaTxt(ctx(), falho, ctx().dm->cdsDados, ctx().dm->cdsDeclarantes, &erroGravacao));
    QCOMPARE(erroGravacao, QStringLiteral("disco cheio"));
    // The data set's controls must be enabled again after a failed write.
    QVERIFY(!ctx().dm->cdsDados.controlsDisabled());

    // The path form leaves an earlier file as it was.
    const QString caminho = m_imp->filePath(QStringLiteral("pasta-que-nao-existe/saida.txt"));
    // The folder does not exist, so opening the output fails and an error text is set.
    QVERIFY(!GravarTabelasParaTxt(m_imp->contexto(), caminho, false, &erroGravacao));
    QVERIFY(!erroGravacao.isEmpty());
    QVERIFY(!QFile::exists(caminho));
}

void TestImportaTxt::writerEmptyTable() {
    // No import runs first in this test, so `cdsDados` is empty.
    const QString caminho = m_imp->filePath(QStringLiteral("vazio.txt"));
    QString erroGravacao;
    QVERIFY(!GravarTabelasParaTxt(m_imp->contexto(), caminho, false, &erroGravacao));
    // An empty table writes no file at all.
    QVERIFY(!QFile::exists(caminho));
    QCOMPARE(erroGravacao, QStringLiteral("Tabela de Orvelim vazioa\n"));
}

// Builds `main` with a core application only, so the import runs with no window.
QTEST_GUILESS_MAIN(TestImportaTxt)
#include "TestImportaTxt.moc"
