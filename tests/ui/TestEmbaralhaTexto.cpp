/*
 * Tests that the scrambling commands hide personal data on screen or in stored tables.
 * `EmbaralhaTexto` masks only what widgets show: grid rows from the current one onward, one named
 * line edit and the "Nome:" line of read-only memos. The tables behind them keep their values.
 * `EmbaralhaDadosPessoaisDaJanela` instead rewrites stored XNOME and CNPJ values, but only in the
 * first grid whose table is open, and it marks the context as scrambled. Each test gets a fresh
 * `ProgramaDeTeste` from `init`, which `cleanup` destroys, so configuration writes and context
 * flags never carry over between tests.
 */
#include "Context.h"
#include "DataSet.h"
#include "DataSetModel.h"
#include "ProgramaDeTeste.h"
#include "IniFile.h"
#include "ScriptedUserPort.h"
#include "uDataModulo.h"
#include "uDeclarantes.h"
#include "uEmbaralhaTexto.h"
#include "uFuncoes.h"
#include "uPrincipal.h"
#include "uEmbaralhamento.h"
#include "uSistema.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// A table of `linhas` rows: ID, XNOME (masked on screen, scrambled), IEST (masked), CNPJ (scrambled) and DS_CIDADE.
std::unique_ptr<DataSet> tabela(int linhas) {
    // Every row holds the same IEST and CNPJ, so their masked forms are fixed strings; only XNOME
    // varies, numbered from 1.
    auto t = std::make_unique<DataSet>();
    t->addField(FieldDef::of("ID", FieldType::Integer));
    t->addField(FieldDef::of("XNOME", FieldType::String, 70));
    t->addField(FieldDef::of("IEST", FieldType::String, 13));
    t->addField(FieldDef::of("CNPJ", FieldType::String, 14));
    t->addField(FieldDef::of("DS_CIDADE", FieldType::String, 40));
    t->createDataSet();
    for (int i = 0; i < linhas; ++i) {
        t->append();
        t->setValue("ID", i + 1);
        t->setValue("XNOME", "EMPRESA NUMERO " + QString::number(i + 1));
        t->setValue("IEST", "1234567890123");
        t->setValue("CNPJ", "11222333000181");
        t->setValue("DS_CIDADE", "CIDADE");
        t->post();
    }
    return t;
}

// Reads through the model, so it returns what the grid shows rather than what the table stores.
QString mostrado(const DataSetModel& m, int linha, const QString& campo) {
    return m.data(m.index(linha, m.fieldColumn(campo))).toString();
}

} // namespace

class TestEmbaralhaTexto : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void masksOnlyWhatTheScreenShows_data();
    void masksOnlyWhatTheScreenShows();
    void masksBoxesAndMemos();
    void scramblesFirstOpenGridOnly();
    void developerLoginOnly_data();
    void developerLoginOnly();
    void f2InTheMainWindow();

private:
    std::unique_ptr<ProgramaDeTeste> m_programa;
    Context& ctx() const { return m_programa->contexto(); }
};

void TestEmbaralhaTexto::init() {
    m_programa = std::make_unique<ProgramaDeTeste>();
    QVERIFY(m_programa->isValid());
}

void TestEmbaralhaTexto::cleanup() {
    m_programa.reset();
}

void TestEmbaralhaTexto::masksOnlyWhatTheScreenShows_data() {
    QTest::addColumn<int>("linhas");
    QTest::addColumn<int>("atual");
    // Masking covers the current row and the 50 after it. With 80 rows and current row 5, rows 5
    // to 55 are masked and 56 to 79 are not. With 10 rows and current row 3, the window runs past
    // the end, so rows 3 to 9 are masked.
    QTest::newRow("more than 51 rows below the current one") << 80 << 5;
    QTest::newRow("fewer rows than 51") << 10 << 3;
    QTest::newRow("first row") << 60 << 0;
}

