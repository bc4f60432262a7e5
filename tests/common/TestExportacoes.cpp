/*
 * Checks how a DataSet is exported: the text of each value, the ';'-separated Windows-1252 text
 * that EscreveCsv writes to any QIODevice, alone or shared out in ranges among helper threads, the
 * workbook built cell by cell or written by EscrevePlanilha, and the file-level exports with their
 * questions, cancellation by Esc and failures. The results are compared byte for byte and also
 * read back by python3 scripts that use the csv module and openpyxl. init gives each test a new
 * temporary folder, a Context, a scripted user bound to it and a five-column table, and cleanup
 * releases them in reverse order.
 */
#include "uExportacoes.h"

#include "Context.h"
#include "DataSet.h"
#include "Windows1252.h"
#include "Workbook.h"

#include "ArquivosDeTeste.h"
#include "FailDevice.h"
#include "FilePermissionsBind.h"
#include "ScriptedUserPort.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <numeric>
#include <memory>

namespace {

// Every row of a ";" text file in Windows-1252 as Python's csv module reads it.
const char* LeitorCsv = R"PY(
import csv, json, sys
with open(sys.argv[1], newline="", encoding="cp1252") as f:
    json.dump([r for r in csv.reader(f, delimiter=";")], sys.stdout, ensure_ascii=False)
)PY";

// Each sheet of a workbook as openpyxl reads it: name, then per row [value, type, number format] for each cell.
const char* LeitorXlsx = R"PY(
import datetime, json, sys
import openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
out = []
for ws in wb.worksheets:
    rows = []
    for row in ws.iter_rows():
        cells = []
        for c in row:
            v = c.value
            if isinstance(v, datetime.datetime):
                v = v.isoformat()
            cells.append([v, type(c.value).__name__, c.number_format])
        rows.append(cells)
    out.append({"name": ws.title, "rows": rows})
json.dump(out, sys.stdout, ensure_ascii=False)
)PY";

// The parts of two workbooks that differ, but for the time of writing that each carries (docProps/core.xml).
const char* ComparaXlsx = R"PY(
import json, sys, zipfile
a, b = zipfile.ZipFile(sys.argv[1]), zipfile.ZipFile(sys.argv[2])
nomes = sorted(set(a.namelist()) | set(b.namelist()))
json.dump([n for n in nomes if n != "docProps/core.xml" and (n not in a.namelist() or n not in b.namelist()
           or a.read(n) != b.read(n))], sys.stdout)
)PY";

// Runs python3 on an inline script, with one or two file paths as sys.argv[1] and sys.argv[2],
// waiting up to 120 seconds. On a timeout or a non-zero exit it logs the script's stderr and
// returns a null document, whose array is empty, so the caller's size checks fail instead of
// reading stale output.
QJsonDocument rodaPython(const char* script, const QString& arquivo, const QString& outro = {}) {
    QProcess py;
    QStringList argumentos{QStringLiteral("-c"), QString::fromUtf8(script), arquivo};
    if (!outro.isEmpty())
        argumentos << outro;
    py.start(QStringLiteral("/usr/bin/python3"), argumentos);
    if (!py.waitForFinished(120000) || py.exitCode() != 0) {
        qWarning() << py.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(py.readAllStandardOutput());
}

// A table as the grids show one: a text, a whole number, a decimal with a display format, a date, a hidden digest.
void montaTabela(DataSet& t) {
    // The fourth argument is the label, which the non-structural header uses in place of the field
    // name.
    t.addField(FieldDef::of("XPROD", FieldType::String, 0, "Descrição"));
    t.addField(FieldDef::of("QTD", FieldType::Integer, 0, "Quantidade"));
    t.addField(FieldDef::of("VALOR", FieldType::Float, 0, "Valor unitário").withFormat("#,###,##0.00"));
    t.addField(FieldDef::of("DT_REF", FieldType::Date, 0, "Referência"));
    // Hidden, so neither export gives it a column: the headers these tests expect list only the
    // four other fields.
    t.addField(FieldDef::of("CD_MD5", FieldType::String, 32).asHidden());
    t.createDataSet();
}

// A table of `registros` records whose texts hold quotes, ";", line breaks, accents, characters beyond the code page
// and long runs of digits, beside whole numbers, decimals through a display format, dates and empty values.
void montaTabelaVariada(DataSet& t, int registros) {
    t.addField(FieldDef::of("XPROD", FieldType::String, 0, "Descrição"));
    t.addField(FieldDef::of("QTD", FieldType::LargeInt).withFormat("#,###,##0"));
    t.addField(FieldDef::of("VALOR", FieldType::Float).withFormat("#,###,##0.00"));
    t.addField(FieldDef::of("PESO", FieldType::Float));
    t.addField(FieldDef::of("DT_REF", FieldType::Date).withFormat("dd/mm/yyyy"));
    t.addField(FieldDef::of("OBS", FieldType::String));
    t.createDataSet();
    const QStringList textos{"PNEU;ARO 15",      "TELA 15\" LED", "\"TOP\" LINHA \"X\"",         "DUAS\r\nLINHAS\nTRÊS",
                             "Ação € œ – Ünico", "fora ☃ 😀 dela", QString(44, QLatin1Char('7')), "",
                             "Sedã 1.6 flex"};
    // The modulo tests leave QTD, VALOR and DT_REF empty in different records, and OBS takes the
    // texts in a different order from XPROD, through i * 5.
    for (int i = 0; i < registros; ++i) {
        QVERIFY(t.append());
        t.setValue("XPROD", textos.at(i % textos.size()) + QString::number(i));
        if (i % 7 != 3)
            t.setValue("QTD", qint64(i) * 7919 - 500000);
        if (i % 5 != 1)
            t.setValue("VALOR", (i - 300) * 1234.567);
        t.setValue("PESO", i / 8.0);
        if (i % 11 != 4)
            t.setValue("DT_REF", QDate(2026, 1, 1).addDays(i));
        t.setValue("OBS", textos.at((i * 5) % textos.size()));
        QVERIFY2(t.post(), qPrintable(t.lastError()));
    }
}

// The export text of `t` as EscreveCsv writes it with the given sharing.
QByteArray textoEmFaixas(const DataSet& t, const FaixasCsv& faixas) {
    // Writes with the structural header, no cancel callback and no counters. A failure yields
    // "falhou", which no expected text equals, so the comparison fails.
    QBuffer b;
    b.open(QIODevice::WriteOnly);
    return EscreveCsv(t, b, true, {}, nullptr, nullptr, nullptr, faixas) ? b.data() : QByteArray("falhou");
}

// Appends and posts one record of the montaTabela layout. CD_MD5 is always filled, so it is
// missing from the exports because it is hidden, not because it is empty.
void linha(DataSet& t, const QVariant& xprod, const QVariant& qtd, const QVariant& valor, const QVariant& data) {
    QVERIFY(t.append());
    t.setValue("XPROD", xprod);
    t.setValue("QTD", qtd);
    t.setValue("VALOR", valor);
    t.setValue("DT_REF", data);
    t.setValue("CD_MD5", QStringLiteral("ABCDEF"));
    QVERIFY2(t.post(), qPrintable(t.lastError()));
}

} // namespace

