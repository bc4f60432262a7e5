/*
 * Runs the import command from start to finish on generated XML sources and checks everything it
 * leaves behind. init gives each test function, and each data row, its own temporary directory,
 * Context, data module and ScriptedUserPort, and cleanup destroys them. importa writes the source
 * under the import directory and fills a TJanelaImportacao with callbacks. These callbacks choose
 * the file, capture the report text into m_relatorio and can run a hook when the file is shown,
 * before sbImportarFormatoSelecionadoClick runs. desfecho turns one import into a list of strings,
 * so an import read in pieces can be compared with a single pass by the stream reader.
 */
#include "Context.h"
#include "FilePermissionsBind.h"
#include "FonteXml.h"
#include "LoopbackSite.h"
#include "ScriptedUserPort.h"
#include "Windows1252.h"
#include "uDataModulo.h"
#include "uFunString.h"
#include "uGravaValorCampo.h"
#include "uImportaXml.h"
#include "uImportacao.h"
#include "uProcesso.h"
#include "uSistema.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <optional>

// Whole imports of XML sources through the import command, with no window: the scripted user answers, the report
// is read back from its file and compared with the exact lines.
class TestImportaXml : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls init before every test function and again before every row of a data-driven
    // one, so no row sees another row's files, rows or recorded answers.
    void init();
    void cleanup();
    void cleanFile();
    void nameRefused_data();
    void nameRefused();
    void otherDeclarant();
    void declarantName_data();
    void declarantName();
    void transmissionFile();
    void missingTag();
    void valueRules_data();
    void valueRules();
    void duplicates();
    void thousandFindings();
    void emptyFile();
    void notXml();
    void doctypeExternalEntity();
    void escCancels_data();
    void escCancels();
    void progressEndsWhereTheRunDoes();
    void longSourceReadInPieces_data();
    void longSourceReadInPieces();
    void sourceRefusedNamingTheFile_data();
    void sourceRefusedNamingTheFile();
    void duplicateWithSeparatorsInValues();
    void hostileShapeRefused_data();
    void hostileShapeRefused();
    void brokenSourceReportedAsByTheStreamReader_data();
    void brokenSourceReportedAsByTheStreamReader();
    void namespaceDeclarationLeftOutOfTheDigest();
    void windows1252Characters_data();
    void windows1252Characters();
    void sameOutcomeAsASinglePass_data();
    void sameOutcomeAsASinglePass();
    void sameOutcomeWhereverTheListIsCut_data();
    void sameOutcomeWhereverTheListIsCut();
    void sourceReplacedBeforeConfirmationReadAnew_data();
    void sourceReplacedBeforeConfirmationReadAnew();

private:
    // Builds the file name the import accepts by default: prefix, registered CNPJ, an underscore,
    // then the reference date as the current year followed by 0301, in AAAAMMDD form.
    QString nomeFonte(const QString& sufixo = {}) const;
    // Runs one import of `conteudo` under `nome`, or under nomeFonte() when `nome` is empty;
    // `arquivoMostrado` runs when the import reports the file as selected.
    TResultadoImportacao importa(const QByteArray& conteudo, const QString& nome = {},
                                 const std::function<void()>& arquivoMostrado = {});
    QStringList corpoRelatorio() const;
    // Collects one import's whole outcome as strings, so that two runs can be compared with a
    // single QCOMPARE.
    QStringList desfecho(const TResultadoImportacao& r) const;
    // Imports `fonte` again with a prefixed namespace added to its root, which routes it to the
    // stream reader, and returns that run's outcome.
    QStringList desfechoDeUmaPassada(const QByteArray& fonte);

    // Holds the data directory and the import directory. A new one is made for each row and
    // removed in cleanup after everything that uses it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Context> m_ctx; // outlives the module, which clears its link on closing
    std::unique_ptr<Tdm> m_dm;
    // Records every message, question, poll and progress value the import produced, and answers
    // questions as scripted.
    std::unique_ptr<ScriptedUserPort> m_user;
    QString m_relatorio; // text of the report the viewer was given, "" when none
};

namespace {
// Lays out a report error line: the label in 15 columns, built with PadL, directly followed by the
// finding's text.
QString erro(const QString& texto) {
    return PadL(QStringLiteral("Erro ->"), 15) + texto;
}
// Lays out the item label of a report line. For n = 1, "Item   " plus the number right-justified
// in 4 columns gives "Item      1". The code and description then go in 80 dot-padded columns, and
// the label ends in " | ".
QString item(int n, const QString& codigo, const QString& descricao) {
    return QStringLiteral("Item   ") + QString::number(n).rightJustified(4, ' ') + " Cod.Prod. " +
           PadLeft(codigo + " - " + descricao, 80, '.') + " | ";
}
} // namespace

// Each row gets a new directory, so files from an earlier import, such as the table or the
// duplicates file, can never satisfy a QFile::exists check.
void TestImportaXml::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_ctx = std::make_unique<Context>();
    // preparaAmbiente fills the context for the catalogue and returns the data module. The two
    // checks after it make sure the registered CNPJ and the table structure are in place before
    // any import runs.
    m_dm = FonteXml::preparaAmbiente(*m_ctx, m_dir->path(), FonteXml::Catalogo);
    QCOMPARE(m_ctx->ParametrosCadastro.CNPJ, FonteXml::Cnpj);
    QVERIFY(!m_ctx->NodeEstruTab.isNull());
    // The format choice is stored under the CNPJ and must be written before the import runs. The
    // import reads it to pick the XML branch.
    QVERIFY(m_ctx->CONFIG->writeInteger(FonteXml::Cnpj, "indexOpcaoFormato", 1)); // ".XML"
    m_user = std::make_unique<ScriptedUserPort>(*m_ctx);
    // Questions without their own scripted answer get "yes", so the import's confirmations go
    // ahead unless a test arranges otherwise, as escCancels does with Esc.
    m_user->defaultAnswer = true;
    // An empty report text means "no report was shown". tests such as cleanFile rely on this, so
    // it must be cleared for each row.
    m_relatorio.clear();
    // The tpComb messages in valueRules_data quote this same set, so the context and the expected
    // lines must come from the same constant.
    m_ctx->conjuntoTiposCombXml = QString::fromLatin1(ConjuntoTiposCombustivel);
}

// Teardown goes in the reverse order of creation. The user port was built on the context, and the
// module must close while the context still exists (see the field's note). The directory goes
// last, so every file is closed before it is deleted.
void TestImportaXml::cleanup() {
    m_user.reset();
    m_dm.reset();
    m_ctx.reset();
    m_dir.reset();
}

// Example: with the registered CNPJ and the current year, an empty suffix gives "KVT_H_25_" + CNPJ
// + "_" + year + "0301.xml". Callers pass a suffix to make a sibling name.
QString TestImportaXml::nomeFonte(const QString& sufixo) const {
    return QStringLiteral("KVT_H_25_") + FonteXml::Cnpj + "_" + QString::number(QDate::currentDate().year()) + "0301" +
           sufixo + ".xml";
}

TResultadoImportacao TestImportaXml::importa(const QByteArray& conteudo, const QString& nomeDado,
                                             const std::function<void()>& arquivoMostrado) {
    // An empty name falls back to the default, so tests that only vary the content need not build
    // one.
    const QString nome = nomeDado.isEmpty() ? nomeFonte() : nomeDado;
    // A null array means "leave the file as it is". sourceRefusedNamingTheFile relies on this to
    // keep its unreadable file. QByteArray("") is empty but not null, so emptyFile still writes a
    // zero-byte file.
    if (!conteudo.isNull())
        FonteXml::grava(m_ctx->DirImportacao + "/" + nome, conteudo);
    TJanelaImportacao janela;
    // Plays the file picker. It hands back `nome` and returns true only when the offered pattern
    // is the one built from the registered CNPJ, so a different pattern is answered with false.
    janela.escolheArquivo = [&](const QString& padrao, QString& escolhido) {
        escolhido = nome;
        return padrao == QStringLiteral("KVT_H_25_") + FonteXml::Cnpj + "_*.XML";
    };
    // The only way the report text reaches the tests. When the import never shows a report,
    // m_relatorio stays as init or a caller left it.
    janela.mostraRelatorio = [&](const QString& arquivo) { FonteXml::leRelatorio(arquivo, m_relatorio); };
    // The hook runs when the import shows the selected file.
    // sourceReplacedBeforeConfirmationReadAnew uses this moment to replace the file before the
    // confirmation is answered.
    janela.arquivoSelecionado = [&](const QString&) {
        if (arquivoMostrado)
            arquivoMostrado();
    };
    // The lambdas capture locals by reference, which is valid because the import returns before
    // `nome` and `janela` go out of scope.
    return sbImportarFormatoSelecionadoClick(*m_ctx, janela);
}

