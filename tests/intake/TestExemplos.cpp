/*
 * Tests how example files are made. ExemploArquivoFonte writes a sample workbook, XML or text
 * source for the selected declarant's segment, and btGerarTabelasExemploClick writes the three
 * example tables of an imported price table. ProgramaExemplo sets up a program folder with the
 * catalog and one declarant, and runs the import command through a scripted window. This lets each
 * example be fed back into the program's own import, where it must load with no findings. xmllint
 * and Python's openpyxl read the files as outside checks. Other cases cover naming, replacement,
 * write failures and refusal while the workbook is open.
 */
#include "Context.h"
#include "DataSet.h"
#include "FailDevice.h"
#include "FilePermissionsBind.h"
#include "FonteXml.h"
#include "ScriptedUserPort.h"
#include "Windows1252.h"
#include "uDataModulo.h"
#include "uDeclarantes.h"
#include "uExemplos.h"
#include "uGravaValorCampo.h"
#include "uImportacao.h"
#include "uLeiautes.h"
#include "uSistema.h"
#include "uTabelasXml.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWindow>
#include <QXmlStreamReader>
#include <QtTest>

#include <memory>

namespace {

// Indexed by the format option, so the order must stay workbook 0, XML 1, text 2, as the name and
// import cases use them.
const QStringList Extensoes{QStringLiteral(".xlsx"), QStringLiteral(".xml"), QStringLiteral(".txt")};

// The active segments of the shipped catalog: code and description.
QList<QPair<QString, QString>> segmentosDoCatalogo() {
    // Returns an empty list when the catalog cannot be opened or parsed. The data function's check
    // of at least ten segments then fails, instead of the test quietly running no rows.
    QFile f(FonteXml::Catalogo);
    QDomDocument doc;
    if (!f.open(QIODevice::ReadOnly) || !ParseCatalogo(f.readAll(), doc))
        return {};
    QList<QPair<QString, QString>> lista;
    // Each segment text begins with its two-character code, which becomes the pair's first value.
    for (const QString& texto : SegmentosDoCatalogo(doc))
        lista.append({texto.left(2), texto});
    return lista;
}

// The description of the active segment `codigo` in the shipped catalog.
QString descricaoDe(const QString& codigo) {
    // Reads and parses the catalog again on every call. An unknown code gives an empty
    // description.
    for (const auto& s : segmentosDoCatalogo())
        if (s.first == codigo)
            return s.second;
    return {};
}

// A program folder with the shipped catalog and one declarant of `segmento`, selected, with the format option
// `formato` and the decimal option `separador`.
class ProgramaExemplo {
public:
    // Sets the first declarant's segment, applied segment and description, rebuilds the declarant
    // list and selects row 0. It then stores the operating mode, format and decimal options under
    // the CNPJ's section of the configuration.
    ProgramaExemplo(const QString& segmento, const QString& descricao, int formato, int separador,
                    const QString& catalogo = FonteXml::Catalogo) {
        // Must run first, because it fills ctx.dm, which every later step uses.
        m_dm = FonteXml::preparaAmbiente(ctx, m_pasta.path(), catalogo);
        DataSet& t = ctx.dm->cdsDeclarantes;
        t.first();
        t.edit();
        t.setValue(QStringLiteral("CD_SEGMENTO"), segmento);
        t.setValue(QStringLiteral("CD_SEGMENTO_APLICADO"), SegmentoAplicado(segmento));
        t.setValue(QStringLiteral("DS_SEGMENTO"), descricao);
        t.post();
        GeraListaDeclarantes(ctx);
        ctx.ListBoxDeclarantes.ItemIndex = 0;
        LocalizaRegistroDeclarante(ctx, ctx.ListBoxDeclarantes);
        ctx.CONFIG->writeInteger(FonteXml::Cnpj, QStringLiteral("indexModoOperacao"), 0);
        ctx.CONFIG->writeInteger(FonteXml::Cnpj, QStringLiteral("indexOpcaoFormato"), formato);
        ctx.CONFIG->writeInteger(FonteXml::Cnpj, QStringLiteral("indexSeparadorDecimais"), separador);
        ctx.conjuntoTiposCombXml = QString::fromLatin1(ConjuntoTiposCombustivel);
        // Yes to every question the test does not script, including the workbook's offer to open
        // the new file.
        user.defaultAnswer = true;
    }
    // Releases the data module while ctx and the folder still exist; the member order alone would
    // give the same order.
    ~ProgramaExemplo() { m_dm.reset(); }

    // Runs the import command on `nome` in the import folder; the report's text goes to `relatorio`.
    TResultadoImportacao importa(const QString& nome) {
        relatorio.clear();
        TJanelaImportacao janela;
        // The window's file choice always succeeds with the given name, so the command runs
        // without asking.
        janela.escolheArquivo = [nome](const QString&, QString& escolhido) {
            escolhido = nome;
            return true;
        };
        // When the command shows its report, its text lands in relatorio, so failed checks can
        // print its body.
        janela.mostraRelatorio = [this](const QString& arquivo) { FonteXml::leRelatorio(arquivo, relatorio); };
        return sbImportarFormatoSelecionadoClick(ctx, janela);
    }

