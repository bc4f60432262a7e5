#include "ArquivosDeTeste.h"
#include "Context.h"
#include "FonteXml.h"
#include "ScriptedUserPort.h"
#include "uDataModulo.h"
#include "uDeclarantes.h"
#include "uDeclarantesXml.h"
#include "uLeiautes.h"
#include "uSistema.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

// The bulk registration of declarants from source XML files, with no window: files in a folder outside the
// program, the register and the import folder checked afterwards.
class TestDeclarantesXml : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void registers_data();
    void registers();
    void existingDeclarantKeepsNameAndIest();
    void targetAlreadyThere_data();
    void targetAlreadyThere();
    void stopsAtFileWithoutGroup();
    void escBeforeRegistrationIsForgotten();
    void derivedValues_data();
    void derivedValues();
    void registersRightAfterStartUp();
    void withoutCatalogSaysSo();
    void manyFilesTellTheFormOnce_data();
    void manyFilesTellTheFormOnce();

private:
    QString escreve(const QString& nome, const QByteArray& bytes);
    int linhas() const { return m_ctx->dm->cdsDeclarantes.recordCount(); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_origem;
    std::unique_ptr<Context> m_ctx; // outlives the module, which clears its link on closing
    std::unique_ptr<Tdm> m_dm;
    std::unique_ptr<ScriptedUserPort> m_user;
};

namespace {

// A source of one product whose first element is `primeiro` (va_ac or cProd) for the given declarant.
QByteArray fonte(const QString& cnpj, const QString& iest, const QString& nome, bool veiculo = false) {
    QString produto = FonteXml::produto(1);
    if (!veiculo)
        produto.remove(QStringLiteral("<va_ac>VA</va_ac>"));
    return FonteXml::gera({produto}, FonteXml::cabeca(cnpj, iest, nome));
}

// The company number whose first twelve digits are those of `raiz`, with its two check digits.
QString cnpjValido(qint64 raiz) {
    QString d = QStringLiteral("%1").arg(raiz, 12, 10, QLatin1Char('0'));
    for (int passo = 0; passo < 2; ++passo) {
        int soma = 0;
        for (int i = int(d.size()) - 1, peso = 2; i >= 0; --i, peso = peso == 9 ? 2 : peso + 1)
            soma += d.at(i).digitValue() * peso;
        const int resto = soma % 11;
        d += QString::number(resto < 2 ? 0 : 11 - resto);
    }
    return d;
}

} // namespace

void TestDeclarantesXml::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_origem = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid() && m_origem->isValid());
    m_ctx = std::make_unique<Context>();
    m_dm = FonteXml::preparaAmbiente(*m_ctx, m_dir->path(), FonteXml::Catalogo);
    QVERIFY(!m_ctx->NodeEstruTab.isNull());
    m_ctx->ConsiderarProcedimentoDados = true;
    m_user = std::make_unique<ScriptedUserPort>(*m_ctx);
}

void TestDeclarantesXml::cleanup() {
    m_user.reset();
    m_dm.reset();
    m_ctx.reset();
    m_dir.reset();
    m_origem.reset();
}

QString TestDeclarantesXml::escreve(const QString& nome, const QByteArray& bytes) {
    const QString caminho = m_origem->filePath(nome);
    gravaArquivo(caminho, bytes);
    return caminho;
}