// The lines the run gave, between the header block and the closing rule.
QStringList TestImportaXml::corpoRelatorio() const {
    return FonteXml::corpoRelatorio(m_relatorio);
}

void TestImportaXml::cleanFile() {
    // Three valid products from the generator: every value passes, so the import must succeed and
    // save the table.
    const TResultadoImportacao r = importa(FonteXml::gera(3));
    QVERIFY(r.sucesso);
    QVERIFY(r.tabelaGravada);
    QCOMPARE(r.statusFinal, QStringLiteral("Importação concluída com sucesso"));
    QCOMPARE(m_ctx->dm->cdsDados.recordCount(), 3);
    m_ctx->dm->cdsDados.first();
    QCOMPARE(m_ctx->dm->cdsDados.text("CPROD"), QStringLiteral("P000001"));
    QCOMPARE(m_ctx->dm->cdsDados.text("XPROD"), QStringLiteral("Sedã modelo 000001 1.6 flex"));
    QCOMPARE(m_ctx->dm->cdsDados.text("NCM"), QStringLiteral("87032310"));
    QCOMPARE(m_ctx->dm->cdsDados.value("VUNTRIB").toDouble(), 50001.5);
    // A product with no previous table start date is stored with this all-zero date text.
    QCOMPARE(m_ctx->dm->cdsDados.text("INIC_TAB_ANTERIOR"), QStringLiteral("0000-00-00"));
    // 32 characters is the length of an MD5 digest written as hexadecimal.
    QCOMPARE(m_ctx->dm->cdsDados.text("CD_MD5").size(), 32);
    QVERIFY(QFile::exists(m_ctx->Parametros.TabelasCarga_xml));
    // A clean run shows no report and writes no inconsistency file, so these checks catch findings
    // that were reported but not counted.
    QVERIFY(m_relatorio.isEmpty());
    QVERIFY(!QFile::exists(m_ctx->Parametros.TabelasFontes_InconsistenciasFonte));
    QCOMPARE(m_ctx->ProcessoFonte.erros, 0);
}

// Each name breaks one rule of the default name, and the message names the rule that was broken.
void TestImportaXml::nameRefused_data() {
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("mensagem");
    const QString base = QStringLiteral("KVT_H_25_") + FonteXml::Cnpj;
    QTest::newRow("day-first") << base + "_01032026.xml"
                               << QStringLiteral("Data de referência do arquivo-fonte (") + base +
                                      "_01032026.xml) deve estar no formato de AAAAMMDD (ano, mês e dia)";
    // "KVT_H_25_" has 9 characters and the CNPJ has 14, so character 24 is the one right after the
    // CNPJ. Here it is 'X' where the underscore should be.
    QTest::newRow("separator") << base + "X20260301.xml"
                               << QStringLiteral("A posição 24 no nome do arquivo-fonte deve corresponder a um "
                                                 "\"underline\" utilizado como separador da expressão CNPJ e da data "
                                                 "de referência!");
    // Month 13 has the right length and digits but falls outside 01..12.
    QTest::newRow("month") << base + "_20261301.xml"
                           << QStringLiteral("Mês de referência no arquivo-fonte (") + base +
                                  "_20261301.xml) deve estar contido no intervalo: 01..12. Use o formato AAAAMMDD.";
}

// A refused name ends the run at the first message: no report, no final status and no
// inconsistency file.
void TestImportaXml::nameRefused() {
    QFETCH(QString, nome);
    QFETCH(QString, mensagem);
    const TResultadoImportacao r = importa(FonteXml::gera(1), nome);
    QCOMPARE(m_user->messages, QStringList{mensagem});
    QVERIFY(!r.abriuRelatorio);
    QVERIFY(r.statusFinal.isEmpty());
    QVERIFY(!QFile::exists(m_ctx->Parametros.TabelasFontes_InconsistenciasFonte));
}

// The source declares a different CNPJ, written with punctuation. The report shows it as digits
// only, so the comparison is made on the digits.
void TestImportaXml::otherDeclarant() {
    const QByteArray fonte =
        FonteXml::gera({FonteXml::produto(1)}, FonteXml::cabeca("99.888.777/0001-00", FonteXml::Iest, FonteXml::Nome));
    const TResultadoImportacao r = importa(fonte);
    QVERIFY(!r.sucesso);
    QCOMPARE(r.statusFinal, QStringLiteral("Importação concluída com inconsistências"));
    QCOMPARE(corpoRelatorio(),
             QStringList({erro("CNPJ do declarante indicado no cadastro (11222333000181) é diferente do CNPJ "
                               "informado em dados do declarante no arquivo-fonte xml (99888777000100)!"),
                          QString(),
                          "Dúvidas gerais quanto ao processo de importação, ver manual em seu tópico \"OBTENDO OS "
                          "DADOS DAS ALTERAÇÕES NA TABELA DE ORVELIM\""}));
    // A declarant mismatch posts no row and writes no table, unlike the value findings, which
    // still post their products.
    QCOMPARE(m_ctx->dm->cdsDados.recordCount(), 0);
    QVERIFY(!QFile::exists(m_ctx->Parametros.TabelasCarga_xml));
}

// The header's name element is renamed to `elemento`. A row with an empty error list expects a
// clean import.
void TestImportaXml::declarantName_data() {
    QTest::addColumn<QString>("elemento"); // the name element of the declarant group
    QTest::addColumn<QStringList>("erros");
    const QString difere = QStringLiteral("Nome do Declarante indicado no cadastro (") + FonteXml::Nome +
                           ") é diferente do informado em dados do declarante no arquivo-fonte xml (%1)!";
    // With no name element found, two findings follow: the missing tag, and a mismatch against an
    // empty name.
    QTest::newRow("no accepted name element")
        << "nomeFantasia"
        << QStringList({QStringLiteral("Tag identificadora do nome do declarante não encontrada ou grafada fora do "
                                       "padrão esperado (xNome ou razaoSocial)"),
                        difere.arg(QString())});
    // The element name stays xNome while the value is upper-cased in the test, so this row expects
    // the name comparison to ignore case.
    QTest::newRow("name in other case") << "xNome" << QStringList();
}

void TestImportaXml::declarantName() {
    QFETCH(QString, elemento);
    QFETCH(QStringList, erros);
    QString cabeca = FonteXml::cabeca(FonteXml::Cnpj, FonteXml::Iest, FonteXml::Nome.toUpper());
    // Matching "xNome>" renames the opening and the closing tag in one call. For the "xNome" row
    // the replacement changes nothing.
    cabeca.replace(QStringLiteral("xNome>"), elemento + ">");
    const TResultadoImportacao r = importa(FonteXml::gera({FonteXml::produto(1)}, cabeca));
    QCOMPARE(r.sucesso, erros.isEmpty());
    QStringList esperado;
    for (const QString& e : erros)
        esperado << erro(e);
    // Whenever the report has findings, the test expects its body to end with a blank line and the
    // manual reference.
    if (!erros.isEmpty())
        esperado << QString()
                 << "Dúvidas gerais quanto ao processo de importação, ver manual em seu tópico \"OBTENDO OS DADOS "
                    "DAS ALTERAÇÕES NA TABELA DE ORVELIM\"";
    QCOMPARE(corpoRelatorio(), esperado);
}