    QTemporaryDir m_pasta;
    Context ctx;
    ScriptedUserPort user{ctx};
    QString relatorio;

private:
    std::unique_ptr<Tdm> m_dm;
};

// Gives an empty array on any open failure, so a missing file and an empty file look the same to
// callers.
QByteArray leArquivo(const QString& caminho) {
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList linhasDe(const QString& caminho) {
    // The file is Windows-1252 with CRLF line ends. A final CRLF leaves an empty last item, which
    // is removed so the size counts only real lines.
    QStringList l = fromWindows1252(leArquivo(caminho)).split(QStringLiteral("\r\n"));
    if (!l.isEmpty() && l.last().isEmpty())
        l.removeLast();
    return l;
}

// A program whose price table holds `produtos` products imported from a clean XML source of segment 25; null when
// the import failed.
std::unique_ptr<ProgramaExemplo> programaComTabela(int produtos) {
    // Segment 25, XML format, decimal option 1.
    auto p = std::make_unique<ProgramaExemplo>(QStringLiteral("25"), descricaoDe(QStringLiteral("25")), ExemploXml, 1);
    const QString nome = FonteXml::nomeFonte(QStringLiteral(".xml"));
    // A failed write, a failed import or a wrong row count returns null, which each caller checks
    // with QVERIFY(p).
    if (!FonteXml::grava(p->ctx.DirImportacao + QLatin1Char('/') + nome, FonteXml::gera(produtos)) ||
        !p->importa(nome).sucesso || p->ctx.dm->cdsDados.recordCount() != produtos)
        return nullptr;
    // Clears the scripted user's record of the import, so later checks see only the command under
    // test.
    p->user.clear();
    return p;
}

// CPROD, XPROD and VUNTRIB of the clean products 1 to `produtos` (FonteXml::produto).
QList<QStringList> produtosEsperados(int produtos) {
    QList<QStringList> linhas;
    for (int n = 1; n <= produtos; ++n) {
        // Numbers are padded to six digits. Product 3 gives P000003, "Sedã modelo 000003 1.6 flex"
        // and the price 50003,50.
        const QString numero = QStringLiteral("%1").arg(n, 6, 10, QLatin1Char('0'));
        linhas.append({QStringLiteral("P") + numero,
                       QStringLiteral("Sedã modelo ") + numero + QStringLiteral(" 1.6 flex"),
                       QString::number(50000 + n) + QStringLiteral(",50")});
    }
    return linhas;
}

// CPROD, XPROD and VUNTRIB of every product element of a working-table XML file, read by Qt's stream reader; the
// file must also pass xmllint.
QList<QStringList> produtosDoXml(const QString& arquivo) {
    QProcess xmllint;
    // A nonzero exit or a 30-second timeout gives an empty list, so a malformed file fails the
    // later comparison.
    xmllint.start(QStringLiteral("/usr/bin/xmllint"), {QStringLiteral("--noout"), arquivo});
    if (!xmllint.waitForFinished(30000) || xmllint.exitCode() != 0)
        return {};
    QList<QStringList> linhas;
    QXmlStreamReader r(leArquivo(arquivo));
    while (!r.atEnd()) {
        r.readNext();
        // Tags are matched in lower case, as the working table writes them.
        if (!r.isStartElement() || r.name() != QStringLiteral("produto"))
            continue;
        QMap<QString, QString> valores;
        // Each child of a product is read as text. A tag that repeats replaces the earlier one in
        // the map.
        while (r.readNextStartElement())
            valores.insert(r.name().toString(), r.readElementText());
        linhas.append({valores.value(QStringLiteral("cprod")), valores.value(QStringLiteral("xprod")),
                       valores.value(QStringLiteral("vuntrib"))});
    }
    // Any read error throws away the whole result.
    return r.hasError() ? QList<QStringList>{} : linhas;
}

// The typed text example read back by the program's own import, its instruction block removed first as the block
// itself asks: CPROD, XPROD and VUNTRIB of the rows imported; empty when the import failed.
QList<QStringList> produtosDoTexto(ProgramaExemplo& p, const QString& arquivo) {
    QByteArray bytes = leArquivo(arquivo);
    // The data starts at the first line that begins with 100|. The +2 skips the CRLF before it,
    // which drops the instruction block above.
    const qsizetype inicio = bytes.indexOf("\r\n100|");
    if (inicio < 0)
        return {};
    const QString nome = FonteXml::nomeFonte(QStringLiteral(".txt"));
    // Switches the declarant's format option to text before importing, since the fixture was built
    // for XML.
    p.ctx.CONFIG->writeInteger(FonteXml::Cnpj, QStringLiteral("indexOpcaoFormato"), ExemploTexto);
    if (!FonteXml::grava(p.ctx.DirImportacao + QLatin1Char('/') + nome, bytes.mid(inicio + 2)) ||
        !p.importa(nome).sucesso)
        return {};
    DataSet& dados = p.ctx.dm->cdsDados;
    QList<QStringList> linhas;
    for (dados.first(); !dados.eof(); dados.next())
        linhas.append({dados.text(QStringLiteral("CPROD")), dados.text(QStringLiteral("XPROD")),
                       ValorParaXml(dados, dados.fieldIndex(QStringLiteral("VUNTRIB")))});
    return linhas;
}

// The workbook read by openpyxl: its sheet names and header row, "|"-joined, then CPROD, XPROD and VUNTRIB (two
// decimals, decimal comma) of every data row.
QList<QStringList> produtosDaPlanilha(const QString& arquivo) {
    // The header row gives each column's index by name, so the column order in the workbook does
    // not matter. Prices print with two decimals, and the point is swapped for a comma.
    const QString script =
        QStringLiteral("import openpyxl,sys\n"
                       "wb=openpyxl.load_workbook(sys.argv[1])\n"
                       "ws=wb.worksheets[0]\n"
                       "h=[c.value for c in ws[1]]\n"
                       "print('|'.join(wb.sheetnames))\n"
                       "print('|'.join(h)+'|')\n"
                       "for r in ws.iter_rows(min_row=2,values_only=True):\n"
                       "    v=r[h.index('VUNTRIB')]\n"
                       "    print('|'.join([r[h.index('CPROD')],r[h.index('XPROD')],('%.2f'%v).replace('.',',')]))\n");
    QProcess py;
    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    // Forces UTF-8 output, so accented descriptions decode correctly with fromUtf8.
    ambiente.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    py.setProcessEnvironment(ambiente);
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, arquivo});
    if (!py.waitForFinished(60000) || py.exitCode() != 0)
        return {};
    QList<QStringList> linhas;
    const QStringList saida =
        QString::fromUtf8(py.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The first two lines, the sheet names and the header, stay whole. Every later line is split
    // into its fields.
    for (qsizetype i = 0; i < saida.size(); ++i)
        linhas.append(i < 2 ? QStringList{saida.at(i)} : saida.at(i).split(QLatin1Char('|')));
    return linhas;
}

// The three example-table names derived from the imported source's name.
QStringList nomesTabelasExemplo(const Context& ctx) {
    // The three names share one base: the imported source's name, as FonteXml::nomeFonte gives it
    // with no extension, inside the examples folder.
    const QString base = ctx.DirExemplos + QLatin1Char('/') + FonteXml::nomeFonte(QString());
    return {base + QStringLiteral("_Carga_Exemplo.xml"), base + QStringLiteral("_Carga_Exemplo.txt"),
            base + QStringLiteral("_Carga_Exemplo.xlsx")};
}

// The shipped catalog with one more column, a required date and time, at the end of each layout's table.
QByteArray catalogoComDataEHora() {
    QByteArray texto = leArquivo(FonteXml::Catalogo);
    // The new column DHATU has type DH and must occur exactly once (1-1). Its domain is the date
    // and time pattern.
    const QByteArray coluna = "  <DHATU>\r\n"
                              "        <tipo>DH</tipo>\r\n"
                              "        <descCampo>Data e hora da atualiza\xe7\xe3o do pre\xe7o</descCampo>\r\n"
                              "        <displayWith>19</displayWith>\r\n"
                              "        <tamanhoVisibilidade>19</tamanhoVisibilidade>\r\n"
                              "        <hint>Momento em que o pre\xe7o foi atualizado</hint>\r\n"
                              "        <ocorrencia>1-1</ocorrencia>\r\n"
                              "        <ocorrencias>1-1</ocorrencias>\r\n"
                              "        <dominio>DD/MM/AAAA hh:mm:ss</dominio>\r\n"
                              "      </DHATU>\r\n    </estruturaTabela>";
    // Every layout table's end gets the column, so a catalog of three layouts gets three copies,
    // which the test counts.
    texto.replace("</estruturaTabela>", coluna);
    return texto;
}

// Must match the command's question word for word.
const QString PerguntaTabelas =
    QStringLiteral("A finalidade desta rotina é criar os 3 tipos de arquivos a título de "
                   "exemplo para os 3 tipos utilizados (XLS,XML,TXT).\n\nDeseja continuar?");
// Every failed table write starts its message with this text and a blank line.
const QString FalhaTabelas = QStringLiteral("Ocorreu um erro ao tentar salvar as Tabelas de \"Exemplo\"");

} // namespace