// Each kind of file: registered with its test segment, passed over, or marked with "_".
void TestDeclarantesXml::registers_data() {
    QTest::addColumn<QString>("arquivo");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("alvo");     // the copy in the import folder, "" none
    QTest::addColumn<QString>("marcado");  // the name the file gets in its folder, "" when it keeps its own
    QTest::addColumn<QString>("segmento"); // DS_SEGMENTO of the new row, "" when no row is added
    const QString cnpj = QStringLiteral("11444777000161");
    QTest::newRow("good, P1") << "a.xml" << fonte(cnpj, QString(), QStringLiteral("Comércio Ltda"))
                              << "KVT_H_P1_" + cnpj + ".xml" << QString()
                              << QStringLiteral("P1 Atribuição genérica - TESTES P1");
    QTest::newRow("good, P2, capital extension")
        << "b.XML" << fonte(cnpj, QString(), QStringLiteral("Comércio Ltda"), true) << "KVT_H_P2_" + cnpj + ".xml"
        << QString() << QStringLiteral("P2 Atribuição genérica - TESTES P2");
    QTest::newRow("bad CNPJ") << "c.xml" << fonte(QStringLiteral("11444777000162"), QString(), QStringLiteral("X"))
                              << QString() << QStringLiteral("_c.xml") << QString();
    QTest::newRow("no name") << "d.xml" << fonte(cnpj, QString(), QString()) << QString() << QStringLiteral("_d.xml")
                             << QString();
    QTest::newRow("replicated CNPJ") << "e.xml" << fonte(QStringLiteral("00000000000000"), QString(), "X") << QString()
                                     << QString() << QString();
    QTest::newRow("underscore") << "_f.xml" << fonte(cnpj, QString(), "X") << QString() << QString() << QString();
    QTest::newRow("not xml") << "g.txt" << fonte(cnpj, QString(), "X") << QString() << QString() << QString();
}

void TestDeclarantesXml::registers() {
    QFETCH(QString, arquivo);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, alvo);
    QFETCH(QString, marcado);
    QFETCH(QString, segmento);
    const QString caminho = escreve(arquivo, bytes);
    const int antes = linhas();
    QCOMPARE(CadastraDeclarantesDeXml(*m_ctx, {caminho}), segmento.isEmpty() ? 0 : 1);
    QCOMPARE(linhas(), antes + (segmento.isEmpty() ? 0 : 1));
    QCOMPARE(m_user->lastStatus(), QStringLiteral("Concluído"));
    QCOMPARE(m_ctx->CONFIG->readString("PARAMETROS", "UltimaPasta"), m_origem->path());
    if (!segmento.isEmpty()) {
        DataSet& cad = m_ctx->dm->cdsDeclarantes;
        QVERIFY(cad.locate(QStringLiteral("CNPJ"), QStringLiteral("11444777000161")));
        QCOMPARE(cad.text("DS_SEGMENTO"), segmento);
        QCOMPARE(cad.text("CD_SEGMENTO"), segmento.left(2));
        QCOMPARE(cad.text("CD_SEGMENTO_APLICADO"), segmento.left(2));
        QCOMPARE(cad.text("XNOME"), QStringLiteral("Comércio Ltda"));
        QVERIFY(m_ctx->ListBoxDeclarantes.Items.size() == linhas());
    }
    if (!alvo.isEmpty()) {
        QCOMPARE(leArquivo(m_ctx->DirImportacao + "/" + alvo), bytes);
        QVERIFY(!QFile::exists(caminho)); // moved: it lay outside the import folder
    } else {
        QCOMPARE(QDir(m_ctx->DirImportacao).entryList(QDir::Files), QStringList());
        QVERIFY(QFile::exists(marcado.isEmpty() ? caminho : m_origem->filePath(marcado)));
    }
}

// A CNPJ already in the register keeps its name and IEST; only its segment becomes the test one.
void TestDeclarantesXml::existingDeclarantKeepsNameAndIest() {
    const QString caminho = escreve("a.xml", fonte(FonteXml::Cnpj, QString(), QStringLiteral("Outro Nome"), true));
    QCOMPARE(CadastraDeclarantesDeXml(*m_ctx, {caminho}), 1);
    QCOMPARE(linhas(), 1);
    DataSet& cad = m_ctx->dm->cdsDeclarantes;
    QVERIFY(cad.locate(QStringLiteral("CNPJ"), FonteXml::Cnpj));
    QCOMPARE(cad.text("XNOME"), FonteXml::Nome);
    QCOMPARE(cad.text("IEST"), FonteXml::Iest);
    QCOMPARE(cad.text("CD_SEGMENTO"), QStringLiteral("P2"));
    QVERIFY(QFile::exists(m_ctx->DirImportacao + "/KVT_H_P2_" + FonteXml::Cnpj + ".xml"));
}

