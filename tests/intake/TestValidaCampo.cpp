/*
 * Exercises the catalog-driven field checks and the data-set handlers built on them. The catalog
 * text is read once. Each test then loads it into a fresh Context that uses a scripted user port,
 * selects segment 04 and starts from an empty data set. montaLinha builds a layout's table from
 * the catalog, fills the clean row and sets the field under test. RetornaValidaCampo returns the
 * findings as text and returns true only when there are none; the last slots hook the before-post,
 * before-delete and post-error handlers to the data set and read what reached the user port.
 */
#include "uValidaCampo.h"

#include "Context.h"
#include "DataSet.h"
#include "ScriptedUserPort.h"
#include "uDadosLeiaute.h"
#include "uLeiautes.h"

#include <QDomElement>
#include <QFile>
#include <QtTest>

#include <memory>

namespace {

// The catalog as it lives in the source tree, so the findings below follow its rules as written
// there.
const QString Catalogo =
    QStringLiteral(KVT_SOURCE_DIR "/standins/site/empresas/sistemas/orvelim/files/kvt_qz_leiautes.xml");

// A row every rule of the shipped catalog accepts, for layouts P2 and P3 (fields the layout lacks are skipped).
const QList<QPair<QString, QVariant>> LinhaLimpa{
    {"VA_AC", "VA"},
    {"CPROD", "P000001"},
    {"XPROD", "Sedã modelo 1 1.6 flex"},
    {"POT", 120},
    {"CILIN", 1600},
    {"TPCOMB", "07"},
    {"ANOMOD", "2026"},
    {"ANOFAB", "2026"},
    {"NCM", "87032310"},
    {"CEST", "0104300"},
    {"CEAN", "7891234567895"},
    {"CEANTRIB", "7891234567895"},
    {"UCOM", "UN"},
    {"UTRIB", "UN"},
    {"VUNTRIB", 50000.5},
    {"CUF", "QZ"},
    {"INIC_TAB", "01/03/2026"},
    {"DT_NF", QDate(2026, 2, 10)},
    {"CNPJ_EMIT", "11222333000181"},
    {"CPF_RESP", "52998224725"},
    {"CEPEMIT", "70000-000"},
    {"PLACAVEIC", "ABC1D23"},
};

} // namespace

// init and cleanup rebuild every object for each test and row, so renamed columns, edited lengths
// or a changed segment never reach the next one.
class TestValidaCampo : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void regrasDoCatalogo_data();
    void regrasDoCatalogo();
    void umCampoSo();
    void chaveDoSegmento();
    void paginaValidarRegistro();
    void antesDeGravar();
    void antesDeExcluir();
    void falhaAoGravar();

private:
    // The price table of layout `leiaute` with the clean row in insert state, `campo` set to `valor`.
    void montaLinha(const QString& leiaute, const QString& campo = {}, const QVariant& valor = {});
    // Names every column element of the catalog in capitals, as the field names are.
    void colunasEmMaiusculas();

    // Kept as bytes so that init can reload an unedited catalog each time, since
    // colunasEmMaiusculas and the length edits change the loaded document.
    QByteArray m_catalogo;
    // Set by colunasEmMaiusculas and read by montaLinha to decide whether the staff number gets a
    // value.
    bool m_maiusculas = false;
    // The context is given this port's raw pointer, so cleanup resets the context first and the
    // port last.
    std::unique_ptr<ScriptedUserPort> m_user;
    std::unique_ptr<Context> m_ctx;
    std::unique_ptr<DataSet> m_t;
};

void TestValidaCampo::initTestCase() {
    QFile f(Catalogo);
    QVERIFY(f.open(QIODevice::ReadOnly));
    m_catalogo = f.readAll();
}

