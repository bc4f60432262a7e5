// The preparation and media pages opened offscreen on small tables: grid contents, search, keys, the shared grid
// menu, the painting of the rows and the marking of a media file for sending.

#include "PaginaMidias.h"
#include "PaginaPreparacao.h"
#include "PopupGrade.h"

#include "DataSetModel.h"
#include "MidiaDeTeste.h"
#include "ProgramaDeTeste.h"
#include "ScriptedUserPort.h"
#include "Context.h"
#include "Workbook.h"
#include "uDadosLeiaute.h"
#include "uDataModulo.h"
#include "uLeiautes.h"
#include "uSistema.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QtTest>

#include <memory>

namespace {

// Appends one row to the price table, fills its three fields and posts it. A failed QVERIFY here
// returns only from this helper, so the calling test goes on with whatever rows did get posted.
void linhaPreco(DataSet& t, const QString& xprod, const QString& marca, double valor) {
    QVERIFY(t.append());
    t.setValue("XPROD", xprod);
    t.setValue("MARCA", marca);
    t.setValue("VALOR", valor);
    QVERIFY2(t.post(), qPrintable(t.lastError()));
}

// Reads the colour of one cell from an image taken with grade->grab(). That image covers the whole
// view, headers included, while visualRect is in viewport coordinates, so the sample point is
// mapped from the viewport to the grid.
QColor corNaCelula(const QImage& imagem, QTableView* grade, int linha, int coluna) {
    const QRect r = grade->visualRect(grade->model()->index(linha, coluna));
    // The right edge of a left-aligned text cell holds only its background.
    const QPoint p = grade->viewport()->mapTo(grade, QPoint(r.right() - 3, r.center().y()));
    return imagem.pixelColor(p);
}

// Grabs the widget as it is drawn now and writes it as a PNG inside pasta. An empty string means
// the save failed, which the callers check with isEmpty().
QString salvaImagem(QWidget* w, const QString& pasta, const QString& nome) {
    const QString arquivo = pasta + QLatin1Char('/') + nome;
    if (!w->grab().save(arquivo, "PNG"))
        return {};
    return arquivo;
}

} // namespace

// Each slot runs on a new program built in init() and torn down in cleanup(), so tables, folders
// and scripted answers never carry over from one test to the next.
class TestPaginas : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void preparacaoMostraTabela();
    void pesquisaEEsc();
    void teclasDaGradeDePrecos();
    void menuFiltraEPintaDePrata();
    void menuItensEExportacoes();
    void exportacaoAbertaOuAvisada_data();
    void exportacaoAbertaOuAvisada();
    void paginaValidarRegistro();
    void pinturaDaLinhaAtual();
    void midiasMarcaParaEnvio();
    void midiasPintura();
    void midiasPaginaSemArquivos();

private:
    void montaPrecos();
    void geraMidias();

    // Scripted user: collects the messages, questions and inputs the pages send, and hands back
    // the queued answers and inputs.
    std::unique_ptr<ScriptedUserPort> m_user;
    // Built with a raw pointer to m_user, so it must be destroyed before m_user is.
    std::unique_ptr<ProgramaDeTeste> m_programa;
    // Valid only between init() and cleanup(), while m_programa exists.
    Context& ctx() const { return m_programa->contexto(); }
};

void TestPaginas::init() {
    m_user = std::make_unique<ScriptedUserPort>();
    m_programa = std::make_unique<ProgramaDeTeste>(m_user.get());
    // A failure here skips the test function of this round.
    QVERIFY(m_programa->isValid());
}

void TestPaginas::cleanup() {
    // The program goes first because it still holds the pointer to the scripted user.
    m_programa.reset();
    m_user.reset();
}