// A file with a transmission header and an integrity field instead of a source root. It is written
// as Windows-1252 bytes to match the declared encoding.
void TestImportaXml::transmissionFile() {
    const QByteArray fonte = toWindows1252(
        QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><arquivo><cabecalho><CNPJ>11222333000181</CNPJ>"
                       "<verificador_integridade>0123456789ABCDEF0123456789ABCDEF01234567</verificador_integridade>"
                       "</cabecalho><dados><dadosDeclarante><CNPJ>11222333000181</CNPJ><IEST>1</IEST><xNome>A</xNome>"
                       "</dadosDeclarante><listaProdutos>") +
        FonteXml::produto(1) + "</listaProdutos></dados></arquivo>");
    const TResultadoImportacao r = importa(fonte);
    QVERIFY(!r.sucesso);
    QVERIFY(!r.tabelaGravada);
    // The test expects one message telling the user that the file is a media file, not a source,
    // and no rows.
    QCOMPARE(m_user->messages.size(), 1);
    QVERIFY(m_user->messages.first().startsWith(
        "O arquivo selecionado não corresponde a um tipo de fonte para importação de dados gerados sob as orientações "
        "do Manual mas sim a um arquivo de mídia"));
    QCOMPARE(m_ctx->dm->cdsDados.recordCount(), 0);
}

void TestImportaXml::missingTag() {
    QString p = FonteXml::produto(1);
    // Product 1 loses its cUF tag, and product 2 stays whole, so the only finding is the missing
    // tag.
    p.remove(QStringLiteral("<cUF>QZ</cUF>"));
    const TResultadoImportacao r = importa(FonteXml::gera({p, FonteXml::produto(2)}));
    QVERIFY(!r.sucesso);
    const QStringList corpo = corpoRelatorio();
    QVERIFY(corpo.size() > 20);
    // The first line names the missing tag and the order of tags the <produto> element is expected
    // to follow.
    QCOMPARE(corpo.at(0), erro("Item      1 - tag cUF..........: não contida na sequência utilizada no elemento xml "
                               "<produto>: {va_ac, cProd, xProd, pot, cilin, tpComb, anoMod, anoFab, NCM, CEST, cEAN, "
                               "cEANTrib, uCOM, uTrib, vUnTrib, INIC_TAB, INIC_TAB_ANTERIOR}"));
    QCOMPARE(corpo.at(1), QString());
    QCOMPARE(corpo.at(2), QStringLiteral("   Soluções sugeridas:"));
    // After the suggestions comes the table of expected tags for the selected segment's product
    // element, framed by two rules of 175 dashes.
    QCOMPARE(corpo.at(12), QStringLiteral("  \"Tags\" esperadas para o elemento <produto> do segmento ") +
                               m_ctx->SegmentoSelecionado.DsDescricao);
    QCOMPARE(corpo.at(14), QStringLiteral("   ") + QString(175, '-'));
    QCOMPARE(corpo.at(15),
             QStringLiteral("   va_ac....................: Tipo: veículo automotor ou acessório......... 2    "
                            "       1-1            VA = Veículo automotor; AC = Acessório"));
    QCOMPARE(corpo.at(17),
             QStringLiteral("   xProd....................: Descrição do produto......................... 1-120"
                            "       1-1            Livre com negação para os caracteres especiais ( & ), "
                            "( < ), ( > ) e ( \" ) "));
    QCOMPARE(corpo.at(15 + 18), QStringLiteral("   ") + QString(175, '-'));
    QCOMPARE(corpo.at(34), QStringLiteral("   (*) 0-1 vazio ou mínimo de 1 item       1-1 exigido pelo menos 1 item"));
    // One missing tag counts as exactly one error, though the tag's value is also absent.
    QCOMPARE(m_ctx->ProcessoFonte.erros, 1);
    // The values themselves were good: both products were posted, in memory only.
    QCOMPARE(m_ctx->dm->cdsDados.recordCount(), 2);
    // Any finding keeps the table file from being written, even when every row was posted in
    // memory.
    QVERIFY(!QFile::exists(m_ctx->Parametros.TabelasCarga_xml));
}

// Each row replaces the value of one tag in product 1 and gives the expected report line, or an
// empty line and the stored text when the value is accepted.
void TestImportaXml::valueRules_data() {
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("valor");
    QTest::addColumn<QString>("linha");    // the error line after the item label, "" for a stored value
    QTest::addColumn<QString>("guardado"); // the stored value's text, "" when not compared
    const QString tc = QString::fromLatin1(ConjuntoTiposCombustivel);
    QTest::newRow("cProd empty") << "cProd"
                                 << ""
                                 << "Campo: CPROD(). Código do produto não informado." << QString();
    QTest::newRow("xProd too long") << "xProd" << QString(121, 'x')
                                    << "Campo: XPROD(" + QString(121, 'x') +
                                           "). Descrição do produto acima do limite máximo de 120"
                                    << QString();
    QTest::newRow("va_ac lower") << "va_ac"
                                 << "va"
                                 << "Campo: VA_AC(va). Valor deve corresponder a VA(veículo automotor) ou AC(acessório)"
                                 << QString();
    QTest::newRow("va_ac long") << "va_ac"
                                << "VAX"
                                << "Campo: VA_AC(VAX). Tamanho inválido. Valor deve corresponder a um código de 2 "
                                   "caracteres alfabéticos \"VA\" Veículo Automotor ou \"AC\" Acessório"
                                << QString();
    QTest::newRow("tpComb 007") << "tpComb"
                                << "007"
                                << "Campo: TPCOMB(007). Tamanho inválido. Valor deve corresponder a um código de 2 "
                                   "dígitos contido no conjunto " +
                                       tc
                                << QString();
    QTest::newRow("tpComb comma") << "tpComb"
                                  << ","
                                  << "Campo: TPCOMB(,). Código combustível deve corresponder a 2 dígitos contido no "
                                     "conjunto " +
                                         tc
                                  << QString();
    QTest::newRow("tpComb 28") << "tpComb"
                               << "28"
                               << "Campo: TPCOMB(28). Código combustível deve corresponder a 2 dígitos contido no "
                                  "conjunto " +
                                      tc
                               << QString();
    // One digit is accepted, though "007" and "28" are refused, so length alone does not decide
    // the tpComb rule.
    QTest::newRow("tpComb 7") << "tpComb"
                              << "7"
                              << "" << QString();
    QTest::newRow("anoMod 1999") << "anoMod"
                                 << "1999"
                                 << "Campo: ANOMOD(1999). Valor do campo não pertinente a um intervalo válido."
                                 << QString();
    // The model year is judged against the current year, so these rows move with the calendar
    // instead of using a fixed year.
    QTest::newRow("anoMod +4") << "anoMod" << QString::number(QDate::currentDate().year() + 4)
                               << "Campo: ANOMOD(" + QString::number(QDate::currentDate().year() + 4) +
                                      "). Valor do campo não pertinente a um intervalo válido."
                               << QString();
    QTest::newRow("anoFab 3 digits") << "anoFab"
                                     << "202"
                                     << "Campo: ANOFAB(202). Valor deve conter somente dígitos com 4 posições. Ex. "
                                        "2022, 2023,..."
                                     << QString();
    QTest::newRow("anoFab inner blank") << "anoFab"
                                        << "20 5"
                                        << "Campo: ANOFAB(20 5). Valor deve conter somente dígitos com 4 posições. "
                                           "Ex. 2022, 2023,..."
                                        << QString();
    QTest::newRow("NCM 7 digits") << "NCM"
                                  << "8703231"
                                  << "Campo: NCM(8703231). Código NCM (Nomenclatura Comum do Mercosul) deve conter 8 "
                                     "dígitos - formatado ou não (Ex: 99999999 ou 9999.99.99)"
                                  << QString();
    QTest::newRow("CEST empty") << "CEST"
                                << ""
                                << "Campo: CEST(). Código CEST (Código Especificador da Substituição Tributária) não "
                                   "informado."
                                << QString();
    QTest::newRow("pot with point") << "pot"
                                    << "12.5"
                                    << "Campo: POT(12.5). Valor inteiro deve conter somente dígitos. Desconsiderar as "
                                       "posições decimais indicadas! Ex: 1234"
                                    << QString();
    QTest::newRow("pot 11 chars") << "pot"
                                  << "12345678901"
                                  << "Campo: POT(12345678901). Quantidade de dígitos excede a quantidade esperada para "
                                     "este valor inteiro!"
                                  << QString();
    // Ten characters pass the length rule, but the column holds a 32-bit whole number.
    QTest::newRow("pot beyond the column") << "pot"
                                           << "3000000000"
                                           << "Campo: POT(3000000000). Valor não cabe no campo da tabela: fora do "
                                              "intervalo ou do tipo aceito."
                                           << QString();
    QTest::newRow("cilin beyond the column") << "cilin"
                                             << "9999999999"
                                             << "Campo: CILIN(9999999999). Valor não cabe no campo da tabela: fora "
                                                "do intervalo ou do tipo aceito."
                                             << QString();
    // These two rows fix the rounding of a decimal pot: ",94" keeps 12 and ",96" gives 13, so the
    // cut lies between them.
    QTest::newRow("pot 12,94") << "pot"
                               << "12,94"
                               << ""
                               << "12";
    QTest::newRow("pot 12,96") << "pot"
                               << "12,96"
                               << ""
                               << "13";
    QTest::newRow("cilin empty") << "cilin"
                                 << ""
                                 << "Campo: CILIN(). Valor inteiro deve conter somente dígitos. Desconsiderar as "
                                    "posições decimais indicadas! Ex: 1234"
                                 << QString();
    // In these messages the value is right-justified in 15 columns: "1234" gets 11 spaces and
    // "1.234,50" gets 7. The zero and two-comma rows show the value as given.
    QTest::newRow("vUnTrib no comma") << "vUnTrib"
                                      << "1234"
                                      << "Campo: VUNTRIB(           1234): expressão do valor deve conter uma vírgula "
                                         "como separador de decimais de acordo com o parâmetro selecionado: (, "
                                         "Vírgula)"
                                      << QString();
    QTest::newRow("vUnTrib both") << "vUnTrib"
                                  << "1.234,50"
                                  << "Campo: VUNTRIB(       1.234,50): expressão do valor não deve conter ponto e "
                                     "vírgula simultaneamente. Use somente o separador de decimais selecionado (, "
                                     "Vírgula), sem separador de milhares."
                                  << QString();
    QTest::newRow("vUnTrib sign") << "vUnTrib"
                                  << "-5,00"
                                  << "Campo: VUNTRIB(          -5,00): expressão do valor deve conter somente dígitos "
                                     "mais o separador de decimais selecionado: (, Vírgula)"
                                  << QString();
    QTest::newRow("vUnTrib zero") << "vUnTrib"
                                  << "0,00"
                                  << "Campo: VUNTRIB(0,00): inválido: menor ou igual a zero!" << QString();
    // Two commas fail a different check from the separator rules above, with its own message about
    // the format.
    QTest::newRow("vUnTrib two commas")
        << "vUnTrib"
        << "1,2,3"
        << "Campo: VUNTRIB(1,2,3): inválido!. Use o formato (99999999999,9999) com até 4 casas decimais quando for o "
           "caso!"
        << QString();
    QTest::newRow("vUnTrib long") << "vUnTrib"
                                  << "123456789,00"
                                  << "Campo: VUNTRIB(   123456789,00): tamanho do campo excede a quantidade de dígitos "
                                     "esperada para o campo (11)."
                                  << QString();
    QTest::newRow("INIC_TAB empty") << "INIC_TAB"
                                    << ""
                                    << "Campo: INIC_TAB(). Data não informada!" << QString();
    // "2024-3-5" has 8 characters where AAAA-MM-DD needs 10, so the digit-count message is given
    // instead of the invalid-date message.
    QTest::newRow("INIC_TAB 2024-3-5")
        << "INIC_TAB"
        << "2024-3-5"
        << "Campo: INIC_TAB(2024-3-5). Data inválida: quantidade de dígitos incompatível "
           "com o formato AAAA-MM-DD!"
        << QString();
    QTest::newRow("INIC_TAB 31/02") << "INIC_TAB"
                                    << "31/02/2024"
                                    << "Campo: INIC_TAB(31/02/2024). Data inválida ou formato fora do padrão "
                                       "AAAA-MM-DD!"
                                    << QString();
}

