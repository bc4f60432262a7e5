/*
 * Tests the declarant register: the checks run when a cdsDeclarantes row is posted, the basic
 * check of a row, the fixed-width list lines, the choice of a list line, the selection that fills
 * the current record and per-declarant options, and the deletion the user is asked to confirm.
 * Each test builds a fresh ProgramaDeTeste over a ScriptedUserPort, which records messages and
 * questions and replays scripted answers. cadastra follows the register page's path: a new row,
 * four fields, then post, which runs the checks. Window behaviour comes in through
 * JanelaDeclarantes callbacks, which the tests count or steer.
 */
#include "Context.h"
#include "ProgramaDeTeste.h"
#include "ScriptedUserPort.h"
#include "uDataModulo.h"
#include "uDeclarantes.h"
#include "uLeiautes.h"
#include "uSistema.h"

#include <QTest>

#include <memory>

namespace {

// Segment descriptions with their code first; init makes these two the only segments in the list.
const QString Veiculos = QStringLiteral("01 - Veículos automotores novos");
const QString Motos = QStringLiteral("25 - Motocicletas");

} // namespace

class TestDeclarantes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void postChecks_data();
    void postChecks();
    void duplicateCombinationRefused();
    void editedRowKeepsIdAndSkipsDuplicateTest();
    void checksOffOutsideRegisterPage();
    void basicCheck_data();
    void basicCheck();
    void listLineFormat();
    void listChoosesLine_data();
    void listChoosesLine();
    void selectionFillsRecordAndOptions();
    void deleteAskedAndRewritesFile();

private:
    bool cadastra(const QString& cnpj, const QString& iest, const QString& nome, const QString& seg);
    std::unique_ptr<ScriptedUserPort> m_user;
    std::unique_ptr<ProgramaDeTeste> m_programa;
    Context& ctx() const { return m_programa->contexto(); }
};

void TestDeclarantes::init() {
    m_user = std::make_unique<ScriptedUserPort>();
    // The program is handed a raw pointer to the port, so the port is created before it and
    // destroyed after it.
    m_programa = std::make_unique<ProgramaDeTeste>(m_user.get());
    QVERIFY(m_programa->isValid());
    // The program's fresh records; only the segment list and the register page's checks are set up.
    ctx().ListaSegmentos = {Veiculos, Motos};
    ctx().ConsiderarProcedimentoDados = true;
    // From here on, post and remove on cdsDeclarantes run the declarant checks and prompts that
    // these tests expect.
    InstalaEventosDeclarantes(ctx(), ctx().dm->cdsDeclarantes);
}

void TestDeclarantes::cleanup() {
    // The program goes first because it was given a pointer to the port.
    m_programa.reset();
    m_user.reset();
}

bool TestDeclarantes::cadastra(const QString& cnpj, const QString& iest, const QString& nome, const QString& seg) {
    DataSet& t = ctx().dm->cdsDeclarantes;
    // Set on every call because selecting or deleting a declarant clears it, as
    // selectionFillsRecordAndOptions and deleteAskedAndRewritesFile check.
    ctx().ConsiderarProcedimentoDados = true;
    if (!NovoRegistroDeclarante(ctx()))
        return false;
    t.setValue("CNPJ", cnpj);
    t.setValue("IEST", iest);
    t.setValue("XNOME", nome);
    t.setValue("DS_SEGMENTO", seg);
    const bool ok = t.post();
    // A refused post is cancelled so the table can take the next append; the refused row never
    // counts.
    if (!ok)
        t.cancel();
    return ok;
}