void TestEmbaralhaTexto::masksOnlyWhatTheScreenShows() {
    QFETCH(int, linhas);
    QFETCH(int, atual);
    auto t = tabela(linhas);
    QWidget janela;
    auto* grade = new QTableView(&janela);
    DataSetModel modelo(t.get());
    grade->setModel(&modelo);
    grade->setCurrentIndex(modelo.index(atual, 0));
    const QString antes = mostrado(modelo, atual, "XNOME");

    EmbaralhaTexto(&janela, grade);
    for (int r = 0; r < linhas; ++r) {
        // A row is masked when it falls in the half-open range [atual, atual+51), for example [5,
        // 56).
        const bool mascarada = r >= atual && r < atual + 51;
        QCOMPARE(modelo.linhaMascarada(r), mascarada);
        const QString nome = "EMPRESA NUMERO " + QString::number(r + 1);
        QCOMPARE(mostrado(modelo, r, "XNOME"), mascarada ? MascaraCampoGrade(nome) : nome);
        // IEST is masked on screen, so every third character from the first becomes "?", while
        // CNPJ is shown as stored.
        QCOMPARE(mostrado(modelo, r, "IEST"), mascarada ? QString("?23?56?89?12?") : QString("1234567890123"));
        QCOMPARE(mostrado(modelo, r, "CNPJ"), QString("11222333000181"));
        // The table keeps what it holds.
        QCOMPARE(t->valueAt(r, t->fieldIndex("XNOME")).toString(), nome);
        QCOMPARE(t->valueAt(r, t->fieldIndex("IEST")).toString(), QString("1234567890123"));
    }
    // Screen masking must change the current row's name yet leave `EmbaralhamentoExecutado` unset;
    // only the stored scrambling sets it.
    QVERIFY(mostrado(modelo, atual, "XNOME") != antes);
    QVERIFY(!ctx().EmbaralhamentoExecutado);
    // Pressing again masks again; characters already "?" stay so.
    EmbaralhaTexto(&janela, grade);
    // Masking an already masked row again gives the same text.
    QCOMPARE(mostrado(modelo, atual, "IEST"), QString("?23?56?89?12?"));
}

void TestEmbaralhaTexto::masksBoxesAndMemos() {
    QWidget janela;
    auto* cpf = new QLineEdit("111.222.333-44", &janela);
    cpf->setObjectName("edCPFResponsavel");
    auto* outra = new QLineEdit("111.222.333-44", &janela);
    // The same text under another object name is left alone, so the choice goes by name, not by
    // content.
    outra->setObjectName("CNPJ");
    auto* memo = new QPlainTextEdit(&janela);
    memo->setReadOnly(true);
    memo->setPlainText("Linha um\nLinha dois\nNome: ABCDEFGH\nProduto: ABCDEFGH");
    // With a null grid, only boxes and memos are processed.
    EmbaralhaTexto(&janela, nullptr);
    QCOMPARE(cpf->text(), QString("1?1.?22?33?-4?"));
    QCOMPARE(outra->text(), QString("111.222.333-44"));
    QCOMPARE(memo->toPlainText(), QString("Linha um\nLinha dois\nNome: AB?DE?GH\nProduto: ABCDEFGH"));
    // The memo keeps its read-only state after its text is rewritten.
    QVERIFY(memo->isReadOnly());
}

void TestEmbaralhaTexto::scramblesFirstOpenGridOnly() {
    // Never given fields or `createDataSet`, so this table is not open and its grid is skipped.
    auto fechada = std::make_unique<DataSet>();
    auto primeira = tabela(3);
    auto segunda = tabela(3);
    QWidget janela;
    auto* v = new QVBoxLayout(&janela);
    DataSetModel m0(fechada.get()), m1(primeira.get()), m2(segunda.get());
    for (DataSetModel* m : {&m0, &m1, &m2}) {
        // Created without a parent; `addWidget` reparents it to `janela`, which then deletes it.
        auto* g = new QTableView;
        g->setModel(m);
        v->addWidget(g);
    }
    QCOMPARE(qobject_cast<DataSetModel*>(PrimeiraGradeAberta(&janela)->model()), &m1);
    // An empty return means success; the second open grid's table must stay untouched.
    QVERIFY(EmbaralhaDadosPessoaisDaJanela(m_programa->contexto(), &janela).isEmpty());
    QVERIFY(ctx().EmbaralhamentoExecutado);
    for (int r = 0; r < 3; ++r) {
        const QString nome = "EMPRESA NUMERO " + QString::number(r + 1);
        QCOMPARE(primeira->valueAt(r, primeira->fieldIndex("XNOME")).toString(), RetornaStringEmbaralhada(nome));
        QCOMPARE(primeira->valueAt(r, primeira->fieldIndex("CNPJ")).toString(),
                 RetornaStringEmbaralhada("11222333000181"));
        // IEST is only masked on screen, so the stored value is not scrambled.
        QCOMPARE(primeira->valueAt(r, primeira->fieldIndex("IEST")).toString(), QString("1234567890123"));
        QCOMPARE(segunda->valueAt(r, segunda->fieldIndex("XNOME")).toString(), nome);
    }
}