// Rebuilds cdsDados as a three-column price table. Two of its rows share the value 12.5, so a
// filter on that value leaves 2 of the 3 rows. The descriptions hold an apostrophe, an accented
// letter and a percent sign, which the search test types.
void TestPaginas::montaPrecos() {
    DataSet& t = ctx().dm->cdsDados;
    // The table is closed and its fields dropped before the new definition, so no column from an
    // earlier layout survives.
    t.close();
    t.clearFields();
    t.addField(FieldDef::of("XPROD", FieldType::String, 0, "Descrição do produto"));
    t.addField(FieldDef::of("MARCA", FieldType::String, 0, "Marca"));
    t.addField(FieldDef::of("VALOR", FieldType::Float, 0, "Valor sugerido"));
    t.createDataSet();
    linhaPreco(ctx().dm->cdsDados, "PNEU ARO 13", "RODA", 12.5);
    linhaPreco(ctx().dm->cdsDados, "CAPA D'ÁGUA", "CHUVA", 7.25);
    linhaPreco(ctx().dm->cdsDados, "DESCONTO 10%", "LOJA", 12.5);
    // Leaves the cursor on the first row, where the grid starts.
    t.first();
}

// Generates two media files for one CNPJ on consecutive days: a production one, then a test-mode
// one (the nomeMidia call with true). The media tests rely on the later, test-mode file being
// listed first.
void TestPaginas::geraMidias() {
    const QString producao =
        geraMidiaDeTeste(ctx(), nomeMidia("11111111000191", "20250302"), "11111111000191", "Posto",
                         corpoDeTeste("11111111000191", "Posto Um", "MODO PRODUCAO", 3, "02/03/2025 10:00:00"));
    // An empty path means the file was not generated.
    QVERIFY(!producao.isEmpty());
    const QString teste = geraMidiaDeTeste(
        ctx(), nomeMidia("11111111000191", "20250303", true), "11111111000191", "Posto",
        corpoDeTeste("11111111000191", "Posto Um", "HOMOLOGACAO - SEM VALOR LEGAL", 2, "03/03/2025 10:00:00"));
    QVERIFY(!teste.isEmpty());
}