void TestDeclarantes::postChecks_data() {
    QTest::addColumn<int>("modo");
    QTest::addColumn<QString>("cnpj");
    QTest::addColumn<QString>("iest");
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("segmento");
    QTest::addColumn<QString>("mensagem"); // "" when the row is posted

    // A CNPJ with correct check digits. The same number ending in 2 fails that check in production
    // mode (1) but passes in test mode (0).
    const QString ok = "11222333000181";
    QTest::newRow("valid") << 0 << ok << "123456789"
                           << "COMÉRCIO AÇÃO LTDA" << Veiculos << "";
    QTest::newRow("valid production") << 1 << ok << ""
                                      << "COMERCIO LTDA" << Motos << "";
    QTest::newRow("test mode takes any CNPJ") << 0 << "11222333000182"
                                              << ""
                                              << "COMERCIO LTDA" << Veiculos << "";
    // Thirteen zeros pass the IEST check, while thirteen sevens are refused as replicated digits.
    QTest::newRow("13 zeros pass") << 0 << ok << "0000000000000"
                                   << "COMERCIO" << Veiculos << "";
    QTest::newRow("empty CNPJ") << 0 << ""
                                << ""
                                << "COMERCIO" << Veiculos << "Campo <CNPJ> não informado!\n";
    // Three spaces count as no CNPJ. The segment is also empty, yet only the CNPJ message is
    // expected, so a missing CNPJ is reported on its own.
    QTest::newRow("blank CNPJ") << 1 << "   "
                                << ""
                                << "COMERCIO"
                                << ""
                                << "Campo <CNPJ> não informado!\n";
    QTest::newRow("empty name") << 0 << ok << ""
                                << "" << Veiculos << "Campo <Nome do declarante> não informado!\n";
    QTest::newRow("no segment") << 0 << ok << ""
                                << "COMERCIO"
                                << ""
                                << "Segmento não selecionado!\n";
    QTest::newRow("IEST replicated") << 0 << ok << "7777777777777"
                                     << "COMERCIO" << Veiculos
                                     << "Inscrição inválida: dígitos replicados (7777777777777)!\n";
    QTest::newRow("IEST letter") << 0 << ok << "12345A"
                                 << "COMERCIO" << Veiculos << "Inscrição deve conter somente dígitos!\n";
    QTest::newRow("production bad DV") << 1 << "11222333000182"
                                       << ""
                                       << "COMERCIO" << Veiculos << "CNPJ inválido pelo cálculo do DV!\n";
    QTest::newRow("production replicated")
        << 1 << "55555555555555"
        << ""
        << "COMERCIO" << Veiculos << "CNPJ inválido: dígitos replicados (55555555555555)!\n";
    QTest::newRow("production 14 zeros reach the check digits and pass") << 1 << "00000000000000"
                                                                         << ""
                                                                         << "COMERCIO" << Veiculos << "";
    // On posting, four equal capitals and four equal small letters are both refused. In
    // basicCheck, the "small letters pass" row shows that the other check lets small letters
    // through.
    QTest::newRow("four A") << 0 << ok << ""
                            << "CASAAAA" << Veiculos << "Sequência replicada para a Letra <A> no nome do declarante\n";
    QTest::newRow("four small a") << 0 << ok << ""
                                  << "Casaaaa" << Veiculos
                                  << "Sequência replicada para a Letra <a> no nome do declarante\n";
    // All findings arrive in one message, in the order segment, IEST, CNPJ, name, each on its own
    // line.
    QTest::newRow("several findings") << 1 << "11222333000182"
                                      << "12345A"
                                      << "ZZZZ"
                                      << ""
                                      << "Segmento não selecionado!\nInscrição deve conter somente dígitos!\n"
                                         "CNPJ inválido pelo cálculo do DV!\n"
                                         "Sequência replicada para a Letra <Z> no nome do declarante\n";
}

