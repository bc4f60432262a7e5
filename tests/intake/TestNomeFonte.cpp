/*
 * Checks the source-file name rules against a fixed day. Each row of the table gives a name, the
 * extension in capitals, the production flag and the letter-mode flag, and expects the finding
 * text, which is empty when the name passes. The other slots check three things: when the letter
 * mode applies, how the search pattern and the name without extension are built, and how the
 * current period is taken from the given day.
 */
#include "uNomeFonte.h"

#include <QtTest>

// The name checks of a chosen source file, one case per check and per edge of the date rules.
class TestNomeFonte : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void checks_data();
    void checks();
    void letterModeNeedsP2And34();
    void pattern();
    void period();
};

namespace {
// Passed to every check as the current day, so the year limits and the period do not move with the
// machine's clock.
const QDate Hoje(2026, 3, 28);
// The year in this text is written out, so it must stay the year of Hoje; %1 takes the whole file
// name, as in the other findings.
const QString Futuro = QStringLiteral("Ano de referência no arquivo-fonte (%1) é maior que o ano atual (2026)!");
} // namespace

void TestNomeFonte::checks_data() {
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("formato");
    QTest::addColumn<bool>("producao");
    QTest::addColumn<bool>("letra");
    QTest::addColumn<QString>("esperado");

    // f1, f3, f4 and f10 are findings whose text does not carry the file name, so each can be
    // shared by several rows.
    const QString f1 = QStringLiteral(
        "O nome do arquivo é de tamanho compatível com o modo de \"identificador adicional diário\" mas deveria trazer "
        "como qualificador um dos caracteres alfabéticos contidos neste conjunto: {A..Z}, para diferenciar eventuais "
        "listas geradas no mesmo dia !\n\nEx: KVT_P_25_12345678901234_20260301_D.xml");
    const QString f3 = QStringLiteral("A posição 24 no nome do arquivo-fonte deve corresponder a um \"underline\" "
                                      "utilizado como separador da expressão CNPJ e da data de referência!");
    const QString f4 = QStringLiteral(
        "Data de referência do arquivo-fonte deve conter somente dígitos no formato de AAAAMMDD (ano, mês e dia)");
    const QString f10 = QStringLiteral(
        "A data de referência da importação no arquivo-fonte deve estar no formato AAAAMMDD (ano, mes e dia)!");
    auto dia = [](const QString& nome, const char* faixa) {
        return QStringLiteral("Dia de referência no arquivo-fonte (%1) deve estar contido no intervalo: %2. Use o "
                              "formato AAAAMMDD.")
            .arg(nome, QLatin1String(faixa));
    };
    // This prefix is 24 characters, the 24th being the separator f3 asks for. With an eight-digit
    // date the name without extension is 32 characters, and with _D after the date it is 34.
    const QString base = QStringLiteral("KVT_P_25_12345678000159_");

    QTest::newRow("clean") << base + "20260328.xml"
                           << ".XML" << true << false << QString();
    QTest::newRow("2024 in production") << base + "20240615.xml"
                                        << ".XML" << true << false
                                        << QStringLiteral("Ano de referência no arquivo-fonte (%1) é menor que 2025 "
                                                          "(parâmetro de implantação deste aplicativo)!\n\nPermitido "
                                                          "em modo \"Homologação\"")
                                               .arg(base + "20240615.xml");
    // The lower year limit holds only in production, so the same name passes in test mode; a year
    // after Hoje's fails in both modes, as the next two rows show.
    QTest::newRow("2024 in test mode") << base + "20240615.xml"
                                       << ".XML" << false << false << QString();
    QTest::newRow("next year, test mode") << base + "20270101.xml"
                                          << ".XML" << false << false << Futuro.arg(base + "20270101.xml");
    QTest::newRow("next year, production") << base + "20270101.xml"
                                           << ".XML" << true << false << Futuro.arg(base + "20270101.xml");
    // The checker's February range is 01..29 here, so day 29 passes and day 30 gets that range in
    // its finding.
    QTest::newRow("29 February") << base + "20260229.txt"
                                 << ".TXT" << true << false << QString();
    QTest::newRow("30 February") << base + "20260230.txt"
                                 << ".TXT" << true << false << dia(base + "20260230.txt", "01..29");
    QTest::newRow("31 April") << base + "20260431.txt"
                              << ".TXT" << true << false << dia(base + "20260431.txt", "01..30");
    QTest::newRow("32 January") << base + "20260132.txt"
                                << ".TXT" << true << false << dia(base + "20260132.txt", "01..31");
    QTest::newRow("month 13") << base + "20261301.txt"
                              << ".TXT" << true << false
                              << QStringLiteral("Mês de referência no arquivo-fonte (%1) deve estar contido no "
                                                "intervalo: 01..12. Use o formato AAAAMMDD.")
                                     .arg(base + "20261301.txt");
    // Split as AAAAMMDD these digits give year 0103 and month 20, yet the finding is the format
    // one, not the month-range one that month 13 gets.
    QTest::newRow("day-first") << base + "01032026.xml"
                               << ".XML" << true << false
                               << QStringLiteral("Data de referência do arquivo-fonte (%1) deve estar no formato de "
                                                 "AAAAMMDD (ano, mês e dia)")
                                      .arg(base + "01032026.xml");
    // In letter mode the two characters after the date must be an underscore and a capital letter;
    // a lower-case letter or a digit gets f1. With letter mode off, extra characters there are not
    // checked, as the XY row shows.
    QTest::newRow("P2 letter D") << base + "20260301_D.xml"
                                 << ".XML" << true << true << QString();
    QTest::newRow("P2 letter d") << base + "20260301_d.xml"
                                 << ".XML" << true << true << f1;
    QTest::newRow("P2 digit") << base + "20260301_1.xml"
                              << ".XML" << true << true << f1;
    QTest::newRow("not P2, XY") << base + "20260301XY.xml"
                                << ".XML" << true << false << QString();
    // Only the doubling that matches the given extension's case is reported as two extensions; the
    // lower-case doubling gets the digits-only finding f4 instead.
    QTest::newRow("doubled upper") << base + "2026.XML.XML"
                                   << ".XML" << true << false
                                   << QStringLiteral(
                                          "O nome do arquivo contém 2 extensões concatenadas (.XML.XML). Uma "
                                          "provavelmente oculta por configuração de exibição dos arquivos "
                                          "na pasta!");
    QTest::newRow("doubled lower") << base + "2026.xml.xml"
                                   << ".XML" << true << false << f4;
    QTest::newRow("no separator") << QStringLiteral("KVT_P_25_12345678000159X20260328.xml") << ".XML" << true << false
                                  << f3;
    // A blank gets past the digits-only check f4, as the row name says, and is caught by the later
    // format check f10; a letter is already caught by f4.
    QTest::newRow("blank in day passes 4") << base + "2026031 .xml"
                                           << ".XML" << true << false << f10;
    QTest::newRow("blank in year") << base + "20 60301.xml"
                                   << ".XML" << true << false << f10;
    QTest::newRow("letter") << base + "2026A301.xml"
                            << ".XML" << true << false << f4;
}

