// The media viewer without its window, on files the program itself generated and sent through the stand-in
// transmitter: the XML text, the sheet, the text view, the receipt printed to PDF, the text export, and the files
// that cannot be shown (damaged, cut short, not a transmission file, another layout).

#include "uVisualizaConsultaLogica.h"

#include "ArquivosDeTeste.h"
#include "Context.h"
#include "FonteXml.h"
#include "IniFile.h"
#include "MidiaRealDeTeste.h"
#include "PdfDeTeste.h"
#include "Windows1252.h"
#include "uCompacta.h"
#include "uDataModulo.h"
#include "uProtocolo.h"
#include "uSistema.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// Every file below the program folder with its size and time, to see that a load writes nothing.
QStringList arquivosDe(const QString& pasta) {
    // Each entry joins the path, size and modification time in milliseconds, so a file rewritten
    // with the same size still shows up as changed through its time. Hidden files and subfolders
    // are included.
    QStringList lista;
    QDirIterator it(pasta, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo f(it.next());
        lista << f.filePath() + QLatin1Char(' ') + QString::number(f.size()) + QLatin1Char(' ') +
                     QString::number(f.lastModified().toMSecsSinceEpoch());
    }
    // The iterator's order is not fixed, so the list is sorted to let two snapshots of an
    // unchanged folder compare equal.
    lista.sort();
    return lista;
}

} // namespace

// Loads, renders and exports through TVisualizaConsulta directly, calling Abre then FormActivate
// the way the window would, and checks the messages and questions recorded by the scripted user
// port.
class TestVisualizaConsultaLogica : public QObject {
    Q_OBJECT

    std::unique_ptr<MidiaRealDeTeste> m_midia;

private Q_SLOTS:
    // Several tests generate and send a file through the transmitter named by KVT_TRANSMITTER, so
    // a missing one fails the whole run here, with its path as the message.
    void initTestCase() { QVERIFY2(QFile::exists(QStringLiteral(KVT_TRANSMITTER)), KVT_TRANSMITTER); }
    void init() {
        // A new MidiaRealDeTeste for each test function and each data row, destroyed in cleanup,
        // so no test starts from an object another one left.
        m_midia = std::make_unique<MidiaRealDeTeste>();
        QVERIFY(m_midia->isValid());
    }
    void cleanup() { m_midia.reset(); }

    void segmentOfAFile_data() {
        QTest::addColumn<QString>("codigo");
        QTest::addColumn<bool>("sucesso");
        QTest::addColumn<QString>("aplicado");
        QTest::addColumn<QString>("descricao");
        // Code 25 appears twice in the list and the expected description is the later entry, "25 -
        // b". Code 26 has no entry: it still succeeds with P2 and an empty description.
        QTest::newRow("25") << QStringLiteral("25") << true << QStringLiteral("P2") << QStringLiteral("25 - b");
        QTest::newRow("26") << QStringLiteral("26") << true << QStringLiteral("P2") << QString();
        QTest::newRow("04") << QStringLiteral("04") << true << QStringLiteral("P3") << QString();
        QTest::newRow("01") << QStringLiteral("01") << true << QStringLiteral("P1") << QStringLiteral("01 - a");
        // A code that is not two digits fails, and both the applied code and the code read back
        // become "--".
        QTest::newRow("letters") << QStringLiteral("P2") << false << QStringLiteral("--") << QString();
        QTest::newRow("one digit") << QStringLiteral("5") << false << QStringLiteral("--") << QString();
    }
    void segmentOfAFile() {
        QFETCH(QString, codigo);
        QFETCH(bool, sucesso);
        QFETCH(QString, aplicado);
        QFETCH(QString, descricao);
        const QStringList lista = {QStringLiteral("01 - a"), QStringLiteral("25 - a"), QStringLiteral("25 - b")};
        const TSegmentoMidia s = RetornaSegmentoMidia(codigo, lista);
        QCOMPARE(s.flSucesso, sucesso);
        QCOMPARE(s.CdCodigoAplicado, aplicado);
        // On success the code comes back as given; on failure it is replaced by "--".
        QCOMPARE(s.CdCodigo, sucesso ? codigo : QStringLiteral("--"));
        QCOMPARE(s.DsDescricao, descricao);
    }

