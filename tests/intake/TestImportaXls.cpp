/*
 * Checks the spreadsheet import. Each test describes its sheets as JSON, a Python script using
 * openpyxl writes them as a workbook in the import folder, and the importer reads that file.
 * `TextoDaCelula` and `RetornaVersaoExcel` are also called directly. The other tests look at the
 * result flags, the rows in `cdsDados`, the report through `corpo()`, and the messages, statuses
 * and main-window lines recorded by `ScriptedUserPort`. A fresh importer is built for each test
 * and dropped after it.
 */
#include "FonteXml.h"

#include "Context.h"
#include "ImportacaoDeTeste.h"
#include "ScriptedUserPort.h"
#include "uDataModulo.h"
#include "uFunString.h"
#include "uGravaValorCampo.h"
#include "uImportaXls.h"
#include "uImportacao.h"
#include "uProcesso.h"
#include "uSistema.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

// Source workbooks written by openpyxl (Debian's /usr/bin/python3), imported through the import command with no
// window; the report is read back and compared line by line.
class TestImportaXls : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void cellText_data();
    void cellText();
    void cleanWorkbook();
    void statusLine();
    void failureEmptiesTheMessageLine();
    void faults_data();
    void faults();
    void oneSheet();
    void notAWorkbook();
    void versionCaption();

private:
    // Writes the workbook of `planilhas` ([{"name":..., "rows":[[...], ...]}, ...]; a value {"data": iso} is a date)
    // with openpyxl and imports it.
    TResultadoImportacao importa(const QJsonArray& planilhas);
    // The report body split into lines, compared against strings built by `erro` and `aviso`.
    QStringList corpo() const { return m_imp->corpo(); }

    std::unique_ptr<ImportacaoDeTeste> m_imp;
    Context& ctx() const { return m_imp->contexto(); }
};

namespace {

// Reads the sheets from `sys.argv[1]` and the output path from `sys.argv[2]`. It removes the
// default sheet so that only the listed sheets exist, in the given order. `None` cells are skipped
// and stay empty, and `{"data": ...}` values become real date cells. Rows and columns count from
// 1.
const char Escritor[] = R"(
import datetime, json, sys
import openpyxl
planilhas = json.loads(sys.argv[1])
wb = openpyxl.Workbook()
wb.remove(wb.active)
for p in planilhas:
    ws = wb.create_sheet(p["name"])
    for r, linha in enumerate(p["rows"], 1):
        for c, v in enumerate(linha, 1):
            if v is None:
                continue
            if isinstance(v, dict):
                v = datetime.datetime.fromisoformat(v["data"])
            ws.cell(r, c, v)
wb.save(sys.argv[2])
)";

// Same prefix and width as the report's error lines; `faults` treats any expected line with this
// prefix as a failure.
QString erro(const QString& texto) {
    return PadL(QStringLiteral("Erro ->"), 15) + texto;
}
// Warning lines; unlike errors, they do not make the import fail.
QString aviso(const QString& texto) {
    return PadL(QStringLiteral("Aviso ->"), 15) + texto;
}

// Mixed-case titles. `cleanWorkbook` shows they are accepted, while the text import rejects
// "cProd".
const QStringList Titulos{"va_ac",  "cProd",  "xProd",   "pot",  "cilin",    "tpComb",
                          "anoMod", "anoFab", "NCM",     "CEST", "cEAN",     "cEANTrib",
                          "uCOM",   "uTrib",  "vUnTrib", "cUF",  "INIC_TAB", "INIC_TAB_ANTERIOR"};

// 18 values in title order: index 3 is pot, 4 is cilin, 10 is cEAN. Null entries leave the cell
// empty, vUnTrib is a number (50001.5 for n = 1), and INIC_TAB is a date cell.
QJsonArray item(int n) {
    const int ano = QDate::currentDate().year();
    return QJsonArray{"VA",
                      QStringLiteral("P%1").arg(n, 6, 10, QLatin1Char('0')),
                      QStringLiteral("Sedã modelo %1").arg(n),
                      120,
                      1600,
                      "07",
                      ano,
                      ano,
                      "8703.23.10",
                      "01.043.00",
                      QJsonValue(),
                      QJsonValue(),
                      "UN",
                      "UN",
                      50000 + n + 0.5,
                      "QZ",
                      QJsonObject{{"data", "2026-03-01"}},
                      QJsonValue()};
}