// A target that is already there is never replaced; the chosen file goes only when its bytes are the same.
void TestDeclarantesXml::targetAlreadyThere_data() {
    QTest::addColumn<bool>("iguais");
    QTest::newRow("same bytes") << true;
    QTest::newRow("other bytes, smaller") << false;
}

void TestDeclarantesXml::targetAlreadyThere() {
    QFETCH(bool, iguais);
    const QByteArray bytes = fonte(FonteXml::Cnpj, QString(), FonteXml::Nome, true);
    const QString alvo = m_ctx->DirImportacao + "/KVT_H_P2_" + FonteXml::Cnpj + ".xml";
    const QByteArray existente = iguais ? bytes : bytes + QByteArray(100, ' ');
    gravaArquivo(alvo, existente);
    const QString caminho = escreve("a.xml", bytes);
    QCOMPARE(CadastraDeclarantesDeXml(*m_ctx, {caminho}), 1);
    QCOMPARE(leArquivo(alvo), existente);
    QCOMPARE(QFile::exists(caminho), !iguais);
}

// An Esc pressed before the registration (in the file dialog, say) does not call it off at its first file.
void TestDeclarantesXml::escBeforeRegistrationIsForgotten() {
    const QString caminho = escreve("a.xml", fonte(QStringLiteral("11444777000161"), QString(), "Comércio Ltda"));
    m_user->escapePending = true;
    m_user->defaultAnswer = true; // Yes to a cancellation, were it asked
    QCOMPARE(CadastraDeclarantesDeXml(*m_ctx, {caminho}), 1);
    QVERIFY(m_user->questions.isEmpty());
    QVERIFY(m_user->polls > 0);
}

// A file without a declarant group ends the run there, naming the file; the files after it are not read.
void TestDeclarantesXml::stopsAtFileWithoutGroup() {
    QByteArray semGrupo = fonte(FonteXml::Cnpj, QString(), FonteXml::Nome);
    semGrupo.replace("dadosDeclarante", "outroGrupo");
    const QString a = escreve("a.xml", semGrupo);
    const QString b = escreve("b.xml", fonte(QStringLiteral("11444777000161"), QString(), QStringLiteral("B")));
    QCOMPARE(CadastraDeclarantesDeXml(*m_ctx, {a, b}), 0);
    QCOMPARE(linhas(), 1);
    QVERIFY(m_user->lastMessage().contains(a));
    QCOMPARE(m_user->lastStatus(), QStringLiteral("Concluído"));
}

void TestDeclarantesXml::derivedValues_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("cnpj");
    QTest::addColumn<QString>("iest");
    QTest::newRow("formatted") << "11.444.777/0001-61"
                               << "11444777000161"
                               << "";
    QTest::newRow("lost zero") << "1444777000161"
                               << "01444777000161"
                               << "";
    QTest::newRow("alphanumeric") << "12.ABC.345/01DE-35"
                                  << "12ABC34501DE35"
                                  << "";
    QTest::newRow("longer") << "9911444777000161"
                            << "11444777000161"
                            << "";
    QTest::newRow("IEST") << ""
                          << "00000000000000"
                          << "0001234567890";
}

void TestDeclarantesXml::derivedValues() {
    QFETCH(QString, texto);
    QFETCH(QString, cnpj);
    QFETCH(QString, iest);
    QCOMPARE(CnpjDoXml(texto), cnpj);
    QCOMPARE(IestDoXml(iest.isEmpty() ? QString() : QStringLiteral("12.345.678-90")), iest);
}