void TestImportaXml::valueRules() {
    QFETCH(QString, tag);
    QFETCH(QString, valor);
    QFETCH(QString, linha);
    QFETCH(QString, guardado);
    QString p = FonteXml::produto(1);
    // `a` is where the value starts: the index of "<tag>" plus the tag's length plus 2 for the
    // angle brackets. For "pot" that is 3 + 2 = 5 characters after the '<'.
    const qsizetype a = p.indexOf("<" + tag + ">") + tag.size() + 2;
    const qsizetype b = p.indexOf("</" + tag + ">");
    QString escapado = valor;
    // Escaping '&' and '<' makes the reader see exactly `valor` and keeps the source well formed,
    // so only the value rule under test can fire.
    escapado.replace('&', "&amp;").replace('<', "&lt;");
    p.replace(a, b - a, escapado);
    const TResultadoImportacao r = importa(FonteXml::gera({p}));
    if (linha.isEmpty()) {
        QVERIFY(r.sucesso);
        QCOMPARE(m_ctx->ProcessoFonte.erros, 0);
        // The column is named as the tag in upper case. That is how "12,94" is read back as "12"
        // from POT.
        if (!guardado.isEmpty())
            QCOMPARE(m_ctx->dm->cdsDados.text(tag.toUpper()), guardado);
        return;
    }
    QVERIFY(!r.sucesso);
    // The item label repeats the product's code and description. An emptied cProd leaves the code
    // blank, and a changed xProd puts the raw value in the label.
    const QString codigo = tag == "cProd" ? QString() : QStringLiteral("P000001");
    const QString descricao = tag == "xProd" ? valor : QStringLiteral("Sedã modelo 000001 1.6 flex");
    // value(0) gives an empty string when the report has no lines, so a missing report fails the
    // comparison instead of going out of range.
    QCOMPARE(corpoRelatorio().value(0), erro(item(1, codigo, descricao) + " " + linha));
    QCOMPARE(m_ctx->ProcessoFonte.erros, 1);
    QCOMPARE(r.statusFinal, QStringLiteral("Importação concluída com inconsistências"));
}

void TestImportaXml::duplicates() {
    const QString p1 = FonteXml::produto(1);
    QString semAcento = p1;
    // Only the accent differs, and the test expects that to be enough for the third product to
    // count as distinct.
    semAcento.replace(QStringLiteral("Sedã"), QStringLiteral("Seda"));
    const TResultadoImportacao r = importa(FonteXml::gera({p1, p1, semAcento}));
    QVERIFY(r.sucesso);
    // Three products, one exact repeat: two rows.
    QCOMPARE(m_ctx->dm->cdsDados.recordCount(), 2);
    // The generated product uses the current year for its model and manufacture years, so the
    // expected duplicate line is built with it.
    const QString ano = QString::number(QDate::currentDate().year());
    QCOMPARE(
        corpoRelatorio(),
        QStringList({PadL("Duplicado ->", 15) + "Item      2 - | VA|P000001|Sedã modelo 000001 1.6 flex|120|1600|07|" +
                         ano + "|" + ano + "|8703.23.10|01.043.00|||UN|UN|50001,50|QZ|2026-03-01||",
                     QString(),
                     "Dúvidas gerais quanto ao processo de importação, ver manual em seu tópico \"OBTENDO OS "
                     "DADOS DAS ALTERAÇÕES NA TABELA DE ORVELIM\""}));
    // A duplicate also writes the separate duplicates file besides the report line.
    QVERIFY(QFile::exists(m_ctx->ArqErrosDuplicacoes));
}

void TestImportaXml::thousandFindings() {
    QStringList produtos;
    // Every product has two invalid values, so 600 products could give 1,200 findings.
    for (int i = 1; i <= 600; ++i) {
        QString p = FonteXml::produto(i);
        p.replace(QStringLiteral("<pot>120</pot>"), QStringLiteral("<pot>x</pot>"));
        p.replace(QStringLiteral("<cilin>1600</cilin>"), QStringLiteral("<cilin>y</cilin>"));
        produtos << p;
    }
    const TResultadoImportacao r = importa(FonteXml::gera(produtos));
    QVERIFY(!r.sucesso);
    // The run stops at 1,000 errors. At two errors per product that is 500 products, and each is
    // still posted as a row.
    QCOMPARE(m_ctx->ProcessoFonte.erros, 1000);
    QCOMPARE(m_ctx->dm->cdsDados.recordCount(), 500);
    const QStringList corpo = corpoRelatorio();
    // 1,000 error lines plus the blank line and the manual reference.
    QCOMPARE(corpo.size(), 1000 + 2);
    // The summary writes the count with a thousands point ("1.000") and says that errors block
    // generating the media.
    QVERIFY(m_relatorio.contains(PadLeft("Erros", 30, QLatin1Char('.')) + " : " + PadR("1.000", 10) +
                                 " - impede a geração da mídia."));
}

