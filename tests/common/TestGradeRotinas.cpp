/*
 * Exercises the grid routines (sorting, column filtering, undoing a filter, column sums, record
 * counts and product search) against a four-row price table that is rebuilt before each test. init
 * creates a scripted user, a Context that sends dialogs to it, and the table. Each routine is
 * called with the context and the table. The tests then check the table's state (index name,
 * filter, visible rows, current record) and what the user saw, through the port's recorded
 * messages, questions, titles and pre-filled values. The columns cover text, integer, decimal,
 * date and 64-bit values, so each routine's handling of every type can be checked.
 */
#include "uGradeRotinas.h"

#include "DataSet.h"
#include "Context.h"
#include "ScriptedUserPort.h"

#include <QtTest>

#include <memory>
#include <optional>

namespace {

// A small price table: XPROD text, QTD whole number, VALOR decimal, DT_REF date, GRANDE 64-bit.
void montaTabela(DataSet& t) {
    // These display labels are what Filtrar puts into its question and window title, as the
    // filtrar case checks; GRANDE is given no label.
    t.addField(FieldDef::of("XPROD", FieldType::String, 0, "Descrição"));
    t.addField(FieldDef::of("QTD", FieldType::Integer, 0, "Quantidade"));
    t.addField(FieldDef::of("VALOR", FieldType::Float, 0, "Valor"));
    t.addField(FieldDef::of("DT_REF", FieldType::Date, 0, "Referência"));
    t.addField(FieldDef::of("GRANDE", FieldType::LargeInt));
    t.createDataSet();
}

// GRANDE gets QTD times 10^9, so QTD 3 gives 3000000000, which is past the 32-bit range; the
// 64-bit filter row relies on this. A failing QVERIFY here returns only from this helper, not from
// the calling test.
void linha(DataSet& t, const QString& xprod, int qtd, double valor, const QDate& data = QDate(2025, 3, 1)) {
    QVERIFY(t.append());
    t.setValue("XPROD", xprod);
    t.setValue("QTD", qtd);
    t.setValue("VALOR", valor);
    t.setValue("DT_REF", data);
    t.setValue("GRANDE", qint64(qtd) * 1000000000LL);
    QVERIFY2(t.post(), qPrintable(t.lastError()));
}

// Reads the column as text over the visible records in row order, so sorting shows up as the
// list's order and filtering as its length.
QStringList coluna(const DataSet& t, const QString& nome) {
    QStringList out;
    const int f = t.fieldIndex(nome);
    for (int r = 0; r < t.recordCount(); ++r)
        out << t.valueAt(r, f).toString();
    return out;
}

// Remembers the text each input box offered before the scripted answer replaced it.
class UsuarioEspiao : public ScriptedUserPort {
public:
    // Window title of each input dialog, in call order.
    QStringList titulos;
    // The text in valor when input was called, which is what the routine pre-filled, captured
    // before the base class replaces it with the scripted answer.
    QStringList oferecidos;
    bool input(const QString& titulo, const QString& prompt, QString& valor) override {
        titulos << titulo;
        oferecidos << valor;
        return ScriptedUserPort::input(titulo, prompt, valor);
    }
};

} // namespace

// Each private slot is a QtTest case; a slot ending in _data supplies the rows for the slot of the
// same name.
class TestGradeRotinas : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void classificarAlterna();
    void classificarColunaInexistente();
    void filtrar_data();
    void filtrar();
    void filtrarCancelado();
    void filtrarRecusas();
    void desfazerFiltro();
    void somarColuna_data();
    void somarColuna();
    void somarColunaNaoNumerica();
    void contarRegistros();
    void contarTabelaVazia();
    void pesquisaProdutoLiteral_data();
    void pesquisaProdutoLiteral();
    void pesquisaSubstituiFiltroDeColuna();