void TestDeclarantes::postChecks() {
    QFETCH(int, modo);
    QFETCH(QString, cnpj);
    QFETCH(QString, iest);
    QFETCH(QString, nome);
    QFETCH(QString, segmento);
    QFETCH(QString, mensagem);
    ctx().ModoOperacional = modo;
    // With 41 as the highest ID, a posted row gets 42 and a refused one leaves 41.
    ctx().MaiorIdDeclarantes = 41;
    const bool posted = cadastra(cnpj, iest, nome, segmento);
    QCOMPARE(posted, mensagem.isEmpty());
    if (posted) {
        QVERIFY(m_user->messages.isEmpty());
        QCOMPARE(ctx().dm->cdsDeclarantes.value("ID").toInt(), 42);
        // The IEST comes before the CNPJ in the list of registered companies.
        QCOMPARE(ctx().slEmpresasJaCadastradas, QStringList({iest, cnpj}));
        QCOMPARE(ctx().Declarante.Quantidade, 1);
        // A posted row also passes ValidaDadosDeclarante with no findings.
        QCOMPARE(ValidaDadosDeclarante(ctx(), ctx().dm->cdsDeclarantes), QString());
    } else {
        // Every refusal is a single message: the fixed heading, a blank line, then the findings.
        QCOMPARE(m_user->messages, QStringList{"Favor informar ou corrigir os valores abaixo: \n\n" + mensagem});
        QCOMPARE(ctx().dm->cdsDeclarantes.recordCount(), 0);
        QCOMPARE(ctx().MaiorIdDeclarantes, 41);
    }
}

void TestDeclarantes::duplicateCombinationRefused() {
    // IDs run 1, 2, 3 on a fresh program. The refused attempt takes no ID, as the final highest ID
    // of 3 shows.
    QVERIFY(cadastra("11222333000181", "123", "PRIMEIRA", Veiculos));
    QVERIFY(cadastra("11444777000161", "456", "SEGUNDA", Veiculos));
    // CNPJ of one row, IEST of another: the loose test still refuses the combination.
    QVERIFY(!cadastra("11222333000181", "456", "TERCEIRA", Veiculos));
    QCOMPARE(m_user->lastMessage(), QString("Favor informar ou corrigir os valores abaixo: \n\n"
                                            "Combinação CNPJ(11222333000181) IE-ST(456) já cadastrados!\n"));
    // The same CNPJ with an IEST not yet used is accepted.
    QVERIFY(cadastra("11222333000181", "789", "TERCEIRA", Veiculos));
    QCOMPARE(ctx().dm->cdsDeclarantes.recordCount(), 3);
    QCOMPARE(ctx().MaiorIdDeclarantes, 3);
}

void TestDeclarantes::editedRowKeepsIdAndSkipsDuplicateTest() {
    DataSet& t = ctx().dm->cdsDeclarantes;
    QVERIFY(cadastra("11222333000181", "123", "PRIMEIRA", Veiculos));
    // Posting the row with its own CNPJ and IEST is not a duplicate of itself, and the ID stays 1.
    ctx().ConsiderarProcedimentoDados = true;
    QVERIFY(t.edit());
    t.setValue("XNOME", "PRIMEIRA ALTERADA");
    QVERIFY(t.post());
    QCOMPARE(t.value("ID").toInt(), 1);
    QCOMPARE(ctx().MaiorIdDeclarantes, 1);
    // "|" and line breaks would break the register file: refused whatever the flag says.
    ctx().ConsiderarProcedimentoDados = false;
    QVERIFY(t.edit());
    t.setValue("XNOME", "A|B");
    QVERIFY(!t.post());
    // The post is vetoed with the veto flagged silent, while the reason still reaches the user as
    // a message.
    QVERIFY(t.lastVetoSilent());
    QVERIFY(m_user->lastMessage().contains("<Nome do declarante> não pode conter o caractere \"|\""));
    // A CR LF pair in the name is refused the same way.
    t.setValue("XNOME", "A\r\nB");
    QVERIFY(!t.post());
    t.cancel();
    // Cancel brings back the last posted name.
    QCOMPARE(t.text("XNOME"), QString("PRIMEIRA ALTERADA"));
}

void TestDeclarantes::checksOffOutsideRegisterPage() {
    bool cadastroVisivel = false;
    int trazida = 0;
    // The register page's visibility and its opening are handed in as callbacks, so the test can
    // switch one and count the other.
    ctx().JanelaDeclarantes.paginaCadastroAtiva = [&] { return cadastroVisivel; };
    ctx().JanelaDeclarantes.mostraPaginaCadastro = [&] { ++trazida; };
    // Off the register page the post goes through unchecked, as the register page leaves it.
    QVERIFY(cadastra("11222333000181", "", "SEM SEGMENTO", ""));
    QCOMPARE(trazida, 1); // the new row opened the register page
    cadastroVisivel = true;
    // Once the page is visible, the same empty segment is refused with a single message.
    QVERIFY(!cadastra("11222333000181", "", "AINDA SEM", ""));
    QCOMPARE(m_user->messages.size(), 1);
}

