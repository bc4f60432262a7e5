// The media viewer's sheet built from a catalog of its own: where the catalog comes from (download, local copy,
// nothing), the DT_NF stop, the display properties, the hint step and its stop, and that the program's own hints
// and held catalog stay untouched.

#include "uDadosTempo.h"

#include "ArquivosDeTeste.h"
#include "Context.h"
#include "DataSet.h"
#include "IniFile.h"
#include "ProgramaDeTeste.h"
#include "ScriptedUserPort.h"
#include "uCompacta.h"
#include "uDataModulo.h"
#include "uLeiautes.h"
#include "uSistema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QUrl>

#include <memory>

namespace {

// One column of a generated catalog. Empty optional members leave their element out of the XML.
struct Coluna {
    QString nome;
    QString tipo;
    QString tamanho;
    QString descricao;
    QString largura; // tamanhoVisibilidade
    QString hint;
    QString mascara;
};

// displayWith 99 and campoInvisivel S are always written, so displayProperties can show that the
// sheet reads neither of them.
QString colunaXml(const Coluna& c) {
    QString x = QStringLiteral("<%1><tipo>%2</tipo>").arg(c.nome, c.tipo);
    if (!c.tamanho.isEmpty())
        x += QStringLiteral("<tamanhosPossiveis>%1</tamanhosPossiveis>").arg(c.tamanho);
    x += QStringLiteral("<descCampo>%1</descCampo><displayWith>99</displayWith>").arg(c.descricao);
    if (!c.largura.isEmpty())
        x += QStringLiteral("<tamanhoVisibilidade>%1</tamanhoVisibilidade>").arg(c.largura);
    if (!c.hint.isEmpty())
        x += QStringLiteral("<hint>%1</hint>").arg(c.hint);
    if (!c.mascara.isEmpty())
        x += QStringLiteral("<mascaraEdit>%1</mascaraEdit>").arg(c.mascara);
    return x + QStringLiteral("<campoInvisivel>S</campoInvisivel></%1>").arg(c.nome);
}

// A catalog whose layout `aplicado` holds `colunas`, padded past 1000 bytes unless `curto`.
QByteArray catalogo(const QString& aplicado, const QList<Coluna>& colunas, bool curto = false) {
    // The padding comment keeps the catalog over 1000 bytes. The "curto" rows show that a shorter
    // download is set aside in favour of the local copy.
    QString x = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><leiautesKvt><segmentos><s>25 - Veículos"
                               "</s></segmentos><segmento_%1><estruturaTabela>")
                    .arg(aplicado);
    for (const Coluna& c : colunas)
        x += colunaXml(c);
    x += QStringLiteral("</estruturaTabela></segmento_%1>").arg(aplicado);
    if (!curto)
        x += QStringLiteral("<!--") + QString(1000, QLatin1Char('x')) + QStringLiteral("-->");
    // Encoded as UTF-8, matching its declaration.
    return (x + QStringLiteral("</leiautesKvt>")).toUtf8();
}

// Four columns covering the type codes CN (text), I, F and D. Only vUnTrib lacks a width and a
// size, and only cProd has a mask.
const QList<Coluna> kQuatro = {
    {QStringLiteral("cProd"), QStringLiteral("CN"), QStringLiteral("1-60"), QStringLiteral("Código"),
     QStringLiteral("20"), QStringLiteral("Código do produto"), QStringLiteral(">aaa;0;_")},
    {QStringLiteral("pot"),
     QStringLiteral("I"),
     QStringLiteral("1-4"),
     QStringLiteral("Potência"),
     QStringLiteral("8"),
     QStringLiteral("Potência do motor"),
     {}},
    {QStringLiteral("vUnTrib"), QStringLiteral("F"), {}, QStringLiteral("Valor"), {}, QStringLiteral("Preço"), {}},
    {QStringLiteral("INIC_TAB"),
     QStringLiteral("D"),
     {},
     QStringLiteral("Início"),
     QStringLiteral("10"),
     QStringLiteral("Início da tabela"),
     {}},
};

} // namespace

class TestDadosTempo : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramaDeTeste> m_programa;
    Context& ctx() const { return m_programa->contexto(); }
    QString m_site;

    void publica(const QByteArray& texto) {
        // init points SitePrincipal at this folder as a file URL, so the "download" reads from
        // local disk.
        const QString arquivo = m_site + QLatin1String(CaminhoLeiautesNoSite);
        QVERIFY(QDir().mkpath(QFileInfo(arquivo).path()));
        QVERIFY(gravaArquivo(arquivo, texto));
    }