private:
    Context& ctx() { return *m_contexto; }
    // The context holds only a raw pointer to m_user, so cleanup resets the context before the
    // user.
    std::unique_ptr<UsuarioEspiao> m_user;
    std::unique_ptr<Context> m_contexto;
    std::unique_ptr<DataSet> m_t;
};

// QtTest runs init before every case, so each case starts from the same four rows, an empty script
// and an empty message log.
void TestGradeRotinas::init() {
    m_user = std::make_unique<UsuarioEspiao>();
    m_contexto = std::make_unique<Context>();
    m_contexto->defineUsuario(m_user.get());
    m_t = std::make_unique<DataSet>("cdsDados");
    montaTabela(*m_t);
    // VALOR 12.5 occurs twice (records 1 and 3), and the texts carry an apostrophe and a percent
    // sign; the filter and search cases rely on both.
    linha(*m_t, "PNEU ARO 13", 3, 12.5, QDate(2025, 3, 1));
    linha(*m_t, "CAPA D'ÁGUA", 1, 7.25, QDate(2025, 4, 1));
    linha(*m_t, "DESCONTO 10%", 2, 12.5, QDate(2025, 5, 1));
    linha(*m_t, "DESCONTO 100", 5, 1234.5, QDate(2025, 6, 1));
    m_t->first();
}

void TestGradeRotinas::cleanup() {
    m_contexto.reset();
    m_t.reset();
    m_user.reset();
}

// Classificar toggles NAME_ASC and NAME_DESC on the column already sorted and starts any other
// column ascending. It adds each index the first time and reuses it afterwards.
void TestGradeRotinas::classificarAlterna() {
    QVERIFY(Classificar(ctx(), m_t.get(), "QTD"));
    QCOMPARE(m_t->indexName(), QString("QTD_ASC"));
    QCOMPARE(coluna(*m_t, "QTD"), QStringList({"1", "2", "3", "5"}));
    QVERIFY(Classificar(ctx(), m_t.get(), "QTD"));
    QCOMPARE(m_t->indexName(), QString("QTD_DESC"));
    QCOMPARE(coluna(*m_t, "QTD"), QStringList({"5", "3", "2", "1"}));
    // Another column starts ascending, and so does the first one when it comes back.
    QVERIFY(Classificar(ctx(), m_t.get(), "XPROD"));
    QCOMPARE(m_t->indexName(), QString("XPROD_ASC"));
    // CAPA comes first because C sorts before D and P.
    QCOMPARE(coluna(*m_t, "XPROD").first(), QString("CAPA D'ÁGUA"));
    QVERIFY(Classificar(ctx(), m_t.get(), "QTD"));
    QCOMPARE(m_t->indexName(), QString("QTD_ASC"));
    QCOMPARE(coluna(*m_t, "QTD"), QStringList({"1", "2", "3", "5"}));
    // The indexes were added once and kept.
    int asc = 0;
    for (const IndexDef& i : m_t->indexes())
        asc += i.name == "QTD_ASC";
    QCOMPARE(asc, 1);
    QVERIFY(m_t->hasIndex("QTD_DESC"));
    QVERIFY(m_user->messages.isEmpty());
}

void TestGradeRotinas::classificarColunaInexistente() {
    // A column the table lacks is refused with a message and false, and no index is set.
    QVERIFY(!Classificar(ctx(), m_t.get(), "CALCULADO"));
    QCOMPARE(m_user->messages, QStringList{"Classificação não aplicável a esta coluna!"});
    QVERIFY(m_t->indexName().isEmpty());
}

