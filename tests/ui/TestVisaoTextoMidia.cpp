// The text views of a transmission file on a small sheet: column widths by title style, cutting, alignment, dates,
// the "#" rule, the header block, the legend with and without hints, and one row as labelled lines.

#include "VisaoTextoMidia.h"

#include "DataSet.h"

#include <QTest>

namespace {

// A sheet of two rows: text, whole number, decimal, date and date-time columns, and a hidden one.
void preparaPlanilha(DataSet& t) {
    // Wraps FieldDef::of with name, type, size, label and display width, the last two being what
    // the text views use.
    const auto campo = [](const QString& nome, FieldType tipo, int tamanho, const QString& rotulo, int largura) {
        return FieldDef::of(nome, tipo, tamanho, rotulo, largura);
    };
    t.addField(campo(QStringLiteral("CPROD"), FieldType::String, 10, QStringLiteral("Código"), 6));
    t.addField(campo(QStringLiteral("XPROD"), FieldType::String, 40, QStringLiteral("Descrição"), 8));
    t.addField(campo(QStringLiteral("QUANTIDADE"), FieldType::Integer, 0, QStringLiteral("Qtd"), 3));
    FieldDef valor = campo(QStringLiteral("VALOR"), FieldType::Float, 0, QStringLiteral("Valor unitário"), 8);
    // The expected views show this field with two decimals and a comma, "1234,50" and "0,25".
    valor.editMask = QStringLiteral("0.00#####");
    t.addField(valor);
    t.addField(campo(QStringLiteral("DT"), FieldType::Date, 0, QStringLiteral("Data"), 10));
    t.addField(campo(QStringLiteral("DTH"), FieldType::DateTime, 0, QStringLiteral("Momento"), 19));
    // Hidden: it appears in no expected title, row or labelled line, and its hint is never shown.
    t.addField(campo(QStringLiteral("OCULTO"), FieldType::String, 5, QStringLiteral("Oculto"), 5).asHidden());
    t.createDataSet();
    t.append();
    t.setValue(QStringLiteral("CPROD"), QStringLiteral("A#1"));
    t.setValue(QStringLiteral("XPROD"), QStringLiteral("Parafuso sextavado grande"));
    // In the labelled view this number shows as "1.234"; in the grid it shows as "1234".
    t.setValue(QStringLiteral("QUANTIDADE"), 1234);
    t.setValue(QStringLiteral("VALOR"), 1234.5);
    t.setValue(QStringLiteral("DT"), QDate(2025, 3, 1));
    t.setValue(QStringLiteral("DTH"), QDateTime(QDate(2025, 3, 5), QTime(14, 7, 9)));
    t.setValue(QStringLiteral("OCULTO"), QStringLiteral("x"));
    t.post();
    t.append();
    // The second row sets no DT, so its date column is blank in both views.
    t.setValue(QStringLiteral("CPROD"), QStringLiteral("B2"));
    t.setValue(QStringLiteral("XPROD"), QStringLiteral("Porca"));
    t.setValue(QStringLiteral("QUANTIDADE"), 0);
    t.setValue(QStringLiteral("VALOR"), 0.25);
    // The grid shows this value as "30/12/1899 00:00:00", while the labelled view shows nothing
    // for it.
    t.setValue(QStringLiteral("DTH"), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
    t.post();
    // The tests that read the current row rely on the cursor starting on the first row.
    t.first();
}

// With `comLinhas` false the hint table has its fields but no rows, which selects the "no
// information" ending of the whole view.
void preparaHints(DataSet& h, bool comLinhas) {
    h.addField(FieldDef::of(QStringLiteral("NM_CAMPO"), FieldType::String, 30));
    h.addField(FieldDef::of(QStringLiteral("DS_HINT"), FieldType::String, 250));
    h.createDataSet();
    if (!comLinhas)
        return;
    // The key "valor" is lower case yet matches VALOR in the expected output. The output lists
    // CPROD before VALOR, so hints follow the sheet's field order, not this insertion order.
    for (const auto& [nome, hint] : {std::pair{QStringLiteral("valor"), QStringLiteral("Preço de venda")},
                                     std::pair{QStringLiteral("CPROD"), QStringLiteral("Código do produto")},
                                     std::pair{QStringLiteral("OCULTO"), QStringLiteral("Nunca aparece")}}) {
        h.append();
        h.setValue(QStringLiteral("NM_CAMPO"), nome);
        h.setValue(QStringLiteral("DS_HINT"), hint);
        h.post();
    }
}

// Without `transmitido` the protocol fields stay empty, and the view prints the "not transmitted"
// status line instead of the three protocol lines.
TCatalogoXml catalogo(bool transmitido) {
    TCatalogoXml c;
    c.NM_ARQUIVO = QStringLiteral("KVT_P_25_11222333000181_20250301.xml");
    c.DT_GERACAO_XML = QStringLiteral("05/03/2025 14:07:09");
    c.DS_SEGMENTO = QStringLiteral("25 - Veículos automotores novos");
    c.DT_INICIAL = QStringLiteral("01/03/2025");
    c.QT_OPERACOES = 2;
    c.XNOME = QStringLiteral("AUTOMOVEIS BRAVELO");
    c.CNPJ = QStringLiteral("11222333000181");
    c.IEST = QStringLiteral("1234567890123");
    if (transmitido) {
        c.DT_PROTOCOLO = QStringLiteral("12/03/2025");
        c.HR_PROTOCOLO = QStringLiteral("10:15:00");
        c.NR_PROTOCOLO = QStringLiteral("20250312101500123");
    }
    return c;
}

// "label......: value", the label filled with dots to `largura`.
QString rotulo(const QString& texto, const QString& valor, int largura = 30) {
    // For example "CNPJ", 4 characters, gets 26 dots and then ": ", so every value starts at
    // column 33.
    return texto + QString(largura - texto.size(), QLatin1Char('.')) + QStringLiteral(": ") + valor;
}

// Each column is at least one wider than its display width and widens to fit a longer label: "Qtd"
// has width 3 and takes 4, "Valor unitário" takes 14.
const QString kTitulosDescritivos =
    QStringLiteral("Código |Descrição| Qtd|Valor unitário|Data       |Momento             ");
// "A#1" comes out as "A1" followed by four blanks, one character shorter than "B2" followed by
// five. The "#" is removed after the cell was padded. "Parafuso sextavado grande" is cut to the 9
// characters of its column.
const QStringList kLinhasDescritivas = {
    QStringLiteral("A1    |Parafuso |1234|       1234,50|01/03/2025 | 05/03/2025 14:07:09"),
    QStringLiteral("B2     |Porca    |   0|          0,25|           | 30/12/1899 00:00:00"),
};

} // namespace

class TestVisaoTextoMidia : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void titleAndRowLines_data() {
        QTest::addColumn<int>("estilo");
        QTest::addColumn<QString>("titulos");
        QTest::addColumn<QStringList>("linhas");
        QTest::newRow("descriptive") << 0 << kTitulosDescritivos << kLinhasDescritivas;
        // Structural: a name wider than the display width widens the column, and the rows follow.
        QTest::newRow("structural")
            << 1 << QStringLiteral("CPROD  |XPROD    | QUANTIDADE|    VALOR|DT         |DTH                 ")
            << QStringList{
                   QStringLiteral("A1    |Parafuso |       1234|  1234,50|01/03/2025 | 05/03/2025 14:07:09"),
                   QStringLiteral("B2     |Porca    |          0|     0,25|           | 30/12/1899 00:00:00"),
               };
    }
    void titleAndRowLines() {
        QFETCH(int, estilo);
        QFETCH(QString, titulos);
        QFETCH(QStringList, linhas);
        DataSet t;
        preparaPlanilha(t);
        // Seeded with "old" so the check shows the function replaces the list instead of appending
        // to it.
        QStringList slTitulos{QStringLiteral("old")};
        // The returned length must equal the width of the single title line it produces.
        QCOMPARE(RetornaComprimentoColunasTitulos(t, estilo, slTitulos), titulos.size());
        QCOMPARE(slTitulos, QStringList{titulos});
        QStringList obtidas;
        for (t.first(); !t.eof(); t.next())
            obtidas << RetornaColunasDeValores(t, estilo);
        QCOMPARE(obtidas, linhas);
    }