// Shared setup for every export test; init rebuilds the members before each test.
class TestExportacoes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void textoDeUmValor_data();
    void textoDeUmValor();
    void csvComoOTextoDoCampo_data();
    void csvComoOTextoDoCampo();
    void csvLidoPeloPython();
    void csvCabecalhoERotulos();
    void csvSegueFiltroEOrdem();
    void csvCanceladoGuardaAsLinhasAnteriores();
    void csvPerguntaSeAbre();
    void escAnteriorNaoCancela_data();
    void escAnteriorNaoCancela();
    void csvPastaInexistente();
    void csvPastaSemPermissao();
    void csvRemoveSobraDeExportacaoInterrompida();
    void csvDispositivoQueFalha_data();
    void csvDispositivoQueFalha();
    void csvEmFaixasIgualAoDeUmaVez_data();
    void csvEmFaixasIgualAoDeUmaVez();
    void csvEmFaixasCanceladoGuardaAsLinhasAnteriores();
    void csvEmFaixasDispositivoQueFalha();
    void celula_data();
    void celula();
    void planilhaLidaPeloOpenpyxl();
    void planilhaIgualAoModelo();
    void planilhaPerguntaAcimaDeMil_data();
    void planilhaPerguntaAcimaDeMil();
    void planilhaCancelada();
    void planilhaDispositivoQueFalha();
    void planilhaPastaInexistente();
    void duasTabelasDuasPlanilhas();
    void terceiraTabelaFalha();
    void menuDaGrade();
    void menuDaGradePastaImpossivel();

private:
    QString caminho(const QString& nome) const { return m_dir->filePath(nome); }
    // Lists hidden files too, so a leftover temporary copy shows up when the folder's contents are
    // compared.
    QStringList arquivos() const { return QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Context> m_contexto;
    // Built on the Context, so cleanup drops it before the Context.
    std::unique_ptr<ScriptedUserPort> m_user;
    Context& ctx() { return *m_contexto; }
    // The five-column table from montaTabela, named cdsDados, empty until a test adds records with
    // linha.
    std::unique_ptr<DataSet> m_t;
};

void TestExportacoes::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_contexto = std::make_unique<Context>();
    m_user = std::make_unique<ScriptedUserPort>(*m_contexto);
    m_t = std::make_unique<DataSet>(QStringLiteral("cdsDados"));
    montaTabela(*m_t);
}

void TestExportacoes::cleanup() {
    m_t.reset();
    m_user.reset();
    m_contexto.reset();
    m_dir.reset();
}

// Rules for a text field: ';' becomes '!', CR and LF each become one blank (so CR LF gives two),
// 44 digits get a leading apostrophe, while 14 digits, with or without trailing blanks, and 15
// characters that start with a letter stay as they are. A text that starts with a quote is wrapped
// in quotes, with each of its quotes doubled.
void TestExportacoes::textoDeUmValor_data() {
    QTest::addColumn<QString>("valor");
    QTest::addColumn<QString>("texto");
    QTest::newRow("plain") << "Sedã 1.6 flex"
                           << "Sedã 1.6 flex";
    QTest::newRow("semicolon") << "PNEU;ARO 15"
                               << "PNEU!ARO 15";
    QTest::newRow("line breaks") << "LINHA 1\r\nLINHA 2\nFIM"
                                 << "LINHA 1  LINHA 2 FIM";
    QTest::newRow("CNPJ of 14") << "12345678000195"
                                << "12345678000195";
    QTest::newRow("access key of 44") << QString(44, QLatin1Char('3')) << "'" + QString(44, QLatin1Char('3'));
    QTest::newRow("15 starting with a letter") << "A23456789012345"
                                               << "A23456789012345";
    QTest::newRow("14 plus blanks") << "12345678000195   "
                                    << "12345678000195   ";
    QTest::newRow("inner quote") << "TELA 15\" LED"
                                 << "TELA 15\" LED";
    // "TOP" LINHA becomes """TOP"" LINHA": an opening quote, the text with both of its quotes
    // doubled, then a closing quote. A quote that is not the first character stays single, as in
    // the row above.
    QTest::newRow("leading quote") << "\"TOP\" LINHA"
                                   << "\"\"\"TOP\"\" LINHA\"";
    QTest::newRow("empty") << ""
                           << "";
}

void TestExportacoes::textoDeUmValor() {
    QFETCH(QString, valor);
    QFETCH(QString, texto);
    // Field 0 is XPROD, a text field, so every row goes through the text rules.
    QCOMPARE(TextoCampoCsv(m_t->field(0), valor), texto);
}

// Each row gives a field type, its display format, a value and the text expected. Numbers use '.'
// for thousands and ',' for decimals, a missing value gives an empty text for every type, dates
// and date-times without a format come out as dd/mm/yyyy and dd/mm/yyyy hh:mm:ss, and a yes gives
// 'True'.
void TestExportacoes::csvComoOTextoDoCampo_data() {
    QTest::addColumn<int>("tipo");
    QTest::addColumn<QString>("formato");
    QTest::addColumn<QVariant>("valor");
    QTest::addColumn<QString>("texto");
    const int texto = int(FieldType::String), inteiro = int(FieldType::Integer), grande = int(FieldType::LargeInt);
    const int decimal = int(FieldType::Float), data = int(FieldType::Date), momento = int(FieldType::DateTime);
    const QString dinheiro = QStringLiteral("#,###,##0.00"), milhares = QStringLiteral("#,###,##0");
    QTest::newRow("semicolon") << texto << "" << QVariant("PNEU;ARO 15") << "PNEU!ARO 15";
    QTest::newRow("line breaks") << texto << "" << QVariant("A\r\nB\nC\r") << "A  B C ";
    QTest::newRow("leading quote") << texto << "" << QVariant("\"TOP\" 15\"") << "\"\"\"TOP\"\" 15\"\"\"";
    QTest::newRow("inner quote") << texto << "" << QVariant("TELA 15\" LED") << "TELA 15\" LED";
    QTest::newRow("quote after a semicolon") << texto << "" << QVariant(";\"A\"") << "!\"A\"";
    // Sixteen digits and a blank take the apostrophe, while fourteen digits between blanks, in the
    // next row, do not.
    QTest::newRow("digits with blanks") << texto << "" << QVariant("1234567890123456 ") << "'1234567890123456 ";
    QTest::newRow("14 digits and blanks") << texto << "" << QVariant(" 12345678901234 ") << " 12345678901234 ";
    QTest::newRow("Latin-1") << texto << "" << QVariant("Sedã ÇÉÿ") << "Sedã ÇÉÿ";
    QTest::newRow("Windows-1252 only") << texto << "" << QVariant("€ œ – ‰") << "€ œ – ‰";
    // Characters outside the code page stay in the text here; in the file, csvLidoPeloPython reads
    // the snowman back as '?'.
    QTest::newRow("beyond the code page") << texto << "" << QVariant("fora ☃ 😀; dela") << "fora ☃ 😀! dela";
    QTest::newRow("undefined byte") << texto << "" << QVariant(QString(QChar(0x81)) + "x")
                                    << QString(QChar(0x81)) + "x";
    QTest::newRow("NUL") << texto << "" << QVariant(QStringLiteral("a") + QChar(0) + ";b")
                         << QStringLiteral("a") + QChar(0) + "!b";
    QTest::newRow("empty text") << texto << "" << QVariant("") << "";
    QTest::newRow("no text") << texto << "" << QVariant() << "";
    QTest::newRow("whole number") << inteiro << milhares << QVariant(qint64(1234567)) << "1.234.567";
    QTest::newRow("negative whole number") << inteiro << milhares << QVariant(qint64(-1234)) << "-1.234";
    QTest::newRow("zero") << inteiro << milhares << QVariant(qint64(0)) << "0";
    QTest::newRow("no number") << inteiro << milhares << QVariant() << "";
    QTest::newRow("whole number without format") << inteiro << "" << QVariant(qint64(-1234567)) << "-1234567";
    // 2^53 + 1 has no exact double, so through the display format it prints as the neighbour
    // ending in 992; with no format, the largest qint64 prints digit for digit.
    QTest::newRow("beyond a double's digits")
        << grande << milhares << QVariant(qint64(9007199254740993)) << "9.007.199.254.740.992";
    QTest::newRow("largest 64-bit") << grande << "" << QVariant(std::numeric_limits<qint64>::max())
                                    << "9223372036854775807";
    QTest::newRow("decimal") << decimal << dinheiro << QVariant(1234567.891) << "1.234.567,89";
    QTest::newRow("negative decimal") << decimal << dinheiro << QVariant(-0.5) << "-0,50";
    // 2.125 is exact in binary, so this row shows a true half rounding up to 2,13; in the row
    // after, -0.004 rounds to zero and loses its sign.
    QTest::newRow("exact half") << decimal << dinheiro << QVariant(2.125) << "2,13";
    QTest::newRow("negative rounding to zero") << decimal << dinheiro << QVariant(-0.004) << "0,00";
    // The '#' decimals after the two fixed ones print only when needed: seven decimals here.
    QTest::newRow("optional decimals") << decimal << "#,###,##0.00#####" << QVariant(-1234.0000125) << "-1.234,0000125";
    QTest::newRow("text around a number") << decimal << "R$ #,##0.00;" << QVariant(7.0) << "R$ 7,00;";
    QTest::newRow("decimal without format") << decimal << "" << QVariant(-12.5) << "-12,5";
    QTest::newRow("no decimal") << decimal << dinheiro << QVariant() << "";
    QTest::newRow("date") << data << "dd/mm/yyyy" << QVariant(QDate(2026, 3, 1)) << "01/03/2026";
    QTest::newRow("date without format") << data << "" << QVariant(QDate(1999, 12, 31)) << "31/12/1999";
    QTest::newRow("date of another format") << data << "yyyy-mm-dd" << QVariant(QDate(2026, 3, 1)) << "2026-03-01";
    QTest::newRow("no date") << data << "dd/mm/yyyy" << QVariant() << "";
    QTest::newRow("date and time") << momento << "dd/mm/yyyy hh:mm:ss"
                                   << QVariant(QDateTime(QDate(2026, 3, 1), QTime(17, 5, 9))) << "01/03/2026 17:05:09";
    QTest::newRow("date and time without format")
        << momento << "" << QVariant(QDateTime(QDate(2026, 3, 1), QTime(0, 0))) << "01/03/2026 00:00:00";
    QTest::newRow("yes") << int(FieldType::Boolean) << "" << QVariant(true) << "True";
}