    void transmittedFileAsXmlTextSheetAndReceipt() {
        QString erro;
        QVERIFY2(m_midia->gera(3, true, erro), qPrintable(erro));
        QVERIFY(m_midia->transmitido);
        Context& ctx = m_midia->contexto();
        ScriptedUserPort& usuario = m_midia->user();
        usuario.clear();

        TVisualizaConsulta v(ctx);
        // Abre only takes the file; the load itself, which sets carregado and fills the sheet and
        // the text, happens in FormActivate.
        QVERIFY(v.Abre(m_midia->arquivoVisualizacao, m_midia->transmitido));
        v.FormActivate();
        QVERIFY2(usuario.messages.isEmpty(), qPrintable(usuario.messages.join('|')));
        QVERIFY(v.carregado);
        // Three products keep the file small: the data pages are on and the large-file mode is
        // off.
        QVERIFY(v.abasDados);
        QVERIFY(!v.arquivoGrande);

        // XML: the file's own lines.
        QVERIFY(v.CarregaLinhasXml());
        // Joined with LF plus one final LF, then compared with the file decoded from Windows-1252
        // with every CR removed: the lines are the file's lines, with their CR LF ends dropped.
        const QString xml = v.linhasXml.lista().join(QLatin1Char('\n')) + QLatin1Char('\n');
        QCOMPARE(xml, fromWindows1252(leArquivo(m_midia->arquivoVisualizacao)).remove(QLatin1Char('\r')));
        QVERIFY(xml.contains(QStringLiteral("<numero>") + v.CatalogoXmlMidia.NR_PROTOCOLO));
        QCOMPARE(v.stArquivoSelecionado, QStringLiteral("Mídia selecionada: ") + m_midia->nomeMidia);
        // The generated media's send name carries segment 25, which applies layout P2.
        QCOMPARE(v.SegmentoMidia.CdCodigoAplicado, QStringLiteral("P2"));

        // Sheet: one row per product, values as the source gave them.
        DataSet& t = v.cdsDadosTempo;
        QCOMPARE(t.recordCount(), 3);
        QVERIFY(t.readOnly());
        // After the load the cursor is on the first record.
        QCOMPARE(t.recNo(), 1);
        QCOMPARE(t.text(QStringLiteral("CPROD")), QStringLiteral("P000001"));
        QCOMPARE(t.text(QStringLiteral("XPROD")), QStringLiteral("Sedã modelo 000001 1.6 flex"));
        // Values keep their types: price as a double, power as an integer, start of the table as a
        // date, not as the file's text.
        QCOMPARE(t.value(QStringLiteral("VUNTRIB")).toDouble(), 50001.5);
        QCOMPARE(t.value(QStringLiteral("POT")).toLongLong(), 120);
        QCOMPARE(t.value(QStringLiteral("INIC_TAB")).toDate(), QDate(2026, 3, 1));
        QVERIFY(v.cdsHints.recordCount() > 0);

        // Text: the header from the file, one line per product between rules.
        const QStringList linhas = v.linhasTexto.lista();
        // Complin is the width of the text view: each rule is that many '=' and each product line
        // is padded to it.
        const int W = v.Complin;
        QVERIFY(W > 0);
        QCOMPARE(linhas.value(0), QStringLiteral("VISUALIZAÇÃO PARA SIMPLES CONFERÊNCIA"));
        QVERIFY(linhas.contains(QStringLiteral("Número protocolo..............: ") + v.CatalogoXmlMidia.NR_PROTOCOLO));
        QVERIFY(linhas.contains(QStringLiteral("Quantidade de registros.......: 3")));
        // Layout from the first rule: one line below it, another rule at inicio+2, the three
        // products at inicio+3 to inicio+5, a closing rule at inicio+6.
        const qsizetype inicio = linhas.indexOf(QString(W, QLatin1Char('=')));
        QVERIFY(inicio > 0);
        QCOMPARE(linhas.at(inicio + 2), QString(W, QLatin1Char('=')));
        for (int i = 1; i <= 3; ++i) {
            const QString linha = linhas.at(inicio + 2 + i);
            // For i = 2 the pattern wants code P000002, name "Sedã modelo 000002 1.6 flex", power
            // 120 right-aligned and unit price "50002,50" with a decimal comma.
            const QRegularExpression produto(QStringLiteral("^VA +\\|P%1 +\\|Sedã modelo %1 1.6 flex +\\| +120\\|.*"
                                                            "\\| +5000%2,50\\|QZ +\\|")
                                                 .arg(i, 6, 10, QLatin1Char('0'))
                                                 .arg(i));
            QVERIFY2(produto.match(linha).hasMatch(), qPrintable(linha));
            QCOMPARE(linha.size(), W);
        }
        QCOMPARE(linhas.at(inicio + 6), QString(W, QLatin1Char('=')));

        // Receipt: printed to PDF and read back.
        TDadosProtocolo dados;
        // With the flag false the summary is refused for an untransmitted file (see the next
        // test); this one was sent, so it is accepted.
        QVERIFY(PreparaProtocolo(ctx, v.documentoCarregado, v.Cabecalho.verificador, v.CatalogoXmlMidia, false,
                                 ctx.DirCorrente, ctx.DirXML, dados));
        QTemporaryDir pdf;
        // The receipt is printed to a PDF and its text read back, so the check covers what reaches
        // the page.
        const QString texto = protocoloEmPdf(dados, pdf.filePath(QStringLiteral("recibo.pdf")));
        const TCatalogoXml& c = v.CatalogoXmlMidia;
        QVERIFY(!c.NR_PROTOCOLO.isEmpty());
        // Every field of the catalog the receipt shows, plus the authentication computed from the
        // same catalog, must appear in the PDF's text.
        for (const QString& esperado :
             {QStringLiteral("PROTOCOLO DA TRANSMISSÃO DE DADOS À KRV/QZ"), c.NR_PROTOCOLO, c.DT_PROTOCOLO,
              c.HR_PROTOCOLO, m_midia->nomeMidia, c.DT_GERACAO_XML, c.XNOME, c.CNPJ,
              QStringLiteral("Quantidade de itens considerados...: 3"), AutenticacaoProtocolo(c), c.CD_SHA1})
            QVERIFY2(texto.contains(esperado), qPrintable(esperado + QStringLiteral(" missing from:\n") + texto));

        // Text export: the lines as they are, in the program's text form.
        const QString exportado = v.ExportaTexto(ctx.DirCorrente);
        QCOMPARE(exportado, ctx.DirCorrente + QStringLiteral("Exportacoes_TXT/") +
                                QFileInfo(m_midia->nomeMidia).completeBaseName() + QStringLiteral(".txt"));
        // Written in Windows-1252 with CR LF after every line, the last one included.
        QCOMPARE(leArquivo(exportado), toWindows1252(linhas.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
        QVERIFY(usuario.lastMessage().endsWith(QFileInfo(exportado).fileName()));

        // Closing keeps the title style for the next showing and lets the next one load again.
        v.CamposEstruturais = 1;
        v.FormClose(ctx.CONFIG);
        QVERIFY(!v.carregado);
        QCOMPARE(ctx.CONFIG->readInteger(QStringLiteral("TAVRUN30_PARAMETROS"), QStringLiteral("CamposEstruturais")),
                 1);
    }

    // The XML page's lines are the file's lines, whatever the pieces it is read in: a CR LF split between two pieces
    // ends one line, a line longer than a piece is one line, the last line needs no line end, and no empty line
    // follows the last line end. The text is held once, in one block as large as the file.
    void xmlPageLinesAreTheFilesLines_data() {
        QTest::addColumn<QByteArray>("conteudo");
        QTest::addColumn<QStringList>("esperadas");
        // Pieces are 1 MiB. a is one byte short of a piece, so in the first row the CR is the last
        // byte of piece one and the LF the first byte of piece two.
        const qsizetype pedaco = 1 << 20;
        const QByteArray a(pedaco - 1, 'a');
        // b is two and a half pieces long, so one line spans three pieces.
        const QByteArray b(pedaco * 5 / 2, 'b');
        QTest::newRow("CR LF split between pieces")
            << (a + "\r\n<x>\r\n") << QStringList{QString::fromLatin1(a), QStringLiteral("<x>")};
        QTest::newRow("a line longer than a piece, then one without line end")
            << ("<a>\r\n" + b + "\r\n<fim>") << QStringList{QStringLiteral("<a>"), QString::fromLatin1(b), "<fim>"};
        QTest::newRow("one line of the whole file") << b << QStringList{QString::fromLatin1(b)};
        // Two LFs in a row give one empty line between them; the final LF adds no empty line.
        QTest::newRow("LF alone, Windows-1252 bytes")
            << QByteArray("<a>\xe7\xe3o</a>\n\n<b/>\n") << QStringList{QStringLiteral("<a>ção</a>"), QString(), "<b/>"};
        // An empty file gives no lines and is read in no pieces.
        QTest::newRow("empty file") << QByteArray() << QStringList{};
    }
    void xmlPageLinesAreTheFilesLines() {
        QFETCH(QByteArray, conteudo);
        QFETCH(QStringList, esperadas);
        QTemporaryDir pasta;
        QVERIFY(pasta.isValid());
        const QString arquivo = pasta.filePath(QStringLiteral("TempoImpress.xml"));
        QFile f(arquivo);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(conteudo), conteudo.size());
        f.close();
        TVisualizaConsulta v(m_midia->contexto());
        // arquivo and documentoCarregado are set directly, without Abre, because these contents
        // are not transmission files.
        v.arquivo = arquivo;
        v.documentoCarregado = true;
        int pedacos = 0;
        // The callback runs once per piece read.
        QVERIFY(v.CarregaLinhasXml([&pedacos] { ++pedacos; }));
        QCOMPARE(v.linhasXml.lista(), esperadas);
        // Pieces = ceil(size / 2^20): the first row is 2^20 + 6 bytes, so 2; b alone is 2 621 440
        // bytes, so 3; the empty file, 0.
        QCOMPARE(pedacos, int((conteudo.size() + (1 << 20) - 1) >> 20));
        // Nothing is shown of a file that did not read as XML.
        v.documentoCarregado = false;
        QVERIFY(!v.CarregaLinhasXml());
        QVERIFY(v.linhasXml.isEmpty());
    }

    void untransmittedFileGivesSummaryOnlyOnTheOfficesNetwork() {
        QString erro;
        QVERIFY2(m_midia->gera(2, false, erro), qPrintable(erro));
        QVERIFY(!m_midia->transmitido);
        Context& ctx = m_midia->contexto();
        TVisualizaConsulta v(ctx);
        QVERIFY(v.Abre(m_midia->arquivoVisualizacao, false));
        v.FormActivate();
        QCOMPARE(v.cdsDadosTempo.recordCount(), 2);
        QVERIFY(v.linhasTexto.contains(QStringLiteral("Status PLX....................: Arquivo não transmitido")));

        TDadosProtocolo dados;
        // The same file is refused with the flag false and accepted with it true.
        QVERIFY(!PreparaProtocolo(ctx, v.documentoCarregado, v.Cabecalho.verificador, v.CatalogoXmlMidia, false,
                                  ctx.DirCorrente, ctx.DirXML, dados));
        QVERIFY(PreparaProtocolo(ctx, v.documentoCarregado, v.Cabecalho.verificador, v.CatalogoXmlMidia, true,
                                 ctx.DirCorrente, ctx.DirXML, dados));
        // Not sent: the generated copy is still in the folder of transmission files, and is authenticated.
        QVERIFY(!dados.md5Arquivo.isEmpty());
        QTemporaryDir pdf;
        const QString texto = protocoloEmPdf(dados, pdf.filePath(QStringLiteral("resumo.pdf")));
        for (const QString& esperado : {QStringLiteral("RESUMO - ") + v.CatalogoXmlMidia.DS_SEGMENTO,
                                        QStringLiteral("Status PLXKRV......................: Arquivo não transmitido"),
                                        dados.md5Arquivo, QStringLiteral("Quantidade de itens considerados...: 2")})
            QVERIFY2(texto.contains(esperado), qPrintable(esperado + QStringLiteral(" missing from:\n") + texto));
        // The summary of an unsent file carries the file's MD5 but no receipt authentication line.
        QVERIFY(!texto.contains(QStringLiteral("Autenticação protocolo")));
    }

    void filesThatCannotBeShown_data() {
        QTest::addColumn<QString>("caso");
        QTest::addColumn<QString>("mensagem");
        // Each case rewrites the generated file one way and names a part of the message it must
        // bring.
        QTest::newRow("damaged") << QStringLiteral("damaged") << QStringLiteral("Arquivo XML não pode ser carregado");
        QTest::newRow("cut short") << QStringLiteral("cut") << QStringLiteral("Arquivo XML não pode ser carregado");
        QTest::newRow("not a transmission file")
            << QStringLiteral("other root") << QStringLiteral("não é um arquivo de transmissão");
        QTest::newRow("another layout by name")
            << QStringLiteral("renamed") << QStringLiteral("não corresponde ao leiaute P1 do segmento 01");
        QTest::newRow("another layout by its products")
            << QStringLiteral("foreign products") << QStringLiteral("não corresponde ao leiaute P2 do segmento 25");
        QTest::newRow("with a DOCTYPE") << QStringLiteral("doctype") << QStringLiteral("DOCTYPE");
    }
    void filesThatCannotBeShown() {
        QFETCH(QString, caso);
        QFETCH(QString, mensagem);
        QString erro;
        QVERIFY2(m_midia->gera(2, true, erro), qPrintable(erro));
        Context& ctx = m_midia->contexto();
        ScriptedUserPort& usuario = m_midia->user();
        const QString arquivo = m_midia->arquivoVisualizacao;
        const QByteArray bom = leArquivo(arquivo);

        QByteArray ruim = bom;
        if (caso == QLatin1String("damaged"))
            ruim = ComprimirDados(bom); // binary bytes where the text should be
        else if (caso == QLatin1String("cut"))
            ruim = bom.left(bom.size() / 2);
        else if (caso == QLatin1String("other root"))
            ruim = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<outro><dados/></outro>\r\n";
        else if (caso == QLatin1String("renamed"))
            ruim.replace("<nomeEnvio>KVT_P_25_", "<nomeEnvio>KVT_P_01_");
        else if (caso == QLatin1String("foreign products")) {
            // Products of a layout whose elements this one does not have.
            const qsizetype inicio = bom.indexOf("<listaProdutos>") + 15;
            ruim.replace(inicio, bom.indexOf("</listaProdutos>") - inicio,
                         "\r\n  <produto><dt_nf>01/03/2025</dt_nf><vprod>1,00</vprod></produto>\r\n");
        } else if (caso == QLatin1String("doctype"))
            ruim.replace("<arquivo>", "<!DOCTYPE arquivo [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>\r\n<arquivo>");
        // Proves each case really changed the bytes, so no row passes on an untouched file.
        QVERIFY(ruim != bom);
        QVERIFY(gravaArquivo(arquivo, ruim));

        // Snapshot of every file below the program folder, compared after the failed load to see
        // it wrote nothing.
        const QStringList antes = arquivosDe(ctx.DirCorrente);
        usuario.clear();
        TVisualizaConsulta v(ctx);
        // Abre's result is left unchecked: the test looks only at the messages and at the state
        // after FormActivate.
        v.Abre(arquivo, true);
        v.FormActivate();
        QVERIFY2(usuario.messages.join('|').contains(mensagem), qPrintable(usuario.messages.join('|')));
        QVERIFY(!v.abasDados);
        QCOMPARE(v.cdsDadosTempo.recordCount(), 0);
        QVERIFY(v.linhasTexto.isEmpty());
        QCOMPARE(arquivosDe(ctx.DirCorrente), antes);

        // The same viewer shows a sound file next.
        QVERIFY(gravaArquivo(arquivo, bom));
        usuario.clear();
        v.FormClose(nullptr);
        QVERIFY(v.Abre(arquivo, true));
        v.FormActivate();
        QVERIFY2(usuario.messages.isEmpty(), qPrintable(usuario.messages.join('|')));
        QCOMPARE(v.cdsDadosTempo.recordCount(), 2);
        QVERIFY(v.abasDados);
    }

    // An Esc pressed before the view is loaded (in the media list, say) does not call the loading off.
    void escBeforeLoadingIsForgotten() {
        QString erro;
        QVERIFY2(m_midia->gera(3, true, erro), qPrintable(erro));
        ScriptedUserPort& usuario = m_midia->user();
        usuario.clear();
        // Esc is already pending before the load, and any question would be answered Yes; the load
        // must still poll, ask nothing and keep all three products.
        usuario.escapePending = true;
        usuario.defaultAnswer = true; // Yes to a cancellation, were it asked
        TVisualizaConsulta v(m_midia->contexto());
        QVERIFY(v.Abre(m_midia->arquivoVisualizacao, m_midia->transmitido));
        v.FormActivate();
        QVERIFY2(usuario.questions.isEmpty(), qPrintable(usuario.questions.join('|')));
        QVERIFY(usuario.polls > 0);
        QVERIFY(!v.cancelado);
        QCOMPARE(v.cdsDadosTempo.recordCount(), 3);
    }

    // The products are read from the file as they are loaded: the progress follows the file, Esc is polled before
    // every product, and Yes to "Confirma cancelamento?" stops the load where it is.
    void escDuringTheLoadCancelsIt() {
        QString erro;
        QVERIFY2(m_midia->gera(5, true, erro), qPrintable(erro));
        ScriptedUserPort& usuario = m_midia->user();
        TVisualizaConsulta v(m_midia->contexto());
        QVERIFY(v.Abre(m_midia->arquivoVisualizacao, m_midia->transmitido));
        usuario.clear();
        // Esc comes at the third poll, before the third product, and Yes is given to the question,
        // so products one and two are loaded and the load stops.
        usuario.escapeAtPoll = 3;
        usuario.answers = {true};
        v.FormActivate();
        QCOMPARE(usuario.questions, QStringList{QStringLiteral("Confirma cancelamento?")});
        QVERIFY(v.cancelado);
        QCOMPARE(v.cdsDadosTempo.recordCount(), 2);
        QVERIFY(!usuario.progresses.isEmpty());
        // The progress maximum is the file's size in bytes: the load reports how far it has read
        // in the file.
        const int maximo = usuario.progresses.first().second;
        QCOMPARE(maximo, int(QFileInfo(m_midia->arquivoVisualizacao).size()));
        // At least one step past zero on that scale shows the progress moved with the reading.
        QVERIFY(std::any_of(usuario.progresses.begin(), usuario.progresses.end(),
                            [maximo](const std::pair<int, int>& p) { return p.second == maximo && p.first > 0; }));
    }

    void fileWithoutProductsShowsOnlyXml() {
        QString erro;
        QVERIFY2(m_midia->gera(1, false, erro), qPrintable(erro));
        QByteArray xml = leArquivo(m_midia->arquivoVisualizacao);
        // Both tags are kept and everything between them removed, leaving an empty product list;
        // 15 is the opening tag's length.
        const qsizetype a = xml.indexOf("<listaProdutos>");
        const qsizetype b = xml.indexOf("</listaProdutos>");
        QVERIFY(a > 0 && b > a);
        xml.remove(a + 15, b - a - 15);
        QVERIFY(gravaArquivo(m_midia->arquivoVisualizacao, xml));
        ScriptedUserPort& usuario = m_midia->user();
        usuario.clear();
        TVisualizaConsulta v(m_midia->contexto());
        QVERIFY(v.Abre(m_midia->arquivoVisualizacao, false));
        v.FormActivate();
        // An empty product list is told as SEM MOVIMENTO and leaves only the XML page on.
        QCOMPARE(usuario.messages, QStringList{QStringLiteral("Transmissão de declaração como: SEM MOVIMENTO\n\nClique "
                                                              "OK para acessar o XML correspondente.")});
        QVERIFY(v.abaXml);
        QVERIFY(!v.abasDados);
        QVERIFY(v.CarregaLinhasXml());
        QVERIFY(v.linhasXml.size() > 0);
        // The summary still describes the file.
        TDadosProtocolo dados;
        // With the flag true the summary is built even without products, and names the viewed
        // file.
        QVERIFY(PreparaProtocolo(m_midia->contexto(), v.documentoCarregado, v.Cabecalho.verificador, v.CatalogoXmlMidia,
                                 true, m_midia->contexto().DirCorrente, m_midia->contexto().DirXML, dados));
        QCOMPARE(dados.catalogo.NM_ARQUIVO, m_midia->nomeMidia);
    }

    // A product holding values the sheet cannot take is told once, by its first such value, and left out; the
    // products after it still load.
    void productWithBadValuesToldOnceAndLeftOut() {
        QString erro;
        QVERIFY2(m_midia->gera(3, true, erro), qPrintable(erro));
        QByteArray xml = leArquivo(m_midia->arquivoVisualizacao);
        // The second product is found by searching for the tag again just after the first one.
        const qsizetype segundo = xml.indexOf("<produto>", xml.indexOf("<produto>") + 1);
        QVERIFY(segundo > 0);
        const qsizetype pot = xml.indexOf("<pot>0120</pot>", segundo);
        QVERIFY(pot > segundo);
        // "<pot>0120</pot>" is 15 bytes and "<cilin>1600</cilin>" 19; both are replaced with
        // values the sheet cannot take.
        xml.replace(pot, 15, "<pot>12x</pot>");
        const qsizetype cilin = xml.indexOf("<cilin>1600</cilin>", segundo);
        // The second bad value must lie in the same product, after the first, so only the first is
        // expected in the message.
        QVERIFY(cilin > pot && cilin < xml.indexOf("</produto>", segundo));
        xml.replace(cilin, 19, "<cilin>16x0</cilin>");
        QVERIFY(gravaArquivo(m_midia->arquivoVisualizacao, xml));

        ScriptedUserPort& usuario = m_midia->user();
        usuario.clear();
        TVisualizaConsulta v(m_midia->contexto());
        QVERIFY(v.Abre(m_midia->arquivoVisualizacao, true));
        v.FormActivate();
        // One message for the product, naming its first bad value, POT; the CILIN value is not
        // told.
        QCOMPARE(usuario.messages, QStringList{QStringLiteral("I=1POT - Valor: 12x")});
        DataSet& t = v.cdsDadosTempo;
        QCOMPARE(t.recordCount(), 2);
        QStringList codigos;
        // The product with bad values is left out and the third still loads after it.
        for (t.first(); !t.eof(); t.next())
            codigos << t.text(QStringLiteral("CPROD"));
        QCOMPARE(codigos, (QStringList{QStringLiteral("P000001"), QStringLiteral("P000003")}));
    }

    void sheetExportedAsTextAndWorkbook() {
        QString erro;
        QVERIFY2(m_midia->gera(3, true, erro), qPrintable(erro));
        Context& ctx = m_midia->contexto();
        TVisualizaConsulta v(ctx);
        QVERIFY(v.Abre(m_midia->arquivoVisualizacao, true));
        v.FormActivate();
        ScriptedUserPort& usuario = m_midia->user();
        usuario.clear();
        // Two questions about opening the exported files, both answered No.
        usuario.answers = {false, false}; // do not open either file

        // Text: ".csv" appended, header and one line per product, read by Python's csv.
        const QString escolhido = ctx.DirCorrente + QStringLiteral("planilha");
        // The chosen name has no extension, so ".csv" is appended.
        const TResultadoExportacao csv = v.ExportaCsv(escolhido);
        QVERIFY2(csv.sucesso, qPrintable(csv.mensagem));
        QCOMPARE(csv.arquivo, escolhido + QStringLiteral(".csv"));
        // Workbook: in Arquivos_XLS under the viewed file's name, read by openpyxl.
        const TResultadoExportacao xlsx = v.ExportaExcel();
        QVERIFY2(xlsx.sucesso, qPrintable(xlsx.mensagem));
        QCOMPARE(xlsx.arquivo,
                 ctx.DirXLS + QLatin1Char('/') + QFileInfo(m_midia->nomeMidia).completeBaseName() + ".xlsx");
        QVERIFY(usuario.questions.last().startsWith(QStringLiteral("Arquivo \n") + QFileInfo(xlsx.arquivo).fileName()));
        QVERIFY(usuario.questions.last().endsWith(QStringLiteral("Deseja abrí-lo agora?")));
        QVERIFY(!xlsx.abrir);

        QProcess py;
        // Python reads the CSV as cp1252 split on ';' and the workbook with openpyxl, printing the
        // row count and column two of rows one, three and four from each.
        py.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv, sys, openpyxl\n"
                                 "rows = list(csv.reader(open(sys.argv[1], encoding='cp1252', newline=''), "
                                 "delimiter=';'))\n"
                                 "print(len(rows), rows[0][1], rows[2][1], rows[3][1])\n"
                                 "ws = openpyxl.load_workbook(sys.argv[2]).active\n"
                                 "print(ws.max_row, ws.cell(1, 2).value, ws.cell(3, 2).value, ws.cell(4, 2).value)\n"),
                  csv.arquivo, xlsx.arquivo});
        // Python and openpyxl may be slow to start, hence the long wait.
        QVERIFY(py.waitForFinished(60000));
        // Four rows in each, a header plus three products; the CSV's header is the column's
        // caption and the workbook's the field name.
        QCOMPARE(QString::fromUtf8(py.readAllStandardOutput()),
                 QStringLiteral("4 Código do produto P000002 P000003\n4 CPROD P000002 P000003\n"));
    }

    // A run killed during a text export left the export's temporary copy in the folder: the next export removes it,
    // and leaves every other file there, one of a like name included.
    void textExportRemovesTheCopyAKilledExportLeft() {
        // A bare Context with no generated media: only the catalog's file name and the text lines
        // feed the export.
        Context ctx;
        ScriptedUserPort usuario(ctx);
        QTemporaryDir raiz;
        TVisualizaConsulta v(ctx);
        v.CatalogoXmlMidia.NM_ARQUIVO = QStringLiteral("KVT_H_25_11222333000181_20260301.xml");
        v.linhasTexto = {QStringLiteral("linha 1"), QStringLiteral("linha 2")};
        const QString pasta = raiz.filePath(QStringLiteral("Exportacoes_TXT"));
        QVERIFY(QDir().mkpath(pasta));
        // Only a name made of the export's own name, ".kvt-parcial-" and a suffix is removed; the
        // like names in ficam lack one part or the other and stay.
        const QString sobra = QStringLiteral("KVT_H_25_11222333000181_20260301.txt.kvt-parcial-aB3xYz");
        const QStringList ficam{QStringLiteral("KVT_H_25_11222333000181_20260301.txt.aB3xYz"),
                                QStringLiteral("KVT_H_25_11222333000181_20260301.txt.kvt-parcial"),
                                QStringLiteral("notas.txt")};
        const QStringList todos = QStringList(ficam) << sobra;
        for (const QString& nome : todos)
            QVERIFY(gravaArquivo(pasta + QLatin1Char('/') + nome, "x"));
        const QString exportado = v.ExportaTexto(raiz.path() + QLatin1Char('/'));
        QCOMPARE(exportado, pasta + QStringLiteral("/KVT_H_25_11222333000181_20260301.txt"));
        // Plain ASCII lines, each ended by CR LF.
        QCOMPARE(leArquivo(exportado), QByteArray("linha 1\r\nlinha 2\r\n"));
        QStringList restantes = QDir(pasta).entryList(QDir::Files | QDir::Hidden);
        restantes.sort();
        QStringList esperados = QStringList(ficam) << QFileInfo(exportado).fileName();
        esperados.sort();
        // The folder ends up with the files that stay plus the new export, and nothing else.
        QCOMPARE(restantes, esperados);
    }

    void exportRefusesANameLeavingItsFolder() {
        Context ctx;
        ScriptedUserPort usuario(ctx);
        QTemporaryDir pasta;
        TVisualizaConsulta v(ctx);
        // A catalog file name that climbs out of the folder makes the export fail with the usual
        // error message.
        v.CatalogoXmlMidia.NM_ARQUIVO = QStringLiteral("../../fora.xml");
        v.linhasTexto = {QStringLiteral("x")};
        QVERIFY(v.ExportaTexto(pasta.path() + QLatin1Char('/')).isEmpty());
        QVERIFY(
            usuario.lastMessage().startsWith(QStringLiteral("Ocorreu um erro ao tentar exportar os dados atuais!")));
        // Nothing at all, file or folder, is created under the given folder.
        QVERIFY(QDir(pasta.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }
};

// QTEST_MAIN supplies main, which runs initTestCase once and then each test slot between init and
// cleanup, once per data row.
QTEST_MAIN(TestVisualizaConsultaLogica)
#include "TestVisualizaConsultaLogica.moc"
