/*
 * Checks the masking and scrambling of personal data: the position masks for CPF boxes, grid
 * columns and text lines, the character substitution, the simulated CPF and registration numbers,
 * the scrambling of a whole table, and that after scrambling the save routines leave the files on
 * disk as they were. Each test starts from init with an empty temporary folder, a scripted user
 * and a fresh Context and Tdm. reabre builds a new Context and Tdm over the same folder and user,
 * standing for a second run of the program, and cleanup releases the members in the reverse order
 * of their dependencies.
 */
#include "ArquivosDeTeste.h"
#include "Context.h"
#include "DataSet.h"
#include "ScriptedUserPort.h"
#include "uArquivoDeclarantes.h"
#include "uDataModulo.h"
#include "uDeclarantes.h"
#include "uEmbaralhamento.h"
#include "uSistema.h"
#include "uTabelasXml.h"
#include "uValidacoes.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Header of the register text: field names between '|', a trailing '|' and CR LF, the layout that
// nothingSavedAfterScrambling writes to Declarantes.txt before RecuperaBackupDeclarante loads it.
const QByteArray Cabecalho = "ID|CNPJ|IEST|XNOME|DS_SEGMENTO|CD_SEGMENTO|CD_SEGMENTO_APLICADO|QT_ERROS|\r\n";
// The header plus two records, ID 2 before ID 1, with QT_ERROS empty; nothingSavedAfterScrambling
// compares the file with these exact bytes after its saves, so a rewrite of the scrambled or
// edited rows would show.
const QByteArray Registro = Cabecalho + "2|11444777000161||P\xe3o de L\xf3 Ltda|01 - Ve\xed"
                                        "culos|01|P1||\r\n"
                                        "1|11222333000181|123|A\xc7\xda"
                                        "CAR & CIA|01 - Ve\xed"
                                        "culos|01|P1||\r\n";

// Every row of the register as "CNPJ|IEST|XNOME".
QStringList linhas(DataSet& t) {
    // The walk leaves the table past its last record, so a caller that edits or removes afterwards
    // first moves to the record it needs, as with first and last in nothingSavedAfterScrambling.
    QStringList r;
    for (t.first(); !t.eof(); t.next())
        r.append(t.text("CNPJ") + '|' + t.text("IEST") + '|' + t.text("XNOME"));
    return r;
}

} // namespace

// Runs each test against its own temporary folder; init and reabre rebuild the members below, and
// cleanup tears them down.
class TestEmbaralhamento : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void masksPositions_data();
    void masksPositions();
    void masksPersonalLines_data();
    void masksPersonalLines();
    void scrambledText_data();
    void scrambledText();
    void simulatedCpfIsValid_data();
    void simulatedCpfIsValid();
    void simulatedRegistration_data();
    void simulatedRegistration();
    void scramblesPersonalColumnsOnly();
    void nothingSavedAfterScrambling();

private:
    void reabre(); // a new run of the program on the same folder
    // Register file of the run: nothingSavedAfterScrambling writes it before loading and compares
    // it byte for byte after the saves.
    QString txt() const { return m_dir->filePath("Declarantes.txt"); }

    // Owns the folder; cleanup removes it last, after every other member is done with its files.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Kept across reabre, so answers scripted in one run still apply in the next; each Context is
    // handed its raw address, so it must outlive them.
    std::unique_ptr<ScriptedUserPort> m_user;
    std::unique_ptr<Context> m_ctx; // each run of the program has its own records
    // Built from the current Context and the folder path; it holds cdsDeclarantes, the register
    // table that the tests load and scramble.
    std::unique_ptr<Tdm> m_dm;
    Context& ctx() const { return *m_ctx; }
};

void TestEmbaralhamento::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_user = std::make_unique<ScriptedUserPort>();
    reabre();
}

// The data module goes before the Context it was built from, the Context before the user it points
// to, and the folder last.
void TestEmbaralhamento::cleanup() {
    m_dm.reset();
    m_ctx.reset();
    m_user.reset();
    m_dir.reset();
}