void TestValidaCampo::init() {
    m_user = std::make_unique<ScriptedUserPort>();
    m_ctx = std::make_unique<Context>();
    m_ctx->defineUsuario(m_user.get());
    // Loaded from text on every init, so each row starts from the catalog as it is on disk.
    QVERIFY(CarregaCatalogoDeTexto(*m_ctx, m_catalogo));
    // For segment 04 the checks set CPROD as key field and CPROD;DT_NF as index, as
    // chaveDoSegmento shows, and the page text of a record starts with the key's value.
    m_ctx->SegmentoSelecionado.CdCodigo = QStringLiteral("04");
    // Off, so the before-post handler lets posts through until a test turns it on.
    m_ctx->ConsiderarProcedimentoDados = false;
    m_t = std::make_unique<DataSet>(QStringLiteral("cdsDados"));
    m_maiusculas = false;
}

void TestValidaCampo::cleanup() {
    // The data set goes first, then the context, then the user port it points to; the key, index
    // and flag are cleared while the context still exists.
    m_t.reset();
    m_ctx->CampoChave.clear();
    m_ctx->CampoIndex.clear();
    m_ctx->ConsiderarProcedimentoDados = false;
    m_ctx.reset();
    m_user.reset();
}

void TestValidaCampo::colunasEmMaiusculas() {
    m_maiusculas = true;
    // QDomElement is a handle into the document, so renaming the loop's copies renames the
    // catalog's own column elements.
    const QDomElement raiz = m_ctx->DocXmlLeiautes.documento.documentElement();
    for (const QString& leiaute : {QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("P3")})
        for (QDomElement coluna : ColunasDoLeiaute(EstruturaTabela(m_ctx->DocXmlLeiautes.documento, leiaute)))
            coluna.setTagName(coluna.tagName().toUpper());
    QVERIFY(!raiz.isNull());
}

void TestValidaCampo::montaLinha(const QString& leiaute, const QString& campo, const QVariant& valor) {
    // Kept in the context because the checks read the layout's rules from NodeEstruTab, and the
    // tests later edit column rules through it.
    m_ctx->NodeEstruTab = EstruturaTabela(m_ctx->DocXmlLeiautes.documento, leiaute);
    QString erro;
    QVERIFY2(ConstroiTabelaDoLeiaute(*m_t, m_ctx->NodeEstruTab, nullptr, true, &erro), qPrintable(erro));
    // append leaves the record in insert state, so the row is checked before it is posted.
    QVERIFY(m_t->append());
    for (const auto& [nome, v] : LinhaLimpa)
        if (m_t->hasField(nome))
            QVERIFY2(m_t->setValue(nome, v), qPrintable(nome));
    // The staff number's column has no rules while it is named in camel case, and may stay empty once it has.
    if (m_t->hasField("NURVSOLIC") && !m_maiusculas)
        QVERIFY(m_t->setValue("NURVSOLIC", "1"));
    // An empty name leaves the clean row as is; an invalid QVariant clears the field, which is how
    // the missing-value rows are made.
    if (!campo.isEmpty())
        QVERIFY2(m_t->setValue(campo, valor), qPrintable(m_t->lastError()));
}