// Shows the preparation page on the three-row price table and checks its captions, its buttons and
// how their visibility follows the page's calls.
void TestPaginas::preparacaoMostraTabela() {
    montaPrecos();
    PaginaPreparacao pagina(ctx());
    pagina.resize(1000, 500);
    pagina.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pagina));
    QCOMPARE(pagina.gradeDados->model()->rowCount(), 3);
    QCOMPARE(pagina.gradeDados->model()->headerData(0, Qt::Horizontal).toString(), QString("Descrição do produto"));
    // VALOR 12.5 is shown with a comma as the decimal separator.
    QCOMPARE(pagina.gradeDados->model()->index(0, 2).data().toString(), QString("12,5"));
    QCOMPARE(pagina.PageControlManutencaoDados->tabText(0), QString("     Tabela de Preços         "));
    // The record check page: offered until an online activation of the main window hides it.
    QCOMPARE(pagina.PageControlManutencaoDados->tabText(1), QString("     Validar registro     "));
    QVERIFY(pagina.PageControlManutencaoDados->isTabVisible(1));
    QCOMPARE(pagina.gbMidia->title(), QString("Mídia:"));
    QCOMPARE(pagina.sbGerarEnvio->text(), QString("Gerar mídia"));
    QVERIFY(pagina.sbGerarEnvio->height() >= 40);
    // The button sits inside the option panel, two parents up, so hiding the panel takes the
    // button with it.
    QVERIFY(pagina.sbGerarEnvio->parentWidget()->parentWidget() == pagina.PanelOpcoesGerais);
    // While an import fills the table the option bar and its button are out of reach.
    pagina.mostraOpcoesGerais(false);
    QVERIFY(!pagina.PanelOpcoesGerais->isVisible());
    // isVisibleTo(&pagina) is used because the button's own visibility flag is untouched; only its
    // hidden ancestor keeps it out of reach.
    QVERIFY(!pagina.sbGerarEnvio->isVisibleTo(&pagina));
    pagina.mostraOpcoesGerais(true);
    QVERIFY(pagina.PanelOpcoesGerais->isVisible());
    QVERIFY(pagina.sbGerarEnvio->isVisible());
    QCOMPARE(pagina.gbPesquisarDados->title(),
             QString("Pesquisar um produto por uma parte da descrição  (ESC para cancelar filtro):"));
    QVERIFY(pagina.gbPesquisarDados->isVisible());
    pagina.defineArquivoSelecionado("KVT_P_26_11111111000191_20250301.xml - Hash MD5: ABC");
    QCOMPARE(pagina.btArquivoSelecionado->text(), QString("KVT_P_26_11111111000191_20250301.xml - Hash MD5: ABC"));

    // "Gerar mídia" runs its command once, with the button disabled meanwhile.
    int chamadas = 0;
    bool habilitadoDurante = true;
    // The lambda stands in for the real command. It counts the calls and records whether both
    // buttons were enabled while it ran.
    pagina.gerarMidia = [&] {
        ++chamadas;
        habilitadoDurante = pagina.sbGerarEnvio->isEnabled() && pagina.sbGerarEnvioGrande->isEnabled();
    };
    QTest::mouseClick(pagina.sbGerarEnvio, Qt::LeftButton);
    QCOMPARE(chamadas, 1);
    QVERIFY(!habilitadoDurante);
    // After the command returns, the button is enabled again.
    QVERIFY(pagina.sbGerarEnvio->isEnabled());

    // Each "Gerar mídia" carries its own hint. The large one stands over the table only after an import of an XML
    // source, runs the same command and is out of reach, like the other, while an importer fills the table.
    QCOMPARE(pagina.sbGerarEnvio->toolTip(), QString("Gerar mídia para envio com base nos dados importados."));
    QCOMPARE(pagina.sbGerarEnvioGrande->text(), QString("Gerar mídia"));
    QCOMPARE(pagina.sbGerarEnvioGrande->toolTip(),
             QString("Gerar mídia para envio com base nos dados importados do xml ou digitados diretamente"));
    // Before any XML import the large button is hidden.
    QVERIFY(!pagina.sbGerarEnvioGrande->isVisible());
    pagina.mostraGeracaoAposXml(true);
    QVERIFY(pagina.sbGerarEnvioGrande->isVisible());
    // The large button must be taller than the small one.
    QVERIFY(pagina.sbGerarEnvioGrande->height() > pagina.sbGerarEnvio->height());
    QTest::mouseClick(pagina.sbGerarEnvioGrande, Qt::LeftButton);
    QCOMPARE(chamadas, 2);
    QVERIFY(!habilitadoDurante);
    QVERIFY(pagina.sbGerarEnvio->isEnabled());
    QVERIFY(pagina.sbGerarEnvioGrande->isEnabled());
    pagina.mostraOpcoesGerais(false);
    // Hiding the option bar hides the large button too.
    QVERIFY(!pagina.sbGerarEnvioGrande->isVisibleTo(&pagina));
    pagina.mostraOpcoesGerais(true);
    // Showing the bar again does not bring the large button back; only mostraGeracaoAposXml(true)
    // does, as the next call shows.
    QVERIFY(!pagina.sbGerarEnvioGrande->isVisibleTo(&pagina));
    pagina.mostraGeracaoAposXml(true);

    // The snapshot goes to the test program's folder; a non-empty, readable PNG shows the page
    // could be painted.
    const QString imagem = salvaImagem(&pagina, m_programa->path(), "preparacao.png");
    QVERIFY(!imagem.isEmpty());
    QVERIFY(QFileInfo(imagem).size() > 0);
    QVERIFY(!QImage(imagem).isNull());

    // Any change of the outer pages hides the search group for good.
    pagina.paginaPrincipalAlterada(0);
    QVERIFY(!pagina.gbPesquisarDados->isVisible());
}

// The search box filters the grid as its text changes. Typing key by key and setting the text
// directly must give the same result.
void TestPaginas::pesquisaEEsc() {
    montaPrecos();
    PaginaPreparacao pagina(ctx());
    pagina.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pagina));
    pagina.btPesquisarDados->setFocus();
    // After the last key, only "CAPA D'ÁGUA" holds "D'Á".
    QTest::keyClicks(pagina.btPesquisarDados, "D'Á");
    QCOMPARE(pagina.gradeDados->model()->rowCount(), 1);
    QCOMPARE(pagina.gradeDados->model()->index(0, 0).data().toString(), QString("CAPA D'ÁGUA"));
    // setText sends no key events, yet the grid still filters, so the filter follows the text
    // itself and not the keys.
    pagina.btPesquisarDados->setText("10%");
    QCOMPARE(pagina.gradeDados->model()->rowCount(), 1);
    QCOMPARE(pagina.gradeDados->model()->index(0, 0).data().toString(), QString("DESCONTO 10%"));

    // Esc empties the box and brings all three rows back.
    QTest::keyClick(pagina.btPesquisarDados, Qt::Key_Escape);
    QVERIFY(pagina.btPesquisarDados->text().isEmpty());
    QCOMPARE(pagina.gradeDados->model()->rowCount(), 3);
}

