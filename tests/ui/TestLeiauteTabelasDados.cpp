/*
 * Checks the printed description of the data-table layout. For a chosen declarant segment and
 * source format, GerarLeiauteTabelasDados builds positioned text items, and each test uses them
 * differently: one prints them to PDF and reads the text back, one looks up items by position, and
 * one shows them in a print preview. Each test gets a fresh temporary folder, context, data module
 * built from the XML catalog, and scripted user port in init, and cleanup releases them.
 * selecionaSegmento must run before any generation, because it rewrites the first declarant row
 * and rebuilds the declarant list that the generator reads through its first item.
 */
#include "Context.h"
#include "DataSet.h"
#include "FonteXml.h"
#include "PdfDeTeste.h"
#include "ScriptedUserPort.h"
#include "uDataModulo.h"
#include "uDeclarantes.h"
#include "uLeiauteTabelasDados.h"
#include "uLeiautes.h"
#include "uSistema.h"

#include <QApplication>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QTimer>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The layout description printed to a PDF file by the program's own printer set-up, read back by pdftotext with its
// layout kept; "pdftotext failed: " and the reason when it could not run.
QString leiauteEmPdf(const QList<TItemLeiaute>& itens, const QString& arquivoPdf) {
    {
        // The printer and painter live in this inner block so they are destroyed, and the PDF
        // finished, before pdftotext reads the file.
        QPrinter impressora(QPrinter::HighResolution);
        impressora.setOutputFormat(QPrinter::PdfFormat);
        impressora.setOutputFileName(arquivoPdf);
        // The program's own page set-up is applied before the painter starts on the printer, so
        // the PDF has the same page settings as a real print.
        PreparaImpressoraLeiaute(impressora);
        QPainter pintor(&impressora);
        ImprimeLeiauteTabelas(pintor, itens);
    }
    return textoDoPdf(arquivoPdf, QStringLiteral("leiaute.pdf"));
}

// The line of `texto` that holds `trecho`; "" when none.
QString linhaCom(const QString& texto, const QString& trecho) {
    // Lines are split on '\n' and the first one containing the piece wins, so a piece that also
    // appears earlier in a heading would match that heading instead.
    for (const QString& l : texto.split('\n'))
        if (l.contains(trecho))
            return l;
    return {};
}

} // namespace

class TestLeiauteTabelasDados : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void descricaoImpressa_data();
    void descricaoImpressa();
    void regraDeObrigatoriedade_data();
    void regraDeObrigatoriedade();
    void leiauteIndisponivelDaPaginaVazia();
    void previaEmPaisagem();

private:
    void selecionaSegmento(const QString& segmento);

    // These are created in init in this order (folder, context, data module, user port); cleanup
    // resets them in reverse, so the port and data module go before the context they were built
    // on.
    std::unique_ptr<QTemporaryDir> m_pasta;
    std::unique_ptr<Context> m_ctx;
    std::unique_ptr<Tdm> m_dm;
    std::unique_ptr<ScriptedUserPort> m_user;
};

void TestLeiauteTabelasDados::init() {
    m_pasta = std::make_unique<QTemporaryDir>();
    m_ctx = std::make_unique<Context>();
    // The data module comes back owned, and its environment lives under the temporary folder, so
    // nothing outlives the test row.
    m_dm = FonteXml::preparaAmbiente(*m_ctx, m_pasta->path(), FonteXml::Catalogo);
    m_user = std::make_unique<ScriptedUserPort>(*m_ctx);
}

void TestLeiauteTabelasDados::cleanup() {
    m_user.reset();
    m_dm.reset();
    m_ctx.reset();
    m_pasta.reset();
}

void TestLeiauteTabelasDados::selecionaSegmento(const QString& segmento) {
    // Only the first declarant row is edited; the list is regenerated afterwards and item 0 is
    // selected, so that row is the selected declarant.
    DataSet& t = m_ctx->dm->cdsDeclarantes;
    t.first();
    t.edit();
    t.setValue(QStringLiteral("CD_SEGMENTO"), segmento);
    // The applied segment code is derived from the plain code by SegmentoAplicado rather than
    // written by hand, so it matches what the program derives.
    t.setValue(QStringLiteral("CD_SEGMENTO_APLICADO"), SegmentoAplicado(segmento));
    t.setValue(QStringLiteral("DS_SEGMENTO"), segmento + QStringLiteral(" - Segmento de teste"));
    t.post();
    GeraListaDeclarantes(*m_ctx);
    m_ctx->ListBoxDeclarantes.ItemIndex = 0;
}

void TestLeiauteTabelasDados::descricaoImpressa_data() {
    QTest::addColumn<QString>("segmento");
    QTest::addColumn<int>("formato");
    // Three segments times three formats gives nine rows, named like "segmento 25 formato 1".
    for (const char* segmento : {"01", "25", "04"})
        for (int formato = 0; formato < 3; ++formato)
            QTest::addRow("segmento %s formato %d", segmento, formato) << QString::fromLatin1(segmento) << formato;
}

