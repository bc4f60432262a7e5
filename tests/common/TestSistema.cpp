/*
 * Qt Test cases for the uSistema routines that lay out the program's working folder.
 * CriaDiretorios creates the subfolders, GeraNomesDestinoXml derives output paths in Parametros
 * from a source file name, ConverteSegmentoSelecionadoParaAplicado maps a segment code to a P1, P2
 * or P3 layout, and RemoveGravacoesInterrompidas deletes what interrupted writes left behind.
 * Before each test, init builds a new Context rooted at the temporary folder and runs
 * CriaDiretorios. As a result, every test starts with the folders in place and with DirZIB, DirXML
 * and the other folder paths filled in.
 */
#include "uSistema.h"

#include "Context.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestSistema : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void derivedNames_data();
    void derivedNames();
    void namesKeptWithoutSourceOrDeclarant();
    void appliedLayout_data();
    void appliedLayout();
    void createsTheNineFolders();
    void interruptedWritesRemovedAtStart();

private:
    // There is one folder for the whole run. init replaces only the Context, so files and folders
    // made by one test are still there for the tests that follow it.
    QTemporaryDir m_dir;
    std::unique_ptr<Context> m_ctx; // a fresh program on m_dir for each test
    Context& ctx() const { return *m_ctx; }
};

// DirCorrente must end in a separator because every expected path is built as DirCorrente + name.
// CriaDiretorios then creates the folders and fills in the Dir* paths that the tests read.
void TestSistema::init() {
    m_ctx = std::make_unique<Context>();
    ctx().DirCorrente = m_dir.path() + "/";
    CriaDiretorios(ctx());
}

void TestSistema::derivedNames_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("carga");      // TabelasCarga_xml
    QTest::addColumn<QString>("fonte");      // TabelasFontes_InconsistenciasFonte
    QTest::addColumn<QString>("midia");      // TabelasFontes_InconsistenciasMidia
    QTest::addColumn<QString>("xml");        // Arquivo_Xml
    QTest::addColumn<QString>("xls");        // Arquivo_Xls
    QTest::addColumn<QString>("exemploTxt"); // TabelasCargaExemplo_txt
    QTest::newRow("workbook") << "KVT_H_25_12345678000195_20250101.xlsx"
                              << "Arquivos_Salvos/KVT_H_25_12345678000195_20250101_Carga.xml"
                              << "Inconsistencias/KVT_H_25_12345678000195_20250101_InconsistenciasFonte.txt"
                              << "Inconsistencias/KVT_H_25_12345678000195_20250101_InconsistenciasMidia.txt"
                              << "Arquivos_XML/KVT_H_25_12345678000195_20250101.xml"
                              << "Arquivos_XLS/KVT_H_25_12345678000195_20250101.xlsx"
                              << "Exemplos/KVT_H_25_12345678000195_20250101_Carga_Exemplo.txt";
    // A trailing letter after the date, as in _A, stays part of the base name in every derived
    // name.
    QTest::newRow("P2 letter, text source")
        << "KVT_P_26_12345678000195_20250301_A.txt"
        << "Arquivos_Salvos/KVT_P_26_12345678000195_20250301_A_Carga.xml"
        << "Inconsistencias/KVT_P_26_12345678000195_20250301_A_InconsistenciasFonte.txt"
        << "Inconsistencias/KVT_P_26_12345678000195_20250301_A_InconsistenciasMidia.txt"
        << "Arquivos_XML/KVT_P_26_12345678000195_20250301_A.xml"
        << "Arquivos_XLS/KVT_P_26_12345678000195_20250301_A.xlsx"
        << "Exemplos/KVT_P_26_12345678000195_20250301_A_Carga_Exemplo.txt";
    QTest::newRow("extension text earlier in the name") << "a.xml.xml"
                                                        << "Arquivos_Salvos/a_Carga.xml.xml"
                                                        << "Inconsistencias/a_InconsistenciasFonte.txt.xml"
                                                        << "Inconsistencias/a_InconsistenciasMidia.txt.xml"
                                                        << "Arquivos_XML/a.xml.xml"
                                                        << "Arquivos_XLS/a.xlsx.xlsx"
                                                        << "Exemplos/a_Carga_Exemplo.txt.xml";
    QTest::newRow("upper-case extension") << "NAME.XML"
                                          << "Arquivos_Salvos/NAME_Carga.xml"
                                          << "Inconsistencias/NAME_InconsistenciasFonte.txt"
                                          << "Inconsistencias/NAME_InconsistenciasMidia.txt"
                                          << "Arquivos_XML/NAME.xml"
                                          << "Arquivos_XLS/NAME.xlsx"
                                          << "Exemplos/NAME_Carga_Exemplo.txt";
    QTest::newRow("no extension") << "NAME"
                                  << "Arquivos_Salvos/NAME"
                                  << "Inconsistencias/NAME"
                                  << "Inconsistencias/NAME"
                                  << "Arquivos_XML/NAME"
                                  << "Arquivos_XLS/NAME"
                                  << "Exemplos/NAME";
}