// Each row gives the column, the 1-based record to stand on, the value Filtrar should pre-fill
// from that record, the typed answer, the expected refusal message and the products left visible.
void TestGradeRotinas::filtrar_data() {
    QTest::addColumn<QString>("campo");
    QTest::addColumn<int>("linhaAtual"); // 1-based row the question starts from
    QTest::addColumn<QString>("preenchido");
    QTest::addColumn<QString>("resposta");
    QTest::addColumn<QString>("mensagem"); // "" when a filter was set
    QTest::addColumn<QStringList>("produtos");

    QTest::newRow("texto com apóstrofo") << "XPROD" << 2 << "CAPA D'ÁGUA"
                                         << "CAPA D'ÁGUA"
                                         << "" << QStringList{"CAPA D'ÁGUA"};
    // % is matched literally, not as a wildcard, so DESCONTO 100 is not kept.
    QTest::newRow("texto com curinga é literal") << "XPROD" << 1 << "PNEU ARO 13"
                                                 << "DESCONTO 10%"
                                                 << "" << QStringList{"DESCONTO 10%"};
    // Decimals take a comma; 12,5 keeps both 12.5 rows in insertion order.
    QTest::newRow("decimal em vírgula") << "VALOR" << 1 << "12,5"
                                        << "12,5"
                                        << "" << QStringList{"PNEU ARO 13", "DESCONTO 10%"};
    // The dot is read as a thousands separator, so 1.234,5 is 1234.5.
    QTest::newRow("decimal com milhar") << "VALOR" << 1 << "12,5"
                                        << "1.234,5"
                                        << "" << QStringList{"DESCONTO 100"};
    // Surrounding spaces in the answer are accepted.
    QTest::newRow("inteiro") << "QTD" << 1 << "3"
                             << " 5 "
                             << "" << QStringList{"DESCONTO 100"};
    // A fraction on an integer column still sets a filter; it matches nothing and shows no
    // message.
    QTest::newRow("inteiro com fração não acha") << "QTD" << 1 << "3"
                                                 << "2,5"
                                                 << "" << QStringList{};
    QTest::newRow("palavra em coluna numérica") << "VALOR" << 1 << "12,5"
                                                << "doze"
                                                << "Filtro não aplicável a esta coluna!" << QStringList{};
    // 12.5 is refused, not read as twelve and a half.
    QTest::newRow("ponto decimal não é número brasileiro") << "VALOR" << 1 << "12,5"
                                                           << "12.5"
                                                           << "Filtro não aplicável a esta coluna!" << QStringList{};
    // Date and 64-bit columns are refused even for the exact value they hold, with the same
    // message as a non-numeric answer.
    QTest::newRow("data") << "DT_REF" << 1 << "01/03/2025"
                          << "01/03/2025"
                          << "Filtro não aplicável a esta coluna!" << QStringList{};
    QTest::newRow("inteiro de 64 bits") << "GRANDE" << 1 << "3000000000"
                                        << "3000000000"
                                        << "Filtro não aplicável a esta coluna!" << QStringList{};
}

void TestGradeRotinas::filtrar() {
    QFETCH(QString, campo);
    QFETCH(int, linhaAtual);
    QFETCH(QString, preenchido);
    QFETCH(QString, resposta);
    QFETCH(QString, mensagem);
    QFETCH(QStringList, produtos);

    // The current record decides what the dialog pre-fills.
    QVERIFY(m_t->setRecNo(linhaAtual));
    const QString rotulo = m_t->findField(campo)->displayLabel();
    m_user->inputs = {resposta};
    QVERIFY(Filtrar(ctx(), m_t.get(), campo));
    QCOMPARE(m_user->questions, QStringList{"Informe conteúdo para: " + rotulo});
    QCOMPARE(m_user->titulos, QStringList{"Pesquisa de " + rotulo});
    QCOMPARE(m_user->oferecidos, QStringList{preenchido});
    QCOMPARE(m_user->messages, mensagem.isEmpty() ? QStringList{} : QStringList{mensagem});
    if (mensagem.isEmpty()) {
        QVERIFY(m_t->filtered());
        QCOMPARE(coluna(*m_t, "XPROD"), produtos);
    } else {
        // On refusal no filter is left behind and all four rows stay visible.
        QVERIFY(m_t->filter().isEmpty());
        QCOMPARE(m_t->recordCount(), 4);
    }
}