// Printed to PDF, the page holds the headings and, for every column of the layout, its name (or tag), label, type
// word, size and required rule, then the note and the example of the chosen format.
void TestLeiauteTabelasDados::descricaoImpressa() {
    QFETCH(QString, segmento);
    QFETCH(int, formato);
    selecionaSegmento(segmento);
    DataSet& dados = m_ctx->dm->cdsDados;
    const QList<TItemLeiaute> itens = GerarLeiauteTabelasDados(*m_ctx, formato);
    QVERIFY(!itens.isEmpty());
    // Generating the layout leaves the data table open with no rows; the field definitions checked
    // below come from it.
    QVERIFY(dados.isActive() && dados.isEmpty());

    const QString texto = leiauteEmPdf(itens, m_pasta->filePath(QStringLiteral("leiaute.pdf")));
    // On failure textoDoPdf returns its reason instead of text, and this shows it.
    QVERIFY2(!texto.startsWith(QStringLiteral("pdftotext failed")), qPrintable(texto));
    QVERIFY(texto.contains(QStringLiteral("KVT - TABELA DE ORVELIM")));
    QVERIFY(texto.contains(QStringLiteral("LEIAUTE DA TABELA DE RECEPÇÃO DOS DADOS TRANSMITIDOS - Processado em ")));
    QVERIFY(
        texto.contains(QStringLiteral("Segmento selecionado: ") + segmento + QStringLiteral(" - Segmento de teste")));
    // Format indices 0, 1 and 2 stand for .XLSX, .XML and .TXT.
    const QStringList itensFormato{".XLSX", ".XML", ".TXT"};
    QVERIFY(texto.contains(QStringLiteral("Opção de formato selecionado para geração do arquivo-fonte: ") +
                           itensFormato.at(formato)));
    // Only the XML format titles the column block with the tags; the header line is then found by
    // that title.
    const QString titulo = formato == 1 ? QStringLiteral("Tags <produto>") : QStringLiteral("Tabela");
    const QString cabecalho = linhaCom(texto, titulo);
    for (const char* coluna : {"Tipo", "Tamanho", "Decimais", "Requerido"})
        QVERIFY2(cabecalho.contains(QLatin1String(coluna)), qPrintable(cabecalho));

    const QList<QDomElement> colunas = ColunasDoLeiaute(m_ctx->NodeEstruTab);
    QVERIFY(colunas.size() >= 11);
    for (const QDomElement& coluna : colunas) {
        // In the XML format the tag name is printed as it is; the other formats print it
        // upper-cased.
        const QString nome = formato == 1 ? coluna.tagName() : coluna.tagName().toUpper();
        const FieldDef* campo = dados.findField(coluna.tagName());
        QVERIFY(campo);
        // The name is padded with dots and cut to 20 characters, so "POT" is searched as "POT"
        // followed by 17 dots.
        const QString linha = linhaCom(texto, (nome + QString(20, QLatin1Char('.'))).left(20));
        QVERIFY2(!linha.isEmpty(), qPrintable(nome + QStringLiteral(" missing in:\n") + texto));
        // Only the first 30 characters of the label are required, since longer labels may be cut
        // on the page.
        QVERIFY2(linha.contains(PropriedadeColuna(coluna, QStringLiteral("descCampo")).left(30)), qPrintable(linha));
        QString tipo;
        QString tamanho;
        // Expected type word and size by field type: strings show their own size, integers always
        // 14, decimals 13 with 2 decimals, and dates 10.
        switch (campo->type) {
        case FieldType::String:
            tipo = QStringLiteral("Alfanumérico");
            tamanho = QString::number(campo->size);
            break;
        case FieldType::Integer:
            tipo = QStringLiteral("Inteiro");
            tamanho = QStringLiteral("14");
            break;
        case FieldType::Float:
            tipo = QStringLiteral("Decimal");
            tamanho = QStringLiteral("13");
            QVERIFY2(linha.contains(QRegularExpression(QStringLiteral("\\b13\\s+2\\s"))), qPrintable(linha));
            break;
        case FieldType::Date:
            tipo = QStringLiteral("Data");
            tamanho = QStringLiteral("10");
            break;
        default:
            QFAIL("unexpected column type in the shipped catalog");
        }
        // Whitespace is required on both sides, so "Data 10" cannot be matched inside "Data 100".
        QVERIFY2(linha.contains(QRegularExpression(QStringLiteral("\\s") + tipo + QStringLiteral("\\s+") + tamanho +
                                                   QStringLiteral("\\s"))),
                 qPrintable(linha));
        // The required column either starts with "Sim" or is the vehicle-only exemption.
        QVERIFY2(linha.contains(QStringLiteral("Sim")) || linha.contains(QStringLiteral("Não para tipo VA")),
                 qPrintable(linha));
    }
    QVERIFY(texto.contains(QStringLiteral("o limite máximo de tamanho.")));
    const QStringList exemplos{QStringLiteral("na plhanilha deve ser informado como 1732,23"),
                               QStringLiteral("<nomeTag>1732,23</nomeTag>"),
                               QStringLiteral("|1732,23| em arquivo texto")};
    // Only the example of the chosen format is printed; for format 1 just the tag example appears.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(texto.contains(exemplos.at(i)), i == formato);
}