void TestDeclarantes::basicCheck_data() {
    QTest::addColumn<QString>("cnpj");
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("segmento");
    QTest::addColumn<QString>("aplicado");
    QTest::addColumn<QString>("mensagem");
    QTest::newRow("valid") << "11222333000181"
                           << "BOA" << Veiculos << "P1"
                           << "";
    QTest::newRow("segment not in catalog") << "11222333000181"
                                            << "BOA"
                                            << "99 - Outro"
                                            << "P1"
                                            << "Item do segmento não selecionado para este Declarante!\n";
    QTest::newRow("bad CNPJ in test mode too") << "11222333000182"
                                               << "BOA" << Veiculos << "P1"
                                               << "CNPJ inválido no cadastro do Declarante!\n";
    // The name has a run of four blanks, and the expected text is the blank message four times
    // over.
    QTest::newRow("four blanks") << "11222333000181"
                                 << "A    B" << Veiculos << "P1"
                                 << QString("Sequência replicada para a Letra < > no nome do declarante\n").repeated(4);
    // Unlike the post check, this check lets four equal small letters pass.
    QTest::newRow("small letters pass") << "11222333000181"
                                        << "aaaa" << Veiculos << "P1"
                                        << "";
    QTest::newRow("no applied code") << "11222333000181"
                                     << "BOA" << Veiculos << ""
                                     << "Segmento não selecionado\n";
}

void TestDeclarantes::basicCheck() {
    QFETCH(QString, cnpj);
    QFETCH(QString, nome);
    QFETCH(QString, segmento);
    QFETCH(QString, aplicado);
    QFETCH(QString, mensagem);
    DataSet& t = ctx().dm->cdsDeclarantes;
    // With checks off, post stores the row as given, and only ValidacaoBasicaDeclarante judges it.
    ctx().ConsiderarProcedimentoDados = false;
    QVERIFY(t.append());
    t.setValue("CNPJ", cnpj);
    t.setValue("XNOME", nome);
    t.setValue("DS_SEGMENTO", segmento);
    QVERIFY(t.post());
    // The applied code comes from the selected segment, not from the row. Empty gives the
    // "Segmento não selecionado" finding.
    ctx().SegmentoSelecionado.CdCodigoAplicado = aplicado;
    QCOMPARE(ValidacaoBasicaDeclarante(ctx(), t), mensagem);
}

void TestDeclarantes::listLineFormat() {
    QVERIFY(cadastra("11222333000181", "123", "  NOME COM BRANCOS  ", Veiculos));
    const QString linha = RetornaItemApuracaoDeclarantes(ctx().dm->cdsDeclarantes);
    // 168 = 16 for the CNPJ, 12 for the ID, 70 for the name and 70 for the segment description,
    // each left-justified with blanks.
    QCOMPARE(linha.size(), 168);
    QCOMPARE(linha.left(16), QString("11222333000181  "));
    QCOMPARE(linha.mid(16, 12), QString("1           "));
    // The name keeps its leading and trailing blanks in the list line.
    QCOMPARE(linha.mid(28, 70), QString("  NOME COM BRANCOS  ").leftJustified(70));
    QCOMPARE(linha.mid(98), Veiculos.leftJustified(70));
}

void TestDeclarantes::listChoosesLine_data() {
    QTest::addColumn<int>("linhas");
    QTest::addColumn<int>("posListEmp");
    QTest::addColumn<int>("escolhida");
    // With a single row the stored position is ignored, and a position past the end or no position
    // at all falls back to the first line.
    QTest::newRow("one row whatever the position") << 1 << 5 << 0;
    QTest::newRow("remembered position") << 3 << 1 << 1;
    QTest::newRow("position beyond the list") << 3 << 5 << 0;
    QTest::newRow("no position") << 3 << -1 << 0;
}

