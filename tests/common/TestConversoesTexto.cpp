/*
 * Table-driven Qt tests for two text helpers. RetornaLimpaDescricaoNCM is expected to drop tabs,
 * pilcrows, CR and LF and keep every other character. Converte_UTF8_Ansi turns a string that holds
 * raw bytes, one per character, into decoded text. Each _data slot adds rows under named columns,
 * and the matching slot reads them back with QFETCH by those same names and types, so the two must
 * change together.
 */
#include "uConversoesTexto.h"

#include <QtTest>

namespace {
// A text holding the bytes one per character, as a file read without a code page gives them.
QString bytes(const QByteArray& b) {
    // fromLatin1 maps each byte to the character of the same code, so the converter receives
    // exactly the bytes written in the test rows.
    return QString::fromLatin1(b);
}
} // namespace

class TestConversoesTexto : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void limpaDescricao_data();
    void limpaDescricao();
    void utf8_data();
    void utf8();
};

void TestConversoesTexto::limpaDescricao_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("limpo");
    QTest::newRow("tab") << "Motor\t1.0"
                         << "Motor1.0";
    QTest::newRow("pilcrow") << QString::fromUtf8("Peças\u00B6 e acessórios")
                             << QString::fromUtf8("Peças e acessórios");
    QTest::newRow("CR LF") << "linha 1\r\nlinha 2"
                           << "linha 1linha 2";
    // Every occurrence is removed, not just the first, so a text made only of these four
    // characters becomes empty.
    QTest::newRow("all four together") << QString::fromUtf8("\t\u00B6\r\n") << "";
    QTest::newRow("other characters kept") << "a|b;c  d"
                                           << "a|b;c  d";
    QTest::newRow("empty") << ""
                           << "";
}

void TestConversoesTexto::limpaDescricao() {
    QFETCH(QString, texto);
    QFETCH(QString, limpo);
    QCOMPARE(RetornaLimpaDescricaoNCM(texto), limpo);
}

void TestConversoesTexto::utf8_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("convertido");
    QTest::addColumn<QString>("erro");
    QTest::newRow("ASCII unchanged") << bytes("Motor 1.0") << true << "Motor 1.0"
                                     << "";
    QTest::newRow("two-byte sequences") << bytes("Pe\xC3\xA7"
                                                 "as")
                                        << true << QString::fromUtf8("Peças") << "";
    QTest::newRow("three-byte sequence") << bytes("\xE2\x82\xAC 10") << true << QString::fromUtf8("€ 10") << "";
    QTest::newRow("mixed") << bytes("a\xC3\xA3o \xE2\x80\x93 b") << true << QString::fromUtf8("aão – b") << "";
    // A byte that starts no valid sequence but is followed by an ordinary character is kept as its
    // own character, and the call still succeeds.
    QTest::newRow("lone Latin-1 byte kept") << bytes("\xB0"
                                                     "C")
                                            << true << QString::fromUtf8("°C") << "";
    // On a bad sequence the output keeps only what was converted before it. The message gives the
    // 1-based position of the lead byte: here it is the third character, so "posição 3", and in
    // the next row it is the second, so "posição 2".
    QTest::newRow("malformed continuation stops")
        << bytes("ab\xC3(cd") << false << "ab" << QString::fromUtf8("Sequência UTF-8 inválida na posição 3");
    QTest::newRow("sequence cut at the end")
        << bytes("x\xE2\x82") << false << "x" << QString::fromUtf8("Sequência UTF-8 inválida na posição 2");
    // A surrogate is refused even though its bytes follow the three-byte pattern, and nothing
    // before it means the output is empty.
    QTest::newRow("surrogate refused") << bytes("\xED\xA0\x80") << false << ""
                                       << QString::fromUtf8("Sequência UTF-8 inválida na posição 1");
    QTest::newRow("empty") << "" << true << ""
                           << "";
}

void TestConversoesTexto::utf8() {
    QFETCH(QString, texto);
    QFETCH(bool, ok);
    QFETCH(QString, convertido);
    QFETCH(QString, erro);
    // saida starts non-empty so that the comparison proves the call overwrites it on every path,
    // including the rows that expect an empty result.
    QString saida = QStringLiteral("antes");
    // Starts empty, and rows that succeed expect it to stay that way.
    QString mensagem;
    QCOMPARE(Converte_UTF8_Ansi(texto, saida, &mensagem), ok);
    QCOMPARE(saida, convertido);
    QCOMPARE(mensagem, erro);
}

QTEST_GUILESS_MAIN(TestConversoesTexto)
#include "TestConversoesTexto.moc"