// A new user's first act: the program has only started (the catalog downloaded, no segment looked up, the register
// empty), and the files name their groups by the catalog's accepted names.
void TestDeclarantesXml::registersRightAfterStartUp() {
    QTemporaryDir pasta;
    QVERIFY(pasta.isValid());
    Context ctx;
    ScriptedUserPort user(ctx);
    Tdm dm(ctx, pasta.path());
    CriaDiretorios(ctx);
    QVERIFY(ctx.CONFIG->writeString(QStringLiteral("SITES"), QStringLiteral("SitePrincipal"),
                                    QUrl::fromLocalFile(QStringLiteral(KVT_SOURCE_DIR "/standins/site")).toString()));
    QVERIFY(!CarregaLeiautes(ctx, true, QStringLiteral("--")));
    QCOMPARE(ctx.DocXmlLeiautes.Tag, 1);
    QCOMPARE(ctx.dm->cdsDeclarantes.recordCount(), 0);
    ctx.ConsiderarProcedimentoDados = true;

    const QString cnpj = QStringLiteral("11444777000161");
    const QByteArray bytes = fonte(cnpj, QString(), QStringLiteral("Comércio Ltda"), true);
    const QString caminho = escreve("a.xml", bytes);
    QCOMPARE(CadastraDeclarantesDeXml(ctx, {caminho}), 1);
    QVERIFY2(user.messages.isEmpty(), qPrintable(user.messages.join(QStringLiteral(" | "))));
    QCOMPARE(ctx.dm->cdsDeclarantes.recordCount(), 1);
    QVERIFY(ctx.dm->cdsDeclarantes.locate(QStringLiteral("CNPJ"), cnpj));
    QCOMPARE(ctx.dm->cdsDeclarantes.text("CD_SEGMENTO"), QStringLiteral("P2"));
    QCOMPARE(leArquivo(ctx.DirImportacao + "/KVT_H_P2_" + cnpj + ".xml"), bytes);
}

// With no catalog in the run the user learns that the catalog is missing, not that the file lacks its group; the
// file and the register stay as they were.
void TestDeclarantesXml::withoutCatalogSaysSo() {
    LimpaLeiautes(*m_ctx);
    const QByteArray bytes = fonte(QStringLiteral("11444777000161"), QString(), QStringLiteral("Comércio Ltda"));
    const QString caminho = escreve("a.xml", bytes);
    QCOMPARE(CadastraDeclarantesDeXml(*m_ctx, {caminho}), 0);
    QCOMPARE(m_user->messages, QStringList{MensagemSemCatalogo()});
    QCOMPARE(linhas(), 1);
    QCOMPARE(leArquivo(caminho), bytes);
    QCOMPARE(QDir(m_ctx->DirImportacao).entryList(QDir::Files), QStringList());
}

void TestDeclarantesXml::manyFilesTellTheFormOnce_data() {
    QTest::addColumn<int>("arquivos");
    QTest::newRow("3 arquivos") << 3;
    QTest::newRow("12 arquivos") << 12;
}

// The register's form follows the table's signals: a run over many files tells it once, at the end, where the
// current declarant is.
void TestDeclarantesXml::manyFilesTellTheFormOnce() {
    QFETCH(int, arquivos);
    QStringList caminhos;
    for (int i = 0; i < arquivos; ++i)
        caminhos << escreve(QStringLiteral("d%1.xml").arg(i), fonte(cnpjValido(114447770000LL + i * 100), QString(),
                                                                    QStringLiteral("Empresa %1").arg(i)));
    DataSet& cad = m_ctx->dm->cdsDeclarantes;
    const int antes = linhas();
    QSignalSpy estrutura(&cad, &DataSet::structureChanged);
    QSignalSpy linhasMudadas(&cad, &DataSet::rowsChanged);
    QSignalSpy estado(&cad, &DataSet::stateChanged);
    QSignalSpy atual(&cad, &DataSet::currentChanged);
    QCOMPARE(CadastraDeclarantesDeXml(*m_ctx, caminhos), arquivos);
    QCOMPARE(linhas(), antes + arquivos);
    QCOMPARE(estrutura.count() + linhasMudadas.count(), 1);
    QVERIFY(estado.count() <= 1);
    QCOMPARE(atual.count(), 1);
    QCOMPARE(atual.last().at(0).toInt(), cad.currentRow());
}

QTEST_GUILESS_MAIN(TestDeclarantesXml)
#include "TestDeclarantesXml.moc"