// An empty file is refused with a message, counting no error and posting no row: the run found nothing.
void TestImportaXml::emptyFile() {
    // Non-null but empty, so importa writes a zero-byte file instead of skipping the write.
    const TResultadoImportacao r = importa(QByteArray(""));
    QVERIFY(!r.sucesso);
    QVERIFY(!r.tabelaGravada);
    QCOMPARE(m_ctx->ProcessoFonte.erros, 0);
    QCOMPARE(r.statusFinal, QStringLiteral("Importação concluída mas sem dados disponíveis"));
    // The status is shown as a failure and the process marked interrupted, yet no error is
    // counted.
    QVERIFY(r.statusVermelho);
    QVERIFY(m_ctx->ProcessoFonte.interrompido);
    QCOMPARE(m_ctx->dm->cdsDados.recordCount(), 0);
}

void TestImportaXml::notXml() {
    // Plain text that is not XML at all.
    const TResultadoImportacao r = importa(QByteArray("Isto não é XML, é um texto qualquer.\r\n"));
    QVERIFY(!r.sucesso);
    QCOMPARE(m_user->messages.size(), 1);
    // The read error goes to the user as the only message and is also returned in the result. Both
    // are expected to be a single line.
    QCOMPARE(m_user->messages.first(), r.erroLeitura);
    QVERIFY(!r.erroLeitura.isEmpty());
    QVERIFY(!r.erroLeitura.contains('\n'));
}

void TestImportaXml::doctypeExternalEntity() {
    // A local HTTP server and a local file, each with its own content, give the two external
    // entities something to resolve.
    LoopbackSite site;
    QVERIFY(site.isListening());
    site.setBody("/segredo.txt", "SEGREDO");
    QTemporaryDir fora;
    FonteXml::grava(fora.path() + "/segredo.txt", "SEGREDO-LOCAL");
    // The DOCTYPE declares one network entity and one file entity and uses them as the CNPJ and
    // IEST values.
    const QString cabeca =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<!DOCTYPE enviRUDK [\r\n"
                       "<!ENTITY rede SYSTEM \"%1/segredo.txt\">\r\n<!ENTITY local SYSTEM \"file://%2/"
                       "segredo.txt\">\r\n]>\r\n<enviRUDK><dadosDeclarante><CNPJ>&rede;</CNPJ><IEST>&local;"
                       "</IEST><xNome>x</xNome></dadosDeclarante><listaProdutos>\r\n")
            .arg(site.baseUrl(), fora.path());
    const TResultadoImportacao r = importa(FonteXml::gera({FonteXml::produto(1)}, cabeca));
    QVERIFY(!r.sucesso);
    QCOMPARE(m_user->messages,
             QStringList{QStringLiteral("O arquivo-fonte contém uma declaração DOCTYPE e foi recusado: definições de "
                                        "tipo de documento e entidades externas não são aceitas.")});
    // The server saw no request, so the network entity was not fetched while the file was refused.
    QVERIFY(site.requests().isEmpty());
    QCOMPARE(m_ctx->dm->cdsDados.recordCount(), 0);
}

// `motivo` is text the messages must contain: the encoding name for the two decoding cases, the
// opening failure for the permission case.
void TestImportaXml::sourceRefusedNamingTheFile_data() {
    QTest::addColumn<QString>("caso");
    QTest::addColumn<QString>("motivo");
    QTest::newRow("declared UTF-8, Windows-1252 bytes") << "utf8"
                                                        << "UTF-8";
    QTest::newRow("UTF-8 with byte-order mark, bad bytes") << "bom"
                                                           << "UTF-8";
    QTest::newRow("no read permission") << "permission"
                                        << "Não foi possível abrir o arquivo-fonte";
}

void TestImportaXml::sourceRefusedNamingTheFile() {
    QFETCH(QString, caso);
    QFETCH(QString, motivo);
    const QString nome = nomeFonte();
    const QString caminho = m_ctx->DirImportacao + "/" + nome;
    QByteArray conteudo;
    if (caso == "utf8" || caso == "bom") {
        // "Sedã" and the declarant's accents stay single Windows-1252 bytes: not UTF-8.
        QString cabeca = FonteXml::cabeca();
        cabeca.replace(QStringLiteral("ISO-8859-1"), QStringLiteral("UTF-8"));
        conteudo = FonteXml::gera({FonteXml::produto(1)}, cabeca);
        // Prepends the UTF-8 byte-order mark, so the file also claims UTF-8 in its first bytes.
        if (caso == "bom")
            conteudo.prepend("\xEF\xBB\xBF");
    }
    // Unreadable even to root: its capability to read past permissions is off meanwhile.
    std::optional<FilePermissionsBind> bind;
    // Only this case writes the file itself and leaves `conteudo` null, so importa keeps the
    // unreadable file instead of overwriting it.
    if (caso == "permission") {
        QVERIFY(FonteXml::grava(caminho, FonteXml::gera(1)));
        // Only the owner's write permission remains, so reading should fail.
        QVERIFY(QFile::setPermissions(caminho, QFile::WriteOwner));
        bind.emplace();
        QFile sonda(caminho);
        // If the probe can still open the file, the permission case cannot be tested here, and the
        // row is skipped.
        if (sonda.open(QIODevice::ReadOnly))
            QSKIP("file permissions do not bind here");
    }
    const TResultadoImportacao r = importa(conteudo, nome);
    // Restores the read capability as soon as the import returns, before any check can end the
    // function.
    bind.reset();
    QVERIFY(!r.sucesso);
    QVERIFY(r.statusFinal != QStringLiteral("Importação concluída com sucesso"));
    QCOMPARE(m_ctx->dm->cdsDados.recordCount(), 0);
    const QString mensagens = m_user->messages.join(QLatin1Char('|'));
    QVERIFY2(mensagens.contains(motivo), qPrintable(mensagens));
    // Every refusal message must name the file, whatever the reason.
    QVERIFY2(mensagens.contains(nome), qPrintable(mensagens));
}

