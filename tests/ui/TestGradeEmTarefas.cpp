// The price grid while a task fills or rewrites the working table: the grid is detached for the task and gets the
// table back once, so its resets, row signals and column measures stay a few however many rows the task handles; the
// widths and the current row afterwards are those of the full table.

#include "PaginaPreparacao.h"

#include "DataSetModel.h"
#include "FonteXml.h"
#include "ImportacaoDeTeste.h"
#include "PinturaGrade.h"
#include "Windows1252.h"
#include "Workbook.h"
#include "uCarregaTexto.h"
#include "uDataModulo.h"
#include "uEmbaralhamento.h"
#include "uGradeRotinas.h"

#include <QBuffer>
#include <QDate>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The painting of the page's grid, counting the cells it is asked to measure: a column measure asks for the size of
// the column's first row.
class PinturaQueConta : public PinturaGrade {
public:
    using PinturaGrade::PinturaGrade;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (index.row() == 0)
            ++medidasPrimeiraLinha;
        return PinturaGrade::sizeHint(option, index);
    }
    mutable int medidasPrimeiraLinha = 0;
};

// What the grid's model told its views.
struct SinaisDoModelo {
    explicit SinaisDoModelo(QAbstractItemModel* m)
        : resets(m, &QAbstractItemModel::modelReset), inseridas(m, &QAbstractItemModel::rowsInserted),
          removidas(m, &QAbstractItemModel::rowsRemoved), dados(m, &QAbstractItemModel::dataChanged),
          arranjo(m, &QAbstractItemModel::layoutChanged) {}
    int total() const {
        return int(resets.count() + inseridas.count() + removidas.count() + dados.count() + arranjo.count());
    }
    QSignalSpy resets, inseridas, removidas, dados, arranjo;
};

const QStringList Titulos{"va_ac",  "cProd",  "xProd",   "pot",  "cilin",    "tpComb",
                          "anoMod", "anoFab", "NCM",     "CEST", "cEAN",     "cEANTrib",
                          "uCOM",   "uTrib",  "vUnTrib", "cUF",  "INIC_TAB", "INIC_TAB_ANTERIOR"};

// A clean motor-vehicle product numbered `n`, one value per title; the names grow with the number.
QVariantList produto(int n) {
    const int ano = QDate::currentDate().year();
    return {QStringLiteral("VA"),
            QStringLiteral("P%1").arg(n, 6, 10, QLatin1Char('0')),
            QStringLiteral("Sedã modelo %1%2").arg(n).arg(QString(n / 10, QLatin1Char('X'))),
            120,
            1600,
            QStringLiteral("07"),
            ano,
            ano,
            QStringLiteral("8703.23.10"),
            QStringLiteral("01.043.00"),
            QVariant(),
            QVariant(),
            QStringLiteral("UN"),
            QStringLiteral("UN"),
            50000 + n + 0.5,
            QStringLiteral("QZ"),
            QDate(2026, 3, 1),
            QVariant()};
}

QByteArray fonteTxt(int produtos) {
    QStringList l{QStringLiteral("100|CNPJ|IEST|XNOME|"),
                  QStringLiteral("111|") + FonteXml::Cnpj + "|" + FonteXml::Iest + "|" + FonteXml::Nome + "|",
                  QStringLiteral("200|") + Titulos.join(QLatin1Char('|')).toUpper() + "|"};
    for (int n = 1; n <= produtos; ++n) {
        QString linha = QStringLiteral("211|");
        for (const QVariant& v : produto(n))
            linha += (v.typeId() == QMetaType::QDate    ? v.toDate().toString(Qt::ISODate)
                      : v.typeId() == QMetaType::Double ? QString::number(v.toDouble(), 'f', 2).replace('.', ',')
                                                        : v.toString()) +
                     "|";
        l << linha;
    }
    l << QStringLiteral("299|") + QString::number(produtos) + "|" << QStringLiteral("999|FIM|");
    return toWindows1252(l.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

bool fontePlanilha(const QString& caminho, int produtos) {
    Workbook wb;
    wb.setSheetName(1, QStringLiteral("Declarante"));
    const QStringList declarante{QStringLiteral("CNPJ"), QStringLiteral("IEST"), QStringLiteral("XNOME")};
    const QStringList valores{FonteXml::Cnpj, FonteXml::Iest, FonteXml::Nome.toUpper()};
    for (int c = 0; c < declarante.size(); ++c) {
        wb.setValue(1, 1, c + 1, declarante.at(c));
        wb.setValue(1, 2, c + 1, valores.at(c));
    }
    const int itens = wb.addSheet();
    wb.setSheetName(itens, QStringLiteral("Itens"));
    for (int c = 0; c < Titulos.size(); ++c)
        wb.setValue(itens, 1, c + 1, Titulos.at(c));
    for (int n = 1; n <= produtos; ++n) {
        const QVariantList linha = produto(n);
        for (int c = 0; c < linha.size(); ++c)
            if (!linha.at(c).isNull())
                wb.setValue(itens, n + 1, c + 1, linha.at(c));
    }
    return wb.saveAs(caminho);
}

} // namespace

class TestGradeEmTarefas : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void importacaoPelaPagina_data();
    void importacaoPelaPagina();
    void tarefasSobreATabela_data();
    void tarefasSobreATabela();
    void larguraMedidaAoReceberATabela();
};