// By default the values match the registered declarant, with the name in capitals; each `faults`
// row changes one of them.
QJsonObject declarante(const QJsonValue& cnpj = FonteXml::Cnpj, const QJsonValue& iest = FonteXml::Iest,
                       const QString& nome = FonteXml::Nome.toUpper()) {
    return QJsonObject{{"name", "Declarante"},
                       {"rows", QJsonArray{QJsonArray{"CNPJ", "IEST", "XNOME"}, QJsonArray{cnpj, iest, nome}}}};
}

// The first row holds the titles, so the first item is spreadsheet row 2 in the report.
QJsonObject itens(const QList<QJsonArray>& linhas, const QStringList& titulos = Titulos) {
    QJsonArray rows{QJsonArray::fromStringList(titulos)};
    for (const QJsonArray& l : linhas)
        rows << l;
    return QJsonObject{{"name", "Itens"}, {"rows", rows}};
}

// Warning text that appears once a column title is not recognised.
QString rodapeTitulos() {
    return QStringLiteral(
        "As mensagens contendo a expressão (\"Coluna não reconhecida na estrutura da tabela padrão\") "
        "referem-se a nomes de colunas não definidos corretamente no arquivo-fonte, portanto "
        "diferentes do esperado para a estrutura da tabela criada para receber os respectivos "
        "valores.");
}

} // namespace

void TestImportaXls::init() {
    // Built with 0, where the text tests use 2.
    m_imp = std::make_unique<ImportacaoDeTeste>(0);
    QVERIFY(m_imp->isValid());
}

void TestImportaXls::cleanup() {
    m_imp.reset();
}

// The script is passed with `-c`, so the JSON and the output path become `sys.argv[1]` and
// `sys.argv[2]`.
TResultadoImportacao TestImportaXls::importa(const QJsonArray& planilhas) {
    const QString nome = FonteXml::nomeFonte(QStringLiteral(".xlsx"));
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"), QString::fromUtf8(Escritor),
              QString::fromUtf8(QJsonDocument(planilhas).toJson(QJsonDocument::Compact)),
              ctx().DirImportacao + "/" + nome});
    // Waits up to 60 seconds. A failure is only logged and the import still runs, so the test's
    // own checks catch a missing workbook.
    if (!py.waitForFinished(60000) || py.exitCode() != 0)
        qWarning() << "openpyxl failed:" << py.readAllStandardError();
    // Null bytes make the importer read the workbook that the script saved in its folder.
    return m_imp->importa(nome, QByteArray());
}

void TestImportaXls::cellText_data() {
    QTest::addColumn<QVariant>("valor");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<bool>("erro");
    // A whole number shows no decimals; a fraction uses a decimal comma.
    QTest::newRow("integer") << QVariant(120.0) << "120" << false;
    QTest::newRow("decimal") << QVariant(50001.5) << "50001,5" << false;
    QTest::newRow("small") << QVariant(0.125) << "0,125" << false;
    // A date at midnight shows only the day; any other time adds hh:mm:ss.
    QTest::newRow("date") << QVariant(QDateTime(QDate(2026, 3, 1), QTime(0, 0))) << "01/03/2026" << false;
    QTest::newRow("date and time") << QVariant(QDateTime(QDate(2026, 3, 1), QTime(8, 5, 9))) << "01/03/2026 08:05:09"
                                   << false;
    QTest::newRow("text") << QVariant(QStringLiteral("Sedã")) << "Sedã" << false;
    QTest::newRow("empty") << QVariant() << "" << false;
    // Only spreadsheet error values raise the flag; "#N/D" is passed through as plain text.
    QTest::newRow("#N/A") << QVariant(QStringLiteral("#N/A")) << "#N/A" << true;
    QTest::newRow("#DIV/0!") << QVariant(QStringLiteral("#DIV/0!")) << "#DIV/0!" << true;
    QTest::newRow("#N/D is text") << QVariant(QStringLiteral("#N/D")) << "#N/D" << false;
}