void TestImportaXml::duplicateWithSeparatorsInValues() {
    // A "|" or a line break inside a value must not split the record of the duplicates file.
    QString p1 = FonteXml::produto(1);
    // "&#13;&#10;" is a carriage return and line feed that the reader puts inside the description.
    p1.replace(QStringLiteral("Sedã modelo 000001 1.6 flex"), QStringLiteral("Sedã | modelo&#13;&#10;000001"));
    // The result is not checked; only the duplicates file matters here.
    importa(FonteXml::gera({p1, p1}));
    QVERIFY(QFile::exists(m_ctx->ArqErrosDuplicacoes));
    QFile f(m_ctx->ArqErrosDuplicacoes);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The file is read as Windows-1252, and records are split on CRLF with empty pieces dropped.
    const QStringList linhas = fromWindows1252(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(linhas.size(), 2); // the header and the one duplicate
    // One ";" after the item and one after each of the product's values.
    QCOMPARE(linhas.at(1).count(QLatin1Char(';')), int(FonteXml::produto(1).count(QStringLiteral("</"))));
    // The '|' and the line break inside the value each turned into spaces: "Sedã | modelo" gives
    // three spaces and the CR LF gives two.
    QVERIFY2(linhas.at(1).contains(QStringLiteral("Sedã   modelo  000001")), qPrintable(linhas.at(1)));
    QVERIFY(!linhas.at(1).contains(QLatin1Char('\n')));
}

// Esc confirmed at the product where it is polled: the products before it stay in the grid, nothing is saved, the
// run ends cancelled, and the bar last showed the product where it stopped. Both readers, at the start and midway.
void TestImportaXml::escCancels_data() {
    QTest::addColumn<int>("produtos");
    QTest::addColumn<int>("noProduto");
    QTest::addColumn<bool>("leitorDeFluxo"); // a prefixed namespace on the root: the stream reader reads the file
    // Esc is confirmed at the product whose poll number matches. With 5 products and Esc at 2,
    // only product 1 stays.
    QTest::newRow("second product") << 5 << 2 << false;
    QTest::newRow("midway") << 600 << 300 << false;
    QTest::newRow("midway, stream reader") << 600 << 300 << true;
}

void TestImportaXml::escCancels() {
    QFETCH(int, produtos);
    QFETCH(int, noProduto);
    QFETCH(bool, leitorDeFluxo);
    QByteArray fonte = FonteXml::gera(produtos);
    // The exact root start tag written by the generator gets a prefixed namespace, which sends the
    // file to the stream reader.
    if (leitorDeFluxo)
        fonte.replace("<enviRUDK versao=\"1.00\">", "<enviRUDK versao=\"1.00\" xmlns:x=\"urn:exemplo\">");
    m_user->escapeAtPoll = noProduto;
    const TResultadoImportacao r = importa(fonte);
    // Polls equal to the product number show one poll per product and none after the cancellation.
    QCOMPARE(m_user->polls, noProduto); // no poll after the cancellation
    // One question comes before the Esc. The second is the cancel confirmation that the default
    // "yes" accepts.
    QCOMPARE(m_user->questions.size(), 2);
    QCOMPARE(m_user->questions.value(1), QStringLiteral("Confirma cancelamento?"));
    QVERIFY(!r.sucesso);
    QVERIFY(!r.tabelaGravada);
    QVERIFY(m_ctx->ProcessoFonte.interrompido);
    QVERIFY(!QFile::exists(m_ctx->Parametros.TabelasCarga_xml));
    QCOMPARE(m_ctx->dm->cdsDados.recordCount(), noProduto - 1);
    QCOMPARE(r.statusFinal, QStringLiteral("Importação concluída com inconsistências"));
    // The bar's last value before it was hidden.
    QCOMPARE(m_user->progresses.last(), std::make_pair(0, 0));
    // Searches from the end for the last progress value with a non-zero total, skipping the (0, 0)
    // that hides the bar.
    const auto mostrado = std::find_if(m_user->progresses.crbegin(), m_user->progresses.crend(),
                                       [](const std::pair<int, int>& p) { return p.second > 0; });
    QVERIFY(mostrado != m_user->progresses.crend());
    // The bar showed the product where Esc was confirmed, out of all products, not the number of
    // rows kept.
    QCOMPARE(*mostrado, std::make_pair(noProduto, produtos));
}

// However seldom the bar moves on a long source, it starts at 0 and shows the last product read and the last row
// written before it is hidden.
void TestImportaXml::progressEndsWhereTheRunDoes() {
    // A long source, so the bar moves seldom and only the end points can be pinned.
    const int produtos = 3000;
    const TResultadoImportacao r = importa(FonteXml::gera(produtos));
    QVERIFY(r.tabelaGravada);
    const QList<std::pair<int, int>>& barra = m_user->progresses;
    QVERIFY(!barra.isEmpty());
    QCOMPARE(barra.last(), std::make_pair(0, 0));
    // The product loop, then the table's writing: each from 0 to every row, each ending hidden (the bar hidden
    // before, while the run prepared).
    QList<std::pair<int, int>> limites;
    // Keeps only the start and end points of each stretch, and hidden values after the first
    // stretch starts.
    for (qsizetype i = 0; i < barra.size(); ++i)
        if ((barra.at(i).first == 0 || barra.at(i).first == barra.at(i).second) &&
            (!limites.isEmpty() || barra.at(i).second > 0))
            limites << barra.at(i);
    // Products 0 to 3000, hidden; then rows 0 to 3000, hidden.
    const QList<std::pair<int, int>> esperados{{0, produtos}, {produtos, produtos}, {0, 0},
                                               {0, produtos}, {produtos, produtos}, {0, 0}};
    QCOMPARE(limites, esperados);
    // Never backwards within a stretch.
    for (qsizetype i = 1; i < barra.size(); ++i)
        if (barra.at(i).second == barra.at(i - 1).second && barra.at(i).second > 0)
            QVERIFY(barra.at(i).first >= barra.at(i - 1).first);
}

// A source far longer than the pieces the reader is fed, with a long stretch after the root element: read whole
// or in pieces, the outcome is the same, and content after the root is judged as in a whole reading.
void TestImportaXml::longSourceReadInPieces_data() {
    QTest::addColumn<QString>("depoisDaRaiz");
    QTest::addColumn<bool>("aceito");
    // 300 KiB of comment or blanks after the root, far more than one piece fed to the reader.
    const QString comentario = QStringLiteral("<!--") + QString(300 * 1024, 'x') + QStringLiteral("-->\r\n");
    const QString brancos = QString(300 * 1024, ' ') + QStringLiteral("\r\n");
    QTest::newRow("line break only") << QStringLiteral("\r\n") << true;
    QTest::newRow("long comment") << comentario << true;
    QTest::newRow("long blank stretch and a comment") << brancos + QStringLiteral("<!-- fim -->") << true;
    QTest::newRow("element after a long comment") << comentario + QStringLiteral("<extra/>\r\n") << false;
    QTest::newRow("element after a long blank stretch") << brancos + QStringLiteral("<extra/>\r\n") << false;
    QTest::newRow("text after a long blank stretch") << brancos + QStringLiteral("sobra") << false;
}

void TestImportaXml::longSourceReadInPieces() {
    QFETCH(QString, depoisDaRaiz);
    QFETCH(bool, aceito);
    const int produtos = 2000;
    QByteArray fonte = FonteXml::gera(produtos);
    QVERIFY(fonte.endsWith("</enviRUDK>\r\n"));
    // Removes the CRLF after the root's end tag, so the test's own text follows it directly.
    fonte.chop(2);
    fonte += toWindows1252(depoisDaRaiz);

    // What a reader given the whole text says about it.
    QXmlStreamReader inteiro(fromWindows1252(fonte));
    while (!inteiro.atEnd())
        inteiro.readNext();
    QCOMPARE(inteiro.hasError(), !aceito);

    const TResultadoImportacao r = importa(fonte);
    QCOMPARE(r.sucesso, aceito);
    if (aceito) {
        QCOMPARE(m_ctx->dm->cdsDados.recordCount(), produtos);
        // The last product must be present and intact, which shows that the final piece before the
        // long tail was read.
        QVERIFY(m_ctx->dm->cdsDados.locate(QStringLiteral("CPROD"), QStringLiteral("P002000")));
        QCOMPARE(m_ctx->dm->cdsDados.text("XPROD"), QStringLiteral("Sedã modelo 002000 1.6 flex"));
    } else {
        QCOMPARE(m_ctx->dm->cdsDados.recordCount(), 0);
        // The refusal must give the reference reader's message and position, in the form "(linha
        // L, coluna C)".
        QCOMPARE(r.erroLeitura,
                 inteiro.errorString() +
                     QStringLiteral(" (linha %1, coluna %2)").arg(inteiro.lineNumber()).arg(inteiro.columnNumber()));
    }
}

// Shapes no real source has, which made the reader recurse until the stack ran out or spend time growing with the
// square of their size: refused with a message, before anything is imported.
void TestImportaXml::hostileShapeRefused_data() {
    QTest::addColumn<QString>("cabecalho");
    QTest::addColumn<QStringList>("produtos");
    QTest::addColumn<QString>("motivo");
    // 100,000 nested elements inside the name, far above the 256-level limit named in the message.
    const int fundo = 100000;
    QTest::newRow("elements 100,000 deep inside the declarant's name")
        << FonteXml::cabeca(FonteXml::Cnpj, FonteXml::Iest,
                            QString("<a>").repeated(fundo) + QString("</a>").repeated(fundo))
        << QStringList{FonteXml::produto(1)} << QStringLiteral("aninhados em mais de 256 níveis");
    // 300 levels inside one product's description: just above the 256 limit, and inside the
    // product list.
    QTest::newRow("elements 300 deep inside a product's description")
        << FonteXml::cabeca()
        << QStringList{FonteXml::produto(1).replace(QStringLiteral("Sedã"),
                                                    QString("<b>").repeated(300) + QString("</b>").repeated(300))}
        << QStringLiteral("aninhados em mais de 256 níveis");
    // 100,000 attributes on product 2 alone. Product 1 stays normal, so the refusal is not limited
    // to the first product.
    QString atributos;
    for (int i = 0; i < 100000; ++i)
        atributos += QStringLiteral(" a%1=\"%1\"").arg(i);
    QTest::newRow("a product with 100,000 attributes")
        << FonteXml::cabeca()
        << QStringList{FonteXml::produto(1),
                       FonteXml::produto(2).replace(QStringLiteral("<produto>"), "<produto" + atributos + ">")}
        << QStringLiteral("mais de 256 atributos");
}

void TestImportaXml::hostileShapeRefused() {
    QFETCH(QString, cabecalho);
    QFETCH(QStringList, produtos);
    QFETCH(QString, motivo);
    const TResultadoImportacao r = importa(FonteXml::gera(produtos, cabecalho));
    QVERIFY(!r.sucesso);
    QVERIFY(!r.tabelaGravada);
    QCOMPARE(m_user->messages.size(), 1);
    QVERIFY2(m_user->messages.first().contains(motivo), qPrintable(m_user->messages.first()));
    // The read error returned in the result is the same text as the single message.
    QCOMPARE(r.erroLeitura, m_user->messages.first());
    QCOMPARE(m_ctx->dm->cdsDados.recordCount(), 0);
}

// A broken source is refused with the stream reader's own words and place, wherever the break is, and nothing is
// imported.
void TestImportaXml::brokenSourceReportedAsByTheStreamReader_data() {
    QTest::addColumn<QString>("de");
    QTest::addColumn<QString>("para");
    // Each row changes one spot in a 1,000-product source, from early products to the end of the
    // document.
    QTest::newRow("mismatched end tag in product 700") << "<cProd>P000700</cProd>"
                                                       << "<cProd>P000700</cprod>";
    QTest::newRow("unknown entity in product 3") << "<uCOM>UN</uCOM><uTrib>UN</uTrib><vUnTrib>50003"
                                                 << "<uCOM>&un;</uCOM><uTrib>UN</uTrib><vUnTrib>50003";
    QTest::newRow("attribute without quotes") << "<produto><va_ac>VA</va_ac><cProd>P000010<"
                                              << "<produto x=1><va_ac>VA</va_ac><cProd>P000010<";
    QTest::newRow("undeclared namespace prefix") << "<cProd>P000020</cProd>"
                                                 << "<p:cProd>P000020</p:cProd>";
    QTest::newRow("control character") << "<xProd>Sedã modelo 000030"
                                       << "<xProd>Sedã\u0001modelo 000030";
    // Removing the list's end tag leaves it open until the root closes.
    QTest::newRow("list never closed") << "</listaProdutos>"
                                       << "";
    QTest::newRow("second root") << "</enviRUDK>\r\n"
                                 << "</enviRUDK>\r\n<enviRUDK/>";
}

void TestImportaXml::brokenSourceReportedAsByTheStreamReader() {
    QFETCH(QString, de);
    QFETCH(QString, para);
    QString texto = fromWindows1252(FonteXml::gera(1000));
    QVERIFY(texto.contains(de));
    // Only the first occurrence of `de` is replaced, so one spot changes and the rest of the
    // source stays valid.
    texto.replace(texto.indexOf(de), de.size(), para);
    const QByteArray fonte = toWindows1252(texto);

    // The reference reader reads the text before encoding. The import must report its exact
    // message and position.
    QXmlStreamReader inteiro(texto);
    while (!inteiro.atEnd())
        inteiro.readNext();
    QVERIFY(inteiro.hasError());

    const TResultadoImportacao r = importa(fonte);
    QVERIFY(!r.sucesso);
    QCOMPARE(r.erroLeitura,
             inteiro.errorString() +
                 QStringLiteral(" (linha %1, coluna %2)").arg(inteiro.lineNumber()).arg(inteiro.columnNumber()));
    QCOMPARE(m_user->messages, QStringList{r.erroLeitura});
    QCOMPARE(m_ctx->dm->cdsDados.recordCount(), 0);
    // A broken source shows no report body: the refusal comes as the single message.
    QVERIFY(corpoRelatorio().isEmpty());
}

// A namespace declaration on a product is no attribute of it: the product is the same product without it.
void TestImportaXml::namespaceDeclarationLeftOutOfTheDigest() {
    const QString p1 = FonteXml::produto(1);
    QString comNamespace = p1;
    // A default namespace declaration on the second product, otherwise a copy of the first.
    comNamespace.replace(QStringLiteral("<produto>"), QStringLiteral("<produto xmlns=\"urn:exemplo\">"));
    const TResultadoImportacao r = importa(FonteXml::gera({p1, comNamespace}));
    QVERIFY(r.sucesso);
    // One row and a duplicate line for item 2: the declaration did not make the product differ.
    QCOMPARE(m_ctx->dm->cdsDados.recordCount(), 1);
    QVERIFY(corpoRelatorio().value(0).startsWith(PadL("Duplicado ->", 15) + "Item      2 - | VA|P000001|"));
}

// The file's bytes are Windows-1252 whether or not it uses the characters in which that code page differs from
// ISO-8859-1 (0x80 to 0x9F), and wherever the first of them stands.
void TestImportaXml::windows1252Characters_data() {
    QTest::addColumn<QString>("descricao");
    QTest::addColumn<int>("produto");
    QTest::newRow("ISO-8859-1 accents only") << QStringLiteral("Sedã Ação Índio") << 1;
    QTest::newRow("euro sign, dash and quotes") << QStringLiteral("Sedã € 5 – “flex” ‰") << 1;
    QTest::newRow("euro sign in product 1500") << QStringLiteral("Sedã € 5") << 1500;
}

void TestImportaXml::windows1252Characters() {
    QFETCH(QString, descricao);
    QFETCH(int, produto);
    QStringList produtos;
    // 2,000 products, so a changed product can stand far into the file, as in the product-1500
    // row.
    for (int i = 1; i <= 2000; ++i)
        produtos << FonteXml::produto(i);
    QString& p = produtos[produto - 1];
    // The list holds QStrings and `p` is a reference into it, so replacing the description changes
    // the product that gera receives.
    p.replace(QRegularExpression(QStringLiteral("<xProd>[^<]*</xProd>")),
              QStringLiteral("<xProd>") + descricao + QStringLiteral("</xProd>"));
    const TResultadoImportacao r = importa(FonteXml::gera(produtos));
    QVERIFY(r.sucesso);
    QCOMPARE(m_ctx->dm->cdsDados.recordCount(), 2000);
    // "<produto><va_ac>VA</va_ac><cProd>" has 33 characters, so mid(33, 7) is the product code,
    // such as "P001500".
    QVERIFY(m_ctx->dm->cdsDados.locate(QStringLiteral("CPROD"), FonteXml::produto(produto).mid(33, 7)));
    QCOMPARE(m_ctx->dm->cdsDados.text("XPROD"), descricao);
}

// Everything an import leaves: its result, the report's lines, the duplicates file and every row in order.
QStringList TestImportaXml::desfecho(const TResultadoImportacao& r) const {
    // The result flags, the status, the read error and the error and duplicate counts come first,
    // followed by the report body.
    QStringList tudo{QString::number(r.sucesso), r.statusFinal, r.erroLeitura,
                     QString::number(m_ctx->ProcessoFonte.erros), QString::number(m_ctx->ProcessoFonte.duplicatas)};
    tudo << corpoRelatorio();
    QFile duplicados(m_ctx->ArqErrosDuplicacoes);
    // The duplicates file is added only when it exists and opens. It is read as Latin-1, so both
    // runs are decoded the same way.
    if (duplicados.open(QIODevice::ReadOnly))
        tudo << QString::fromLatin1(duplicados.readAll());
    return tudo << FonteXml::linhasDaTabela(m_ctx->dm->cdsDados);
}

// The outcome of `fonte` read by the stream reader, which stores one product after the other: a prefixed namespace
// on the root sends the file to it.
QStringList TestImportaXml::desfechoDeUmaPassada(const QByteArray& fonte) {
    QByteArray comNamespace = fonte;
    // The same root replacement as escCancels: the root must be exactly as the generator writes
    // it, or nothing changes and both runs use the same reader.
    comNamespace.replace("<enviRUDK versao=\"1.00\">", "<enviRUDK versao=\"1.00\" xmlns:x=\"urn:exemplo\">");
    // Cleared so that a report from the first import cannot appear in the second outcome when the
    // second shows none.
    m_relatorio.clear();
    return desfecho(importa(comNamespace));
}

// Long sources with findings in late stretches of the product list, read as usual and read by the stream reader
// (a prefixed namespace on the root), which stores one product after the other: the same report, duplicates and
// rows, also when the error limit stops the run in the middle of a product far into the list.
void TestImportaXml::sameOutcomeAsASinglePass_data() {
    QTest::addColumn<QStringList>("produtos");
    QTest::addColumn<int>("linhas"); // rows expected
    QStringList achados;
    for (int i = 1; i <= 700; ++i)
        achados << FonteXml::produto(i);
    // Product 650 gets an invalid pot and product 400 an invalid start date.
    achados[649].replace(QStringLiteral("<pot>120</pot>"), QStringLiteral("<pot>x</pot>"));
    achados[399].replace(QStringLiteral("<INIC_TAB>2026-03-01</INIC_TAB>"), QStringLiteral("<INIC_TAB>26</INIC_TAB>"));
    // Position 521 repeats product 520, and position 699 repeats product 3. Of 700 products, 698
    // rows remain, so the products with findings are still posted.
    achados[520] = achados[519];
    achados[698] = achados[2];
    // An attribute on product 700, at the end of the list.
    achados[699].replace(QStringLiteral("<produto>"), QStringLiteral("<produto id=\"x\">"));
    QTest::newRow("findings and duplicates in late stretches") << achados << 698;

    QStringList limite;
    for (int i = 1; i <= 700; ++i) {
        QString p = FonteXml::produto(i);
        p.replace(QStringLiteral("<pot>120</pot>"), QStringLiteral("<pot>x</pot>"));
        // Product 1 has one error and every other product two, so the total stays odd and the
        // 1,000th error falls on the first bad value of a product.
        if (i > 1)
            p.replace(QStringLiteral("<cilin>1600</cilin>"), QStringLiteral("<cilin>y</cilin>"));
        limite << p;
    }
    // A duplicate before the stop, so the duplicates file and counts are also compared at the
    // limit.
    limite[99] = limite[98]; // a duplicate before the stop
    QTest::newRow("error limit inside a product, inside a stretch") << limite << 501;
}

void TestImportaXml::sameOutcomeAsASinglePass() {
    QFETCH(QStringList, produtos);
    QFETCH(int, linhas);
    const QByteArray fonte = FonteXml::gera(produtos);
    // First the usual reading, then the stream reader. The row count is checked after each, and
    // the two outcomes must be equal.
    const TResultadoImportacao r = importa(fonte);
    QCOMPARE(m_ctx->dm->cdsDados.recordCount(), linhas);
    const QStringList emFatias = desfecho(r);

    const QStringList umaPassada = desfechoDeUmaPassada(fonte);
    QCOMPARE(m_ctx->dm->cdsDados.recordCount(), linhas);
    QCOMPARE(emFatias, umaPassada);
}

// Long sources whose product list is read in pieces cut before product start tags, with shapes that put a cut where
// it cannot stand (inside a comment, before a second list) or a list's surroundings the pieces never see: the same
// outcome as the stream reader's single pass.
void TestImportaXml::sameOutcomeWhereverTheListIsCut_data() {
    QTest::addColumn<QString>("fonte");
    QTest::addColumn<int>("linhas"); // rows expected
    const QString limpa = fromWindows1252(FonteXml::gera(2000));
    // The start of product 501, used as an insertion point in the middle of the list.
    const QString p501 = QStringLiteral("<produto><va_ac>VA</va_ac><cProd>P000501<");
    const QString fimDaLista = QStringLiteral("</listaProdutos>\r\n");
    QString t = limpa;
    // A comment with 10,000 lines that look like products: none of them may become a row.
    t.insert(t.indexOf(p501),
             "<!--" + QStringLiteral("<produto><cProd>x</cProd></produto>\r\n").repeated(10000) + "-->\r\n");
    QTest::newRow("product tags inside a long comment in the list") << t << 2000;

    t = limpa;
    const QRegularExpression grupo(QStringLiteral("<dadosDeclarante>.*</dadosDeclarante>\r\n"));
    const QString textoDoGrupo = grupo.match(t).captured();
    QVERIFY(!textoDoGrupo.isEmpty());
    // Moves the declarant group from before the list to after it.
    t.remove(textoDoGrupo);
    t.insert(t.indexOf(fimDaLista) + fimDaLista.size(), textoDoGrupo);
    QTest::newRow("declarant group after the list") << t << 2000;

    t = limpa;
    // A comment after the list names the list's end tag.
    t.insert(t.indexOf(fimDaLista) + fimDaLista.size(), QStringLiteral("<!-- </listaProdutos> -->\r\n"));
    QTest::newRow("list's end tag named in a comment after it") << t << 2000;

    t = limpa;
    // A second list after the first, holding product 3000. The expected 2,000 rows show that it
    // adds nothing.
    t.insert(t.indexOf(fimDaLista) + fimDaLista.size(),
             QStringLiteral("<listaProdutos>\r\n") + FonteXml::produto(3000) + fimDaLista);
    QTest::newRow("a second list of the same name") << t << 2000;

    t = limpa;
    // Products 2, 5, ..., 2000 (667 of them) are renamed to <item>. The first replacement covers
    // the 9 characters of "<produto>", and the second covers the 10 of the next "</produto>". The
    // expected rows are still 2,000.
    for (int n = 2; n <= 2000; n += 3) {
        const QString de = QStringLiteral("<produto><va_ac>VA</va_ac><cProd>P%1<").arg(n, 6, 10, QLatin1Char('0'));
        const qsizetype em = t.indexOf(de);
        QVERIFY(em > 0);
        t.replace(em, 9, QStringLiteral("<item>"));
        t.replace(t.indexOf(QStringLiteral("</produto>"), em), 10, QStringLiteral("</item>"));
    }
    QTest::newRow("products under two names") << t << 2000;
}

void TestImportaXml::sameOutcomeWhereverTheListIsCut() {
    QFETCH(QString, fonte);
    QFETCH(int, linhas);
    // The fixtures are QStrings, so they are encoded to the file's Windows-1252 bytes before
    // importing.
    const QByteArray bytes = toWindows1252(fonte);
    const TResultadoImportacao r = importa(bytes);
    QCOMPARE(m_ctx->dm->cdsDados.recordCount(), linhas);
    const QStringList emPedacos = desfecho(r);
    QCOMPARE(emPedacos, desfechoDeUmaPassada(bytes));
}

// A source replaced after its name and digest were shown, while the confirmation was pending, is imported as it is
// then: the same outcome as importing the replacement directly, whatever was read of the file before.
void TestImportaXml::sourceReplacedBeforeConfirmationReadAnew_data() {
    QTest::addColumn<QByteArray>("depois");
    QTest::addColumn<int>("linhas"); // rows expected
    // The replacement can be longer, shorter, or broken partway through, so rows counted from the
    // first reading would show.
    QTest::newRow("more products") << FonteXml::gera(2500) << 2500;
    QTest::newRow("fewer products") << FonteXml::gera(1500) << 1500;
    QByteArray quebrada = FonteXml::gera(2000);
    // A mismatched end tag in product 700 makes the replacement unreadable: no rows.
    quebrada.replace("P000700</cProd>", "P000700</cProdX>");
    QTest::newRow("broken in product 700") << quebrada << 0;
}

void TestImportaXml::sourceReplacedBeforeConfirmationReadAnew() {
    QFETCH(QByteArray, depois);
    QFETCH(int, linhas);
    const QString caminho = m_ctx->DirImportacao + "/" + nomeFonte();
    // The hook overwrites the source after it is shown and before the confirmation. The outcome
    // must match a direct import of the replacement.
    const TResultadoImportacao r =
        importa(FonteXml::gera(2000), {}, [&] { QVERIFY(FonteXml::grava(caminho, depois)); });
    QCOMPARE(m_ctx->dm->cdsDados.recordCount(), linhas);
    const QStringList trocada = desfecho(r);
    // Cleared so that the direct import starts with no report text left from the first run.
    m_relatorio.clear();
    QCOMPARE(trocada, desfecho(importa(depois)));
}

// Generates main, which runs every private slot, with init and cleanup around each test function
// and data row.
QTEST_MAIN(TestImportaXml)
#include "TestImportaXml.moc"