void TestPaginas::teclasDaGradeDePrecos() {
    montaPrecos();
    PaginaPreparacao pagina(ctx());
    pagina.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pagina));
    pagina.gradeDados->setFocus();
    // Moving the grid's current row moves the dataset cursor. recNo counts from 1, so grid row 1
    // is record 2.
    pagina.gradeDados->setCurrentIndex(pagina.gradeDados->model()->index(1, 0));
    QCOMPARE(ctx().dm->cdsDados.recNo(), 2);

    // A plain Delete is refused with a message and the row count stays at 3.
    QTest::keyClick(pagina.gradeDados, Qt::Key_Delete);
    QCOMPARE(m_user->messages, QStringList{"Exclusão não permitida com esse recurso!"});
    QCOMPARE(ctx().dm->cdsDados.recordCount(), 3);
    // Ctrl+Delete is refused as well; a second message shows up and no row goes.
    QTest::keyClick(pagina.gradeDados, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(m_user->messages.size(), 2);
    QCOMPARE(ctx().dm->cdsDados.recordCount(), 3);

    // Enter: one column to the right, from the last back to the first.
    QTest::keyClick(pagina.gradeDados, Qt::Key_Return);
    QCOMPARE(pagina.gradeDados->currentIndex().column(), 1);
    QTest::keyClick(pagina.gradeDados, Qt::Key_Return);
    QCOMPARE(pagina.gradeDados->currentIndex().column(), 2);
    // The keypad Enter acts as Return. From the last column it wraps to column 0 and stays on row
    // 1.
    QTest::keyClick(pagina.gradeDados, Qt::Key_Enter);
    QCOMPARE(pagina.gradeDados->currentIndex().column(), 0);
    QCOMPARE(pagina.gradeDados->currentIndex().row(), 1);
}

// The page is never shown: the menu and its actions already exist once the page is constructed.
void TestPaginas::menuItensEExportacoes() {
    montaPrecos();
    PaginaPreparacao pagina(ctx());
    PopupGrade* menu = pagina.menu;
    QStringList itens;
    for (QAction* a : menu->actions())
        itens << (a->isSeparator() ? QString("-") : a->text() + (a->isVisible() ? "" : " (hidden)"));
    QCOMPARE(itens,
             (QStringList{"&Filtrar", "&Desfazer filtro", "Contar", "-", "Exportar para:", "-",
                          "Classificar coluna selecionada", "-", "Excluir todos os registros desta grade (hidden)", "-",
                          "Embaralha dados pessoais (hidden)", "-", "Visualizar o Arquivo-Fonte"}));
    QStringList exportar;
    // "Exportar para:" holds a submenu with the two export formats.
    for (QAction* a : menu->ExportarparaCSV1->actions())
        exportar << a->text();
    QCOMPARE(exportar, (QStringList{"Excel", "txt/csv"}));

    // Each export writes its file and offers to open it.
    ctx().ArquivoDeOrigemSemExtensao = "KVT_H_25_11111111000191_20250301";
    menu->defineGradeAtiva(pagina.gradeDados);
    menu->CSVTXT1->trigger();
    menu->Excel1->trigger();
    // Each export asks one question, the offer to open the file. Nothing is answered, and no
    // message is given.
    QCOMPARE(m_user->questions.size(), 2);
    QVERIFY(m_user->messages.isEmpty());
    // The CSV goes to the "Importações" folder under DirCorrente; the Excel file goes to DirXLS.
    const QString texto = ctx().DirCorrente + "Importações/DadosBaseMídia_KVT_H_25_11111111000191_20250301.csv";
    QFile f(texto);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The header line lists the field names, each followed by ";", and ends with CRLF.
    QCOMPARE(f.readLine(), QByteArray("XPROD;MARCA;VALOR;\r\n"));
    // Numbers are written with a comma as the decimal separator, as the grid shows them.
    QCOMPARE(f.readLine(), QByteArray("PNEU ARO 13;RODA;12,5;\r\n"));
    Workbook wb;
    QVERIFY(wb.open(ctx().DirXLS + "/DadosBaseMídia_KVT_H_25_11111111000191_20250301.xlsx"));
    QCOMPARE(wb.value(1, 4, 1).toString(), QString("DESCONTO 10%"));
    QCOMPARE(wb.value(1, 4, 3).toDouble(), 12.5);

    // A folder that cannot be made: the message, no file.
    ctx().DirXLS = m_programa->filePath("Declarantes.txt/xls");
    QFile::remove(m_programa->filePath("Declarantes.txt"));
    QVERIFY(QFile(m_programa->filePath("Declarantes.txt")).open(QIODevice::WriteOnly));
    menu->Excel1->trigger();
    QCOMPARE(m_user->messages.size(), 1);
    // The failed export gives exactly this one message.
    QVERIFY(m_user->lastMessage().startsWith("Ocorreu um erro ao tentar exportar os dados atuais!"));
    CriaDiretorios(ctx());
}