void TestImportaXls::cellText() {
    QFETCH(QVariant, valor);
    QFETCH(QString, texto);
    QFETCH(bool, erro);
    // The flag starts as the opposite of the expected value, which proves the function writes it
    // in every case.
    bool ehErro = !erro;
    QCOMPARE(TextoDaCelula(valor, &ehErro), texto);
    QCOMPARE(ehErro, erro);
}

void TestImportaXls::cleanWorkbook() {
    const TResultadoImportacao r = importa({declarante(), itens({item(1), item(2), item(3)})});
    QVERIFY2(r.sucesso, qPrintable(m_imp->relatorio + m_imp->user().messages.join('\n')));
    QVERIFY(r.tabelaGravada);
    QCOMPARE(r.statusFinal, StatusImportacaoSucesso());
    DataSet& d = ctx().dm->cdsDados;
    QCOMPARE(d.recordCount(), 3);
    // Located by product code rather than by position, so the test does not depend on the stored
    // row order.
    QVERIFY(d.locate(QStringLiteral("CPROD"), QStringLiteral("P000002")));
    QCOMPARE(d.text("XPROD"), QStringLiteral("Sedã modelo 2"));
    QCOMPARE(d.value("POT").toInt(), 120);
    QCOMPARE(d.text("NCM"), QStringLiteral("87032310"));
    // Item 2 gives 50000 + 2 + 0.5 = 50002.5.
    QCOMPARE(d.value("VUNTRIB").toDouble(), 50002.5);
    // A date cell is stored in year-month-day form.
    QCOMPARE(d.text("INIC_TAB"), QStringLiteral("2026-03-01"));
    // An empty date cell is stored as "0000-00-00".
    QCOMPARE(d.text("INIC_TAB_ANTERIOR"), QStringLiteral("0000-00-00"));
    QVERIFY(m_imp->relatorio.isEmpty());
    ctx().dm->cdsDeclarantes.locate(QStringLiteral("CNPJ"), FonteXml::Cnpj);
    // After a clean import the declarant record counts zero errors.
    QCOMPARE(ctx().dm->cdsDeclarantes.value("QT_ERROS").toInt(), 0);
}

// The main window's message line names each sheet while it is read, and the status line the file meanwhile; the
// status line then says when the texts read of the item sheet are let go; the message line is emptied at the end.
void TestImportaXls::statusLine() {
    const TResultadoImportacao r = importa({declarante(), itens({item(1), item(2)})});
    QVERIFY(r.sucesso);
    const ScriptedUserPort& user = m_imp->user();
    QCOMPARE(user.mainMessages, (QStringList{QStringLiteral("Importando Declarante. Aguarde..."),
                                             QStringLiteral("Importando Itens. Aguarde..."), QString()}));
    const QStringList& s = user.statuses;
    const QString arquivo =
        QStringLiteral("Importando dados de ") + FonteXml::nomeFonte(QStringLiteral(".xlsx")) + "...";
    // The file status appears twice, then the consistency step, then the cleanup of earlier
    // imports, then an empty status.
    const QStringList esperados{arquivo, arquivo, QStringLiteral("Consistindo integridade entre tabelas..."),
                                QStringLiteral("Excluindo dados temporários de importações anteriores..."), QString()};
    // Earlier statuses may come first, so the check looks for the sequence starting at the first
    // file status.
    const qsizetype inicio = s.indexOf(esperados.first());
    QVERIFY2(inicio >= 0, qPrintable(s.join('|')));
    QCOMPARE(s.mid(inicio, esperados.size()), esperados);
    // "Aguarde" belongs to the main-window line only and must never show up in a status.
    QVERIFY2(!s.join('|').contains(QLatin1String("Aguarde")), qPrintable(s.join('|')));
}

// A failure in the middle of the item sheet ends in the import's failure handler: the main window's message line
// does not keep naming the sheet.
void TestImportaXls::failureEmptiesTheMessageLine() {
    ScriptedUserPort& user = m_imp->user();
    // The hook throws on the first poll after the main line names the item sheet. `value(size -
    // 1)` yields an empty string while the list is empty, so nothing is thrown before the first
    // message.
    user.duringPoll = [&user] {
        if (user.mainMessages.value(user.mainMessages.size() - 1).startsWith(QLatin1String("Importando Itens")))
            throw std::runtime_error("falha simulada na planilha");
    };
    const TResultadoImportacao r = importa({declarante(), itens({item(1), item(2)})});
    QVERIFY(!r.sucesso);
    QCOMPARE(r.statusFinal, StatusImportacaoInconsistente());
    // The failure handler shows the exception's text to the user.
    QVERIFY2(user.lastMessage().contains(QLatin1String("falha simulada na planilha")), qPrintable(user.lastMessage()));
    QVERIFY(user.mainMessages.contains(QStringLiteral("Importando Itens. Aguarde...")));
    // The item sheet was named at some point, but the last main-window line is empty.
    QCOMPARE(user.mainMessages.last(), QString());
}