class TestExemplos : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void exemploImportaSemErros_data();
    void exemploImportaSemErros();
    void exemploComDataEHoraImporta_data();
    void exemploComDataEHoraImporta();
    void nomeDoExemplo_data();
    void nomeDoExemplo();
    void exemploTextoTemOBlocoEOsRegistros();
    void exemploXmlTemOsValoresDoLeiaute();
    void planilhaTemDuasFolhas();
    void anoDeFabricacaoSegueOAnoModelo();
    void exemploSubstituiOAnteriorPorInteiro();
    void falhaDeGravacaoMantemOAnterior();
    void planilhaAbertaRecusaOExemplo();
    void tabelasExemploLidasDeVolta_data();
    void tabelasExemploLidasDeVolta();
    void tabelasExemploNaoGravadas_data();
    void tabelasExemploNaoGravadas();
    void tabelasExemploPastaFalha_data();
    void tabelasExemploPastaFalha();
    void tabelasExemploParamNaPrimeiraFalha();
};

// One row for each active segment and each format. The workbook uses decimal option 2, and the
// others use 1.
void TestExemplos::exemploImportaSemErros_data() {
    QTest::addColumn<QString>("segmento");
    QTest::addColumn<QString>("descricao");
    QTest::addColumn<int>("formato");
    QTest::addColumn<int>("separador");
    const auto segmentos = segmentosDoCatalogo();
    QVERIFY(segmentos.size() >= 10);
    const QStringList nomes{QStringLiteral("planilha"), QStringLiteral("xml"), QStringLiteral("texto")};
    for (const auto& s : segmentos)
        for (int formato = 0; formato < 3; ++formato)
            QTest::addRow("%s %s", qPrintable(s.first), qPrintable(nomes.at(formato)))
                << s.first << s.second << formato << (formato == ExemploPlanilha ? 2 : 1);
}

// The example, named by the source pattern and put into the import folder, is imported by the program's own command
// with no finding, all 15 products in the price table. Several draws per case, so that rare values come up too.
void TestExemplos::exemploImportaSemErros() {
    QFETCH(QString, segmento);
    QFETCH(QString, descricao);
    QFETCH(int, formato);
    QFETCH(int, separador);
    // Four seeds per case. Multiplying by 7919 and adding the format gives each format its own
    // draws.
    for (quint32 semente = 1; semente <= 4; ++semente) {
        ProgramaExemplo p(segmento, descricao, formato, separador);
        QVERIFY(!p.ctx.NodeEstruTab.isNull());
        SorteioExemplo sorteio(semente * 7919u + quint32(formato));
        const TResultadoExemplo r = ExemploArquivoFonte(p.ctx, formato, sorteio);
        QVERIFY2(r.sucesso, qPrintable(p.user.messages.join(QStringLiteral(" | "))));
        // For segment 25 and XML the name is KVT_H_25_, then the CNPJ, then _Exemplo.xml.
        QCOMPARE(r.arquivo, p.ctx.DirExemplos + QStringLiteral("/KVT_H_") + segmento + QLatin1Char('_') +
                                FonteXml::Cnpj + QStringLiteral("_Exemplo") + Extensoes.at(formato));
        QCOMPARE(r.abrir, true); // the scripted user says Yes to the workbook's question

        QByteArray bytes = leArquivo(r.arquivo);
        QVERIFY(!bytes.isEmpty());
        if (formato == ExemploTexto) {
            // The instruction block goes, as its own line says, before the file is imported.
            const qsizetype inicio = bytes.indexOf("\r\n100|");
            QVERIFY(inicio > 0);
            bytes = bytes.mid(inicio + 2);
        }
        // The import expects a source name that carries a date, so the 1st of March of the current
        // year is put in.
        const QString nome = QStringLiteral("KVT_H_") + segmento + QLatin1Char('_') + FonteXml::Cnpj +
                             QLatin1Char('_') + QString::number(QDate::currentDate().year()) + QStringLiteral("0301") +
                             Extensoes.at(formato);
        QVERIFY(FonteXml::grava(p.ctx.DirImportacao + QLatin1Char('/') + nome, bytes));
        const TResultadoImportacao imp = p.importa(nome);
        QVERIFY2(imp.sucesso, qPrintable(FonteXml::corpoRelatorio(p.relatorio).join(QLatin1Char('\n')) +
                                         p.user.messages.join(QStringLiteral(" | "))));
        // The import must have no findings at all, not merely succeed.
        QCOMPARE(p.ctx.ProcessoFonte.erros, 0);
        QCOMPARE(p.ctx.dm->cdsDados.recordCount(), QuantidadeProdutosExemplo);
    }
}