void TestDeclarantes::listChoosesLine() {
    QFETCH(int, linhas);
    QFETCH(int, posListEmp);
    QFETCH(int, escolhida);
    const QStringList cnpjs{"11222333000181", "11444777000161", "34028316000103"};
    // Rows are stored in list order, so the last CNPJ gets the highest ID.
    for (int i = 0; i < linhas; ++i)
        QVERIFY(cadastra(cnpjs.at(i), QString::number(i), "EMPRESA " + QString::number(i), Veiculos));
    if (posListEmp >= 0)
        ctx().CONFIG->writeInteger("PARAMETROS", "PosListEmp", posListEmp);
    GeraListaDeclarantes(ctx());
    QCOMPARE(ctx().ListBoxDeclarantes.Items.size(), linhas);
    // Descending ID: the newest row comes first.
    QVERIFY(ctx().ListBoxDeclarantes.Items.first().startsWith(cnpjs.at(linhas - 1)));
    QCOMPARE(ctx().ListBoxDeclarantes.ItemIndex, escolhida);
    // The chosen line's first 14 characters become the current CNPJ, and the chosen index is
    // written back to PosListEmp.
    QCOMPARE(ctx().ParametrosCadastro.CNPJ, ctx().ListBoxDeclarantes.Items.at(escolhida).left(14));
    QCOMPARE(ctx().CONFIG->readInteger("PARAMETROS", "PosListEmp", -9), escolhida);
    // Two entries per row: its IEST and its CNPJ.
    QCOMPARE(ctx().slEmpresasJaCadastradas.size(), 2 * linhas);
}

void TestDeclarantes::selectionFillsRecordAndOptions() {
    QVERIFY(cadastra("11222333000181", "123", " PRIMEIRA ", Motos));
    QVERIFY(cadastra("11444777000161", "", "SEGUNDA", Veiculos));
    // Options are stored under the first declarant's CNPJ section; the second declarant has none.
    ctx().CONFIG->writeInteger("11222333000181", "INDEXSEPARADORDECIMAIS", 2);
    ctx().CONFIG->writeInteger("11222333000181", "indexModoOperacao", 1);
    TOpcoesDeclarante lidas;
    // Captures what the selection loads, so the options read for the chosen CNPJ can be checked.
    ctx().JanelaDeclarantes.carregaParametrosGerais = [&] {
        lidas = LeOpcoesDeclarante(ctx(), ctx().ParametrosCadastro.CNPJ);
    };
    ctx().JanelaDeclarantes.arquivoFonteSelecionado = [] {
        return QStringLiteral("KVT_H_25_11222333000181_20250101.xlsx");
    };
    GeraListaDeclarantes(ctx());
    // Index 1 is the older row, PRIMEIRA, since the list is newest first.
    ctx().ListBoxDeclarantes.ItemIndex = 1;
    QVERIFY(LocalizaRegistroDeclarante(ctx(), ctx().ListBoxDeclarantes));
    QCOMPARE(ctx().ParametrosCadastro.ID, 1);
    // The stored name " PRIMEIRA " comes back trimmed. The row's Motos segment yields code 25 and
    // applied code P2.
    QCOMPARE(ctx().ParametrosCadastro.XNOME, QString("PRIMEIRA"));
    QCOMPARE(ctx().ParametrosCadastro.CD_SEGMENTO, QString("25"));
    QCOMPARE(ctx().ParametrosCadastro.CD_SEGMENTO_APLICADO, QString("P2"));
    QCOMPARE(ctx().SegmentoSelecionado.DsDescricao, Motos);
    QCOMPARE(ctx().SegmentoSelecionado.CdCodigoAplicado, QString("P2"));
    QCOMPARE(ctx().IdDeclaranteMovido, 1);
    // ID, CNPJ, segment code and name are joined by underscores, then the segment description
    // follows in parentheses.
    QCOMPARE(ctx().CaptionDeclaranteSelecionado, "ID 1_11222333000181_25_PRIMEIRA (" + Motos + ")");
    QCOMPARE(lidas.modoOperacao, 1);
    QCOMPARE(lidas.opcaoFormato, 0);
    QCOMPARE(lidas.separadorDecimais, 2);
    // The XML path takes the selected source file's name with an .xml extension, inside
    // Arquivos_XML.
    QVERIFY(ctx().Parametros.Arquivo_Xml.endsWith("/Arquivos_XML/KVT_H_25_11222333000181_20250101.xml"));
    QVERIFY(!ctx().ConsiderarProcedimentoDados);

    // The other declarant has no section: the defaults.
    ctx().ListBoxDeclarantes.ItemIndex = 0;
    QVERIFY(LocalizaRegistroDeclarante(ctx(), ctx().ListBoxDeclarantes));
    // Without a section, the defaults are 0 for the mode and 1 for the decimal separator.
    QCOMPARE(lidas.modoOperacao, 0);
    QCOMPARE(lidas.separadorDecimais, 1);
    // Writes under the selected declarant's section only, so the other declarant's section still
    // reads 0.
    QVERIFY(GravaOpcaoDeclarante(ctx(), "indexOpcaoFormato", 2));
    QCOMPARE(ctx().CONFIG->readInteger("11444777000161", "indexOpcaoFormato"), 2);
    QCOMPARE(ctx().CONFIG->readInteger("11222333000181", "indexOpcaoFormato"), 0);

    // A line without ID is found by its CNPJ; an unknown CNPJ selects nothing.
    ctx().ListBoxDeclarantes.Items = {QString("11222333000181").leftJustified(168)};
    ctx().ListBoxDeclarantes.ItemIndex = 0;
    QVERIFY(LocalizaRegistroDeclarante(ctx(), ctx().ListBoxDeclarantes));
    QCOMPARE(ctx().IdDeclaranteMovido, 1);
    ctx().ListBoxDeclarantes.Items = {QString("99999999000199").leftJustified(168)};
    // An unknown CNPJ selects nothing and clears the caption.
    QVERIFY(!LocalizaRegistroDeclarante(ctx(), ctx().ListBoxDeclarantes));
    QVERIFY(ctx().CaptionDeclaranteSelecionado.isEmpty());
}