void TestValidaCampo::regrasDoCatalogo_data() {
    QTest::addColumn<bool>("maiusculas"); // column elements named in capitals, as the fields are
    QTest::addColumn<QString>("leiaute");
    QTest::addColumn<QString>("campo"); // "NAME:lengths" also gives the column those allowed lengths
    QTest::addColumn<QVariant>("valor");
    QTest::addColumn<QString>("achados");

    // The shipped catalog as it stands: columns named in capitals there carry their rules.
    QTest::newRow("clean P3 row") << false << "P3"
                                  << "" << QVariant() << "";
    QTest::newRow("clean P2 row") << false << "P2"
                                  << "" << QVariant() << "";
    // In the shipped catalog only columns named in capitals carry rules, so XPROD, DT_NF, NCM and
    // CEST are tested while CPROD, still in camel case, accepts anything.
    QTest::newRow("missing value") << false << "P3"
                                   << "XPROD" << QVariant() << "Campo XPROD(Descrição do produto) não informado!";
    QTest::newRow("missing date") << false << "P3"
                                  << "DT_NF" << QVariant()
                                  << "Campo DT_NF(Data da nota fiscal de referência) não informado!";
    // 1899-12-30 counts as the zero date and gets a finding of its own, not the not-informed one
    // of an empty field; the next day is accepted.
    QTest::newRow("zero date") << false << "P3"
                               << "DT_NF" << QVariant(QDate(1899, 12, 30))
                               << "DT_NF(Data da nota fiscal de referência) data não informada!";
    QTest::newRow("day after the zero date") << false << "P3"
                                             << "DT_NF" << QVariant(QDate(1899, 12, 31)) << "";
    QTest::newRow("optional column left empty") << false << "P3"
                                                << "INIC_TAB_ANTERIOR" << QVariant() << "";
    QTest::newRow("optional CNPJ left empty") << false << "P3"
                                              << "CNPJ_EMIT" << QVariant() << "";
    QTest::newRow("digits only") << false << "P3"
                                 << "NCM" << QVariant("8703.2.1")
                                 << "NCM(Código NCM) esperado somente dígitos - Informado (8703.2.1)!";
    // The value shown in this finding is empty, although three blanks were given.
    QTest::newRow("blanks where digits only")
        << false << "P3"
        << "NCM" << QVariant("   ") << "NCM(Código NCM) esperado somente dígitos - Informado ()!";
    QTest::newRow("single length") << false << "P3"
                                   << "NCM" << QVariant("8703231")
                                   << "NCM(Código NCM) tamanho inválido (7) - esperado (8)! - informado: 8703231";
    // Blanks count as no value where the column lists several lengths, but as length 0 where it
    // has one length, as the INIC_TAB row shows.
    QTest::newRow("blanks in a list of lengths")
        << false << "P3"
        << "CEST" << QVariant("   ") << "Campo CEST(Código CEST) não informado!";
    QTest::newRow("length not in the list")
        << false << "P3"
        << "CEST" << QVariant("12345678")
        << "CEST(Código CEST) tamanho inválido (8) não contido na lista de valores possíveis: 7,9";
    QTest::newRow("blanks in a single length")
        << false << "P3"
        << "INIC_TAB" << QVariant("  ")
        << "INIC_TAB(Início de vigência da tabela) tamanho inválido (0) - esperado (10)! - informado:";
    QTest::newRow("CNPJ check digits")
        << false << "P3"
        << "CNPJ_EMIT" << QVariant("11222333000182")
        << "CNPJ_EMIT(CNPJ do emitente da nota fiscal) inválido quanto ao teste do DV! - informado: 11222333000182";
    // A CNPJ of 14 digits with a wrong check digit fails, while one of 13 digits gets no
    // check-digit test and passes.
    QTest::newRow("CNPJ of 13 not tested") << false << "P3"
                                           << "CNPJ_EMIT" << QVariant("1122233300018") << "";
    QTest::newRow("CPF check digits")
        << false << "P3"
        << "CPF_RESP" << QVariant("52998224726")
        << "CPF_RESP(CPF do responsável pelas informações) inválido quanto ao teste do DV! - informado: 52998224726";
    QTest::newRow("state registration") << false << "P3"
                                        << "IE_EMIT" << QVariant("123") << "";
    // The value appears with a comma as decimal separator, and the text has two blanks after the
    // field title.
    QTest::newRow("negative decimal")
        << false << "P3"
        << "VUNTRIB" << QVariant(-1.5)
        << "VUNTRIB(Preço ao consumidor final)  informado -1,5: valor deve conter somente dígitos e vírgula como "
           "separador decimal (99999999999,99) com até 2 casas decimais.";
    // Zero and negative whole numbers get different findings: zero gets the not-greater-than-zero
    // finding, a negative value the digits-only one.
    QTest::newRow("zero whole number") << false << "P2"
                                       << "POT" << QVariant(0)
                                       << "POT(Potência do motor (cv)) informado 0: inválido: menor ou igual a zero!";
    QTest::newRow("negative whole number")
        << false << "P2"
        << "CILIN" << QVariant(-5)
        << "CILIN(Cilindrada (cm³)) valor inteiro deve conter somente dígitos sem formatação!";
    QTest::newRow("camel-case column has no rules") << false << "P3"
                                                    << "CPROD" << QVariant(" ") << "";

    // The same catalog with its column elements in capitals: the rules of every column apply.
    QTest::newRow("capitals: clean P3 row") << true << "P3"
                                            << "" << QVariant() << "";
    QTest::newRow("capitals: clean P2 row") << true << "P2"
                                            << "" << QVariant() << "";
    QTest::newRow("value within the list") << true << "P2"
                                           << "VA_AC" << QVariant("AC") << "";
    QTest::newRow("value not in the list")
        << true << "P2"
        << "VA_AC" << QVariant("XX")
        << "VA_AC(Tipo: veículo automotor ou acessório) não contido na lista dos valores esperados: VA;AC";
    // A, which is part of the list text, gets the length finding rather than the list one.
    QTest::newRow("piece of the list, wrong length")
        << true << "P2"
        << "VA_AC" << QVariant("A")
        << "VA_AC(Tipo: veículo automotor ou acessório) tamanho inválido (1) - esperado (2)! - informado: A";
    QTest::newRow("letters only") << true << "P2"
                                  << "UCOM" << QVariant("UN1")
                                  << "UCOM(Unidade comercial) esperado somente caracteres alfabéticos - Informado "
                                     "(UN1)!";
    QTest::newRow("below the range")
        << true << "P3"
        << "CPROD" << QVariant(" ")
        << "CPROD(Código do produto) tamanho inválido (0) menor que tamanho mínimo esperado (1)! - informado:";
    // CPROD:1-5 replaces the column's allowed lengths with the range 1-5 after the row is built,
    // so P000001 is 7 characters, 2 over the limit.
    QTest::newRow("above the range") << true << "P3"
                                     << "CPROD:1-5" << QVariant("P000001")
                                     << "CPROD(Código do produto) tamanho inválido (7) maior que tamanho máximo "
                                        "esperado (5)! - informado: P000001";
    // 80000-000 fails the postal-code test, which is reported as a check-digit finding; letters in
    // place of digits give the could-not-validate finding instead.
    QTest::newRow("postal code of another state")
        << true << "P3"
        << "CEPEMIT" << QVariant("80000-000")
        << "CEPEMIT(CEP do emitente) inválido quanto ao teste do DV! - informado: 80000-000";
    QTest::newRow("postal code that cannot be read")
        << true << "P3"
        << "CEPEMIT" << QVariant("ABCDE-FGH") << "CEPEMIT(CEP do emitente) - Erro ao tentar validar!";
    QTest::newRow("staff number")
        << true << "P3"
        << "NURVSOLIC" << QVariant("12345670")
        << "NURVSOLIC(Matrícula do servidor solicitante) inválido quanto ao teste do DV! - informado: 12345670";
    QTest::newRow("plate") << true << "P3"
                           << "PLACAVEIC" << QVariant("12ABCDE")
                           << "PLACAVEIC(Placa do veículo transportador) inválido quanto à formatação básica de "
                              "caracteres! - informado: 12ABCDE";
}