// Four rounds: both formats, each with a desktop that opens the file and one that does not.
void TestPaginas::exportacaoAbertaOuAvisada_data() {
    QTest::addColumn<bool>("excel");
    QTest::addColumn<bool>("aceita");
    QTest::newRow("txt/csv aberto") << false << true;
    QTest::newRow("txt/csv sem programa") << false << false;
    QTest::newRow("Excel aberto") << true << true;
    QTest::newRow("Excel sem programa") << true << false;
}

// "Sim" to "open now?" hands the exported file to the desktop; when the desktop opens nothing the user is told.
void TestPaginas::exportacaoAbertaOuAvisada() {
    QFETCH(bool, excel);
    QFETCH(bool, aceita);
    montaPrecos();
    PaginaPreparacao pagina(ctx());
    PopupGrade* menu = pagina.menu;
    ctx().ArquivoDeOrigemSemExtensao = "KVT_H_25_11111111000191_20250301";
    menu->defineGradeAtiva(pagina.gradeDados);
    QStringList entregues;
    // Stands in for the desktop: records each file handed over and reports success as the round
    // says.
    ctx().AbreNoSistema = [&entregues, aceita](const QString& arquivo) {
        entregues << arquivo;
        return aceita;
    };
    // "Sim" to the open-now question.
    m_user->answers = {true};
    (excel ? menu->Excel1 : menu->CSVTXT1)->trigger();
    // Cleared at once because the lambda captures the local list, which is gone once this function
    // returns.
    ctx().AbreNoSistema = nullptr;
    const QString esperado =
        excel ? ctx().DirXLS + "/DadosBaseMídia_KVT_H_25_11111111000191_20250301.xlsx"
              : ctx().DirCorrente + "Importações/DadosBaseMídia_KVT_H_25_11111111000191_20250301.csv";
    QCOMPARE(m_user->questions.size(), 1);
    QCOMPARE(entregues, QStringList{esperado});
    QVERIFY(QFileInfo(esperado).isFile());
    if (aceita)
        QVERIFY2(m_user->messages.isEmpty(), qPrintable(m_user->messages.join('|')));
    else
        QCOMPARE(m_user->messages, QStringList{QStringLiteral("Não foi possível abrir o arquivo ") + esperado +
                                               QStringLiteral(" com o programa associado a ele no sistema.")});
}