void TestEmbaralhamento::reabre() {
    // The old Tdm is dropped before its Context is replaced, because it was built on a reference
    // to that Context.
    m_dm.reset();
    m_ctx = std::make_unique<Context>();
    m_ctx->defineUsuario(m_user.get());
    m_dm = std::make_unique<Tdm>(*m_ctx, m_dir->path());
    // Hooks the register's events for this Context; it needs the new Tdm's table, so it comes
    // after the Tdm is built.
    InstalaEventosDeclarantes(*m_ctx, m_dm->cdsDeclarantes);
}

// Worked cases: in a CPF box the characters at indexes 1, 4, 7, 10 and 13 become '?', punctuation
// included (index 7 is a '.'); in a grid column indexes 0, 3 and 6 do. Masking a box that is
// already masked changes nothing, and an empty box stays empty.
void TestEmbaralhamento::masksPositions_data() {
    QTest::addColumn<QString>("tipo");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("esperado");
    QTest::newRow("CPF box") << "cpf"
                             << "111.222.333-44"
                             << "1?1.?22?33?-4?";
    QTest::newRow("CPF box, already masked") << "cpf"
                                             << "1?1.?22?33?-4?"
                                             << "1?1.?22?33?-4?";
    QTest::newRow("CPF box, empty") << "cpf"
                                    << ""
                                    << "";
    QTest::newRow("grid column") << "grade"
                                 << "ABCDEFGH"
                                 << "?BC?EF?H";
    // Fifty 'x' give '?' at indexes 0, 3, ..., 42 and none among the last five, so a grid mask
    // ends within the first 45 characters.
    QTest::newRow("grid column stops at 43")
        << "grade" << QString(50, 'x') << QString("?xx").repeated(15).left(45) + QString(5, 'x');
}

void TestEmbaralhamento::masksPositions() {
    QFETCH(QString, tipo);
    QFETCH(QString, texto);
    QFETCH(QString, esperado);
    const QString r = tipo == "cpf" ? MascaraCPF(texto) : MascaraCampoGrade(texto);
    QCOMPARE(r, esperado);
    // Each mask keeps the text's length, and every row checks this.
    QCOMPARE(r.size(), texto.size());
}

// The first two lines stay whatever they hold. A masked line keeps its label up to ': ' and gets
// '?' at line indexes 8, 11, 14, 17 and so on, where the index mod 3 is 2: 'Nome: ABCDEFGH' masks
// 8 and 11. A line with another label, such as 'Produto', stays, and the label's case does not
// matter.
void TestEmbaralhamento::masksPersonalLines_data() {
    QTest::addColumn<QStringList>("linhas");
    QTest::addColumn<int>("limite");
    QTest::addColumn<QStringList>("esperado");
    const QStringList cabeca{"Nome: PRIMEIRA", "CPF: SEGUNDA"};
    QTest::newRow("name line") << cabeca + QStringList{"Nome: ABCDEFGH"} << 0 << cabeca + QStringList{"Nome: AB?DE?GH"};
    QTest::newRow("first two lines and other lines stay")
        << cabeca + QStringList{"Produto: ABCDEFGH"} << 0 << cabeca + QStringList{"Produto: ABCDEFGH"};
    QTest::newRow("street in any case") << cabeca + QStringList{"logradouro: Rua X 10"} << 0
                                        << cabeca + QStringList{"logradouro: Ru? X?10"};
    // 'Responsável: ' is 13 characters long; with limit 20 the mask takes indexes 14 and 17, and
    // the next candidate, 20, stays, so the mask stops before that line index. In the rows above,
    // limit 0 still lets the mask reach the end of the line.
    QTest::newRow("rich text stops at its limit") << cabeca + QStringList{"Responsável: " + QString(20, 'z')} << 20
                                                  << cabeca + QStringList{"Responsável: z?zz?" + QString(15, 'z')};
}

void TestEmbaralhamento::masksPersonalLines() {
    QFETCH(QStringList, linhas);
    QFETCH(int, limite);
    QFETCH(QStringList, esperado);
    QCOMPARE(MascaraLinhas(linhas, limite), esperado);
}

void TestEmbaralhamento::scrambledText_data() {
    QTest::addColumn<QString>("texto");
    QTest::newRow("place with accent and blank") << "São Paulo";
    QTest::newRow("digits and punctuation") << "11.222.333/0001-81";
    QTest::newRow("empty") << "";
}