// Each value's bytes in the export are those of its field's text as TextoCampoCsv gives it, in Windows-1252, whatever
// way the export takes to lay them out.
void TestExportacoes::csvComoOTextoDoCampo() {
    QFETCH(int, tipo);
    QFETCH(QString, formato);
    QFETCH(QVariant, valor);
    QFETCH(QString, texto);
    DataSet t;
    // A second field after CAMPO shows what follows CAMPO's value on the line, and the second
    // record leaves CAMPO empty.
    t.addField(FieldDef::of("CAMPO", FieldType(tipo)).withFormat(formato));
    t.addField(FieldDef::of("FIM"));
    t.createDataSet();
    for (int i = 0; i < 2; ++i) {
        QVERIFY(t.append());
        if (i == 0)
            QVERIFY2(t.setValue("CAMPO", valor), qPrintable(t.lastError()));
        t.setValue("FIM", QStringLiteral("x"));
        QVERIFY2(t.post(), qPrintable(t.lastError()));
    }
    // The value is read back as the table stores it, so the text check and the export use the same
    // value.
    const QVariant guardado = t.valueAt(0, 0);
    QCOMPARE(TextoCampoCsv(t.field(0), guardado), texto);
    QBuffer b;
    QVERIFY(b.open(QIODevice::WriteOnly));
    QVERIFY(EscreveCsv(t, b, true));
    // Each value is followed by ';', the last one included, and each line ends in CR LF; the empty
    // CAMPO of the second record writes nothing before its ';'.
    const QByteArray esperado = "CAMPO;FIM;\r\n" + toWindows1252(texto) + ";x;\r\n;x;\r\n";
    QCOMPARE(b.data(), esperado);
}

// Seven awkward texts and one empty record go through ExpCSV to a file, which must read back
// through the csv module with five fields per line.
void TestExportacoes::csvLidoPeloPython() {
    const QStringList textos{"PNEU;ARO 15",
                             "TELA 15\" LED",
                             "\"TOP\" LINHA",
                             "DUAS\r\nLINHAS",
                             "Ação € œ",
                             "fora ☃ dela",
                             QString(44, QLatin1Char('3'))};
    for (int i = 0; i < textos.size(); ++i)
        linha(*m_t, textos.at(i), 1000 + i, 1234.5 + i, QDate(2026, 3, i + 1));
    linha(*m_t, QVariant(), QVariant(), QVariant(), QVariant());
    const QString arq = caminho("grade.csv");
    const TResultadoExportacao r = ExpCSV(ctx(), *m_t, arq, true);
    QVERIFY2(r.sucesso, qPrintable(r.mensagem));
    // linhas counts records, not the header: the seven texts plus the empty record.
    QCOMPARE(r.linhas, textos.size() + 1);

    const QByteArray bytes = leArquivo(arq);
    QVERIFY(bytes.startsWith("XPROD;QTD;VALOR;DT_REF;\r\n"));
    QVERIFY(bytes.endsWith(";\r\n"));
    // Nine line ends: the header and eight records, because the multi-line text had its breaks
    // turned into blanks.
    QCOMPARE(bytes.count("\r\n"), textos.size() + 2);
    QCOMPARE(bytes.count('\n'), textos.size() + 2);  // no bare line feed inside a value
    QVERIFY(bytes.contains("A\xe7\xe3o \x80 \x9c")); // Windows-1252 bytes

    const QJsonArray linhas = rodaPython(LeitorCsv, arq).array();
    QCOMPARE(linhas.size(), textos.size() + 2);
    // The snowman is outside the code page and reads back as '?'.
    const QStringList esperados{"PNEU!ARO 15",
                                "TELA 15\" LED",
                                "\"TOP\" LINHA",
                                "DUAS  LINHAS",
                                "Ação € œ",
                                "fora ? dela",
                                "'" + QString(44, QLatin1Char('3'))};
    for (int i = 0; i < textos.size(); ++i) {
        const QJsonArray campos = linhas.at(i + 1).toArray();
        QCOMPARE(campos.size(), 5); // four values and the empty text after the last ";"
        QCOMPARE(campos.at(0).toString(), esperados.at(i));
        QCOMPARE(campos.at(1).toString(), QString::number(1000 + i));
        // VALOR goes through '#,###,##0.00', so 1234.5 + i gives 1.234,50, then 1.235,50, and so
        // on.
        QCOMPARE(campos.at(2).toString(), QStringLiteral("1.%1,50").arg(234 + i));
        // Dates run from 01/03/2026 to 07/03/2026; the single '0' prefix works because there are
        // fewer than ten texts.
        QCOMPARE(campos.at(3).toString(), QStringLiteral("0%1/03/2026").arg(i + 1));
        QCOMPARE(campos.at(4).toString(), QString());
    }
    // The empty record still writes four empty values and their separators.
    const QJsonArray vazia = linhas.last().toArray();
    QCOMPARE(vazia.size(), 5);
    for (const QJsonValue& v : vazia)
        QCOMPARE(v.toString(), QString());
}

// The structural header uses field names and the other uses labels, with the ';' placed in QTD's
// label turned into '!' as in a value. The record line is the same either way.
void TestExportacoes::csvCabecalhoERotulos() {
    linha(*m_t, "A", 1, 1.0, QDate(2026, 1, 1));
    m_t->setFieldDisplay("QTD", [](FieldDef& f) { f.label = QStringLiteral("Qtd; total"); });
    for (bool estrutural : {true, false}) {
        QBuffer b;
        QVERIFY(b.open(QIODevice::WriteOnly));
        // Starts at -1, so the check shows that EscreveCsv set it, here to the one record.
        int linhas = -1;
        QVERIFY(EscreveCsv(*m_t, b, estrutural, {}, &linhas));
        QCOMPARE(linhas, 1);
        const QString cabecalho = estrutural ? QStringLiteral("XPROD;QTD;VALOR;DT_REF;\r\n")
                                             : QStringLiteral("Descrição;Qtd! total;Valor unitário;Referência;\r\n");
        QCOMPARE(b.data(), toWindows1252(cabecalho + QStringLiteral("A;1;1,00;01/01/2026;\r\n")));
    }
}