void TestDeclarantes::deleteAskedAndRewritesFile() {
    QVERIFY(cadastra("11222333000181", "123", "PRIMEIRA", Veiculos));
    QVERIFY(cadastra("11444777000161", "", "SEGUNDA", Veiculos));
    GeraListaDeclarantes(ctx());
    DataSet& t = ctx().dm->cdsDeclarantes;
    // The port answers no to the delete question, so nothing is removed and the register file is
    // not written.
    m_user->answers = {false};
    QVERIFY(!t.remove());
    QCOMPARE(t.recordCount(), 2);
    QVERIFY(!QFile::exists(ctx().Parametros.ArquivoDeclarante_txt));
    int listaMostrada = 0;
    ctx().JanelaDeclarantes.mostraListaDeclarantes = [&] { ++listaMostrada; };
    m_user->answers = {true};
    // Taken before removal, since the success message names the declarant selected at that moment.
    const QString caption = ctx().CaptionDeclaranteSelecionado;
    QVERIFY(t.remove());
    QCOMPARE(m_user->questions.last(), QString("Confirma exclusão do registro deste declarante?"));
    QCOMPARE(m_user->lastMessage(),
             caption + " excluído com sucesso!\n\nClique OK e retorne à aba <Lista de declarantes>");
    QCOMPARE(listaMostrada, 1);
    QFile f(ctx().Parametros.ArquivoDeclarante_txt);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll().count("\r\n"), 2); // header and the remaining row
    // No backup copy is left in the current folder once the register file is rewritten.
    QVERIFY(!QFile::exists(ctx().DirCorrente + "Declarantes.bkp"));
    QVERIFY(!ctx().ConsiderarProcedimentoDados);
}

QTEST_GUILESS_MAIN(TestDeclarantes)
#include "TestDeclarantes.moc"