void TestEmbaralhaTexto::developerLoginOnly_data() {
    QTest::addColumn<QString>("configurado");
    QTest::addColumn<bool>("desenvolvedor");
    // A null string means nothing is written, so the fresh program's own setting decides.
    QTest::newRow("unset") << QString() << false;
    QTest::newRow("this login in another case") << UserName().toUpper() << true;
    QTest::newRow("another login") << UserName() + "x" << false;
}

void TestEmbaralhaTexto::developerLoginOnly() {
    QFETCH(QString, configurado);
    QFETCH(bool, desenvolvedor);
    // `isNull` rather than `isEmpty`, so only the unset row skips the write.
    if (!configurado.isNull())
        QVERIFY(ctx().CONFIG->writeString("AMBIENTE", "LoginDesenvolvedor", configurado));
    QCOMPARE(UsuarioDesenvolvedor(m_programa->contexto()), desenvolvedor);
}

void TestEmbaralhaTexto::f2InTheMainWindow() {
    ScriptedUserPort usuario(ctx());
    // The grid is found by the table its model wraps, not by its object name.
    DataSet& midias = ctx().dm->cdsArquivosTransmissiveis;
    {
        TfPrincipal janela(ctx());
        QTableView* grade = nullptr;
        for (QTableView* g : janela.findChildren<QTableView*>())
            if (auto* m = qobject_cast<DataSetModel*>(g->model()); m && m->dataSet() == &midias)
                grade = g;
        QVERIFY(grade);
        auto* modelo = qobject_cast<DataSetModel*>(grade->model());
        // The scrambling item waits for the developer login.
        QAction* tempo = janela.declarantes->PopupDeclarantes->findChild<QAction*>("tempo");
        QVERIFY(tempo);
        // A fresh program has no developer login, so the item starts hidden.
        QVERIFY(!tempo->isVisible());
        janela.show();
        QApplication::setActiveWindow(&janela);
        // F2 reaches only the focused widget of the active window, so activation and focus are
        // confirmed before the key is sent.
        QVERIFY(QTest::qWaitForWindowActive(&janela));
        janela.PageControl1->setVisible(true);
        // Shows page 2, where the grid of this table is displayed.
        janela.mostraPaginaPrincipal(2);
        QVERIFY(midias.append());
        midias.setValue("XNOME", "EMPRESA DE TESTE");
        QVERIFY(midias.post());
        QCOMPARE(modelo->rowCount(), 1);
        grade->setFocus();
        grade->setCurrentIndex(modelo->index(0, 0));
        QTRY_COMPARE(QApplication::focusWidget(), grade);
        QTest::keyClick(grade, Qt::Key_F2);
        QVERIFY(modelo->linhaMascarada(0));
        QCOMPARE(modelo->data(modelo->index(0, modelo->fieldColumn("XNOME"))).toString(),
                 MascaraCampoGrade("EMPRESA DE TESTE"));
        // F2 masks the shown text only; the table still returns the typed name.
        QCOMPARE(midias.text("XNOME"), QString("EMPRESA DE TESTE"));
    }
}

QTEST_MAIN(TestEmbaralhaTexto)
#include "TestEmbaralhaTexto.moc"