void TestGradeRotinas::filtrarCancelado() {
    // A null scripted answer stands for the user cancelling. Filtrar still returns true but sets
    // no filter and shows nothing.
    m_user->inputs = {std::nullopt};
    QVERIFY(Filtrar(ctx(), m_t.get(), "XPROD"));
    QVERIFY(m_t->filter().isEmpty());
    QCOMPARE(m_t->recordCount(), 4);
    QVERIFY(m_user->messages.isEmpty());
}

// Each refusal returns false before any question is asked: no table, an empty table, or an empty
// value under the cursor.
void TestGradeRotinas::filtrarRecusas() {
    QVERIFY(!Filtrar(ctx(), nullptr, "XPROD"));
    QCOMPARE(m_user->lastMessage(), QString("Nenhum DataSet definido para esta grade!"));

    DataSet vazia;
    montaTabela(vazia);
    QVERIFY(!Filtrar(ctx(), &vazia, "XPROD"));
    QCOMPARE(m_user->lastMessage(), QString("Tabela vazia!"));

    // A fifth row with a null date, with the cursor moved onto it, leaves DT_REF empty under the
    // cursor.
    linha(*m_t, "SEM DATA", 9, 1.0, QDate());
    m_t->last();
    QVERIFY(!Filtrar(ctx(), m_t.get(), "DT_REF"));
    QCOMPARE(m_user->lastMessage(), QString("Filtro não aplicável! sem valor no campo"));
    QVERIFY(m_user->questions.isEmpty());
}

// Filtering QTD by 3 leaves one row; undoing it clears both the flag and the filter text.
void TestGradeRotinas::desfazerFiltro() {
    m_user->inputs = {QString("3")};
    QVERIFY(Filtrar(ctx(), m_t.get(), "QTD"));
    QCOMPARE(m_t->recordCount(), 1);
    DesfazerFiltro(m_t.get());
    QVERIFY(!m_t->filtered());
    QVERIFY(m_t->filter().isEmpty());
    QCOMPARE(m_t->recordCount(), 4);
    DesfazerFiltro(nullptr); // no table behind the grid: nothing happens
}

// SomaColunaDezMilesimos rounds each value to four places before adding: 0.33333 gives 3333, and
// three of them give 9999. The message shows one decimal in Brazilian format without trailing
// zeros, so 0,9999 shows as 1, -0,75 as -0,8 and 2234,56 as 2.234,6.
void TestGradeRotinas::somarColuna_data() {
    QTest::addColumn<QList<double>>("valores");
    QTest::addColumn<qint64>("dezMilesimos");
    QTest::addColumn<QString>("mostrado");
    QTest::newRow("terços somam 0,9999 e mostram 1")
        << QList<double>{0.33333, 0.33333, 0.33333} << qint64(9999) << "Soma do campo Valor é :\n1";
    QTest::newRow("cada valor a quatro casas")
        << QList<double>{0.12344, 0.12346} << qint64(2469) << "Soma do campo Valor é :\n0,2";
    QTest::newRow("negativos") << QList<double>{-1.25, 0.5} << qint64(-7500) << "Soma do campo Valor é :\n-0,8";
    QTest::newRow("milhares e uma casa") << QList<double>{1234.56, 1000.0} << qint64(22345600)
                                         << "Soma do campo Valor é :\n2.234,6";
}

// The cursor is moved to record 2 before summing, to check that the sum, which walks every row,
// puts it back.
void TestGradeRotinas::somarColuna() {
    QFETCH(QList<double>, valores);
    QFETCH(qint64, dezMilesimos);
    QFETCH(QString, mostrado);
    DataSet t;
    montaTabela(t);
    for (double v : valores)
        linha(t, "X", 1, v);
    t.first();
    t.next();
    const int atual = t.recNo();
    // Starting at -1 means the check only passes if the call writes the total.
    qint64 total = -1;
    QVERIFY(SomaColunaDezMilesimos(t, "VALOR", total));
    QCOMPARE(total, dezMilesimos);
    SomarColuna(ctx(), &t, "VALOR");
    QCOMPARE(m_user->messages, QStringList{mostrado});
    QCOMPARE(t.recNo(), atual);
}