void TestValidaCampo::regrasDoCatalogo() {
    QFETCH(bool, maiusculas);
    QFETCH(QString, leiaute);
    QFETCH(QString, campo);
    QFETCH(QVariant, valor);
    QFETCH(QString, achados);
    if (maiusculas)
        colunasEmMaiusculas();
    // With no colon this section is empty and the column keeps its catalog lengths; CPROD:1-5
    // splits into CPROD and 1-5.
    const QString tamanhos = campo.section(QLatin1Char(':'), 1);
    campo = campo.section(QLatin1Char(':'), 0, 0);
    montaLinha(leiaute, campo, valor);
    // Applied after montaLinha, since ColunaDoLeiaute looks the column up in the NodeEstruTab that
    // montaLinha sets, and before the check that reads the rule.
    if (!tamanhos.isEmpty())
        ColunaDoLeiaute(m_ctx->NodeEstruTab, campo)
            .firstChildElement("tamanhosPossiveis")
            .firstChild()
            .setNodeValue(tamanhos);
    // Seeded with text, so a passing check is seen to empty the result rather than leave it alone.
    QString result = QStringLiteral("antes");
    // The empty field name checks every field of the row.
    QCOMPARE(RetornaValidaCampo(*m_ctx, *m_t, QString(), result), achados.isEmpty());
    QCOMPARE(result, achados);
}