// Loads the layout catalog from the source tree, builds cdsDados from table P3 of segment "04" and
// posts one row whose NCM has 1 character where 8 are expected.
void TestPaginas::paginaValidarRegistro() {
    QFile f(KVT_SOURCE_DIR "/standins/site/empresas/sistemas/orvelim/files/kvt_qz_leiautes.xml");
    QVERIFY(f.open(QIODevice::ReadOnly));
    LimpaLeiautes(ctx());
    QVERIFY(CarregaCatalogoDeTexto(ctx(), f.readAll()));
    ctx().SegmentoSelecionado.CdCodigo = "04";
    ctx().NodeEstruTab = EstruturaTabela(ctx().DocXmlLeiautes.documento, "P3");
    DataSet& t = ctx().dm->cdsDados;
    t.close();
    QVERIFY(ConstroiTabelaDoLeiaute(t, ctx().NodeEstruTab, nullptr, true));
    QVERIFY(t.append());
    t.setValue("CPROD", "P000001");
    t.setValue("NCM", "1");
    QVERIFY(t.post());

    PaginaPreparacao pagina(ctx());
    pagina.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pagina));
    // Opening the record-check tab runs the check and fills the notification box.
    pagina.PageControlManutencaoDados->setCurrentIndex(1);
    const QStringList linhas = pagina.memoNotificacoes->toPlainText().split('\n');
    // The report starts with the product code of the row.
    QCOMPARE(linhas.value(0), QString("P000001"));
    QVERIFY(linhas.contains("NCM(Código NCM) tamanho inválido (1) - esperado (8)! - informado: 1"));
    // Going back to the table tab empties the box.
    pagina.PageControlManutencaoDados->setCurrentIndex(0);
    QVERIFY(pagina.memoNotificacoes->toPlainText().isEmpty());
    // The catalog and the segment are cleared from the context this test changed.
    LimpaLeiautes(ctx());
    ctx().SegmentoSelecionado.CdCodigo.clear();
}

// Exercises the grid menu on the price table: filter by the current cell's column, count, undo
// with Esc or the menu, and sort.
void TestPaginas::menuFiltraEPintaDePrata() {
    montaPrecos();
    PaginaPreparacao pagina(ctx());
    pagina.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pagina));
    PopupGrade* menu = pagina.menu;
    QCOMPARE(menu->Filtar1->text(), QString("&Filtrar"));
    QVERIFY(menu->Filtar1->isEnabled());
    QVERIFY(!menu->Desfazerfiltro1->isEnabled());

    pagina.gradeDados->setFocus();
    // The current cell is in column 2, VALOR, so the filter question names "Valor sugerido".
    pagina.gradeDados->setCurrentIndex(pagina.gradeDados->model()->index(0, 2));
    menu->defineGradeAtiva(pagina.gradeDados);
    // The scripted input answers the filter prompt; "12,5" keeps the two rows priced at 12.5.
    m_user->inputs = {QString("12,5")};
    menu->Filtar1->trigger();
    QCOMPARE(m_user->questions, QStringList{"Informe conteúdo para: Valor sugerido"});
    QCOMPARE(pagina.gradeDados->model()->rowCount(), 2);
    QVERIFY(!menu->Filtar1->isEnabled());
    QVERIFY(menu->Desfazerfiltro1->isEnabled());
    // The silver paint marks the grid as filtered.
    QVERIFY(PopupGrade::pintadaDePrata(pagina.gradeDados));

    // Contar counts the filtered rows, not the whole table.
    menu->Contar->trigger();
    QCOMPARE(m_user->lastMessage(), QString("Quantidade atual de registros: 2"));

    // Esc in the grid undoes the column filter and the colour.
    QTest::keyClick(pagina.gradeDados, Qt::Key_Escape);
    QCOMPARE(pagina.gradeDados->model()->rowCount(), 3);
    QVERIFY(menu->Filtar1->isEnabled());
    QVERIFY(!menu->Desfazerfiltro1->isEnabled());
    QVERIFY(!PopupGrade::pintadaDePrata(pagina.gradeDados));

    // A word on the numeric column: told, no filter, yet the menu and the colour change as after any question.
    m_user->inputs = {QString("doze")};
    menu->Filtar1->trigger();
    QCOMPARE(m_user->lastMessage(), QString("Filtro não aplicável a esta coluna!"));
    QCOMPARE(pagina.gradeDados->model()->rowCount(), 3);
    // The grid is painted silver even though the filter was refused.
    QVERIFY(PopupGrade::pintadaDePrata(pagina.gradeDados));
    menu->Desfazerfiltro1->trigger();
    QVERIFY(!PopupGrade::pintadaDePrata(pagina.gradeDados));
    QVERIFY(menu->Filtar1->isEnabled());

    // Sorting by the selected column toggles.
    pagina.gradeDados->setCurrentIndex(pagina.gradeDados->model()->index(0, 0));
    menu->Classificarcolunaselecionada1->trigger();
    // Ascending order puts "CAPA D'ÁGUA" before "DESCONTO 10%" and "PNEU ARO 13".
    QCOMPARE(ctx().dm->cdsDados.indexName(), QString("XPROD_ASC"));
    QCOMPARE(pagina.gradeDados->model()->index(0, 0).data().toString(), QString("CAPA D'ÁGUA"));
    // A second trigger on the same column turns the order round, so "PNEU ARO 13" comes first.
    menu->Classificarcolunaselecionada1->trigger();
    QCOMPARE(ctx().dm->cdsDados.indexName(), QString("XPROD_DESC"));
    QCOMPARE(pagina.gradeDados->model()->index(0, 0).data().toString(), QString("PNEU ARO 13"));
}