void TestGradeEmTarefas::importacaoPelaPagina_data() {
    QTest::addColumn<int>("formato");
    QTest::addColumn<int>("produtos");
    QTest::newRow("texto, 30 linhas") << 2 << 30;
    QTest::newRow("texto, 300 linhas") << 2 << 300;
    QTest::newRow("planilha, 30 linhas") << 0 << 30;
    QTest::newRow("planilha, 300 linhas") << 0 << 300;
}

// The import command on a typed-text or workbook source with the preparation page open on the working table.
void TestGradeEmTarefas::importacaoPelaPagina() {
    QFETCH(int, formato);
    QFETCH(int, produtos);
    ImportacaoDeTeste imp(formato);
    QVERIFY(imp.isValid());
    Context& ctx = imp.contexto();
    PaginaPreparacao pagina(ctx);
    auto* pintura = new PinturaQueConta(pagina.gradeDados);
    pagina.gradeDados->setItemDelegate(pintura);
    pagina.resize(1000, 500);
    pagina.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pagina));

    const QString nome = FonteXml::nomeFonte(formato == 2 ? QStringLiteral(".txt") : QStringLiteral(".xlsx"));
    QByteArray conteudo;
    if (formato == 2)
        conteudo = fonteTxt(produtos);
    else
        QVERIFY(fontePlanilha(ctx.DirImportacao + "/" + nome, produtos));

    SinaisDoModelo sinais(pagina.gradeDados->model());
    pintura->medidasPrimeiraLinha = 0;
    const TResultadoImportacao r = imp.importa(nome, conteudo);
    QVERIFY2(r.sucesso, qPrintable(imp.relatorio + imp.user().messages.join('\n')));
    const int medidas = pintura->medidasPrimeiraLinha;
    const int colunas = pagina.modelo->columnCount();
    QVERIFY(colunas > 0);
    QCOMPARE(pagina.modelo->rowCount(), produtos);

    // A few resets around the task, none for its rows; each measure of the grid reads the first row once a column.
    QVERIFY2(sinais.total() <= 6, qPrintable(QString::number(sinais.total())));
    QVERIFY2(medidas <= 3 * colunas, qPrintable(QStringLiteral("%1 measures of %2 columns").arg(medidas).arg(colunas)));
    // The widths the user sees fit the imported rows (as a grid measuring them now finds), and the current row is
    // the table's first.
    QTableView medida;
    medida.setModel(pagina.modelo);
    medida.setItemDelegate(new PinturaGrade(&medida));
    medida.resizeColumnsToContents();
    for (int c = 0; c < colunas; ++c)
        QVERIFY2(pagina.gradeDados->columnWidth(c) >= medida.columnWidth(c),
                 qPrintable(pagina.modelo->headerData(c, Qt::Horizontal).toString()));
    QCOMPARE(ctx.dm->cdsDados.currentRow(), 0);
    QCOMPARE(pagina.gradeDados->currentIndex().row(), 0);
}

void TestGradeEmTarefas::tarefasSobreATabela_data() {
    QTest::addColumn<QString>("tarefa");
    QTest::addColumn<int>("linhas");
    for (const char* tarefa : {"carga de texto", "embaralhamento", "pesquisa"})
        for (int linhas : {20, 200})
            QTest::addRow("%s, %d linhas", tarefa, linhas) << QString::fromLatin1(tarefa) << linhas;
}