    void wholeTextView_data() {
        QTest::addColumn<bool>("transmitido");
        QTest::addColumn<bool>("comHints");
        QTest::newRow("transmitted, with hints") << true << true;
        QTest::newRow("not transmitted, without hints") << false << false;
    }
    void wholeTextView() {
        QFETCH(bool, transmitido);
        QFETCH(bool, comHints);
        DataSet t;
        preparaPlanilha(t);
        DataSet h;
        preparaHints(h, comHints);
        // The cursor is left on the last row on purpose; the check at the end shows the generator
        // leaves it on row 1.
        t.last();
        const TCatalogoXml c = catalogo(transmitido);
        QList<int> chamadas;
        // Starts at -1 so the check can tell the function wrote the line width into it.
        int Complin = -1;
        // The callback receives each row's number as it is written, here 1 then 2.
        const QStringList linhas = GeraVisaoTextoDados(t, h, c, 0, Complin, [&](int n) { chamadas << n; });

        // W is the width of the title line, which every "=" rule and the no-hints dash rule span.
        const int W = int(kTitulosDescritivos.size());
        QStringList esperadas{QStringLiteral("VISUALIZAÇÃO PARA SIMPLES CONFERÊNCIA"),
                              rotulo(QStringLiteral("Arquivo XML de origem"), c.NM_ARQUIVO),
                              rotulo(QStringLiteral("Arquivo XML gerado em"), c.DT_GERACAO_XML)};
        if (transmitido)
            esperadas << rotulo(QStringLiteral("Data transmissão"), QStringLiteral("12/03/2025"))
                      << rotulo(QStringLiteral("Hora transmissão"), QStringLiteral("10:15:00"))
                      << rotulo(QStringLiteral("Número protocolo"), QStringLiteral("20250312101500123"));
        else
            esperadas << QStringLiteral("Status PLX....................: Arquivo não transmitido");
        esperadas << rotulo(QStringLiteral("Segmento"), c.DS_SEGMENTO)
                  << rotulo(QStringLiteral("Mídia gerada em"), QStringLiteral("01/03/2025"))
                  << rotulo(QStringLiteral("Quantidade de registros"), QStringLiteral("2"))
                  << rotulo(QStringLiteral("Declarante"), QStringLiteral("AUTOMOVEIS BRAVELO"))
                  << rotulo(QStringLiteral("CNPJ"), QStringLiteral("11222333000181"))
                  << rotulo(QStringLiteral("Inscrição Estadual-QZ (ST)"), QStringLiteral("1234567890123"))
                  << QString(W, QLatin1Char('=')) << kTitulosDescritivos << QString(W, QLatin1Char('='))
                  << kLinhasDescritivas << QString(W, QLatin1Char('='));
        const QString nomenclatura =
            QStringLiteral("Nomenclatura utilizada para o tipo de informação: 25 - Veículos automotores novos");
        // The naming line is underlined by dashes of its own length, not of W.
        esperadas << nomenclatura << QString(nomenclatura.size(), QLatin1Char('-'));
        // Hint lines pad "label (NAME)" to 60 rather than 30.
        if (comHints)
            esperadas << rotulo(QStringLiteral("Código (CPROD)"), QStringLiteral("Código do produto"), 60)
                      << rotulo(QStringLiteral("Valor unitário (VALOR)"), QStringLiteral("Preço de venda"), 60);
        else
            esperadas << QString(W, QLatin1Char('-'))
                      << QStringLiteral("Arquivo sem informações de apuração. Mais informações no contexto de dados "
                                        "do arquivo xml da aba <Formato Xml>");
        // The sizes are compared first and then line by line, so a failure names the first line
        // that differs.
        QCOMPARE(linhas.size(), esperadas.size());
        for (int i = 0; i < esperadas.size(); ++i)
            QCOMPARE(linhas.at(i), esperadas.at(i));
        QCOMPARE(Complin, W);
        QCOMPARE(chamadas, (QList<int>{1, 2}));
        QCOMPARE(t.recNo(), 1);
    }

