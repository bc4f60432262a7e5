/*
 * Pins the answers of the CNPJ, CPF, state, CEP, NURV and plate validators and a few formatters
 * from uValidacoes.h with data-driven QtTest tables. Each _data slot lists inputs with the
 * expected result, and its partner slot fetches one row at a time and compares. The cep and nurv
 * slots also check the conversion flag that the validator writes through an optional pointer. Both
 * CNPJ entry points run on one table, so they must agree row by row.
 */
#include "uValidacoes.h"

#include <QtTest>

class TestValidacoes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cnpj_data();
    void cnpj();
    void cpf_data();
    void cpf();
    void estado_data();
    void estado();
    void cep_data();
    void cep();
    void nurv_data();
    void nurv();
    void placa_data();
    void placa();
    void formatos();
};

// The check digits follow the CNPJ mod-11 rule. Weights 5,4,3,2,9,8,7,6,5,4,3,2 on 112223330001
// sum to 102, which leaves remainder 3, so the digit is 11−3 = 8. With the 8 appended and weights
// starting at 6, the sum is 120, remainder 10, digit 1, hence 81.
void TestValidacoes::cnpj_data() {
    QTest::addColumn<QString>("cnpj");
    QTest::addColumn<bool>("valid");
    QTest::newRow("numeric punctuated") << "11.222.333/0001-81" << true;
    QTest::newRow("numeric bare") << "11222333000181" << true;
    QTest::newRow("numeric last digit off") << "11.222.333/0001-82" << false;
    QTest::newRow("numeric first check digit off") << "11222333000191" << false;
    QTest::newRow("numeric body digit off") << "11222333000281" << false;
    QTest::newRow("alphanumeric punctuated") << "12.ABC.345/01DE-35" << true;
    QTest::newRow("alphanumeric bare") << "12ABC34501DE35" << true;
    QTest::newRow("alphanumeric all letters") << "ZZZZZZZZ000191" << true;
    QTest::newRow("alphanumeric mixed") << "A1B2C3D4E5F668" << true;
    QTest::newRow("alphanumeric last digit off") << "12ABC34501DE36" << false;
    QTest::newRow("alphanumeric letter off") << "12ABD34501DE35" << false;
    // Letters count only in upper case, and a letter in either check position fails.
    QTest::newRow("alphanumeric lower case") << "12.abc.345/01de-35" << false;
    QTest::newRow("letter as check digit") << "12ABC34501DE3A" << false;
    QTest::newRow("all zeros: check digits match") << "00000000000000" << true;
    // All ones fails on its check digits alone: the body's weighted sum is 58, remainder 3, so the
    // first check digit would have to be 8.
    QTest::newRow("all ones") << "11111111111111" << false;
    QTest::newRow("all letters equal") << "AAAAAAAAAAAAAA" << false;
    QTest::newRow("13 characters") << "1122233300018" << false;
    QTest::newRow("15 characters") << "112223330001811" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("blanks") << "              " << false;
    // The trailing É does not change the answer: the row expects the same result as the bare
    // number.
    QTest::newRow("accented letters dropped") << "11222333000181É" << true;
}

// TestaCgc is held to the same table, letters included.
void TestValidacoes::cnpj() {
    QFETCH(QString, cnpj);
    QFETCH(bool, valid);
    QCOMPARE(TestaCNPJAlfanumerico(cnpj), valid);
    QCOMPARE(TestaCgc(cnpj), valid);
}

// Weights 10 down to 2 on 529982247 sum to 295, remainder 9, digit 2. Weights 11 down to 2 on
// 5299822472 sum to 347, remainder 6, digit 5, hence 25.
void TestValidacoes::cpf_data() {
    QTest::addColumn<QString>("cpf");
    QTest::addColumn<bool>("valid");
    QTest::newRow("valid punctuated") << "529.982.247-25" << true;
    QTest::newRow("valid bare") << "52998224725" << true;
    QTest::newRow("valid other") << "12345678909" << true;
    // For 111111111 the sums 54 and 65 both leave remainder 10, giving check digits 1 and 1, so
    // this refusal cannot come from the check digits.
    QTest::newRow("repeated digit") << "111.111.111-11" << false;
    QTest::newRow("zeros") << "00000000000" << false;
    QTest::newRow("second digit off") << "529.982.247-26" << false;
    QTest::newRow("first digit off") << "529.982.247-35" << false;
    QTest::newRow("10 digits") << "5299822472" << false;
    QTest::newRow("12 digits") << "529982247250" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("letters") << "abcdefghijk" << false;
}

