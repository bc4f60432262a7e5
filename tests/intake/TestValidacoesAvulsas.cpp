/*
 * Data-driven Qt tests pin down four standalone checks, each through a table of inputs and
 * expected results. Each _data slot declares its columns and rows, and the matching slot fetches
 * one row at a time and compares the function's result with it. The rows are the contract: they
 * fix which keys pass the check-digit test, when a string counts as one digit repeated, which
 * e-mail shapes are accepted, and how a decimal value is rewritten with a comma.
 */
#include "uValidacoesAvulsas.h"

#include <QtTest>

class TestValidacoesAvulsas : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void chaveNFe_data();
    void chaveNFe();
    void digitosReplicados_data();
    void digitosReplicados();
    void email_data();
    void email();
    void valorAjustado_data();
    void valorAjustado();
};

void TestValidacoesAvulsas::chaveNFe_data() {
    QTest::addColumn<QString>("chave");
    QTest::addColumn<bool>("valida");
    // The check digits of the valid keys were computed apart from the program.
    QTest::newRow("valid, remainder 8") << "35230801234567000190550010000001231000001233" << true;
    QTest::newRow("valid, remainder 2") << "43240109876543000123550020000456781123456789" << true;
    // These rows cover remainders that do not map straight to a digit. The failing row named
    // remainder 1 read as 10 shows that putting 1 where remainder 1 gives 0 is rejected.
    QTest::newRow("remainder 1 gives 0") << "35230801234567000190550010000001231000001250" << true;
    QTest::newRow("remainder 0 gives 0") << "35230801234567000190550010000001231000000040" << true;
    QTest::newRow("remainder 10 gives 1") << "35230801234567000190550010000001231000001241" << true;
    // Together with the fifteen-zeros row below, this row bounds a rule on runs of zeros: thirteen
    // in a row are accepted, fifteen are rejected.
    QTest::newRow("thirteen zeros in a row pass") << "35230801234567000190550010000000000000012318" << true;
    QTest::newRow("wrong check digit") << "35230801234567000190550010000001231000001234" << false;
    QTest::newRow("two digits swapped") << "35230801234567000190550010000001231000002133" << false;
    QTest::newRow("remainder 1 read as 10") << "35230801234567000190550010000001231000001251" << false;
    QTest::newRow("fifteen zeros") << "35230801234567000190550010000000000000000018" << false;
    // The key must be exactly 44 digits long, so one digit short or one digit over both fail.
    QTest::newRow("43 digits") << "3523080123456700019055001000000123100000123" << false;
    QTest::newRow("45 digits") << "352308012345670001905500100000012310000012330" << false;
    QTest::newRow("a letter") << "3523080123456700019055001000000123100000123A" << false;
    // Keys are not trimmed, so a leading blank makes the key invalid, unlike the trimmed text of
    // the repeated-digit check.
    QTest::newRow("blank in front") << " 35230801234567000190550010000001231000001233" << false;
    QTest::newRow("empty") << "" << false;
}

void TestValidacoesAvulsas::chaveNFe() {
    QFETCH(QString, chave);
    QFETCH(bool, valida);
    QCOMPARE(TestaChaveNFe(chave), valida);
}

void TestValidacoesAvulsas::digitosReplicados_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<int>("digitoInicial");
    QTest::addColumn<int>("tamanho");
    QTest::addColumn<bool>("replicado");
    // A row passes only when the trimmed text is exactly tamanho characters of one digit that is
    // not below digitoInicial. A digitoInicial of 1 excludes zeros, and 5 excludes 0 to 4.
    QTest::newRow("ones") << "11111111111" << 1 << 11 << true;
    QTest::newRow("nines") << "999" << 0 << 3 << true;
    QTest::newRow("zeros from 0") << "0000" << 0 << 4 << true;
    QTest::newRow("zeros from 1") << "0000" << 1 << 4 << false;
    QTest::newRow("below the first digit") << "4444" << 5 << 4 << false;
    QTest::newRow("at the first digit") << "5555" << 5 << 4 << true;
    QTest::newRow("blanks trimmed") << "  777 " << 1 << 3 << true;
    QTest::newRow("shorter") << "111" << 1 << 4 << false;
    QTest::newRow("longer") << "11111" << 1 << 4 << false;
    QTest::newRow("mixed digits") << "1121" << 1 << 4 << false;
    QTest::newRow("letters") << "aaaa" << 0 << 4 << false;
    // Empty text is never a repetition, even when the expected length is 0.
    QTest::newRow("empty, length 0") << "" << 0 << 0 << false;
}