void TestLeiauteTabelasDados::regraDeObrigatoriedade_data() {
    QTest::addColumn<QString>("segmento");
    QTest::addColumn<QString>("campo");
    QTest::addColumn<QString>("regra");
    // Today's date feeds the expected example of the INIC_TAB rule in yyyy-MM-dd form.
    const QString hoje = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    QTest::newRow("potência de veículo") << "25"
                                         << "POT"
                                         << "Sim para tipo VA";
    QTest::newRow("ano-modelo de veículo") << "26"
                                           << "ANOMOD"
                                           << "Sim para tipo VA";
    QTest::newRow("combustível de veículo") << "25"
                                            << "TPCOMB"
                                            << "Sim para tipo VA";
    QTest::newRow("GTIN de veículo") << "25"
                                     << "CEAN"
                                     << "Não para tipo VA";
    QTest::newRow("GTIN tributável de veículo") << "25"
                                                << "CEANTRIB"
                                                << "Não para tipo VA";
    // The same GTIN column is plainly required outside the vehicle segments.
    QTest::newRow("GTIN fora de veículos") << "01"
                                           << "CEAN"
                                           << "Sim";
    QTest::newRow("início anterior") << "01"
                                     << "INIC_TAB_ANTERIOR"
                                     << "Sim: Informar data no formato AAAA-MM-DD ou 0000-00-00 se inexistente";
    QTest::newRow("início") << "04"
                            << "INIC_TAB"
                            << "Sim: Informar data no formato AAAA-MM-DD. Ex: " + hoje;
    QTest::newRow("outro") << "25"
                           << "XPROD"
                           << "Sim";
}

// The required rule drawn at 18.5 cm on a column's line.
void TestLeiauteTabelasDados::regraDeObrigatoriedade() {
    QFETCH(QString, segmento);
    QFETCH(QString, campo);
    QFETCH(QString, regra);
    selecionaSegmento(segmento);
    const QList<TItemLeiaute> itens = GerarLeiauteTabelasDados(*m_ctx, 0);
    // The -1 start makes the check below fail when no name item is found; if several match, the
    // last one wins.
    double y = -1;
    for (const TItemLeiaute& i : itens)
        if (i.x == 1.0 && i.texto.startsWith(campo + QLatin1Char('.')))
            y = i.y;
    // Besides proving the name was found, this requires it to sit below 3.0.
    QVERIFY(y > 3.0);
    QString achada;
    // Positions are compared exactly, because the rule is expected on the very y of the column's
    // name.
    for (const TItemLeiaute& i : itens)
        if (i.x == 18.5 && i.y == y)
            achada = i.texto;
    QCOMPARE(achada, regra);
}

// A layout that cannot be loaded gives an empty page.
void TestLeiauteTabelasDados::leiauteIndisponivelDaPaginaVazia() {
    selecionaSegmento(QStringLiteral("25"));
    // With no segments listed the layout cannot load, so generation gives no items and reports
    // through the user port.
    m_ctx->ListaSegmentos.clear();
    QVERIFY(GerarLeiauteTabelasDados(*m_ctx, 1).isEmpty());
    QVERIFY(!m_user->messages.isEmpty());
}

// The preview: maximised, titled "Visualização", landscape, at 125 %; the user prints from it.
void TestLeiauteTabelasDados::previaEmPaisagem() {
    selecionaSegmento(QStringLiteral("25"));
    const QList<TItemLeiaute> itens = GerarLeiauteTabelasDados(*m_ctx, 1);
    QString titulo;
    bool maximizada = false;
    QPageLayout::Orientation orientacao = QPageLayout::Portrait;
    double zoom = 0;
    // VisualizaLeiauteTabelas blocks in the modal preview, so a timer polls every 20 ms for the
    // dialog, reads its state, and rejects it so the call returns.
    QTimer timer;
    timer.setInterval(20);
    connect(&timer, &QTimer::timeout, this, [&] {
        auto* previa = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        if (!previa)
            return;
        // Stopping first keeps later ticks from handling the same dialog again while it closes.
        timer.stop();
        titulo = previa->windowTitle();
        maximizada = previa->windowState().testFlag(Qt::WindowMaximized);
        orientacao = previa->printer()->pageLayout().orientation();
        if (auto* pagina = previa->findChild<QPrintPreviewWidget*>())
            zoom = pagina->zoomFactor();
        // A screenshot is saved only when KVT_SCREENSHOT_DIR is set and not empty.
        if (const QString pasta = qEnvironmentVariable("KVT_SCREENSHOT_DIR"); !pasta.isEmpty())
            previa->grab().save(pasta + QStringLiteral("/leiaute-previa.png"));
        previa->reject();
    });
    timer.start();
    VisualizaLeiauteTabelas(nullptr, itens);
    QCOMPARE(titulo, QStringLiteral("Visualização"));
    QVERIFY(maximizada);
    QCOMPARE(orientacao, QPageLayout::Landscape);
    // 1.25 is the 125 % zoom.
    QCOMPARE(zoom, 1.25);
}

QTEST_MAIN(TestLeiauteTabelasDados)
#include "TestLeiauteTabelasDados.moc"