void TestExemplos::exemploComDataEHoraImporta_data() {
    QTest::addColumn<QString>("segmento");
    QTest::addColumn<int>("formato");
    const QStringList nomes{QStringLiteral("planilha"), QStringLiteral("xml"), QStringLiteral("texto")};
    // Segments 01, 25 and 04 cover the three layouts.
    for (const char* segmento : {"01", "25", "04"}) // layouts P1, P2 and P3
        for (int formato = 0; formato < 3; ++formato)
            QTest::addRow("%s %s", segmento, qPrintable(nomes.at(formato))) << QString::fromLatin1(segmento) << formato;
}

// A layout with a date-and-time column: every example fills it with a value its own import reads.
void TestExemplos::exemploComDataEHoraImporta() {
    QFETCH(QString, segmento);
    QFETCH(int, formato);
    QTemporaryDir pasta;
    QVERIFY(pasta.isValid());
    const QString catalogo = pasta.filePath(QStringLiteral("kvt_qz_leiautes.xml"));
    const QByteArray texto = catalogoComDataEHora();
    // Three layouts mean three added columns; any other count means the replacement missed a
    // table.
    QCOMPARE(texto.count("<DHATU>"), 3);
    QVERIFY(FonteXml::grava(catalogo, texto));

    ProgramaExemplo p(segmento, descricaoDe(segmento), formato, formato == ExemploPlanilha ? 2 : 1, catalogo);
    // The new column must be the selected layout's last one, which shows the modified catalog was
    // the one loaded.
    QVERIFY(p.ctx.NodeEstruTab.lastChildElement().tagName() == QStringLiteral("DHATU"));
    SorteioExemplo sorteio(17u + quint32(formato));
    const TResultadoExemplo r = ExemploArquivoFonte(p.ctx, formato, sorteio);
    QVERIFY2(r.sucesso, qPrintable(p.user.messages.join(QStringLiteral(" | "))));
    QByteArray bytes = leArquivo(r.arquivo);
    if (formato == ExemploTexto)
        bytes = bytes.mid(bytes.indexOf("\r\n100|") + 2);
    if (formato == ExemploXml)
        QVERIFY2(QRegularExpression(QStringLiteral("<DHATU>\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d</DHATU>"))
                     .match(QString::fromLatin1(bytes))
                     .hasMatch(),
                 bytes.constData());
    const QString nome = QStringLiteral("KVT_H_") + segmento + QLatin1Char('_') + FonteXml::Cnpj + QLatin1Char('_') +
                         QString::number(QDate::currentDate().year()) + QStringLiteral("0301") + Extensoes.at(formato);
    QVERIFY(FonteXml::grava(p.ctx.DirImportacao + QLatin1Char('/') + nome, bytes));
    const TResultadoImportacao imp = p.importa(nome);
    QVERIFY2(imp.sucesso, qPrintable(FonteXml::corpoRelatorio(p.relatorio).join(QLatin1Char('\n')) +
                                     p.user.messages.join(QStringLiteral(" | "))));
    DataSet& dados = p.ctx.dm->cdsDados;
    QCOMPARE(dados.recordCount(), QuantidadeProdutosExemplo);
    // Every product's moment lies on one of the days the example draws from.
    const QDate hoje = QDate::currentDate();
    for (dados.first(); !dados.eof(); dados.next()) {
        const QDateTime momento = dados.value(QStringLiteral("DHATU")).toDateTime();
        QVERIFY2(momento.isValid(), qPrintable(dados.text(QStringLiteral("CPROD"))));
        // Drawn moments fall from 179 days to 10 days before today.
        QVERIFY(momento.date() <= hoje.addDays(-10) && momento.date() > hoje.addDays(-180));
    }
}

void TestExemplos::nomeDoExemplo_data() {
    QTest::addColumn<QString>("segmento");
    QTest::addColumn<QString>("cnpj");
    QTest::addColumn<int>("formato");
    QTest::addColumn<QString>("esperado"); // "" when refused
    QTest::newRow("planilha") << "25"
                              << "12345678000159" << 0 << "KVT_H_25_12345678000159_Exemplo.xlsx";
    QTest::newRow("xml") << "04"
                         << "12345678000159" << 1 << "KVT_H_04_12345678000159_Exemplo.xml";
    QTest::newRow("texto") << "14"
                           << "AB345678000159" << 2 << "KVT_H_14_AB345678000159_Exemplo.txt";
    // Path separators in the CNPJ, ".." as the segment, or a format above 2 are refused with an
    // error message and no name.
    QTest::newRow("barra no CNPJ") << "25"
                                   << "../../etc/x" << 1 << "";
    QTest::newRow("barra invertida") << "25"
                                     << "1234\\5678" << 1 << "";
    QTest::newRow("pontos no segmento") << ".."
                                        << "12345678000159" << 1 << "";
    QTest::newRow("formato desconhecido") << "25"
                                          << "12345678000159" << 3 << "";
}