// Each fault of the declarant sheet, the titles or the cells gives its exact lines.
void TestImportaXls::faults_data() {
    QTest::addColumn<QJsonArray>("planilhas");
    // Only this many lines from the top of the report are compared.
    QTest::addColumn<QStringList>("linhas"); // the report's first lines
    QTest::addColumn<int>("registros");
    // `PadLeft` fills the sheet name with dots to 25 characters, as the report does.
    const QString decl = QStringLiteral("Planilha ") + PadLeft(QStringLiteral("Declarante"), 25, '.');
    const QString pl = QStringLiteral("Planilha ") + PadLeft(QStringLiteral("Itens"), 25, '.');
    const QString traco = aviso(QString(182, '-'));

    // The registered CNPJ is appended right after "cadastro!". The row is still stored, so one
    // record is expected.
    QTest::newRow("other CNPJ") << QJsonArray{declarante("11444777000161"), itens({item(1)})}
                                << QStringList{erro(decl +
                                                    ": CNPJ do declarante 11444777000161 é diferente do CNPJ no "
                                                    "cadastro!" +
                                                    FonteXml::Cnpj),
                                               traco, aviso(rodapeTitulos())}
                                << 1;
    // A number that lost its leading zero is filled in front and matches; a 12-digit IEST does not.
    QTest::newRow("IEST of 12 digits") << QJsonArray{declarante(FonteXml::Cnpj, 123456789012.0), itens({item(1)})}
                                       << QStringList{erro(decl +
                                                           ": IEST do declarante 0123456789012 é diferente da "
                                                           "IEST no cadastro!" +
                                                           FonteXml::Iest)}
                                       << 1;
    // The name matches except for its case, and it is refused.
    QTest::newRow("name not in capitals")
        << QJsonArray{declarante(FonteXml::Cnpj, FonteXml::Iest, FonteXml::Nome), itens({item(1)})}
        << QStringList{erro(decl + ": Nome do declarante " + FonteXml::Nome +
                            " é diferente do nome do Declarante no cadastro!" + FonteXml::Nome)}
        << 1;
    // The extra title "Preço" and its value 10 form a column that the table does not have.
    QStringList outroTitulo = Titulos;
    outroTitulo << QStringLiteral("Preço");
    QJsonArray comPreco = item(1);
    comPreco << 10;
    QTest::newRow("unknown title") << QJsonArray{declarante(), itens({comPreco}, outroTitulo)}
                                   << QStringList{erro(pl + ": Linha de títulos de colunas: Coluna " +
                                                       PadLeft(QStringLiteral("Preço"), 30, '.') +
                                                       " não reconhecida na estrutura da tabela padrão. Ver tabela de "
                                                       "definição de campos no final deste relatório ou no manual."),
                                                  traco}
                                   << 1;
    // A "#DIV/0!" value in pot (index 3) is reported on row 2, under the upper-case field name
    // padded with dots to 20.
    QJsonArray comErro = item(1);
    comErro[3] = "#DIV/0!";
    QTest::newRow("error value") << QJsonArray{declarante(), itens({comErro})}
                                 << QStringList{erro("Planilha Itens Linha: 2  -> Campo " + PadLeft("POT", 20, '.') +
                                                     ": erro de leitura (valor não informado, nulo ou inválido) - "
                                                     "verificar e preencher - admitido zero \"0\" para (valor) ou "
                                                     "vazio (\"\") para texto"),
                                                traco}
                                 << 1;
    // "#N/D" in an integer column and in a text column passes as text, and the report stays empty.
    QJsonArray comND = item(1);
    comND[3] = "#N/D";
    comND[10] = "#N/D";
    QTest::newRow("#N/D text") << QJsonArray{declarante(), itens({comND})} << QStringList() << 1;
    // An empty cell inside the row: the later values are still read, so the empty integer is reported.
    QJsonArray buraco = item(1);
    // Empties cilin (index 4), which is column 5 of spreadsheet row 2.
    buraco[4] = QJsonValue();
    QTest::newRow("empty cell") << QJsonArray{declarante(), itens({buraco})}
                                << QStringList{erro("Planilha Itens -> Erro ao importar linha " + PadR("2", 8) +
                                                    " coluna " + PadR("5", 8) +
                                                    " Campo: CILIN(). Valor inteiro deve conter somente dígitos. "
                                                    "Desconsiderar as posições decimais indicadas! Ex: 1234")}
                                << 1;
    // Item 2 with column A left empty.
    QJsonArray semA = item(2);
    semA[0] = QJsonValue();
    // Only one row is stored. The second copy of item 1 is reported as a duplicate on row 3,
    // quoted as "|"-joined cell texts such as "50001,5" and "01/03/2026". The row without column A
    // is not stored.
    QTest::newRow("duplicate, no column A")
        << QJsonArray{declarante(), itens({item(1), item(1), semA})}
        << QStringList{PadL(QStringLiteral("Duplicado ->"), 15) +
                       "Planilha Itens -> informação duplicada: linha 3 - |VA|P000001|Sedã modelo 1|120|1600|07|" +
                       QString::number(QDate::currentDate().year()) + "|" +
                       QString::number(QDate::currentDate().year()) +
                       "|8703.23.10|01.043.00|||UN|UN|50001,5|QZ|01/03/2026||"}
        << 1;
}