// Tasks over a table that a grid shows: a text load, the scrambling of personal data, the product search.
void TestGradeEmTarefas::tarefasSobreATabela() {
    QFETCH(QString, tarefa);
    QFETCH(int, linhas);
    Context ctx;
    DataSet tabela;
    tabela.addField(FieldDef::of("XPROD", FieldType::String, 60));
    tabela.addField(FieldDef::of("CD_PRODUTOR_CPF", FieldType::String, 11));
    tabela.addField(FieldDef::of("VALOR", FieldType::Float));
    tabela.addIndex({QStringLiteral("PorValor"), {QStringLiteral("VALOR")}, true, {}, false});
    tabela.createDataSet();
    QVERIFY(tabela.setIndexName(QStringLiteral("PorValor")));
    QByteArray texto = "XPROD|CD_PRODUTOR_CPF|VALOR\r\n";
    for (int n = 1; n <= linhas; ++n)
        texto += QStringLiteral("Produto %1|%2|%3\r\n").arg(n).arg(10000000000LL + n).arg(n).toLatin1();
    CargaTexto carga;
    QString erro;
    if (tarefa != QLatin1String("carga de texto")) {
        QBuffer fonte(&texto);
        QVERIFY2(CarregaArquivoTexto(fonte, tabela, carga, &erro), qPrintable(erro));
        tabela.first();
    }

    DataSetModel modelo(&tabela);
    SinaisDoModelo sinais(&modelo);
    QSignalSpy atual(&tabela, &DataSet::currentChanged);
    int esperadas = linhas;
    if (tarefa == QLatin1String("carga de texto")) {
        QBuffer fonte(&texto);
        QVERIFY2(CarregaArquivoTexto(fonte, tabela, carga, &erro), qPrintable(erro));
        QCOMPARE(carga.registros, linhas);
    } else if (tarefa == QLatin1String("embaralhamento")) {
        QCOMPARE(EmbaralhaDadosPessoais(ctx, tabela, &erro), linhas);
    } else {
        PesquisaProduto(&tabela, QStringLiteral("Produto 1"));
        esperadas = 0;
        for (int n = 1; n <= linhas; ++n)
            esperadas += QString::number(n).startsWith('1');
    }
    QCOMPARE(modelo.rowCount(), esperadas);
    QVERIFY2(sinais.total() <= 1, qPrintable(QString::number(sinais.total())));
    QVERIFY2(atual.count() <= 1, qPrintable(QString::number(atual.count())));
}

// Rows posted one by one with the grid attached reset the page's model each time, but the columns are measured only
// when the grid gets a table back.
void TestGradeEmTarefas::larguraMedidaAoReceberATabela() {
    ImportacaoDeTeste imp(2);
    QVERIFY(imp.isValid());
    DataSet& t = imp.contexto().dm->cdsDados;
    t.close();
    t.clearFields();
    t.addField(FieldDef::of("XPROD", FieldType::String, 0, "Produto"));
    t.addField(FieldDef::of("VALOR", FieldType::Float, 0, "Valor"));
    t.createDataSet();
    PaginaPreparacao pagina(imp.contexto());
    auto* pintura = new PinturaQueConta(pagina.gradeDados);
    pagina.gradeDados->setItemDelegate(pintura);
    pagina.resize(800, 400);
    pagina.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pagina));
    QSignalSpy resets(pagina.modelo, &QAbstractItemModel::modelReset);
    const auto linha = [&t](int n) {
        QVERIFY(t.append());
        t.setValue("XPROD", QStringLiteral("Produto de nome comprido número %1").arg(n));
        t.setValue("VALOR", n);
        QVERIFY(t.post());
    };
    for (int n = 1; n <= 40; ++n)
        linha(n);
    QCOMPARE(resets.count(), 40);
    QCOMPARE(pintura->medidasPrimeiraLinha, 0);
    {
        const ControlsBlocker gradeDesligada(t);
        for (int n = 41; n <= 80; ++n)
            linha(n);
    }
    QCOMPARE(resets.count(), 41);
    QCOMPARE(pintura->medidasPrimeiraLinha, pagina.modelo->columnCount());
    QTableView medida;
    medida.setModel(pagina.modelo);
    medida.resizeColumnsToContents();
    QVERIFY(pagina.gradeDados->columnWidth(0) >= medida.columnWidth(0));
}

QTEST_MAIN(TestGradeEmTarefas)
#include "TestGradeEmTarefas.moc"