void TestValidaCampo::umCampoSo() {
    colunasEmMaiusculas();
    // Four faults at once: NCM has a dot, CEST has length 1, XPROD is empty and DT_NF holds the
    // zero date.
    montaLinha("P3", "NCM", "8703.2");
    QVERIFY(m_t->setValue("CEST", "1"));
    QVERIFY(m_t->setValue("XPROD", QVariant()));
    QVERIFY(m_t->setValue("DT_NF", QDate(1899, 12, 30)));
    QString result;
    // All fields: every finding in field order, one a line; a finding of a type rule keeps its leading tab.
    QVERIFY(!RetornaValidaCampo(*m_ctx, *m_t, QString(), result));
    QCOMPARE(result, QStringLiteral("Campo XPROD(Descrição do produto) não informado!\n"
                                    "NCM(Código NCM) esperado somente dígitos - Informado (8703.2)!\n"
                                    "CEST(Código CEST) tamanho inválido (1) não contido na lista de valores "
                                    "possíveis: 7,9\n"
                                    "\tDT_NF(Data da nota fiscal de referência) data não informada!"));
    // One field: only its own.
    QVERIFY(!RetornaValidaCampo(*m_ctx, *m_t, QStringLiteral("CEST"), result));
    QCOMPARE(result, QStringLiteral("CEST(Código CEST) tamanho inválido (1) não contido na lista de valores "
                                    "possíveis: 7,9"));
    // A field with no finding returns true and empties the result left by the call before.
    QVERIFY(RetornaValidaCampo(*m_ctx, *m_t, QStringLiteral("CPROD"), result));
    QVERIFY(result.isEmpty());

    // A length range that cannot be read ends the check at that field: later fields are not tested.
    ColunaDoLeiaute(m_ctx->NodeEstruTab, "CPROD")
        .firstChildElement("tamanhosPossiveis")
        .firstChild()
        .setNodeValue("1-N");
    // The result then holds only this error, without the XPROD, NCM, CEST or DT_NF findings that
    // were reported before.
    QVERIFY(!RetornaValidaCampo(*m_ctx, *m_t, QString(), result));
    QCOMPARE(result, QStringLiteral("CPROD(Código do produto) - Erro ao tentar validar!"));
}

void TestValidaCampo::chaveDoSegmento() {
    montaLinha("P3", "NCM", "1");
    QString result;
    // The return value is not used here; the call sets CampoChave and CampoIndex in the context
    // from the selected segment.
    RetornaValidaCampo(*m_ctx, *m_t, QString(), result);
    QCOMPARE(m_ctx->CampoChave, QStringLiteral("CPROD"));
    QCOMPARE(m_ctx->CampoIndex, QStringLiteral("CPROD;DT_NF"));
    m_ctx->SegmentoSelecionado.CdCodigo = QStringLiteral("99");
    // Segment 99 leaves both empty, so the values set by the earlier call are not kept.
    RetornaValidaCampo(*m_ctx, *m_t, QString(), result);
    QVERIFY(m_ctx->CampoChave.isEmpty());
    QVERIFY(m_ctx->CampoIndex.isEmpty());
}