    void namingLineCutTo150() {
        DataSet t;
        preparaPlanilha(t);
        DataSet h;
        preparaHints(h, false);
        TCatalogoXml c = catalogo(false);
        // The prefix plus 200 characters exceeds 150, so both the naming line and its underline
        // must stop at 150.
        c.DS_SEGMENTO = QString(200, QLatin1Char('S'));
        int Complin = 0;
        // Called without the callback, which therefore may be left out.
        const QStringList linhas = GeraVisaoTextoDados(t, h, c, 0, Complin);
        const qsizetype i = linhas.indexOf(
            (QStringLiteral("Nomenclatura utilizada para o tipo de informação: ") + c.DS_SEGMENTO).left(150));
        QVERIFY(i > 0);
        QCOMPARE(linhas.at(i + 1), QString(150, QLatin1Char('-')));
    }

    void rowAsLabelledLines_data() {
        QTest::addColumn<int>("linha");
        QTest::addColumn<QStringList>("esperadas");
        const auto r = [](const QString& rot, const QString& valor) {
            return rot + QString(35 - rot.size(), QLatin1Char('.')) + QStringLiteral(": ") + valor;
        };
        // The header places "C O N T E Ú D O" after 24 blanks and two more, over a 120-dash rule.
        const QStringList topo = {QStringLiteral("T Í T U L O") + QString(24, QLatin1Char(' ')) +
                                      QStringLiteral("  C O N T E Ú D O"),
                                  QString(120, QLatin1Char('-'))};
        // Unlike the grid, this view keeps the "#" of "A#1", groups thousands with a point, and
        // joins date and time with " - ".
        QTest::newRow("first row")
            << 1
            << topo + QStringList{r(QStringLiteral("Código"), QStringLiteral("A#1")),
                                  r(QStringLiteral("Descrição"), QStringLiteral("Parafuso sextavado grande")),
                                  r(QStringLiteral("Qtd"), QStringLiteral("1.234")),
                                  r(QStringLiteral("Valor unitário"), QStringLiteral("1.234,50")),
                                  r(QStringLiteral("Data"), QStringLiteral("01/03/2025")),
                                  r(QStringLiteral("Momento"), QStringLiteral("05/03/2025 - 14:07:09"))};
        // An empty date and the generator's 30/12/1899 show as nothing.
        QTest::newRow("second row") << 2
                                    << topo + QStringList{r(QStringLiteral("Código"), QStringLiteral("B2")),
                                                          r(QStringLiteral("Descrição"), QStringLiteral("Porca")),
                                                          r(QStringLiteral("Qtd"), QStringLiteral("0")),
                                                          r(QStringLiteral("Valor unitário"), QStringLiteral("0,25")),
                                                          r(QStringLiteral("Data"), QString()),
                                                          r(QStringLiteral("Momento"), QString())};
    }
    void rowAsLabelledLines() {
        QFETCH(int, linha);
        QFETCH(QStringList, esperadas);
        DataSet t;
        preparaPlanilha(t);
        // Row numbers start at 1, so 1 selects the first row.
        QVERIFY(t.setRecNo(linha));
        QCOMPARE(FormataComoTexto(t), esperadas);
    }

    void longLabelCutTo35() {
        DataSet t;
        // A 40-character label is cut to 35, which leaves no room for dots before ": ".
        t.addField(FieldDef::of(QStringLiteral("X"), FieldType::String, 5, QString(40, QLatin1Char('L')), 5));
        t.createDataSet();
        t.append();
        t.setValue(QStringLiteral("X"), QStringLiteral("v"));
        t.post();
        QCOMPARE(FormataComoTexto(t).last(), QString(35, QLatin1Char('L')) + QStringLiteral(": v"));
    }
};

QTEST_MAIN(TestVisaoTextoMidia)
#include "TestVisaoTextoMidia.moc"