private Q_SLOTS:
    void init() {
        m_programa = std::make_unique<ProgramaDeTeste>();
        QVERIFY(m_programa->isValid());
        m_site = m_programa->filePath(QStringLiteral("site"));
        QVERIFY(ctx().CONFIG->writeString(QStringLiteral("SITES"), QStringLiteral("SitePrincipal"),
                                          QUrl::fromLocalFile(m_site).toString()));
    }
    void cleanup() { m_programa.reset(); }

    void catalogSources_data() {
        QTest::addColumn<QByteArray>("noSite");     // null: nothing published
        QTest::addColumn<QByteArray>("copiaLocal"); // null: no kvt_leiautes.zib
        QTest::addColumn<bool>("resultado");
        QTest::addColumn<QStringList>("campos");
        QTest::addColumn<QStringList>("mensagens");
        const QString semDownload = QStringLiteral("Ocorreu um erro ao utilizar o recurso de internet para download do "
                                                   "arquivo de leiautes!\n\nClique OK pqara tentar a carga pelo modo "
                                                   "\"Off-Line\"");
        const QString naoLocalizado = QStringLiteral("Leiaute de campos não localizado!\n\nProvável erro no download "
                                                     "do arquivo. Certifique sobre o provimento de internet, caso ok "
                                                     "tente novamente fechando e reabrindo o aplicativo");
        const QStringList quatro = {QStringLiteral("CPROD"), QStringLiteral("POT"), QStringLiteral("VUNTRIB"),
                                    QStringLiteral("INIC_TAB")};
        // DT_NF is inserted as the fourth column. The row expects only the first three fields, so
        // the build stops at that column.
        QList<Coluna> comDtNf = kQuatro;
        comDtNf.insert(3, {QStringLiteral("DT_NF"),
                           QStringLiteral("D"),
                           {},
                           QStringLiteral("NF"),
                           {},
                           QStringLiteral("Data da nota"),
                           {}});
        QTest::newRow("download") << catalogo(QStringLiteral("P2"), kQuatro) << QByteArray() << true << quatro
                                  << QStringList{};
        QTest::newRow("fourth column DT_NF")
            << catalogo(QStringLiteral("P2"), comDtNf) << QByteArray() << true << quatro.mid(0, 3) << QStringList{};
        // The short download carries only one column, yet all four appear, because the local copy
        // is used instead.
        QTest::newRow("short download, local copy")
            << catalogo(QStringLiteral("P2"), kQuatro.mid(0, 1), true) << catalogo(QStringLiteral("P2"), kQuatro)
            << true << quatro << QStringList{};
        // With nothing published, the download message is shown first and the local copy is then
        // loaded.
        QTest::newRow("offline, local copy")
            << QByteArray() << catalogo(QStringLiteral("P2"), kQuatro) << true << quatro << QStringList{semDownload};
        QTest::newRow("offline, no local copy")
            << QByteArray() << QByteArray() << true << QStringList{} << QStringList{semDownload, naoLocalizado};
        // A local copy that does not start with "<?xml" is written as it is, so it cannot be
        // decompressed.
        QTest::newRow("offline, damaged local copy")
            << QByteArray() << QByteArray("not a zlib stream") << true << QStringList{}
            << QStringList{semDownload, QStringLiteral("Ocorreu um erro ao tentar carregar o arquivo de leiautes!")};
        // The catalog holds only P1 while P2 is requested: no columns and a "not found" message,
        // but the call still returns true.
        QTest::newRow("layout missing from the catalog") << catalogo(QStringLiteral("P1"), kQuatro) << QByteArray()
                                                         << true << QStringList{} << QStringList{naoLocalizado};
        // At 2000 bytes this passes the length check but fails to parse, so the call returns
        // false.
        QTest::newRow("catalog is not XML")
            << QByteArray(2000, 'x') << QByteArray() << false << QStringList{} << QStringList{QStringLiteral("Erro: ")};
        QList<Coluna> tipoRuim = kQuatro;
        tipoRuim[1].tipo = QStringLiteral("Z");
        // One column with an unknown type fails the whole build.
        QTest::newRow("unknown type") << catalogo(QStringLiteral("P2"), tipoRuim) << QByteArray() << false
                                      << QStringList{} << QStringList{QStringLiteral("Erro: ")};
    }
    void catalogSources() {
        QFETCH(QByteArray, noSite);
        QFETCH(QByteArray, copiaLocal);
        QFETCH(bool, resultado);
        QFETCH(QStringList, campos);
        QFETCH(QStringList, mensagens);
        if (!noSite.isNull())
            publica(noSite);
        if (!copiaLocal.isNull()) {
            const QByteArray zib =
                copiaLocal.startsWith("<?xml") ? ComprimirDados(copiaLocal) : copiaLocal; // damaged copies as they are
            QVERIFY(gravaArquivo(ctx().DirCorrente + QStringLiteral("kvt_leiautes.zib"), zib));
        }
        // The program's own hints and held catalog are not the viewer's.
        QVERIFY(CarregaCatalogoDeTexto(ctx(), catalogo(QStringLiteral("P1"), kQuatro)));
        // The program's held catalog is saved here and compared at the end, to show the viewer's
        // load does not replace it.
        const QByteArray principal = ctx().DocXmlLeiautes.texto;
        // A program hint row that must still be the only row in cdsHints afterwards.
        ctx().dm->cdsHints.append();
        ctx().dm->cdsHints.setValue(QStringLiteral("NM_CAMPO"), QStringLiteral("PRINCIPAL"));
        ctx().dm->cdsHints.post();

        // Built on the context, so it records every message shown during the call below.
        ScriptedUserPort usuario(ctx());
        DataSet tabela;
        DataSet hints;
        QCOMPARE(PreparaDataSetDadosTempo(ctx(), tabela, hints, QStringLiteral("P2"), QStringLiteral("P2")), resultado);
        QStringList nomes;
        for (const FieldDef& f : tabela.fields())
            nomes << f.name;
        QCOMPARE(nomes, campos);
        QCOMPARE(usuario.messages.size(), mensagens.size());
        for (int i = 0; i < mensagens.size(); ++i)
            QVERIFY2(usuario.messages.at(i).startsWith(mensagens.at(i)), qPrintable(usuario.messages.at(i)));
        // The table is opened only when it has columns, and there is one hint row per column in
        // every successful case.
        QCOMPARE(tabela.isActive(), !campos.isEmpty());
        QCOMPARE(hints.recordCount(), campos.size());
        // The sheet has no change log, no index, no CD_MD5 column and no disabled controls.
        QVERIFY(!tabela.logChanges());
        QVERIFY(tabela.indexes().isEmpty());
        QVERIFY(!tabela.hasField(QStringLiteral("CD_MD5")));
        QVERIFY(!tabela.controlsDisabled());
        // Nothing is left behind in the program folder.
        for (const QString& temporario : {QStringLiteral("kvt_qz_leiautes.xml"), QStringLiteral("kvt_leiautes.xml")})
            QVERIFY2(!QFile::exists(ctx().DirCorrente + temporario), qPrintable(temporario));
        QCOMPARE(ctx().DocXmlLeiautes.texto, principal);
        QCOMPARE(ctx().dm->cdsHints.recordCount(), 1);
    }

    void displayProperties() {
        publica(catalogo(QStringLiteral("P2"), kQuatro));
        ScriptedUserPort usuario(ctx());
        DataSet tabela;
        DataSet hints;
        QVERIFY(PreparaDataSetDadosTempo(ctx(), tabela, hints, QStringLiteral("P2"), QStringLiteral("P2")));
        const FieldDef* cprod = tabela.findField(QStringLiteral("CPROD"));
        QCOMPARE(cprod->type, FieldType::String);
        QCOMPARE(cprod->size, 60);
        QCOMPARE(cprod->displayWidth, 20);
        QCOMPARE(cprod->label, QStringLiteral("Código"));
        QCOMPARE(cprod->editMask, QStringLiteral(">aaa;0;_"));
        QVERIFY(cprod->visible); // the hidden flag is not read for the sheet
        const FieldDef* pot = tabela.findField(QStringLiteral("POT"));
        QCOMPARE(pot->type, FieldType::Integer);
        // The width comes from tamanhoVisibilidade.
        QCOMPARE(pot->displayWidth, 8);
        QVERIFY(pot->displayFormat.isEmpty()); // whole numbers show without thousands separators
        QVERIFY(pot->editMask.isEmpty());
        const FieldDef* valor = tabela.findField(QStringLiteral("VUNTRIB"));
        QCOMPARE(valor->type, FieldType::Float);
        QCOMPARE(valor->displayWidth, 0); // no tamanhoVisibilidade; displayWith is not read
        // Decimal columns get fixed masks with five optional places, unlike the main table's
        // formats.
        QCOMPARE(valor->editMask, QStringLiteral("0.00#####"));
        QCOMPARE(valor->displayFormat, QStringLiteral("#,###,##0.00#####"));
        const FieldDef* inicio = tabela.findField(QStringLiteral("INIC_TAB"));
        QCOMPARE(inicio->type, FieldType::Date);
        QCOMPARE(inicio->displayFormat, QStringLiteral("dd/mm/yyyy"));
        // The date mask here has no leading "!", unlike the main table's.
        QCOMPARE(inicio->editMask, QStringLiteral("99/99/9999;1;_"));
        QCOMPARE(hints.recordCount(), 4);
        QVERIFY(hints.locate(QStringLiteral("NM_CAMPO"), QStringLiteral("VUNTRIB")));
        QCOMPARE(hints.text(QStringLiteral("DS_HINT")), QStringLiteral("Preço"));
        QVERIFY(usuario.messages.isEmpty());
    }

    void hintStepStops_data() {
        // coluna is the 0-based index of the column where the hint step should stop.
        QTest::addColumn<int>("coluna");
        QTest::addColumn<bool>("repetida");
        QTest::newRow("second column without hint") << 1 << false;
        QTest::newRow("second column's hint row taken by the first") << 1 << true;
    }
    void hintStepStops() {
        QFETCH(int, coluna);
        QFETCH(bool, repetida);
        QList<Coluna> colunas = kQuatro.mid(0, 3);
        if (repetida) {
            // Hint rows keep 30 characters of the name: two names alike up to there share one row.
            colunas[0].nome = QString(30, QLatin1Char('A')) + QLatin1Char('X');
            colunas[coluna].nome = QString(30, QLatin1Char('A')) + QLatin1Char('Y');
        } else {
            colunas[coluna].hint.clear();
        }
        publica(catalogo(QStringLiteral("P2"), colunas));
        ScriptedUserPort usuario(ctx());
        DataSet tabela;
        DataSet hints;
        const bool resultado =
            PreparaDataSetDadosTempo(ctx(), tabela, hints, QStringLiteral("P2"), QStringLiteral("P2"));
        // value(0) gives an empty string when no message was recorded, so the comparison fails
        // cleanly rather than reading out of range.
        QCOMPARE(usuario.messages.value(0),
                 QStringLiteral("Elementos excedentes no leiaute!\n\nGentileza repassar esta notificação de erro ao "
                                "suporte"));
        // The stop is reported to the user, but the build still succeeds with all three columns.
        QVERIFY(resultado);
        QCOMPARE(tabela.fieldCount(), 3);
        // Hint rows exist only for the columns before the stopping one, so their count equals its
        // index.
        QCOMPARE(hints.recordCount(), coluna);
        // The stopping column got its properties; the ones after it keep their defaults.
        QCOMPARE(tabela.field(coluna).label, colunas.at(coluna).descricao);
        QVERIFY(tabela.field(2).label.isEmpty());
        QCOMPARE(tabela.field(2).displayWidth, 0);
    }

    void emptyCodeDoesNothing() {
        publica(catalogo(QStringLiteral("P2"), kQuatro));
        ScriptedUserPort usuario(ctx());
        DataSet tabela;
        // A column set up beforehand shows that the failed call leaves the table as it was.
        tabela.addField(FieldDef::of(QStringLiteral("ANTIGO")));
        tabela.createDataSet();
        DataSet hints;
        // An empty first code makes the call return false at once: nothing is rebuilt and no
        // message is shown.
        QVERIFY(!PreparaDataSetDadosTempo(ctx(), tabela, hints, QString(), QStringLiteral("P2")));
        QCOMPARE(tabela.fieldCount(), 1);
        QVERIFY(usuario.messages.isEmpty());
    }
};

QTEST_MAIN(TestDadosTempo)
#include "TestDadosTempo.moc"