void TestValidacoesAvulsas::digitosReplicados() {
    QFETCH(QString, texto);
    QFETCH(int, digitoInicial);
    QFETCH(int, tamanho);
    QFETCH(bool, replicado);
    QCOMPARE(RetornaDigitosReplicados(texto, digitoInicial, tamanho), replicado);
}

void TestValidacoesAvulsas::email_data() {
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("valido");
    // Accepted shapes have a name before @ and one or two dots after it, with the last dot not at
    // the end. A blank anywhere rejects the address.
    QTest::newRow("plain") << "fiscal@empresa.com" << true;
    QTest::newRow("two dots after @") << "fiscal@empresa.com.br" << true;
    QTest::newRow("dot before @") << "joao.silva@empresa.com.br" << true;
    QTest::newRow("one-letter name") << "a@b.c" << true;
    // A third dot after @ rejects the address, even though every part between the dots is
    // non-empty.
    QTest::newRow("three dots after @") << "fiscal@mail.empresa.com.br" << false;
    QTest::newRow("dots and comma after @") << "fiscal@empresa.com,br.x" << false;
    QTest::newRow("blank inside") << "fiscal @empresa.com" << false;
    QTest::newRow("no dot") << "fiscal@empresa" << false;
    QTest::newRow("no @") << "fiscal.empresa.com" << false;
    QTest::newRow("@ first") << "@empresa.com" << false;
    QTest::newRow("only dot is last") << "fiscal@empresa." << false;
    QTest::newRow("empty") << "" << false;
}

void TestValidacoesAvulsas::email() {
    QFETCH(QString, email);
    QFETCH(bool, valido);
    QCOMPARE(ValidaEmail(email), valido);
}

void TestValidacoesAvulsas::valorAjustado_data() {
    QTest::addColumn<QString>("valor");
    QTest::addColumn<QString>("esperado");
    // Either a point or a comma is read as the decimal separator. A number comes back with a
    // comma, two decimals and no thousands grouping, and 2.345 rounds up to 2,35.
    QTest::newRow("point") << "1.5"
                           << "1,50";
    QTest::newRow("comma") << "1,5"
                           << "1,50";
    QTest::newRow("whole") << "12"
                           << "12,00";
    QTest::newRow("rounded") << "2.345"
                             << "2,35";
    QTest::newRow("negative") << "-0.5"
                              << "-0,50";
    QTest::newRow("large, no thousands") << "1234567.8"
                                         << "1234567,80";
    // Text that is not one number comes back as given, except that a single point still becomes a
    // comma, as the a.b row shows. With two points nothing changes.
    QTest::newRow("two points stay") << "1.234.5"
                                     << "1.234.5";
    QTest::newRow("word keeps its comma") << "a.b"
                                          << "a,b";
    QTest::newRow("word") << "abc"
                          << "abc";
    // Empty input stays empty rather than becoming 0,00.
    QTest::newRow("empty") << ""
                           << "";
}

void TestValidacoesAvulsas::valorAjustado() {
    QFETCH(QString, valor);
    QFETCH(QString, esperado);
    QCOMPARE(RetornaFormatoDeValorAjustadoPorSeparador(valor), esperado);
}

QTEST_GUILESS_MAIN(TestValidacoesAvulsas)
#include "TestValidacoesAvulsas.moc"