void TestValidacoes::cpf() {
    QFETCH(QString, cpf);
    QFETCH(bool, valid);
    QCOMPARE(TestaCPF(cpf), valid);
}

void TestValidacoes::estado_data() {
    QTest::addColumn<QString>("uf");
    QTest::addColumn<bool>("valid");
    QTest::newRow("empty") << "" << false;
    QTest::newRow("home state") << "QZ" << true;
    QTest::newRow("SP") << "SP" << true;
    QTest::newRow("BR") << "BR" << true;
    QTest::newRow("PN") << "PN" << true;
    QTest::newRow("lower case") << "sp" << false;
    // These rows pin that a single letter and separator fragments such as P-M and /-- pass like
    // whole codes, while lower case and XX do not.
    QTest::newRow("single letter passes the substring test") << "P" << true;
    QTest::newRow("separator run") << "P-M" << true;
    QTest::newRow("tail") << "/--" << true;
    QTest::newRow("unknown") << "XX" << false;
}

void TestValidacoes::estado() {
    QFETCH(QString, uf);
    QFETCH(bool, valid);
    QCOMPARE(ChecaEstado(uf), valid);
}

// Each state accepts a numeric range: QZ runs from 70000-000 to 76999-999, and AM leaves out the
// 69300-000 block that RR accepts. The shape must be five digits, a hyphen and three digits. A
// missing hyphen or a short suffix fails with the digits still converted, while a letter stops the
// conversion.
void TestValidacoes::cep_data() {
    QTest::addColumn<QString>("cep");
    QTest::addColumn<QString>("uf");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("converted");
    QTest::newRow("QZ lowest") << "70000-000"
                               << "QZ" << true << true;
    QTest::newRow("QZ highest") << "76999-999"
                                << "QZ" << true << true;
    QTest::newRow("QZ below") << "69999-999"
                              << "QZ" << false << true;
    QTest::newRow("QZ above") << "77000-000"
                              << "QZ" << false << true;
    QTest::newRow("QZ without hyphen") << "70040010"
                                       << "QZ" << false << true;
    QTest::newRow("SP in range") << "01310-100"
                                 << "SP" << true << true;
    QTest::newRow("SP out of range") << "20040-020"
                                     << "SP" << false << true;
    QTest::newRow("RS in range") << "90010-150"
                                 << "RS" << true << true;
    QTest::newRow("RS upper edge") << "99999-999"
                                   << "RS" << true << true;
    QTest::newRow("AM around RR") << "69400-000"
                                  << "AM" << true << true;
    QTest::newRow("AM gap is RR") << "69300-000"
                                  << "AM" << false << true;
    QTest::newRow("RR") << "69300-000"
                        << "RR" << true << true;
    QTest::newRow("unknown state") << "70000-000"
                                   << "XX" << false << true;
    QTest::newRow("lower-case state") << "70000-000"
                                      << "qz" << false << true;
    QTest::newRow("small number") << "00100-000"
                                  << "SP" << false << true;
    QTest::newRow("short suffix") << "70000-01"
                                  << "QZ" << false << true;
    QTest::newRow("empty") << ""
                           << "QZ" << false << false;
    QTest::newRow("letters in prefix") << "7A000-000"
                                       << "QZ" << false << false;
    QTest::newRow("letters in suffix") << "70000-0X0"
                                       << "QZ" << false << false;
}

void TestValidacoes::cep() {
    QFETCH(QString, cep);
    QFETCH(QString, uf);
    QFETCH(bool, valid);
    QFETCH(bool, converted);
    // ok starts opposite to the expected flag, so the next comparison passes only if ChecaCEP
    // wrote it; the last call shows the pointer is optional.
    bool ok = !converted;
    QCOMPARE(ChecaCEP(cep, uf, &ok), valid);
    QCOMPARE(ok, converted);
    QCOMPARE(ChecaCEP(cep, uf), valid);
}