void TestExemplos::nomeDoExemplo() {
    QFETCH(QString, segmento);
    QFETCH(QString, cnpj);
    QFETCH(int, formato);
    QFETCH(QString, esperado);
    QString nome;
    QString erro;
    QCOMPARE(NomeArquivoExemplo(segmento, cnpj, formato, nome, &erro), !esperado.isEmpty());
    if (esperado.isEmpty())
        QVERIFY(!erro.isEmpty());
    else
        QCOMPARE(nome, esperado);
}

void TestExemplos::exemploTextoTemOBlocoEOsRegistros() {
    ProgramaExemplo p(QStringLiteral("25"), descricaoDe(QStringLiteral("25")), ExemploTexto, 1);
    SorteioExemplo sorteio(11);
    const TResultadoExemplo r = ExemploArquivoFonte(p.ctx, ExemploTexto, sorteio);
    QVERIFY(r.sucesso);
    const QStringList l = linhasDe(r.arquivo);
    QCOMPARE(l.value(0), QStringLiteral("Exemplo de leiaute em Arquivo TEXTO (.txt)"));
    QCOMPARE(l.value(3), QString(250, QLatin1Char('-')));
    QCOMPARE(l.value(4),
             QStringLiteral("Segmento selecionado...........................: ") + descricaoDe(QStringLiteral("25")));
    QCOMPARE(l.value(5), QStringLiteral("Formato de nome esperado para o arquivo-fonte..: .TXT"));
    QVERIFY(l.value(6).endsWith(QDir::toNativeSeparators(p.ctx.DirImportacao)));
    // The replacement character has no Windows-1252 byte: it is written as "?".
    QCOMPARE(l.value(9), QStringLiteral("Tipo 100 = Tabela de dados da empresa declarante - titulo  das colunas de "
                                        "cabe?alho."));
    QCOMPARE(l.value(17), QStringLiteral("  tag va_ac...............: ") +
                              PropriedadeColuna(ColunaDoLeiaute(p.ctx.NodeEstruTab, QStringLiteral("va_ac")),
                                                QStringLiteral("hint")) +
                              QLatin1Char(' '));
    // After the block come the 100 header, the 111 declarant line, the 200 product header, fifteen
    // 211 lines, then 299 with the count and 999 FIM. The file therefore holds cabecalho + 20
    // lines.
    const qsizetype cabecalho = l.indexOf(QStringLiteral("100|XNOME|CNPJ|IEST|"));
    QVERIFY(cabecalho > 0);
    QCOMPARE(l.value(cabecalho + 1),
             QStringLiteral("111|") + FonteXml::Nome + "|" + FonteXml::Cnpj + "|" + FonteXml::Iest + "|");
    QVERIFY(l.value(cabecalho + 2).startsWith(QStringLiteral("200|VA_AC|CPROD|XPROD|POT|CILIN|TPCOMB|")));
    for (int i = 0; i < QuantidadeProdutosExemplo; ++i) {
        const QString linha = l.value(cabecalho + 3 + i);
        // Product i+1's line starts with VA and the placeholder code text with that number, and it
        // ends with a blank field.
        QVERIFY2(linha.startsWith(QStringLiteral("211|VA| Código do produto ") + QString::number(i + 1) + "| "),
                 qPrintable(linha));
        QVERIFY(linha.endsWith(QStringLiteral("| ")));
    }
    QCOMPARE(l.value(cabecalho + 18), QStringLiteral("299|15|"));
    QCOMPARE(l.value(cabecalho + 19), QStringLiteral("999|FIM|"));
    QCOMPARE(l.size(), int(cabecalho + 20));
}

void TestExemplos::exemploXmlTemOsValoresDoLeiaute() {
    // Segment 26 in XML; the checks below pin down the value ranges and formats that layout
    // produces.
    ProgramaExemplo p(QStringLiteral("26"), descricaoDe(QStringLiteral("26")), ExemploXml, 1);
    SorteioExemplo sorteio(5);
    const TResultadoExemplo r = ExemploArquivoFonte(p.ctx, ExemploXml, sorteio);
    QVERIFY(r.sucesso);
    QCOMPARE(r.abrir, true);
    // An independent reader takes the file as well-formed.
    QProcess xmllint;
    xmllint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), r.arquivo});
    QVERIFY(xmllint.waitForFinished(30000));
    QCOMPARE(xmllint.exitCode(), 0);

    QDomDocument doc;
    QVERIFY(bool(doc.setContent(leArquivo(r.arquivo))));
    QCOMPARE(doc.documentElement().tagName(), QStringLiteral("enviRUDK"));
    QCOMPARE(doc.documentElement().firstChildElement("dadosDeclarante").firstChildElement("xNome").text(),
             FonteXml::Nome);
    const QDomNodeList produtos = doc.elementsByTagName(QStringLiteral("produto"));
    QCOMPARE(produtos.size(), QuantidadeProdutosExemplo);
    const QRegularExpression ncm(QStringLiteral("^\\d{4}\\.\\d{2}\\.\\d{2}$"));
    const QRegularExpression preco(QStringLiteral("^\\d+,\\d{2}$"));
    for (int i = 0; i < produtos.size(); ++i) {
        const QDomElement e = produtos.at(i).toElement();
        QCOMPARE(e.firstChildElement("va_ac").text(), QStringLiteral("VA"));
        // Descriptions are numbered from 1 in document order.
        QCOMPARE(e.firstChildElement("xProd").text(), QStringLiteral("Descrição do produto ") + QString::number(i + 1));
        QVERIFY(ncm.match(e.firstChildElement("NCM").text()).hasMatch());
        QCOMPARE(e.firstChildElement("CEST").text(), QStringLiteral("1234567"));
        QCOMPARE(e.firstChildElement("cUF").text(), QStringLiteral("QZ"));
        QVERIFY(QStringList({"1000", "1300", "1400", "1500", "2000", "2500", "3000"})
                    .contains(e.firstChildElement("pot").text()));
        const QString v = e.firstChildElement("vUnTrib").text();
        QVERIFY2(preco.match(v).hasMatch(), qPrintable(v));
        const double valor = QString(v).replace(',', '.').toDouble();
        QVERIFY2(valor >= 10000 && valor < 80000, qPrintable(v)); // segment 26's range
        const int tpComb = e.firstChildElement("tpComb").text().toInt();
        QVERIFY(tpComb >= 1 && tpComb < 16);
        const int gtin = int(e.firstChildElement("cEAN").text().size());
        // Only the GTIN lengths 8, 12, 13 and 14 are allowed.
        QVERIFY2(gtin == 8 || gtin == 12 || gtin == 13 || gtin == 14, qPrintable(e.firstChildElement("cEAN").text()));
        const QDate inicio = QDate::fromString(e.firstChildElement("INIC_TAB").text(), QStringLiteral("yyyy-MM-dd"));
        // INIC_TAB is an ISO date within the 14 days before today, and never today.
        QVERIFY(inicio.isValid() && inicio < QDate::currentDate() && inicio >= QDate::currentDate().addDays(-14));
    }
}