// Three records under the index XPROD_DESC and a filter that drops QTD = 2: the export holds C
// then B, so it follows the index and the filter, and it leaves the current record where it was.
void TestExportacoes::csvSegueFiltroEOrdem() {
    linha(*m_t, "B", 1, 1.0, QDate(2026, 1, 1));
    linha(*m_t, "A", 2, 2.0, QDate(2026, 1, 2));
    linha(*m_t, "C", 3, 3.0, QDate(2026, 1, 3));
    QVERIFY(m_t->addIndex(IndexDef{QStringLiteral("XPROD_DESC"), {QStringLiteral("XPROD")}, true, {}, false}));
    QVERIFY(m_t->setIndexName(QStringLiteral("XPROD_DESC")));
    m_t->setFilter({FilterCondition{QStringLiteral("QTD"), FilterOp::NotEqual, 2}});
    m_t->setFiltered(true);
    // Under that index, with A filtered out, the last record is B, which the check at the end
    // finds again.
    m_t->last();
    QBuffer b;
    QVERIFY(b.open(QIODevice::WriteOnly));
    QVERIFY(EscreveCsv(*m_t, b, true));
    const QList<QByteArray> linhas = b.data().split('\n');
    QCOMPARE(linhas.size(), 4); // header, C, B, and the empty rest after the last line end
    QVERIFY(linhas.at(1).startsWith("C;3;"));
    QVERIFY(linhas.at(2).startsWith("B;1;"));
    QCOMPARE(m_t->text("XPROD"), QStringLiteral("B")); // the current record did not move
}

// Esc and a yes stop a five-record export after two records. The result is a success and
// cancelled, no offer to open is made, and the file that held 'anterior' now holds the header, P1
// and P2, three line ends in all.
void TestExportacoes::csvCanceladoGuardaAsLinhasAnteriores() {
    for (int i = 1; i <= 5; ++i)
        linha(*m_t, QStringLiteral("P%1").arg(i), i, i, QDate(2026, 1, i));
    const QString arq = caminho("grade.csv");
    QVERIFY(gravaArquivo(arq, "anterior"));
    // Esc is reported on the export's third poll, and the yes confirms the cancellation question
    // that follows.
    m_user->escapeAtPoll = 3;
    m_user->answers = {true};
    const TResultadoExportacao r = ExpCSV(ctx(), *m_t, arq, true);
    QVERIFY2(r.sucesso, qPrintable(r.mensagem));
    QVERIFY(r.cancelado);
    QVERIFY(!r.abrir);
    QCOMPARE(r.linhas, 2);
    QCOMPARE(m_user->questions, QStringList{QStringLiteral("Confirma cancelamento?")});
    QCOMPARE(m_user->lastMessage(), QStringLiteral("Tarefa cancelada pelo usuário!\nArquivo salvo parcialmente."));
    const QByteArray bytes = leArquivo(arq);
    QCOMPARE(bytes.count("\r\n"), 3);
    QVERIFY(bytes.contains("P2;2;"));
    QVERIFY(!bytes.contains("P3"));
}

void TestExportacoes::escAnteriorNaoCancela_data() {
    QTest::addColumn<int>("exportacao"); // 0 text, 1 workbook, 2 workbook of several tables
    QTest::newRow("csv") << 0;
    QTest::newRow("xlsx") << 1;
    QTest::newRow("xlsx of tables") << 2;
}

// An Esc pressed before an export started (closing a menu or a dialog) does not call the export off: it writes every
// row without asking.
void TestExportacoes::escAnteriorNaoCancela() {
    QFETCH(int, exportacao);
    for (int i = 1; i <= 5; ++i)
        linha(*m_t, QStringLiteral("P%1").arg(i), i, i, QDate(2026, 1, i));
    // An Esc is already pending when the export starts, and any question would get a yes, so only
    // a discarded Esc explains a full export with no question.
    m_user->escapePending = true;
    m_user->defaultAnswer = true; // Yes to a cancellation, were it asked
    TResultadoExportacao r;
    if (exportacao == 0)
        r = ExpCSV(ctx(), *m_t, caminho("grade.csv"), true, false);
    else if (exportacao == 1)
        r = ExportaParaExcelFormatado(ctx(), *m_t, caminho("grade.xlsx"), false);
    else
        r = ExportaParaExcelFormatadoMultiDataSet(ctx(), caminho("grade.xlsx"), {m_t.get()});
    QVERIFY2(r.sucesso, qPrintable(r.mensagem));
    QVERIFY(m_user->questions.isEmpty());
    QVERIFY(!r.cancelado);
    QCOMPARE(r.linhas, 5);
    // The export did poll for Esc, so the pending one was seen and set aside rather than never
    // read.
    QVERIFY(m_user->polls > 0);
}

// The question names the folder in native separators and then the file name, and abrir follows the
// answer. With the last argument false, nothing is asked and abrir is false.
void TestExportacoes::csvPerguntaSeAbre() {
    linha(*m_t, "A", 1, 1.0, QDate(2026, 1, 1));
    const QString arq = caminho("grade.csv");
    for (bool sim : {false, true}) {
        // Clears the questions and answers left by the previous round.
        m_user->clear();
        m_user->answers = {sim};
        const TResultadoExportacao r = ExpCSV(ctx(), *m_t, arq, true);
        QVERIFY(r.sucesso);
        QCOMPARE(r.abrir, sim);
        QCOMPARE(m_user->questions,
                 QStringList{QStringLiteral("Dados exportados com sucesso para: \n\n") +
                             QDir::toNativeSeparators(m_dir->path()) + QStringLiteral("\ncomo grade.csv\n\n") +
                             QStringLiteral("Deseja abrir esse arquivo agora?")});
    }
    m_user->clear();
    QVERIFY(!ExpCSV(ctx(), *m_t, arq, true, false).abrir);
    QVERIFY(m_user->questions.isEmpty());
}

// ExpCSV does not create a missing folder: it fails, names the path in either separator form, asks
// nothing and leaves no file.
void TestExportacoes::csvPastaInexistente() {
    linha(*m_t, "A", 1, 1.0, QDate(2026, 1, 1));
    const QString arq = caminho("falta/grade.csv");
    const TResultadoExportacao r = ExpCSV(ctx(), *m_t, arq, true);
    QVERIFY(!r.sucesso);
    QVERIFY2(r.mensagem.contains(QDir::toNativeSeparators(arq)) || r.mensagem.contains(arq), qPrintable(r.mensagem));
    QVERIFY(m_user->questions.isEmpty());
    QVERIFY(!QFileInfo::exists(arq));
}

