// The receipt read-back's own pieces: the archive name taken from a receipt, and the archive copy's writer.

#include "uAtualizaTransmissoes.h"

#include "ArquivosDeTeste.h"
#include "AtomicWrite.h"
#include "FailDevice.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

// Each test slot is fed rows by the `_data` slot of the same name before it.
class TestAtualizaTransmissoes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void archiveName_data();
    void archiveName();
    void archiveCopyFailingMidwayKeepsEarlier_data();
    void archiveCopyFailingMidwayKeepsEarlier();
};

void TestAtualizaTransmissoes::archiveName_data() {
    QTest::addColumn<QString>("numero");
    // An empty expected name marks a number that must be refused.
    QTest::addColumn<QString>("nome"); // "" : refused
    // The name is the file's base name, then "_D" with the date's digits (05032025), "_H" with the
    // time's digits (140709), "_P" with the number, and ".xml".
    QTest::newRow("receipt number") << "20250305140709001"
                                    << "KVT_1_D05032025_H140709_P20250305140709001.xml";
    // Numbers holding a path separator, "..", or a line or tab character must all be refused.
    QTest::newRow("slash") << "2025/1"
                           << "";
    QTest::newRow("backslash") << "2025\\1"
                               << "";
    QTest::newRow("parent folder") << "..2025"
                                   << "";
    QTest::newRow("line feed") << "2025\n1"
                               << "";
    QTest::newRow("CR LF") << "2025\r\n"
                           << "";
    QTest::newRow("tab") << "2025\t1"
                         << "";
}

void TestAtualizaTransmissoes::archiveName() {
    QFETCH(QString, numero);
    QFETCH(QString, nome);
    QString obtido, erro;
    const bool ok = NomeArquivoTransmitido("KVT_1.xml", "05/03/2025", "14:07:09", numero, obtido, &erro);
    // Success must match whether a name is expected; a refusal must give an error starting with
    // the fixed message.
    QCOMPARE(ok, !nome.isEmpty());
    if (ok)
        QCOMPARE(obtido, nome);
    else
        QVERIFY(erro.startsWith(QStringLiteral("Número de protocolo recusado")));
}

void TestAtualizaTransmissoes::archiveCopyFailingMidwayKeepsEarlier_data() {
    QTest::addColumn<qint64>("limite");
    // The byte limit handed to saveThroughFailDevice. 0 fails at the first write; 70000 falls
    // partway through the 200000-byte source.
    QTest::newRow("nothing taken") << qint64(0);
    QTest::newRow("cut midway") << qint64(70000);
}

void TestAtualizaTransmissoes::archiveCopyFailingMidwayKeepsEarlier() {
    QFETCH(qint64, limite);
    QTemporaryDir dir;
    const QString destino = dir.filePath("KVT_1_D05032025_H140709_P1.xml");
    // A prior copy with known content, so the test can show that a failed copy leaves it as it
    // was.
    QVERIFY(gravaArquivo(destino, "anterior"));
    QByteArray conteudo(200000, 'c');
    QBuffer origem(&conteudo);
    QVERIFY(origem.open(QIODevice::ReadOnly));
    QString erro;
    QVERIFY(!saveThroughFailDevice(
        destino, limite, [&origem](QIODevice& d, QString* e) { return CopiaDispositivo(origem, d, e); }, &erro));
    // After the failure, the earlier content must still be whole at the destination.
    QCOMPARE(leArquivo(destino), QByteArray("anterior"));
    QVERIFY2(erro.contains(QStringLiteral("No space left on device")), qPrintable(erro));
    // The error must name both the device failure and the destination path in native form.
    QVERIFY2(erro.contains(QDir::toNativeSeparators(destino)), qPrintable(erro));
}

QTEST_GUILESS_MAIN(TestAtualizaTransmissoes)
#include "TestAtualizaTransmissoes.moc"