void TestExemplos::planilhaTemDuasFolhas() {
    ProgramaExemplo p(QStringLiteral("25"), descricaoDe(QStringLiteral("25")), ExemploPlanilha, 2);
    // No to opening the workbook, so abrir must come back false.
    p.user.defaultAnswer = false;
    SorteioExemplo sorteio(3);
    const TResultadoExemplo r = ExemploArquivoFonte(p.ctx, ExemploPlanilha, sorteio);
    QVERIFY(r.sucesso);
    QCOMPARE(r.abrir, false); // No to "Deseja abrí-lo agora?"
    QCOMPARE(p.user.questions.size(), 1);
    QVERIFY2(p.user.questions.first().startsWith(QStringLiteral("Arquivo \nKVT_H_25_")),
             qPrintable(p.user.questions.first()));
    QVERIFY(p.user.questions.first().endsWith(QStringLiteral("Deseja abrí-lo agora?")));
    QVERIFY(!p.ctx.dm->cdsDadosTempo.isActive()); // closed after the example

    // Read back by an independent reader: one declarant row, 15 product rows with whole-number prices.
    const QString script =
        QStringLiteral("import openpyxl,sys\n"
                       "wb=openpyxl.load_workbook(sys.argv[1])\n"
                       "d,t=wb.worksheets\n"
                       "print(d.title, d.max_row, d['A2'].value, d['C2'].value)\n"
                       "h=[c.value for c in t[1]]\n"
                       "v=h.index('VUNTRIB')\n"
                       "print(t.title, t.max_row, all(isinstance(r[v].value,int) and 50000<=r[v].value<150000 "
                       "for r in t.iter_rows(min_row=2)))\n");
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, r.arquivo});
    QVERIFY(py.waitForFinished(60000));
    const QStringList saida = QString::fromUtf8(py.readAllStandardOutput()).trimmed().split('\n');
    // The first sheet holds two rows, the header and one declarant, with the CNPJ in A2 and the
    // upper-case name in C2.
    QCOMPARE(saida.value(0).trimmed(),
             QStringLiteral("Declarante 2 ") + FonteXml::Cnpj + " " + FonteXml::Nome.toUpper());
    // The second sheet holds 16 rows, the header and 15 products. Each price is a whole number
    // from 50000 up to, but not including, 150000.
    QCOMPARE(saida.value(1).trimmed(), QStringLiteral("Tabela de Orvelim 16 True"));
}

// The fabrication year is one below the model year drawn for the same product.
void TestExemplos::anoDeFabricacaoSegueOAnoModelo() {
    // Only tag and nome matter to these draws. The fabrication field is a copy with its own names.
    CampoExemplo anoMod;
    anoMod.tag = QStringLiteral("anoMod");
    anoMod.nome = QStringLiteral("ANOMOD");
    CampoExemplo anoFab = anoMod;
    anoFab.tag = QStringLiteral("anoFab");
    anoFab.nome = QStringLiteral("ANOFAB");
    SorteioExemplo sorteio(42);
    // The reference date is 10 March 2026, in segment 25.
    ContextoValores estado(QStringLiteral("25"), QDate(2026, 3, 10));
    // ANOFAB alone: one below the starting model year (this year before August, the next from August on).
    QCOMPARE(ValorExemplo(anoFab, 1, ExemploXml, estado, sorteio).toString(), QStringLiteral("2025"));
    ContextoValores agosto(QStringLiteral("25"), QDate(2026, 8, 1));
    QCOMPARE(ValorExemplo(anoFab, 1, ExemploXml, agosto, sorteio).toString(), QStringLiteral("2026"));
    // Thirty products. Each model year lies in 2018 to 2025, and the fabrication year drawn next
    // for the same product is one less.
    for (int produto = 1; produto <= 30; ++produto) {
        const int modelo = ValorExemplo(anoMod, produto, ExemploXml, estado, sorteio).toInt();
        QVERIFY(modelo >= 2018 && modelo < 2026);
        QCOMPARE(ValorExemplo(anoFab, produto, ExemploXml, estado, sorteio).toInt(), modelo - 1);
    }
}

// An example of the same name is replaced whole, and no temporary copy stays behind.
void TestExemplos::exemploSubstituiOAnteriorPorInteiro() {
    ProgramaExemplo p(QStringLiteral("01"), descricaoDe(QStringLiteral("01")), ExemploXml, 1);
    QString nome;
    QVERIFY(NomeArquivoExemplo(QStringLiteral("01"), FonteXml::Cnpj, ExemploXml, nome));
    const QString caminho = p.ctx.DirExemplos + QLatin1Char('/') + nome;
    // A 100000-byte file of 'x' sits under the example's name first, so any leftover of it would
    // show.
    QVERIFY(FonteXml::grava(caminho, QByteArray(100000, 'x')));
    SorteioExemplo sorteio(9);
    QVERIFY(ExemploArquivoFonte(p.ctx, ExemploXml, sorteio).sucesso);
    const QByteArray bytes = leArquivo(caminho);
    QVERIFY(bytes.startsWith("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"));
    QVERIFY(bytes.endsWith("</enviRUDK>\r\n"));
    QVERIFY(!bytes.contains("xxx"));
    // Only the example remains. A leftover temporary copy would be listed here.
    QCOMPARE(QDir(p.ctx.DirExemplos).entryList(QDir::Files), QStringList{nome});
}