void TestPaginas::pinturaDaLinhaAtual() {
    montaPrecos();
    PaginaPreparacao pagina(ctx());
    pagina.resize(900, 400);
    pagina.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pagina));
    pagina.gradeDados->setCurrentIndex(pagina.gradeDados->model()->index(1, 0));
    // The current cell is selected before the grab, so the picture shows both the current row and
    // the selected cell.
    pagina.gradeDados->selectionModel()->select(pagina.gradeDados->currentIndex(), QItemSelectionModel::ClearAndSelect);
    const QImage imagem = pagina.gradeDados->grab().toImage();
    // The current row light blue, its selected cell light green, the other rows untouched.
    QCOMPARE(corNaCelula(imagem, pagina.gradeDados, 1, 1), QColor(166, 202, 240));
    QCOMPARE(corNaCelula(imagem, pagina.gradeDados, 1, 0), QColor(192, 220, 192));
    // The other row is only required to differ from both highlight colours, since its normal
    // background depends on the style.
    const QColor outra = corNaCelula(imagem, pagina.gradeDados, 0, 1);
    QVERIFY(outra != QColor(166, 202, 240) && outra != QColor(192, 220, 192));
}

void TestPaginas::midiasMarcaParaEnvio() {
    geraMidias();
    PaginaMidias pagina(ctx());
    pagina.resize(1100, 500);
    pagina.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pagina));
    // The filter group stays hidden until the page is told it became the main page with index 2.
    QVERIFY(!pagina.gbFiltro->isVisible());

    pagina.paginaPrincipalAlterada(2);
    QVERIFY(pagina.gbFiltro->isVisible());
    // Both files share one CNPJ, so the list has one entry, already current.
    QCOMPARE(pagina.ListaFiltroCNPJ->count(), 1);
    QCOMPARE(pagina.ListaFiltroCNPJ->item(0)->text(), QString("11111111000191"));
    QCOMPARE(pagina.ListaFiltroCNPJ->currentRow(), 0);
    QVERIFY(!pagina.btExibirTodos->isEnabled()); // the page change leaves the list unfiltered
    QVERIFY(!pagina.btEnviar->isEnabled());
    QCOMPARE(m_user->lastStatus(), QString("Lista de arquivos XML transmitidos (azul), transmissíveis (cinza)"));
    auto* modelo = pagina.modelo;
    QCOMPARE(modelo->rowCount(), 2);
    const int colunaEnviar = modelo->fieldColumn("FL_ENVIAR");
    const int colunaNome = modelo->fieldColumn("NM_ARQUIVO");
    QCOMPARE(colunaEnviar, 0);
    // Newest generation first: the test-mode file, then the production file.
    QVERIFY(modelo->index(0, colunaNome).data().toString().contains("_H_"));
    QVERIFY(modelo->index(1, colunaNome).data().toString().contains("_P_"));

    // Clicks the centre of a cell, in viewport coordinates, as a user would.
    auto clica = [&](int linha, int coluna) {
        const QRect r = pagina.GradeMidias->visualRect(modelo->index(linha, coluna));
        QTest::mouseClick(pagina.GradeMidias->viewport(), Qt::LeftButton, {}, r.center());
    };
    // A test-mode file is refused.
    clica(0, colunaEnviar);
    QVERIFY(m_user->lastMessage().startsWith("O arquivo selecionado foi gerado no modo <H>omologação"));
    // EditRole gives the stored flag, "S" or empty, not its displayed form.
    QVERIFY(modelo->index(0, colunaEnviar).data(Qt::EditRole).toString().isEmpty());
    QVERIFY(!pagina.btEnviar->isEnabled());
    // The production file is marked, the send button comes on; a second click unmarks it.
    clica(1, colunaEnviar);
    QCOMPARE(modelo->index(1, colunaEnviar).data(Qt::EditRole).toString(), QString("S"));
    QVERIFY(pagina.btEnviar->isEnabled());
    const QString imagem = salvaImagem(&pagina, m_programa->path(), "midias.png");
    QVERIFY(!imagem.isEmpty());
    QVERIFY(QFileInfo(imagem).size() > 0);
    clica(1, colunaEnviar);
    QVERIFY(modelo->index(1, colunaEnviar).data(Qt::EditRole).toString().isEmpty());
    QVERIFY(!pagina.btEnviar->isEnabled());
    // A click elsewhere changes nothing but the selected file's caption.
    QLabel legenda;
    // The caption is redirected to a local label so its text can be read after the click.
    pagina.captionMidia = &legenda;
    clica(1, colunaNome);
    QCOMPARE(legenda.text(), modelo->index(1, colunaNome).data().toString());
    QVERIFY(modelo->index(1, colunaEnviar).data(Qt::EditRole).toString().isEmpty());

    // Choosing the CNPJ filters the list and enables "Exibir todos"; the button shows everything again.
    pagina.ListaFiltroCNPJ->setCurrentRow(-1);
    pagina.ListaFiltroCNPJ->setCurrentRow(0);
    QVERIFY(pagina.btExibirTodos->isEnabled());
    QTest::mouseClick(pagina.btExibirTodos, Qt::LeftButton);
    QVERIFY(!pagina.btExibirTodos->isEnabled());
    QVERIFY(!ctx().dm->cdsArquivosTransmissiveis.filtered());
}