void TestSistema::derivedNames() {
    QFETCH(QString, source);
    QFETCH(QString, carga);
    QFETCH(QString, fonte);
    QFETCH(QString, midia);
    QFETCH(QString, xml);
    QFETCH(QString, xls);
    QFETCH(QString, exemploTxt);
    GeraNomesDestinoXml(ctx(), source);
    QCOMPARE(ctx().Parametros.TabelasCarga_xml, ctx().DirCorrente + carga);
    QCOMPARE(ctx().Parametros.TabelasFontes_InconsistenciasFonte, ctx().DirCorrente + fonte);
    QCOMPARE(ctx().Parametros.TabelasFontes_InconsistenciasMidia, ctx().DirCorrente + midia);
    QCOMPARE(ctx().Parametros.Arquivo_Xml, ctx().DirCorrente + xml);
    QCOMPARE(ctx().Parametros.Arquivo_Xls, ctx().DirCorrente + xls);
    QCOMPARE(ctx().Parametros.TabelasCargaExemplo_txt, ctx().DirCorrente + exemploTxt);
    // These two fields are not derived here; starting from a fresh Context, they stay empty after
    // the call.
    QVERIFY(ctx().Parametros.TabelaCarga_Dados_xml.isEmpty());
    QVERIFY(ctx().Parametros.Arquivo_Zib.isEmpty());
}

// Neither an empty source nor false as the third argument replaces the names from the earlier
// call. The last comparison ties TabelasCarga_xml to A.xlsx, not to B.xlsx.
void TestSistema::namesKeptWithoutSourceOrDeclarant() {
    GeraNomesDestinoXml(ctx(), "A.xlsx");
    const QString before = ctx().Parametros.TabelasCarga_xml;
    GeraNomesDestinoXml(ctx(), "");
    QCOMPARE(ctx().Parametros.TabelasCarga_xml, before);
    GeraNomesDestinoXml(ctx(), "B.xlsx", false);
    QCOMPARE(ctx().Parametros.TabelasCarga_xml, before);
    QCOMPARE(ctx().Parametros.TabelasCarga_xml, ctx().DirCorrente + "Arquivos_Salvos/A_Carga.xml");
}

// Codes are grouped by the layout they must map to. The empty code lands on P2. Both 4 and 04, and
// also 3, give P3. P1 takes 01, 1 and codes outside both other groups, such as 17, 40 and 99.
void TestSistema::appliedLayout_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("layout");
    for (const char* c : {"25", "26", "P2", "", "5", "6"})
        QTest::newRow(qPrintable("code '" + QString(c) + "'")) << QString(c) << "P2";
    for (const char* c : {"04", "P3", "4", "3"})
        QTest::newRow(qPrintable("code '" + QString(c) + "'")) << QString(c) << "P3";
    for (const char* c : {"01", "99", "P1", "1", "17", "40"})
        QTest::newRow(qPrintable("code '" + QString(c) + "'")) << QString(c) << "P1";
}

void TestSistema::appliedLayout() {
    QFETCH(QString, code);
    QFETCH(QString, layout);
    ConverteSegmentoSelecionadoParaAplicado(ctx(), code);
    QCOMPARE(ctx().SegmentoSelecionado.CdCodigoAplicado, layout);
}