// The folder is made read-and-execute only while a file inside it holds 'anterior'. The export
// must fail, name the path, leave the file's bytes as they were and leave no other file in the
// folder.
void TestExportacoes::csvPastaSemPermissao() {
    linha(*m_t, "A", 1, 1.0, QDate(2026, 1, 1));
    const QString pasta = caminho("somente_leitura");
    QVERIFY(QDir().mkpath(pasta));
    const QString arq = pasta + QStringLiteral("/grade.csv");
    QVERIFY(gravaArquivo(arq, "anterior"));
    QVERIFY(QFile::setPermissions(pasta, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    TResultadoExportacao r;
    {
        // File permissions must bind inside this scope; where they cannot, the test is skipped.
        FilePermissionsBind vale;
        if (!vale.active())
            QSKIP("file permissions cannot be made to bind here");
        r = ExpCSV(ctx(), *m_t, arq, true);
    }
    // Write permission is restored before the checks below, any of which could end the test early.
    QFile::setPermissions(pasta, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY(!r.sucesso);
    QVERIFY2(r.mensagem.contains(arq), qPrintable(r.mensagem));
    QCOMPARE(leArquivo(arq), QByteArray("anterior"));
    QCOMPARE(QDir(pasta).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("grade.csv")});
}

// A run killed during an export left its full temporary copy beside the file: the next export into the folder
// removes it, and nothing of the user's.
void TestExportacoes::csvRemoveSobraDeExportacaoInterrompida() {
    linha(*m_t, "A", 1, 1.0, QDate(2026, 1, 1));
    const QString arq = caminho("grade.csv");
    // A first clean export; its bytes become the content of the leftovers below, and it must leave
    // no file that begins with 'grade.csv.' behind.
    const QByteArray antes = ExpCSV(ctx(), *m_t, arq, true, false).sucesso ? leArquivo(arq) : QByteArray();
    QVERIFY(!antes.isEmpty());
    const QStringList sobras = arquivos().filter(QStringLiteral("grade.csv."));
    QVERIFY2(sobras.isEmpty(), qPrintable(sobras.join(", ")));
    // What the kill left: a copy of the export's own naming, beside the user's files.
    QVERIFY(gravaArquivo(caminho("grade.csv.kvt-parcial-aB3xYz"), antes));
    // Shares the 'grade.csv.' prefix but not the export's naming, so it must stay; the leftover
    // named after outra.csv goes as well, as the final list shows.
    QVERIFY(gravaArquivo(caminho("grade.csv.backup"), "do usuário"));
    QVERIFY(gravaArquivo(caminho("outra.csv.kvt-parcial-Zz0000"), antes));
    const TResultadoExportacao r = ExpCSV(ctx(), *m_t, arq, true, false);
    QVERIFY2(r.sucesso, qPrintable(r.mensagem));
    QCOMPARE(arquivos(), (QStringList{QStringLiteral("grade.csv"), QStringLiteral("grade.csv.backup")}));
}

void TestExportacoes::csvDispositivoQueFalha_data() {
    // Bytes the device accepts before failing: none, a few inside the header, or more than 70000.
    QTest::addColumn<qint64>("falhaApos");
    QTest::newRow("at once") << qint64(0);
    QTest::newRow("in the header") << qint64(10);
    QTest::newRow("past the first block") << qint64(70000);
}

void TestExportacoes::csvDispositivoQueFalha() {
    QFETCH(qint64, falhaApos);
    // 3000 records make the text long enough that the last case fails well after 70000 bytes.
    for (int i = 0; i < 3000; ++i)
        linha(*m_t, QStringLiteral("Produto de número %1").arg(i), i, i * 1.5, QDate(2026, 1, 1));
    FailDevice falha(falhaApos);
    QVERIFY(falha.open(QIODevice::WriteOnly));
    QString erro;
    // Written straight to the failing device, the export reports failure with a message.
    QVERIFY(!EscreveCsv(*m_t, falha, true, {}, nullptr, nullptr, &erro));
    QVERIFY(!erro.isEmpty());

    const QString arq = caminho("grade.csv");
    QVERIFY(gravaArquivo(arq, "anterior"));
    // Through saveThroughFailDevice onto an existing file, a failed write must keep the file's old
    // bytes, leave no other file and name the path in the message.
    QVERIFY(!saveThroughFailDevice(
        arq, falhaApos, [&](QIODevice& d, QString* e) { return EscreveCsv(*m_t, d, true, {}, nullptr, nullptr, e); },
        &erro));
    QVERIFY(erro.contains(arq));
    QCOMPARE(leArquivo(arq), QByteArray("anterior"));
    QCOMPARE(arquivos(), QStringList{QStringLiteral("grade.csv")});
}

// Records, records per range and helper threads. The row with -1 helpers is named after the
// machine's cores, and 0 leaves the caller alone. 1001 records in ranges of 100 give ten full
// ranges and a last range of one record; 30 records in ranges of 10 give three ranges for eight
// helpers.
void TestExportacoes::csvEmFaixasIgualAoDeUmaVez_data() {
    QTest::addColumn<int>("registros");
    QTest::addColumn<int>("linhas");
    QTest::addColumn<int>("ajudantes");
    QTest::newRow("one record a range") << 40 << 1 << 3;
    QTest::newRow("ranges of seven") << 500 << 7 << 3;
    QTest::newRow("a last short range") << 1001 << 100 << 5;
    QTest::newRow("more helpers than ranges") << 30 << 10 << 8;
    QTest::newRow("caller alone, many ranges") << 300 << 16 << 0;
    QTest::newRow("as the machine has cores") << 5000 << 1024 << -1;
}

// However the records are shared out, the bytes are those of every line laid out one after another.
void TestExportacoes::csvEmFaixasIgualAoDeUmaVez() {
    QFETCH(int, registros);
    QFETCH(int, linhas);
    QFETCH(int, ajudantes);
    DataSet t;
    montaTabelaVariada(t, registros);
    QByteArray esperado = "XPROD;QTD;VALOR;PESO;DT_REF;OBS;\r\n";
    // The expected bytes are built value by value from TextoCampoCsv, each followed by ';', each
    // record ending in CR LF, after a header of field names.
    for (int r = 0; r < registros; ++r) {
        for (int f = 0; f < t.fieldCount(); ++f)
            esperado += toWindows1252(TextoCampoCsv(t.field(f), t.valueAt(r, f))) + ';';
        esperado += "\r\n";
    }
    // Makes sure the varied table really holds the semicolon, leading-quote and line-break cases.
    QVERIFY(esperado.contains("PNEU!ARO 15"));
    QVERIFY(esperado.contains("\"\"\"TOP\"\" LINHA \"\"X\"\"\""));
    QVERIFY(esperado.contains("DUAS  LINHAS TR\xcaS"));
    // One range holding every record, with no helper, is the plain layout that the shared-out run
    // must match.
    QCOMPARE(textoEmFaixas(t, {std::numeric_limits<int>::max(), 0}), esperado);
    QCOMPARE(textoEmFaixas(t, {linhas, ajudantes}), esperado);
}

// For each stop record s, a callback refuses record s (counted from 1) while ranges of four go to
// three helpers. The run reports cancelled with s - 1 records, the text is the header plus those
// records, s line ends in all, and it is a prefix of the full text: for s = 13, twelve records and
// thirteen line ends.
void TestExportacoes::csvEmFaixasCanceladoGuardaAsLinhasAnteriores() {
    DataSet t;
    montaTabelaVariada(t, 200);
    const QByteArray inteiro = textoEmFaixas(t, {std::numeric_limits<int>::max(), 0});
    // 1 stops before any record is written, and 200 refuses the very last one.
    for (int parada : {1, 10, 13, 200}) {
        QList<int> perguntados;
        const ContinuaExportacao continua = [&](int registro) {
            perguntados.append(registro);
            return registro != parada;
        };
        QBuffer b;
        QVERIFY(b.open(QIODevice::WriteOnly));
        int linhas = -1;
        bool cancelado = false;
        QVERIFY(EscreveCsv(t, b, true, continua, &linhas, &cancelado, nullptr, {4, 3}));
        QVERIFY(cancelado);
        QCOMPARE(linhas, parada - 1);
        QList<int> emOrdem(parada);
        std::iota(emOrdem.begin(), emOrdem.end(), 1);
        QCOMPARE(perguntados, emOrdem); // asked before each record in turn, on this thread, up to the one refused
        QCOMPARE(b.data().count("\r\n"), parada);
        QVERIFY(inteiro.startsWith(b.data()));
    }
}

// Ranges of 64 records among four helpers, with the device failing at the start, at 5000 bytes,
// halfway, and one byte short of the end.
void TestExportacoes::csvEmFaixasDispositivoQueFalha() {
    DataSet t;
    montaTabelaVariada(t, 3000);
    const QByteArray inteiro = textoEmFaixas(t, {std::numeric_limits<int>::max(), 0});
    for (qint64 falhaApos : {qint64(0), qint64(5000), inteiro.size() / 2, inteiro.size() - 1}) {
        FailDevice falha(falhaApos);
        QVERIFY(falha.open(QIODevice::WriteOnly));
        QString erro;
        int linhas = -1;
        QVERIFY(!EscreveCsv(t, falha, true, {}, &linhas, nullptr, &erro, {64, 4}));
        QVERIFY(!erro.isEmpty());
        // A failed ranged write reports no records written, however far it got.
        QCOMPARE(linhas, 0);
        // The device holds exactly the first falhaApos bytes of the full text, so the ranges
        // reached it in record order with no gaps.
        QCOMPARE(falha.data(), inteiro.first(falhaApos));
    }
}

// Each row gives the field type, the value, what the cell stores, its number format and whether it
// is a date. Texts are stored with format '@', an empty text stores nothing, whole numbers become
// doubles with FormatoExcelInteiro, dates and date-times become serials marked as dates, and a yes
// becomes the text 'True'.
void TestExportacoes::celula_data() {
    QTest::addColumn<int>("tipo");
    QTest::addColumn<QVariant>("valor");
    QTest::addColumn<QVariant>("gravado");
    QTest::addColumn<QString>("formato");
    QTest::addColumn<bool>("data");
    const int texto = int(FieldType::String);
    QTest::newRow("text") << texto << QVariant("Sedã") << QVariant("Sedã") << "@" << false;
    QTest::newRow("CNPJ as text") << texto << QVariant("00012345000195") << QVariant("00012345000195") << "@" << false;
    QTest::newRow("empty text") << texto << QVariant("") << QVariant() << "" << false;
    QTest::newRow("whole number") << int(FieldType::Integer) << QVariant(1234) << QVariant(1234.0)
                                  << FormatoExcelInteiro << false;
    QTest::newRow("negative 64-bit") << int(FieldType::LargeInt) << QVariant(qint64(-5)) << QVariant(-5.0)
                                     << FormatoExcelInteiro << false;
    QTest::newRow("no number") << int(FieldType::Integer) << QVariant() << QVariant() << "" << false;
    QTest::newRow("decimal") << int(FieldType::Float) << QVariant(1234.56) << QVariant(1234.56) << FormatoExcelDecimal
                             << false;
    QTest::newRow("date") << int(FieldType::Date) << QVariant(QDate(2026, 3, 1))
                          << QVariant(Workbook::toSerial(QDateTime(QDate(2026, 3, 1), QTime(0, 0)))) << "dd/mm/yyyy"
                          << true;
    QTest::newRow("date and time") << int(FieldType::DateTime) << QVariant(QDateTime(QDate(2026, 3, 1), QTime(12, 0)))
                                   << QVariant(Workbook::toSerial(QDateTime(QDate(2026, 3, 1), QTime(12, 0)))) << ""
                                   << true;
    QTest::newRow("yes/no") << int(FieldType::Boolean) << QVariant(true) << QVariant("True") << "" << false;
    // A Boolean field given digits with a blank stores them between apostrophes, while eleven
    // plain digits stay as they are.
    QTest::newRow("long digits of another type")
        << int(FieldType::Boolean) << QVariant("12345678 000195") << QVariant("'12345678 000195'") << "" << false;
    QTest::newRow("short digits of another type")
        << int(FieldType::Boolean) << QVariant("12345678901") << QVariant("12345678901") << "" << false;
}

void TestExportacoes::celula() {
    QFETCH(int, tipo);
    QFETCH(QVariant, valor);
    QFETCH(QVariant, gravado);
    QFETCH(QString, formato);
    QFETCH(bool, data);
    Workbook wb;
    // The cell is addressed as sheet 1, row 2, column 3, the same order in which value and isDate
    // read it back.
    QVERIFY(PreencheCelulaExcel(wb, 1, 2, 3, valor, FieldType(tipo)));
    QCOMPARE(wb.value(1, 2, 3), gravado);
    QCOMPARE(wb.isDate(1, 2, 3), data);
    // When a date is expected with no format, its format is left unchecked.
    if (!data || !formato.isEmpty())
        QCOMPARE(wb.numberFormat(1, 2, 3), formato);
}

// Three records are exported to a workbook and read back by openpyxl: one sheet, Consulta_1, a
// header row of field names and three records, with each cell's value, type and number format
// checked.
void TestExportacoes::planilhaLidaPeloOpenpyxl() {
    linha(*m_t, "Ação € œ", 1000, 1234.5, QDate(2026, 3, 1));
    linha(*m_t, "12345678000195", -7, -0.25, QVariant());
    linha(*m_t, QVariant(), QVariant(), QVariant(), QDate(2025, 12, 31));
    const QString arq = caminho("grade.xlsx");
    const TResultadoExportacao r = ExportaParaExcelFormatado(ctx(), *m_t, arq, false);
    QVERIFY2(r.sucesso, qPrintable(r.mensagem));
    QCOMPARE(r.linhas, 3);
    QCOMPARE(m_user->lastStatus(), QStringLiteral("Concluído"));

    const QJsonArray planilhas = rodaPython(LeitorXlsx, arq).array();
    QCOMPARE(planilhas.size(), 1);
    const QJsonObject p = planilhas.at(0).toObject();
    QCOMPARE(p.value("name").toString(), QStringLiteral("Consulta_1"));
    const QJsonArray linhas = p.value("rows").toArray();
    QCOMPARE(linhas.size(), 4);
    // Row l, column c as [value, type name, number format], as LeitorXlsx writes it.
    auto celula = [&](int l, int c) { return linhas.at(l).toArray().at(c).toArray(); };
    const QStringList cabecalho{"XPROD", "QTD", "VALOR", "DT_REF"};
    QCOMPARE(linhas.at(0).toArray().size(), cabecalho.size()); // the hidden digest takes no column
    for (int c = 0; c < cabecalho.size(); ++c)
        QCOMPARE(celula(0, c).at(0).toString(), cabecalho.at(c));

    QCOMPARE(celula(1, 0).at(0).toString(), QStringLiteral("Ação € œ"));
    // A text cell carries the '@' format.
    QCOMPARE(celula(1, 0).at(2).toString(), QStringLiteral("@"));
    QCOMPARE(celula(1, 1).at(0).toDouble(), 1000.0);
    QCOMPARE(celula(1, 1).at(1).toString(), QStringLiteral("int"));
    QCOMPARE(celula(1, 1).at(2).toString(), FormatoExcelInteiro);
    QCOMPARE(celula(1, 2).at(0).toDouble(), 1234.5);
    QCOMPARE(celula(1, 2).at(1).toString(), QStringLiteral("float"));
    QCOMPARE(celula(1, 2).at(2).toString(), FormatoExcelDecimal);
    QCOMPARE(celula(1, 3).at(0).toString(), QStringLiteral("2026-03-01T00:00:00"));
    QCOMPARE(celula(1, 3).at(1).toString(), QStringLiteral("datetime"));

    // Fourteen digits stay a text cell and do not become a number.
    QCOMPARE(celula(2, 0).at(0).toString(), QStringLiteral("12345678000195"));
    QCOMPARE(celula(2, 0).at(1).toString(), QStringLiteral("str"));
    QCOMPARE(celula(2, 1).at(0).toDouble(), -7.0);
    QCOMPARE(celula(2, 2).at(0).toDouble(), -0.25);
    // An empty date comes back as no value at all.
    QCOMPARE(celula(2, 3).at(1).toString(), QStringLiteral("NoneType"));

    QCOMPARE(celula(3, 0).at(1).toString(), QStringLiteral("NoneType"));
    QCOMPARE(celula(3, 1).at(1).toString(), QStringLiteral("NoneType"));
    QCOMPARE(celula(3, 3).at(0).toString(), QStringLiteral("2025-12-31T00:00:00"));
}

// The export writes its rows straight into the file; the workbook is the one the in-memory sheet gives, part for part.
void TestExportacoes::planilhaIgualAoModelo() {
    DataSet t(QStringLiteral("cdsDados"));
    t.addField(FieldDef::of("XPROD", FieldType::String, 0, "Descrição"));
    t.addField(FieldDef::of("QTD", FieldType::Integer, 0, "Quantidade"));
    t.addField(FieldDef::of("VALOR", FieldType::Float, 0, "Valor unitário").withFormat("#,###,##0.00"));
    t.addField(FieldDef::of("DT_REF", FieldType::Date, 0, "Referência"));
    t.addField(FieldDef::of("QUANDO", FieldType::DateTime, 0, "Quando"));
    t.addField(FieldDef::of("ATIVO", FieldType::Boolean, 0, "Ativo"));
    t.addField(FieldDef::of("CD_MD5", FieldType::String, 32).asHidden());
    t.createDataSet();
    // The records mix quotes and ';', twenty digits, an empty record, 300 characters, a tiny
    // decimal and the date 1900-01-01; only the first record gets QUANDO and ATIVO.
    linha(t, "Ação € œ; \"x\"", 1000, 1234.5, QDate(2026, 3, 1));
    linha(t, "12345678000195123456", -7, -0.25, QVariant());
    linha(t, QVariant(), QVariant(), QVariant(), QDate(2025, 12, 31));
    linha(t, QString(300, QLatin1Char('w')), 123456789, 0.000001, QDate(1900, 1, 1));
    t.first();
    QVERIFY(t.edit());
    t.setValue("QUANDO", QDateTime(QDate(2026, 3, 1), QTime(14, 7, 9)));
    t.setValue("ATIVO", true);
    QVERIFY(t.post());
    const QString arq = caminho("grade.xlsx");
    const TResultadoExportacao r = ExportaParaExcelFormatado(ctx(), t, arq, false);
    QVERIFY2(r.sucesso, qPrintable(r.mensagem));

    Workbook wb;
    // The model: the same table filled into an in-memory workbook under the sheet Consulta_1, with
    // columns fitted and then saved; ComparaXlsx must find no part that differs.
    QVERIFY(wb.setSheetName(1, QStringLiteral("Consulta_1")));
    QString erro;
    QVERIFY2(PreenchePlanilha(t, wb, 1, {}, nullptr, nullptr, &erro), qPrintable(erro));
    wb.autoFitColumns(1);
    const QString modelo = caminho("modelo.xlsx");
    QVERIFY2(wb.saveAs(modelo, &erro), qPrintable(erro));
    const QJsonDocument diferentes = rodaPython(ComparaXlsx, arq, modelo);
    QVERIFY(diferentes.isArray());
    QCOMPARE(diferentes.array(), QJsonArray());

    QBuffer dispositivo;
    QVERIFY(dispositivo.open(QIODevice::WriteOnly));
    // EscrevePlanilha into a buffer must give the same parts as the model.
    QVERIFY2(EscrevePlanilha(t, dispositivo, &erro), qPrintable(erro));
    const QString doDispositivo = caminho("dispositivo.xlsx");
    QVERIFY(gravaArquivo(doDispositivo, dispositivo.data()));
    QCOMPARE(rodaPython(ComparaXlsx, doDispositivo, modelo).array(), QJsonArray());
}

// 1000 records export without a question. 1001 records ask first, and a No leaves no file and an
// unsuccessful result with no message.
void TestExportacoes::planilhaPerguntaAcimaDeMil_data() {
    QTest::addColumn<int>("registros");
    QTest::addColumn<bool>("resposta");
    QTest::addColumn<bool>("pergunta");
    QTest::addColumn<bool>("gravada");
    QTest::newRow("1000") << 1000 << false << false << true;
    QTest::newRow("1001, No") << 1001 << false << true << false;
    QTest::newRow("1001, Yes") << 1001 << true << true << true;
}

void TestExportacoes::planilhaPerguntaAcimaDeMil() {
    QFETCH(int, registros);
    QFETCH(bool, resposta);
    QFETCH(bool, pergunta);
    QFETCH(bool, gravada);
    for (int i = 0; i < registros; ++i)
        linha(*m_t, QStringLiteral("P%1").arg(i), i + 1, 1.0, QDate(2026, 1, 1));
    m_user->answers = {resposta};
    const QString arq = caminho("grade.xlsx");
    const TResultadoExportacao r = ExportaParaExcelFormatado(ctx(), *m_t, arq, false);
    QCOMPARE(r.sucesso, gravada);
    QVERIFY(r.mensagem.isEmpty());
    QCOMPARE(QFileInfo::exists(arq), gravada);
    QCOMPARE(m_user->questions.size(), pergunta ? 1 : 0);
    if (pergunta)
        QCOMPARE(m_user->questions.first(),
                 QStringLiteral("1001 registros retornados\n\nExportar diretamente para um formato Excel é um pouco "
                                "mais demorado que para formatos simples de texto (.txt/.csv).\n\nProsseguir mesmo "
                                "assim?"));
    if (gravada) {
        Workbook wb;
        QString erro;
        QVERIFY2(wb.open(arq, &erro), qPrintable(erro));
        // The used extent's last row is the header plus each record.
        QCOMPARE(wb.usedExtent(1).lastRow, registros + 1);
    }
}

// Esc on the third poll and a yes stop the workbook after two of five records. The file is still
// saved, with the header and two records, and P2 sits in row 3, column 1.
void TestExportacoes::planilhaCancelada() {
    for (int i = 1; i <= 5; ++i)
        linha(*m_t, QStringLiteral("P%1").arg(i), i, i, QDate(2026, 1, i));
    m_user->escapeAtPoll = 3;
    m_user->answers = {true};
    const QString arq = caminho("grade.xlsx");
    const TResultadoExportacao r = ExportaParaExcelFormatado(ctx(), *m_t, arq, true);
    QVERIFY2(r.sucesso, qPrintable(r.mensagem));
    QVERIFY(r.cancelado);
    QVERIFY(!r.abrir);
    QCOMPARE(m_user->questions, QStringList{QStringLiteral("Confirma cancelamento desta exportação?")});
    // Two of five records is 40%, shown with a decimal comma and two decimals.
    QCOMPARE(m_user->lastMessage(), QStringLiteral("Exportação cancelada pelo usuário com 40,00% do conteúdo total"));
    QVERIFY(m_user->statuses.contains(QStringLiteral("Concluído: 40,00% Para cancelar pressione ESC")));
    Workbook wb;
    QString erro;
    QVERIFY2(wb.open(arq, &erro), qPrintable(erro));
    QCOMPARE(wb.usedExtent(1).lastRow, 3);
    QCOMPARE(wb.value(1, 3, 1).toString(), QStringLiteral("P2"));
}

// Fails at once on a device that takes 100 bytes; a working buffer gets a zip archive, which
// starts with 'PK'. Saved onto an existing file with the failure after 1000 bytes, the old bytes
// stay and no other file is left.
void TestExportacoes::planilhaDispositivoQueFalha() {
    for (int i = 0; i < 200; ++i)
        linha(*m_t, QStringLiteral("Produto %1").arg(i), i, i * 1.5, QDate(2026, 1, 1));
    FailDevice falha(100);
    QVERIFY(falha.open(QIODevice::WriteOnly));
    QString erro;
    QVERIFY(!EscrevePlanilha(*m_t, falha, &erro));
    QVERIFY(!erro.isEmpty());

    QBuffer certo;
    QVERIFY(certo.open(QIODevice::WriteOnly));
    QVERIFY2(EscrevePlanilha(*m_t, certo, &erro), qPrintable(erro));
    QVERIFY(certo.data().startsWith("PK"));

    const QString arq = caminho("grade.xlsx");
    QVERIFY(gravaArquivo(arq, "anterior"));
    QVERIFY(!saveThroughFailDevice(
        arq, 1000, [&](QIODevice& d, QString* e) { return EscrevePlanilha(*m_t, d, e); }, &erro));
    QCOMPARE(leArquivo(arq), QByteArray("anterior"));
    QCOMPARE(arquivos(), QStringList{QStringLiteral("grade.xlsx")});
}

// Unlike the grid menu export, this export does not create the missing folder; its message starts
// with the conversion error text and names the path in native separators.
void TestExportacoes::planilhaPastaInexistente() {
    linha(*m_t, "A", 1, 1.0, QDate(2026, 1, 1));
    const QString arq = caminho("falta/grade.xlsx");
    const TResultadoExportacao r = ExportaParaExcelFormatado(ctx(), *m_t, arq, true);
    QVERIFY(!r.sucesso);
    QVERIFY2(r.mensagem.startsWith(QStringLiteral("Erro detectado durante a conversão da consulta para o MS-Excel")),
             qPrintable(r.mensagem));
    QVERIFY2(r.mensagem.contains(QDir::toNativeSeparators(arq)), qPrintable(r.mensagem));
    QVERIFY(m_user->questions.isEmpty());
    QVERIFY(!QFileInfo::exists(QFileInfo(arq).path()));
}

// A one-record Declarante table and the fixture table become two sheets in the order given, and
// the status names the second sheet while it is saved. The first sheet keeps the CNPJ as text, and
// the second has four columns because the hidden digest is left out.
void TestExportacoes::duasTabelasDuasPlanilhas() {
    DataSet declarante;
    declarante.addField(FieldDef::of("CNPJ", FieldType::String, 14));
    declarante.addField(FieldDef::of("XNOME", FieldType::String, 70));
    declarante.createDataSet();
    QVERIFY(declarante.append());
    declarante.setValue("CNPJ", QStringLiteral("12345678000195"));
    declarante.setValue("XNOME", QStringLiteral("Empresa"));
    QVERIFY(declarante.post());
    linha(*m_t, "A", 1, 1.0, QDate(2026, 1, 1));
    const QString arq = caminho("exemplo.xlsx");
    const TResultadoExportacao r = ExportaParaExcelFormatadoMultiDataSet(ctx(), arq, {&declarante, m_t.get()});
    QVERIFY2(r.sucesso, qPrintable(r.mensagem));
    QVERIFY(m_user->statuses.contains(QStringLiteral("Salvando planilha Tabela de Orvelim")));
    const QJsonArray planilhas = rodaPython(LeitorXlsx, arq).array();
    QCOMPARE(planilhas.size(), 2);
    QCOMPARE(planilhas.at(0).toObject().value("name").toString(), QStringLiteral("Declarante"));
    QCOMPARE(planilhas.at(1).toObject().value("name").toString(), QStringLiteral("Tabela de Orvelim"));
    const QJsonArray d = planilhas.at(0).toObject().value("rows").toArray();
    QCOMPARE(d.at(0).toArray().at(1).toArray().at(0).toString(), QStringLiteral("XNOME"));
    QCOMPARE(d.at(1).toArray().at(0).toArray().at(0).toString(), QStringLiteral("12345678000195"));
    const QJsonArray t = planilhas.at(1).toObject().value("rows").toArray();
    QCOMPARE(t.size(), 2);
    QCOMPARE(t.at(0).toArray().size(), 4);
}

// The same table given three times makes the export fail with the unknown-error message, and the
// folder is left with no file at all.
void TestExportacoes::terceiraTabelaFalha() {
    linha(*m_t, "A", 1, 1.0, QDate(2026, 1, 1));
    const QString arq = caminho("exemplo.xlsx");
    const TResultadoExportacao r = ExportaParaExcelFormatadoMultiDataSet(ctx(), arq, {m_t.get(), m_t.get(), m_t.get()});
    QVERIFY(!r.sucesso);
    QVERIFY(r.mensagem.startsWith(
        QStringLiteral("Aconteceu um erro desconhecido durante a conversão da tabela para o Ms-Excel")));
    QVERIFY(arquivos().isEmpty());
}

// A null table gives an empty file name and writes nothing. A real table goes to
// DirCorrente/Importações/ as DadosBaseMídia_ plus ArquivoDeOrigemSemExtensao with .csv, the
// folder being created, and to DirXLS as .xlsx with the single sheet Consulta_1.
void TestExportacoes::menuDaGrade() {
    linha(*m_t, "A", 1, 1.0, QDate(2026, 1, 1));
    Context ctx;
    // The three paths are saved here and put back at the end.
    const QString dirCorrente = ctx.DirCorrente;
    const QString dirXls = ctx.DirXLS;
    const QString origem = ctx.ArquivoDeOrigemSemExtensao;
    ctx.DirCorrente = m_dir->path() + QLatin1Char('/');
    ctx.DirXLS = m_dir->filePath("Arquivos_XLS");
    ctx.ArquivoDeOrigemSemExtensao = QStringLiteral("KVT_H_25_11222333000181_20260301");

    QVERIFY(ExportaGradeParaTexto(ctx, nullptr).arquivo.isEmpty());
    QVERIFY(ExportaGradeParaExcel(ctx, nullptr).arquivo.isEmpty());
    QVERIFY(arquivos().isEmpty());

    const TResultadoExportacao texto = ExportaGradeParaTexto(ctx, m_t.get());
    QVERIFY2(texto.sucesso, qPrintable(texto.mensagem));
    QCOMPARE(texto.arquivo, m_dir->filePath("Importações/DadosBaseMídia_KVT_H_25_11222333000181_20260301.csv"));
    QVERIFY(leArquivo(texto.arquivo).startsWith("XPROD;QTD;VALOR;DT_REF;\r\nA;1;"));
    const TResultadoExportacao planilha = ExportaGradeParaExcel(ctx, m_t.get());
    QVERIFY2(planilha.sucesso, qPrintable(planilha.mensagem));
    QCOMPARE(planilha.arquivo, m_dir->filePath("Arquivos_XLS/DadosBaseMídia_KVT_H_25_11222333000181_20260301.xlsx"));
    Workbook wb;
    QVERIFY(wb.open(planilha.arquivo));
    QCOMPARE(wb.sheetName(1), QStringLiteral("Consulta_1"));
    QCOMPARE(wb.value(1, 2, 1).toString(), QStringLiteral("A"));
    ctx.DirCorrente = dirCorrente;
    ctx.DirXLS = dirXls;
    ctx.ArquivoDeOrigemSemExtensao = origem;
}

void TestExportacoes::menuDaGradePastaImpossivel() {
    linha(*m_t, "A", 1, 1.0, QDate(2026, 1, 1));
    // A file where the folder should be: nothing can be made below it.
    QVERIFY(gravaArquivo(m_dir->filePath("arquivo"), "x"));
    Context ctx;
    const QString dirCorrente = ctx.DirCorrente;
    const QString dirXls = ctx.DirXLS;
    ctx.DirCorrente = m_dir->filePath("arquivo") + QLatin1Char('/');
    ctx.DirXLS = m_dir->filePath("arquivo/Arquivos_XLS");
    const TResultadoExportacao texto = ExportaGradeParaTexto(ctx, m_t.get());
    const TResultadoExportacao planilha = ExportaGradeParaExcel(ctx, m_t.get());
    // The paths are put back before the checks, which may end the test early.
    ctx.DirCorrente = dirCorrente;
    ctx.DirXLS = dirXls;
    for (const TResultadoExportacao& r : {texto, planilha}) {
        QVERIFY(!r.sucesso);
        QVERIFY2(r.mensagem.startsWith(QStringLiteral("Ocorreu um erro ao tentar exportar os dados atuais!\n\n")),
                 qPrintable(r.mensagem));
    }
    QCOMPARE(arquivos(), QStringList{QStringLiteral("arquivo")});
}

QTEST_GUILESS_MAIN(TestExportacoes)
#include "TestExportacoes.moc"