void TestExemplos::falhaDeGravacaoMantemOAnterior() {
    const QStringList linhas{QStringLiteral("linha um"), QStringLiteral("linha dois é")};
    QBuffer inteiro;
    inteiro.open(QIODevice::WriteOnly);
    QVERIFY(GravaLinhasExemplo(inteiro, linhas));
    // Lines are written in Windows-1252 with a CRLF after each one, the last included.
    QCOMPARE(inteiro.data(), QByteArray("linha um\r\nlinha dois \xE9\r\n"));

    // A device that fails part-way through: the call gives false and a message.
    FailDevice falha(12);
    falha.open(QIODevice::WriteOnly);
    QString erro;
    QVERIFY(!GravaLinhasExemplo(falha, linhas, &erro));
    QVERIFY(!erro.isEmpty());

    // The path form into a folder that cannot be written: false, and the earlier file stays as it was.
    QTemporaryDir pasta;
    // The sub folder does not exist, so the write fails and no file appears.
    const QString caminho = pasta.filePath(QStringLiteral("sub/exemplo.txt"));
    QVERIFY(!GravaLinhasExemplo(caminho, linhas, &erro));
    QVERIFY(!QFile::exists(caminho));
    const QString existente = pasta.filePath(QStringLiteral("exemplo.txt"));
    QVERIFY(FonteXml::grava(existente, "anterior"));
    // An existing file is replaced in full by exactly the bytes the buffer got.
    QVERIFY(GravaLinhasExemplo(existente, linhas, &erro));
    QCOMPARE(leArquivo(existente), inteiro.data());
}

// A window titled with the workbook's full path (the workbook is open elsewhere) refuses the workbook example
// before anything is written.
void TestExemplos::planilhaAbertaRecusaOExemplo() {
    ProgramaExemplo p(QStringLiteral("25"), descricaoDe(QStringLiteral("25")), ExemploPlanilha, 2);
    QString nome;
    QVERIFY(NomeArquivoExemplo(QStringLiteral("25"), FonteXml::Cnpj, ExemploPlanilha, nome));
    const QString caminho = p.ctx.DirExemplos + QLatin1Char('/') + nome;
    // A real platform window titled with the workbook's path stands for the workbook being open
    // elsewhere.
    QWindow aberta;
    aberta.setTitle(caminho);
    aberta.create();
    SorteioExemplo sorteio(1);
    const TResultadoExemplo r = ExemploArquivoFonte(p.ctx, ExemploPlanilha, sorteio);
    QVERIFY(!r.sucesso);
    QVERIFY(!QFile::exists(caminho));
    QVERIFY(p.user.lastMessage().startsWith(QStringLiteral("Já existe um arquivo Excel aberto")));
}

void TestExemplos::tabelasExemploLidasDeVolta_data() {
    QTest::addColumn<int>("formato");
    QTest::newRow("xml") << int(ExemploXml);
    QTest::newRow("texto") << int(ExemploTexto);
    QTest::newRow("planilha") << int(ExemploPlanilha);
}

// The staff's example tables: after Yes to the question, the three files of the imported table are written under the
// derived names, and each one read back gives the imported rows.
void TestExemplos::tabelasExemploLidasDeVolta() {
    QFETCH(int, formato);
    // Three products are enough to compare content in all three formats.
    const int produtos = 3;
    std::unique_ptr<ProgramaExemplo> p = programaComTabela(produtos);
    QVERIFY(p);
    // The column header line as RetornaColunas gives it; it is compared with the workbook's header
    // row.
    const QString colunas = RetornaColunas(p->ctx.dm->cdsDados, 1, QStringLiteral("|"));
    p->user.answers = {true};
    const TResultadoTabelasExemplo r = btGerarTabelasExemploClick(p->ctx);
    QCOMPARE(p->user.questions, QStringList{PerguntaTabelas});
    QCOMPARE(p->user.questionCaptions, QStringList{QStringLiteral("Gravação da movimentação do período")});
    // The question defaults to No.
    QCOMPARE(p->user.questionDefaults, QList<bool>{false});
    QVERIFY2(r.sucesso, qPrintable(r.mensagem));
    QVERIFY(r.confirmado);
    QVERIFY(r.mensagem.isEmpty());
    QVERIFY(p->user.messages.isEmpty());
    const QStringList nomes = nomesTabelasExemplo(p->ctx);
    QCOMPARE(r.arquivos, nomes);
    // The XML table's name is also kept in the parameters.
    QCOMPARE(p->ctx.Parametros.TabelasCargaExemplo_xml, nomes.at(0));
    // The price table's controls must be enabled again after the write.
    QVERIFY(!p->ctx.dm->cdsDados.controlsDisabled());
    // Nothing but the three files, no temporary copy left behind.
    QStringList soNomes;
    for (const QString& n : nomes)
        soNomes << QFileInfo(n).fileName();
    soNomes.sort();
    // Hidden and system files are listed too, so a leftover temporary copy would show.
    QCOMPARE(QDir(p->ctx.DirExemplos).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name), soNomes);

    QList<QStringList> lidos;
    if (formato == ExemploXml) {
        lidos = produtosDoXml(nomes.at(0));
    } else if (formato == ExemploTexto) {
        lidos = produtosDoTexto(*p, nomes.at(1));
        QVERIFY2(!lidos.isEmpty(), qPrintable(FonteXml::corpoRelatorio(p->relatorio).join(QLatin1Char('\n'))));
    } else {
        lidos = produtosDaPlanilha(nomes.at(2));
        QCOMPARE(lidos.value(0), QStringList{QStringLiteral("Declarante")}); // one sheet, under the first name
        QCOMPARE(lidos.value(1), QStringList{colunas});
        // Drops the sheet-name and header lines before comparing products.
        lidos = lidos.mid(2);
    }
    QCOMPARE(lidos, produtosEsperados(produtos));
}