void TestSistema::createsTheNineFolders() {
    const QStringList names{"Arquivos_Importacao", "Arquivos_Salvos",     "Exemplos",
                            "Arquivos_XML",        "Arquivos_XLS",        "Arquivos_ZIB",
                            "Arquivos_BIN",        "Midias_Transmitidas", "Inconsistencias"};
    for (const QString& n : names)
        QVERIFY2(QDir(ctx().DirCorrente + n).exists(), qPrintable(n));
    // Unlike DirCorrente, the Dir* paths carry no trailing separator, which is why files below
    // them are joined with a leading slash.
    QCOMPARE(ctx().DirImportacao, ctx().DirCorrente + "Arquivos_Importacao");
    QCOMPARE(ctx().DirMidasTransmitidas, ctx().DirCorrente + "Midias_Transmitidas");
    // A second run leaves existing folders and their contents alone.
    QFile kept(ctx().DirZIB + "/kept.zib");
    QVERIFY(kept.open(QIODevice::WriteOnly));
    kept.write("x");
    kept.close();
    CriaDiretorios(ctx());
    QVERIFY(QFile::exists(ctx().DirZIB + "/kept.zib"));
    // The count must still be exactly nine, so the second CriaDiretorios call made no extra
    // folder.
    QCOMPARE(QDir(ctx().DirCorrente).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), names.size());
}

void TestSistema::interruptedWritesRemovedAtStart() {
    // What a run killed between writing a temporary copy and renaming it into place leaves, beside what stays.
    const QStringList sobras{ctx().DirCorrente + "Declarantes.txt.aB3xYz",
                             ctx().DirCorrente + "CONFIG_KVT.ini.Q1w2E3",
                             ctx().DirCorrente + "Transmissoes.bin.zZ9yY8",
                             ctx().DirCorrente + "Declarantes.bkp.Zz0000",
                             ctx().DirArquivosSalvos + "/KVT_t_Carga.xml.k2L3m4",
                             ctx().DirXML + "/KVT_1.xml.novo.Ab12Cd",
                             ctx().DirZIB + "/KVT_1.zib.P0o9I8",
                             ctx().DirXML + "/KVT_1.xml.abcdef",
                             ctx().DirMidasTransmitidas + "/KVT_1_D01.xml.AAAAAA",
                             ctx().DirInconsistencias + "/KVT_1_InconsistenciasFonte.txt.Xy12Ab",
                             ctx().DirInconsistencias + "/KVT_1_Duplicacoes.csv.Q0q0q0",
                             ctx().DirXLS + "/DadosBaseMídia_x.xlsx.kvt-parcial-a1B2c3",
                             ctx().DirCorrente + "Importações/DadosBaseMídia_x.csv.kvt-parcial-Zz9Yy8"};
    const QStringList ficam{
        ctx().DirCorrente + "Declarantes.txt", ctx().DirCorrente + "Transmissoes.bin.danificado-20250101-101010",
        ctx().DirImportacao + "/fonte.xml.abcdef", ctx().DirZIB + "/KVT_1.zib",
        // The user's own copies, whatever their ending, are not the program's to remove.
        ctx().DirXML + "/x.xml.backup", ctx().DirCorrente + "notas.txt.backup",
        ctx().DirArquivosSalvos + "/planilha.xml.antiga", ctx().DirMidasTransmitidas + "/recibo.xml.backup",
        ctx().DirZIB + "/copia.zib.backup", ctx().DirInconsistencias + "/KVT_1_InconsistenciasFonte.txt",
        ctx().DirInconsistencias + "/planilha.csv.backup"};
    // Importações is not one of the nine folders, so it is made here; the .kvt-parcial- leftover
    // inside it is still expected to be removed.
    QVERIFY(QDir().mkpath(ctx().DirCorrente + "Importações"));
    for (const QString& nome : sobras + ficam) {
        QFile f(nome);
        // Each QFile closes when it leaves scope, so every file exists on disk before the sweep
        // runs.
        QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(nome));
    }
    // The size of the returned list must equal the number of leftovers, not counting any of the
    // files that stay.
    QCOMPARE(RemoveGravacoesInterrompidas(ctx()).size(), sobras.size());
    for (const QString& nome : sobras)
        QVERIFY2(!QFile::exists(nome), qPrintable(nome));
    for (const QString& nome : ficam)
        QVERIFY2(QFile::exists(nome), qPrintable(nome));
}

QTEST_GUILESS_MAIN(TestSistema)
#include "TestSistema.moc"