void TestPaginas::midiasPintura() {
    geraMidias();
    PaginaMidias pagina(ctx());
    // A wide window keeps all the columns in view for the grab.
    pagina.resize(1400, 400);
    pagina.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pagina));
    pagina.paginaPrincipalAlterada(2);
    auto* modelo = pagina.modelo;
    const int colunaTransmitido = modelo->fieldColumn("FL_TRANSMITIDO");
    const int colunaNome = modelo->fieldColumn("NM_ARQUIVO");
    QVERIFY(colunaTransmitido >= 0);
    pagina.GradeMidias->setCurrentIndex(modelo->index(0, colunaNome));
    // Scrolls so the row-1 cell being checked is on screen when grabbed.
    pagina.GradeMidias->scrollTo(modelo->index(1, colunaTransmitido));
    const QImage imagem = pagina.GradeMidias->grab().toImage();
    // An untransmitted file: "Não" on silver; the rest of the row in the normal colours.
    QCOMPARE(corNaCelula(imagem, pagina.GradeMidias, 1, colunaTransmitido), QColor(192, 192, 192));
    // The name cell must not be painted in the colour (2, 91, 189).
    QVERIFY(corNaCelula(imagem, pagina.GradeMidias, 1, colunaNome) != QColor(2, 91, 189));
    // The current row of the first file is light blue outside its selected cell.
    QCOMPARE(corNaCelula(imagem, pagina.GradeMidias, 0, modelo->fieldColumn("XNOME")), QColor(166, 202, 240));
}

// With no media generated, the page shows its empty-list text and keeps the filter group hidden
// and sending off.
void TestPaginas::midiasPaginaSemArquivos() {
    PaginaMidias pagina(ctx());
    pagina.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pagina));
    pagina.paginaPrincipalAlterada(2);
    QCOMPARE(pagina.stLocal->text(), QString("Não há mídias geradas nem transmitidas até o momento"));
    QVERIFY(!pagina.gbFiltro->isVisible());
    QVERIFY(!pagina.btEnviar->isEnabled());
    QCOMPARE(pagina.modelo->rowCount(), 0);
}

// Creates the application the widgets need and runs every slot. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestPaginas)
#include "TestPaginas.moc"