// Text and date columns are refused with a message, and the raw sum returns false.
void TestGradeRotinas::somarColunaNaoNumerica() {
    SomarColuna(ctx(), m_t.get(), "XPROD");
    SomarColuna(ctx(), m_t.get(), "DT_REF");
    QCOMPARE(m_user->messages,
             QStringList({"Aplicável somente a campos númericos", "Aplicável somente a campos númericos"}));
    qint64 total = 0;
    QVERIFY(!SomaColunaDezMilesimos(*m_t, "XPROD", total));
}

// The count follows the active filter (4 before, 2 after filtering VALOR by 12,5), and the cursor
// set to record 2 is left in place.
void TestGradeRotinas::contarRegistros() {
    ContarRegistros(ctx(), m_t.get());
    m_user->inputs = {QString("12,5")};
    Filtrar(ctx(), m_t.get(), "VALOR");
    m_t->setRecNo(2);
    ContarRegistros(ctx(), m_t.get());
    QCOMPARE(m_user->messages, QStringList({"Quantidade atual de registros: 4", "Quantidade atual de registros: 2"}));
    QCOMPARE(m_t->recNo(), 2);
}

void TestGradeRotinas::contarTabelaVazia() {
    DataSet vazia;
    montaTabela(vazia);
    ContarRegistros(ctx(), &vazia);
    ContarRegistros(ctx(), nullptr);
    // Never created: no fields and no createDataSet call. Like the empty and null cases, it gives
    // no message.
    DataSet fechada;
    ContarRegistros(ctx(), &fechada);
    QVERIFY(m_user->messages.isEmpty());
}

// PesquisaProduto filters XPROD by substring. % and _ are taken literally, and empty text matches
// every row while still leaving the table marked as filtered.
void TestGradeRotinas::pesquisaProdutoLiteral_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QStringList>("produtos");
    QTest::newRow("parte da descrição") << "ARO" << QStringList{"PNEU ARO 13"};
    QTest::newRow("apóstrofo") << "D'ÁG" << QStringList{"CAPA D'ÁGUA"};
    QTest::newRow("por cento é literal") << "10%" << QStringList{"DESCONTO 10%"};
    // _ is not a one-character wildcard, so 10_ finds nothing even though 10% exists.
    QTest::newRow("sublinhado é literal") << "10_" << QStringList{};
    QTest::newRow("vazio mostra tudo") << ""
                                       << QStringList{"PNEU ARO 13", "CAPA D'ÁGUA", "DESCONTO 10%", "DESCONTO 100"};
}

void TestGradeRotinas::pesquisaProdutoLiteral() {
    QFETCH(QString, texto);
    QFETCH(QStringList, produtos);
    PesquisaProduto(m_t.get(), texto);
    QVERIFY(m_t->filtered());
    QCOMPARE(coluna(*m_t, "XPROD"), produtos);
}

// A product search replaces a column filter rather than narrowing it: after QTD = 1 leaves only
// CAPA D'ÁGUA, searching DESCONTO still shows both DESCONTO rows.
void TestGradeRotinas::pesquisaSubstituiFiltroDeColuna() {
    m_user->inputs = {QString("1")};
    QVERIFY(Filtrar(ctx(), m_t.get(), "QTD"));
    QCOMPARE(coluna(*m_t, "XPROD"), QStringList{"CAPA D'ÁGUA"});
    PesquisaProduto(m_t.get(), "DESCONTO");
    QCOMPARE(coluna(*m_t, "XPROD"), QStringList({"DESCONTO 10%", "DESCONTO 100"}));
}

// Runs the cases under a non-GUI application object.
QTEST_GUILESS_MAIN(TestGradeRotinas)
#include "TestGradeRotinas.moc"