void TestExemplos::tabelasExemploNaoGravadas_data() {
    QTest::addColumn<bool>("resposta");
    QTest::addColumn<bool>("tabelaVazia");
    QTest::addColumn<QString>("mensagem");
    // No gives an unconfirmed result with no message. An empty table gives its own message.
    // Cleared source names give the failure text, which explains that no source was chosen yet.
    QTest::newRow("resposta não") << false << false << QString();
    QTest::newRow("tabela vazia") << true << true << QStringLiteral("Tabela de Orvelim vazioa\n");
    QTest::newRow("nenhum arquivo-fonte escolhido")
        << true << false
        << QStringLiteral("Ocorreu um erro ao tentar salvar as Tabelas de \"Exemplo\"\n\nOs nomes dos arquivos de "
                          "exemplo vêm do arquivo-fonte importado, e nenhum foi escolhido ainda.");
}

// No to the question, or an empty price table: nothing is written.
void TestExemplos::tabelasExemploNaoGravadas() {
    QFETCH(bool, resposta);
    QFETCH(bool, tabelaVazia);
    QFETCH(QString, mensagem);
    std::unique_ptr<ProgramaExemplo> p = programaComTabela(2);
    QVERIFY(p);
    if (tabelaVazia)
        p->ctx.dm->cdsDados.emptyDataSet();
    else if (resposta) // a table of rows whose source file gave no names yet
        p->ctx.Parametros.TabelasCargaExemplo_txt.clear();
    p->user.answers = {resposta};
    const TResultadoTabelasExemplo r = btGerarTabelasExemploClick(p->ctx);
    QCOMPARE(p->user.questions.size(), 1);
    QCOMPARE(r.confirmado, resposta);
    QVERIFY(!r.sucesso);
    QCOMPARE(r.mensagem, mensagem);
    QVERIFY(r.arquivos.isEmpty());
    // Nothing at all is written, hidden files included.
    QCOMPARE(QDir(p->ctx.DirExemplos).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
}

void TestExemplos::tabelasExemploPastaFalha_data() {
    QTest::addColumn<bool>("pastaEhArquivo");
    QTest::newRow("pasta ocupada por um arquivo") << true;
    QTest::newRow("pasta sem permissão de escrita") << false;
}

// A folder that cannot take the files: the failure's message, and no file (nor a temporary one) is left there.
void TestExemplos::tabelasExemploPastaFalha() {
    QFETCH(bool, pastaEhArquivo);
    std::unique_ptr<ProgramaExemplo> p = programaComTabela(2);
    QVERIFY(p);
    const QString pasta = p->ctx.DirExemplos;
    // Either a file takes the folder's place, or the folder is made readable and searchable by its
    // owner but not writable.
    if (pastaEhArquivo) {
        QVERIFY(QDir(pasta).removeRecursively());
        QVERIFY(FonteXml::grava(pasta, "não é uma pasta"));
    } else {
        QVERIFY(QFile::setPermissions(pasta, QFile::ReadOwner | QFile::ExeOwner));
    }
    TResultadoTabelasExemplo r;
    {
        FilePermissionsBind bind;
        // If a probe file can still be created here, permissions are not enforced, so the case is
        // skipped.
        if (!pastaEhArquivo && QFile(pasta + QStringLiteral("/sonda")).open(QIODevice::WriteOnly)) {
            QFile::remove(pasta + QStringLiteral("/sonda"));
            QSKIP("file permissions do not bind here");
        }
        p->user.answers = {true};
        r = btGerarTabelasExemploClick(p->ctx);
    }
    // Gives write permission back, so the temporary folder can be removed at the end.
    if (!pastaEhArquivo)
        QVERIFY(QFile::setPermissions(pasta, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(r.confirmado);
    QVERIFY(!r.sucesso);
    QVERIFY2(r.mensagem.startsWith(FalhaTabelas + QStringLiteral("\n\n")), qPrintable(r.mensagem));
    QVERIFY(r.arquivos.isEmpty());
    // None of the three derived names exists after the failure.
    for (const QString& nome : nomesTabelasExemplo(p->ctx))
        QVERIFY(!QFileInfo::exists(nome));
    if (!pastaEhArquivo)
        QCOMPARE(QDir(pasta).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    QVERIFY(!p->ctx.dm->cdsDados.controlsDisabled());
}

// The workbook cannot take its place (a folder holds its name): the XML and the text stay written, the command ends
// with the failure's message and the folder is left as it was.
void TestExemplos::tabelasExemploParamNaPrimeiraFalha() {
    std::unique_ptr<ProgramaExemplo> p = programaComTabela(2);
    QVERIFY(p);
    const QStringList nomes = nomesTabelasExemplo(p->ctx);
    // A folder sits at the workbook's path, so the third write fails after the first two succeed.
    QVERIFY(QDir().mkpath(nomes.at(2)));
    p->user.answers = {true};
    const TResultadoTabelasExemplo r = btGerarTabelasExemploClick(p->ctx);
    QVERIFY(!r.sucesso);
    QVERIFY2(r.mensagem.startsWith(FalhaTabelas + QStringLiteral("\n\n")), qPrintable(r.mensagem));
    // arquivos lists only the files that were written, in order.
    QCOMPARE(r.arquivos, nomes.mid(0, 2));
    QVERIFY(leArquivo(nomes.at(0)).endsWith("</orvelim>\r\n"));
    QVERIFY(leArquivo(nomes.at(1)).endsWith("999|FIM|\r\n"));
    QVERIFY(QFileInfo(nomes.at(2)).isDir());
    // Only the two written files remain, with no temporary copy.
    QCOMPARE(QDir(p->ctx.DirExemplos).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

// A full application object, since planilhaAbertaRecusaOExemplo creates a QWindow.
QTEST_MAIN(TestExemplos)
#include "TestExemplos.moc"
