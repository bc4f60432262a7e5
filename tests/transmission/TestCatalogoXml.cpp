#include "uCatalogoXml.h"

#include <QtTest>

class TestCatalogoXml : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void limpaCatalogo();
};

void TestCatalogoXml::limpaCatalogo() {
    TCatalogoXml c;
    c.CD_SEGMENTO = "25";
    c.CD_SEGMENTO_APLICADO = "P2";
    c.DS_SEGMENTO = "Veiculos";
    c.DT_INICIAL = "01/03/2025";
    c.DT_FINAL = "31/03/2025";
    c.FL_ARQTESTE = true;
    c.IEST = "1234567890123";
    c.CNPJ = "00000000000183";
    c.XNOME = "Auto";
    c.DS_AMBIENTE = "PRODUCAO";
    c.NM_ARQUIVO = "KVT_P_25.xml";
    c.DT_GERACAO_XML = "05/03/2025 10:00:00";
    c.DT_PROTOCOLO = "06/03/2025";
    c.HR_PROTOCOLO = "11:00:00";
    c.NR_PROTOCOLO = "123";
    c.QT_OPERACOES = 7;
    c.DS_VERSAO_GERADOR = "01.01.00.08";
    c.DS_VERSAO_DADOS = "1.00";
    c.DT_DATAHORAXML = "x";
    c.CD_SHA1 = QString(40, u'A');
    c.CD_FONTE_MD5 = QString(32, u'B');
    c.DS_FONTE_EXT = ".xml";

    LimpaCatalogo(c);

    QVERIFY(!c.FL_ARQTESTE);
    QVERIFY(c.IEST.isEmpty());
    QVERIFY(c.CNPJ.isEmpty());
    QVERIFY(c.XNOME.isEmpty());
    QVERIFY(c.DS_AMBIENTE.isEmpty());
    QVERIFY(c.NM_ARQUIVO.isEmpty());
    QCOMPARE(c.CD_SEGMENTO, QStringLiteral("25"));
    QCOMPARE(c.CD_SEGMENTO_APLICADO, QStringLiteral("P2"));
    QCOMPARE(c.DS_SEGMENTO, QStringLiteral("Veiculos"));
    QCOMPARE(c.DT_INICIAL, QStringLiteral("01/03/2025"));
    QCOMPARE(c.DT_FINAL, QStringLiteral("31/03/2025"));
    QCOMPARE(c.DT_GERACAO_XML, QStringLiteral("05/03/2025 10:00:00"));
    QCOMPARE(c.NR_PROTOCOLO, QStringLiteral("123"));
    QCOMPARE(c.QT_OPERACOES, 7);
    QCOMPARE(c.DS_VERSAO_GERADOR, QStringLiteral("01.01.00.08"));
    QCOMPARE(c.CD_SHA1, QString(40, u'A'));
    QCOMPARE(c.CD_FONTE_MD5, QString(32, u'B'));
    QCOMPARE(c.DS_FONTE_EXT, QStringLiteral(".xml"));
}

QTEST_GUILESS_MAIN(TestCatalogoXml)
#include "TestCatalogoXml.moc"