// Success is expected exactly when none of the expected lines is an error. The record count and
// the top of the report must also match.
void TestImportaXls::faults() {
    QFETCH(QJsonArray, planilhas);
    QFETCH(QStringList, linhas);
    QFETCH(int, registros);
    const TResultadoImportacao r = importa(planilhas);
    const bool comErro = std::any_of(linhas.cbegin(), linhas.cend(), [](const QString& l) {
        return l.startsWith(PadL(QStringLiteral("Erro ->"), 15));
    });
    QCOMPARE(r.sucesso, !comErro);
    QCOMPARE(ctx().dm->cdsDados.recordCount(), registros);
    QCOMPARE(corpo().mid(0, linhas.size()), linhas);
    if (linhas.isEmpty())
        QVERIFY(m_imp->relatorio.isEmpty());
}

// A workbook with only the declarant sheet is refused before any row is read.
void TestImportaXls::oneSheet() {
    const TResultadoImportacao r = importa({declarante()});
    QVERIFY(!r.sucesso);
    QVERIFY(m_imp->user().lastMessage().startsWith(
        QStringLiteral("O arquivo Excel não contém o minimo de 2 abas esperadas para esta importaçao!")));
    QCOMPARE(ctx().dm->cdsDados.recordCount(), 0);
}

void TestImportaXls::notAWorkbook() {
    const QString nome = FonteXml::nomeFonte(QStringLiteral(".xlsx"));
    // These bytes are not a zip archive, so they cannot be opened as a workbook.
    const TResultadoImportacao r = m_imp->importa(nome, QByteArray("isto não é um zip"));
    QVERIFY(!r.sucesso);
    QVERIFY(!r.tabelaGravada);
    QVERIFY2(m_imp->user().lastMessage().contains(QStringLiteral("não pôde ser lido como pasta de trabalho")),
             qPrintable(m_imp->user().lastMessage()));
}

void TestImportaXls::versionCaption() {
    // For index 1 with ".XML" the caption is empty. For 0 with ".XLSX" it is the prefix followed
    // by more text.
    QCOMPARE(RetornaVersaoExcel(1, QStringLiteral(".XML")), QString());
    const QString c = RetornaVersaoExcel(0, QStringLiteral(".XLSX"));
    QVERIFY(c.startsWith(QStringLiteral("Opção de formato .XLSX versão Excel atual: ")));
    QVERIFY(c.size() > QStringLiteral("Opção de formato .XLSX versão Excel atual: ").size());
}

// Builds `main` with a core application only; the import runs with no window.
QTEST_GUILESS_MAIN(TestImportaXls)
#include "TestImportaXls.moc"