void TestEmbaralhamento::scrambledText() {
    QFETCH(QString, texto);
    const QString r = RetornaStringEmbaralhada(texto);
    QCOMPARE(r.size(), texto.size());
    for (int i = 0; i < texto.size(); ++i) {
        const QChar c = texto.at(i);
        // Only ASCII letters and digits are substituted; any other character, accented letters and
        // blanks included, must come back as a blank.
        const bool basico = c.unicode() < 128 && c.isLetterOrNumber();
        if (!basico) {
            QCOMPARE(r.at(i), QChar(' '));
            continue;
        }
        // Each letter keeps its case group and each digit stays a digit, and the same character always gives the
        // same substitute.
        QCOMPARE(r.at(i).isDigit(), c.isDigit());
        QCOMPARE(r.at(i).isUpper(), c.isUpper());
        QCOMPARE(RetornaStringEmbaralhada(QString(c)), QString(r.at(i)));
    }
    if (!texto.isEmpty())
        QVERIFY(r != texto);
}

// '1' is left-padded to the nine digits 000000001 and given the CPF check digits 9 and 1: the
// first weighs the nine digits by 10 down to 2, giving 2, and 11 minus (2 mod 11) is 9. Longer
// input keeps its last nine digits, and a letter gives an empty result.
void TestEmbaralhamento::simulatedCpfIsValid_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("esperado");
    QTest::newRow("1") << "1"
                       << "00000000191";
    QTest::newRow("long text keeps last nine") << "99123456789"
                                               << "12345678909";
    QTest::newRow("not a number") << "12a"
                                  << "";
}

void TestEmbaralhamento::simulatedCpfIsValid() {
    QFETCH(QString, texto);
    QFETCH(QString, esperado);
    const QString cpf = RetornaCpfSimulado(texto);
    QCOMPARE(cpf, esperado);
    // Only a non-empty result goes through TestaCPF, since rejected input gives no number to
    // check.
    if (!cpf.isEmpty())
        QVERIFY(TestaCPF(cpf));
}

// Each result is the input's digits left-padded to eleven, followed by two check digits, thirteen
// characters in all.
void TestEmbaralhamento::simulatedRegistration_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("esperado");
    // "00000000001": work text 000000000001 gives a digit sum of 2, so 8; then 3*0+...+3*1+2*8 = 19, r 8, so 3.
    QTest::newRow("1") << "1"
                       << "0000000000183";
    // "12345678901": work 123045678901, products 1 4 3 0 4 10 6 14 8 18 0 2, digit sum 43, so 7; weighted sum of
    // 123456789017 by 3, 2, 11 ... 2 is 332, r 2, so 9.
    QTest::newRow("eleven digits") << "12345678901"
                                   << "1234567890179";
    // A letter in the input gives an empty result.
    QTest::newRow("letter") << "1234567890X"
                            << "";
}

void TestEmbaralhamento::simulatedRegistration() {
    QFETCH(QString, texto);
    QFETCH(QString, esperado);
    QCOMPARE(RetornaInscricaoSimulada(texto), esperado);
}