// converted turns false only in the letter-in-body row; a letter in the check position, a blank, a
// wrong length or empty text all leave it true.
void TestValidacoes::nurv_data() {
    QTest::addColumn<QString>("nurv");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("converted");
    QTest::newRow("valid") << "12345674" << true << true;
    QTest::newRow("valid, products above 9") << "98765431" << true << true;
    QTest::newRow("check digit 10 becomes 0") << "00000000" << true << true;
    QTest::newRow("check digit off") << "12345675" << false << true;
    QTest::newRow("letter as check digit") << "1234567X" << false << true;
    QTest::newRow("7 characters") << "1234567" << false << true;
    QTest::newRow("9 characters") << "123456740" << false << true;
    QTest::newRow("blank") << "1234 674" << false << true;
    QTest::newRow("letter in body") << "12A45674" << false << false;
    QTest::newRow("empty") << "" << false << true;
}

void TestValidacoes::nurv() {
    QFETCH(QString, nurv);
    QFETCH(bool, valid);
    QFETCH(bool, converted);
    bool ok = !converted;
    QCOMPARE(TestaNURV(nurv, &ok), valid);
    QCOMPARE(ok, converted);
}

// Accepted shapes are three letters with four digits, or three letters, a digit, a letter up to J
// and two digits; K fails in that position. Surrounding blanks are ignored, lower case and hyphens
// fail, and seven zeros pass.
void TestValidacoes::placa_data() {
    QTest::addColumn<QString>("placa");
    QTest::addColumn<bool>("valid");
    QTest::newRow("old pattern") << "ABC1234" << true;
    QTest::newRow("national pattern") << "ABC1D23" << true;
    QTest::newRow("national J") << "ABC1J23" << true;
    QTest::newRow("national K") << "ABC1K23" << false;
    QTest::newRow("blanks around") << "  ABC1234 " << true;
    QTest::newRow("zeros") << "0000000" << true;
    QTest::newRow("lower case") << "abc1234" << false;
    QTest::newRow("hyphen") << "ABC-1234" << false;
    QTest::newRow("digit in letters") << "AB11234" << false;
    QTest::newRow("letter in digits") << "ABC12A4" << false;
    QTest::newRow("6 characters") << "ABC123" << false;
    QTest::newRow("empty") << "" << false;
}

void TestValidacoes::placa() {
    QFETCH(QString, placa);
    QFETCH(bool, valid);
    QCOMPARE(TestaPlaca(placa), valid);
}

void TestValidacoes::formatos() {
    // Fourteen characters get a / after the eighth and a - before the last two, without dots; any
    // other length comes back unchanged.
    QCOMPARE(FormataCNPJ(QStringLiteral("11222333000181")), QStringLiteral("11222333/0001-81"));
    QCOMPARE(FormataCNPJ(QStringLiteral("12ABC34501DE35")), QStringLiteral("12ABC345/01DE-35"));
    QCOMPARE(FormataCNPJ(QStringLiteral("1122233300018")), QStringLiteral("1122233300018"));
    QCOMPARE(FormataCNPJ(QString()), QString());
    // Eight digits are grouped 4.2.2 whether punctuated or not; other digit counts come back
    // without punctuation, so 87.03.2 gives 87032.
    QCOMPARE(formataNCM(QStringLiteral("8703.23.10")), QStringLiteral("8703.23.10"));
    QCOMPARE(formataNCM(QStringLiteral("87032310")), QStringLiteral("8703.23.10"));
    QCOMPARE(formataNCM(QStringLiteral("87.03.2")), QStringLiteral("87032"));
    QCOMPARE(formataNCM(QString()), QString());
    // Only QZ with 13 digits is split 9+4; SP, or 12 digits, stay as given. ChecaInscQZ accepts
    // empty text and any text.
    QCOMPARE(FormataINSC(QStringLiteral("1234567890123"), QStringLiteral("QZ")), QStringLiteral("123456789-0123"));
    QCOMPARE(FormataINSC(QStringLiteral("1234567890123"), QStringLiteral("SP")), QStringLiteral("1234567890123"));
    QCOMPARE(FormataINSC(QStringLiteral("123456789012"), QStringLiteral("QZ")), QStringLiteral("123456789012"));
    QVERIFY(ChecaInscQZ(QString()));
    QVERIFY(ChecaInscQZ(QStringLiteral("qualquer")));
}

QTEST_GUILESS_MAIN(TestValidacoes)
#include "TestValidacoes.moc"