void TestValidaCampo::paginaValidarRegistro() {
    montaLinha("P3", "NCM", "1");
    // The page text is read from the posted record; the NCM of 1 is stored despite its finding
    // because the flag is off.
    QVERIFY(m_t->post());
    const QString achado = QStringLiteral("NCM(Código NCM) tamanho inválido (1) - esperado (8)! - informado: 1");
    // With segment 04 the key value P000001 comes on its own line before the findings.
    QCOMPARE(TextoValidacaoRegistro(*m_ctx, *m_t), QStringLiteral("P000001\n") + achado);
    // Without a key field for the segment the findings stand alone.
    m_ctx->SegmentoSelecionado.CdCodigo = QStringLiteral("99");
    QCOMPARE(TextoValidacaoRegistro(*m_ctx, *m_t), achado);
    QVERIFY(m_t->edit());
    QVERIFY(m_t->setValue("NCM", "87032310"));
    QVERIFY(m_t->post());
    // A valid record gives empty text, and so does a closed data set.
    QVERIFY(TextoValidacaoRegistro(*m_ctx, *m_t).isEmpty());
    m_t->close();
    QVERIFY(TextoValidacaoRegistro(*m_ctx, *m_t).isEmpty());
}

void TestValidaCampo::antesDeGravar() {
    montaLinha("P3", "NCM", "1");
    // Hooked only in this test, so the other tests post without it.
    m_t->beforePost = [this](DataSet& t) { return cdsDadosBeforePost(*m_ctx, t); };
    // Checked only while the flag is on: an import posts with it off.
    m_ctx->ConsiderarProcedimentoDados = true;
    QVERIFY(!m_t->post());
    QVERIFY(m_t->lastVetoSilent()); // the findings were shown by the event
    // The veto keeps the record in insert state with its values, so the field can be corrected and
    // posted again.
    QCOMPARE(m_t->state(), DataSet::State::Insert);
    QCOMPARE(m_user->messages,
             QStringList{QStringLiteral("NCM(Código NCM) tamanho inválido (1) - esperado (8)! - informado: 1")});
    QVERIFY(m_t->setValue("NCM", "87032310"));
    QVERIFY(m_t->post());
    // The successful post adds no message, so only the one finding reached the user.
    QCOMPARE(m_user->messages.size(), 1);

    QVERIFY(m_t->edit());
    QVERIFY(m_t->setValue("NCM", "1"));
    // With the flag off, as during an import, the handler lets the invalid value be stored and
    // shows nothing.
    m_ctx->ConsiderarProcedimentoDados = false;
    QVERIFY(m_t->post());
    QCOMPARE(m_user->messages.size(), 1);
    QCOMPARE(m_t->text("NCM"), QStringLiteral("1"));
}

void TestValidaCampo::antesDeExcluir() {
    montaLinha("P3");
    QVERIFY(m_t->post());
    m_t->beforeDelete = [this](DataSet& t) { return cdsDadosBeforeDelete(*m_ctx, t); };
    // The scripted answers are used in order: the first question is declined, the second
    // confirmed.
    m_user->answers = {false, true};
    // A declined confirmation vetoes the removal silently and keeps the record; the handler asks
    // again on the next removal and shows no message.
    QVERIFY(!m_t->remove());
    QVERIFY(m_t->lastVetoSilent());
    QCOMPARE(m_t->recordCount(), 1);
    QVERIFY(m_t->remove());
    QCOMPARE(m_t->recordCount(), 0);
    QCOMPARE(m_user->questions, (QStringList{QStringLiteral("Confirma exclusão deste registro?"),
                                             QStringLiteral("Confirma exclusão deste registro?")}));
    QVERIFY(m_user->messages.isEmpty());
}

void TestValidaCampo::falhaAoGravar() {
    // A bare data set with one required field, built without the catalog, so that only the
    // post-error handler is tested.
    m_t->addField(FieldDef::of("CPROD").asRequired());
    m_t->createDataSet();
    m_t->postError = [this](DataSet& t, const QString& erro) { cdsDadosPostError(*m_ctx, t, erro); };
    QVERIFY(m_t->append());
    // Posting with the required field empty fails, and the handler passes the data set's own error
    // text to the user port unchanged.
    QVERIFY(!m_t->post());
    QCOMPARE(m_user->messages, QStringList{m_t->lastError()});
    QVERIFY(!m_t->lastError().isEmpty());
}

QTEST_GUILESS_MAIN(TestValidaCampo)
#include "TestValidaCampo.moc"