// Scrambles a three-record table whose CPF and IE columns hold 'x' and 'y', under the index DESC,
// with the table read-only. The new CPF and IE come from each record's ID, not from the old text,
// the name is scrambled, and DS_CIDADE stays; the index and the read-only state must be as before.
void TestEmbaralhamento::scramblesPersonalColumnsOnly() {
    DataSet t;
    t.addField(FieldDef::of("ID", FieldType::Integer));
    t.addField(FieldDef::of("CD_PRODUTOR_CPF", FieldType::String, 11));
    t.addField(FieldDef::of("CD_PRODUTOR_IE", FieldType::String, 13));
    t.addField(FieldDef::of("NM_PRODUTOR", FieldType::String, 40));
    t.addField(FieldDef::of("DS_CIDADE", FieldType::String, 40));
    t.addIndex(IndexDef{"DESC", {"ID"}, true, {}, false});
    t.createDataSet();
    for (int i = 1; i <= 3; ++i) {
        QVERIFY(t.append());
        t.setValue("ID", i);
        t.setValue("CD_PRODUTOR_CPF", "x");
        t.setValue("CD_PRODUTOR_IE", "y");
        t.setValue("NM_PRODUTOR", "Maria " + QString::number(i));
        t.setValue("DS_CIDADE", "São Paulo");
        QVERIFY(t.post());
    }
    QVERIFY(t.setIndexName("DESC"));
    // Made read-only, so the call has to write past that state and then give it back.
    t.setReadOnly(true);
    QString erro;
    // The count returned is the number of records scrambled, 3 here.
    QCOMPARE(EmbaralhaDadosPessoais(*m_ctx, t, &erro), 3);
    QVERIFY2(erro.isEmpty(), qPrintable(erro));
    // The Context records that this run has scrambled data; a new run starts without the flag, as
    // nothingSavedAfterScrambling checks.
    QVERIFY(ctx().EmbaralhamentoExecutado);
    QCOMPARE(t.indexName(), QString("DESC"));
    QVERIFY(t.readOnly());
    // Rows are numbered in the table's natural order, whatever its index.
    for (int r = 0; r < 3; ++r) {
        const int id = t.valueAt(r, t.fieldIndex("ID")).toInt();
        QCOMPARE(t.valueAt(r, t.fieldIndex("CD_PRODUTOR_CPF")).toString(), RetornaCpfSimulado(QString::number(id)));
        QCOMPARE(t.valueAt(r, t.fieldIndex("CD_PRODUTOR_IE")).toString(),
                 RetornaInscricaoSimulada(QString::number(id)));
        QCOMPARE(t.valueAt(r, t.fieldIndex("NM_PRODUTOR")).toString(),
                 RetornaStringEmbaralhada("Maria " + QString::number(id)));
        QCOMPARE(t.valueAt(r, t.fieldIndex("DS_CIDADE")).toString(), QString("São Paulo"));
    }
}

// Loads the two-record register, scrambles it, then edits and posts, saves the declarant, rewrites
// the register file, removes a record, writes the tables to XML and saves the computed data. Each
// may report success, but the register file and the saved-tables XML must keep their bytes, and a
// new run reads the original rows again.
void TestEmbaralhamento::nothingSavedAfterScrambling() {
    QVERIFY(gravaArquivo(txt(), Registro));
    QVERIFY(RecuperaBackupDeclarante(ctx()));
    DataSet& t = m_dm->cdsDeclarantes;
    const QStringList antes = linhas(t);
    // A placeholder saved-tables file, so any later write to it would change its bytes.
    const QString salvo = m_dir->filePath("Arquivos_Salvos_tabela.xml");
    QVERIFY(gravaArquivo(salvo, "<orvelim/>\r\n"));

    // Both register records are scrambled, and their CNPJ|IEST|XNOME rows change.
    QCOMPARE(EmbaralhaDadosPessoais(*m_ctx, t), 2);
    QVERIFY(linhas(t) != antes);
    // After it, every way the run writes the register or the working data leaves the files alone.
    ctx().ConsiderarProcedimentoDados = false;
    t.first();
    QVERIFY(t.edit());
    t.setValue("IEST", "999");
    QVERIFY(t.post());
    // The edit has reached the context's tag, so the saves below do not face an unedited register.
    QVERIFY(ctx().cdsDeclarantesTag > 0);
    QVERIFY(GravaDadosDeclarante(ctx()));
    QVERIFY(RegravaArquivoDeclarantes(ctx()));
    // The scripted yes answers a question asked while the last record is removed.
    m_user->answers = {true};
    t.last();
    QVERIFY(t.remove());
    QVERIFY(GravarTabelasParaXml(ctx(), salvo));
    // Its result is not checked; only the files after it are.
    GravaDadosApurados(ctx());
    QCOMPARE(leArquivo(txt()), Registro);
    QCOMPARE(leArquivo(salvo), QByteArray("<orvelim/>\r\n"));

    // A new run over the same folder: the register loads from disk with its original rows, and the
    // new Context has no scramble flag.
    reabre();
    QVERIFY(RecuperaBackupDeclarante(ctx()));
    QCOMPARE(linhas(m_dm->cdsDeclarantes), antes);
    QVERIFY(!ctx().EmbaralhamentoExecutado);
}

QTEST_GUILESS_MAIN(TestEmbaralhamento)
#include "TestEmbaralhamento.moc"