void TestNomeFonte::checks() {
    QFETCH(QString, nome);
    QFETCH(QString, formato);
    QFETCH(bool, producao);
    QFETCH(bool, letra);
    QFETCH(QString, esperado);
    QCOMPARE(ChecaNomeArquivoFonte(nome, formato, producao, letra, Hoje), esperado);
}

// Letter mode needs layout P2 and a 34-character name without extension; a 32-character name under
// P2 is checked without it and passes.
void TestNomeFonte::letterModeNeedsP2And34() {
    const QString n34 = QStringLiteral("KVT_P_25_12345678000159_20260301_D.xml");
    const QString n32 = QStringLiteral("KVT_P_25_12345678000159_20260301.xml");
    QVERIFY(ModoIdentificadorAdicional("P2", n34, ".XML"));
    QVERIFY(!ModoIdentificadorAdicional("P1", n34, ".XML"));
    QVERIFY(!ModoIdentificadorAdicional("P2", n32, ".XML"));
    QCOMPARE(ChecaNomeArquivoFonte(n32, ".XML", true, ModoIdentificadorAdicional("P2", n32, ".XML"), Hoje), QString());
}

void TestNomeFonte::pattern() {
    // The pattern joins the fixed prefix, the letter, the year and the CNPJ, with a wildcard
    // before the extension; the name without extension drops .Xml although the extension is given
    // as .XML.
    QCOMPARE(PadraoArquivoFonte('P', "25", "12345678000159", ".XML"), QStringLiteral("KVT_P_25_12345678000159_*.XML"));
    QCOMPARE(NomeSemExtensao("KVT_P_25_12345678000159_20260301.Xml", ".XML"),
             QStringLiteral("KVT_P_25_12345678000159_20260301"));
}

void TestNomeFonte::period() {
    // The file's date is in 2024, yet the period starts at midnight on the first day of Hoje's
    // month and ends at that same instant. The extension comes back in lower case from a name
    // written in capitals.
    const TPeriodo p = RetornaPeriodoCorrente(QStringLiteral("KVT_P_25_12345678000159_20241231.XML"), Hoje);
    QCOMPARE(p.IniMes, QDateTime(QDate(2026, 3, 1), QTime(0, 0)));
    QCOMPARE(p.FimMes, p.IniMes);
    QCOMPARE(p.dsExtensaoFonte, QStringLiteral(".xml"));
}

QTEST_GUILESS_MAIN(TestNomeFonte)
#include "TestNomeFonte.moc"
