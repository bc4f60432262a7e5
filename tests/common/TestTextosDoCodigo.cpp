// The program's own texts explain themselves: no comment, message or test of the source tree points the reader to a
// numbered paragraph of some outside document (a step or part followed by its number) instead of saying why.

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

class TestTextosDoCodigo : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void noNumberedReferences_data() {
        QTest::addColumn<QString>("pasta");
        for (const char* pasta : {"common", "intake", "transmission", "ui", "app", "standins", "tests", "bench"})
            QTest::newRow(pasta) << QString::fromLatin1(pasta);
    }

    void noNumberedReferences() {
        QFETCH(QString, pasta);
        static const QRegularExpression referencia(
            QStringLiteral("\\b(steps?|parts?|passos?|etapas?)\\s+[0-9]+(\\.[0-9]+)*\\b"),
            QRegularExpression::CaseInsensitiveOption);
        QStringList achados;
        QDirIterator it(QStringLiteral(KVT_SOURCE_DIR "/") + pasta,
                        {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.py"),
                         QStringLiteral("*.txt"), QStringLiteral("*.sh")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString caminho = it.next();
            QFile f(caminho);
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(caminho));
            int numero = 0;
            while (!f.atEnd()) {
                const QString linha = QString::fromUtf8(f.readLine());
                ++numero;
                const QRegularExpressionMatch m = referencia.match(linha);
                if (m.hasMatch())
                    achados << caminho.mid(int(qstrlen(KVT_SOURCE_DIR)) + 1) + QLatin1Char(':') +
                                   QString::number(numero) + QStringLiteral(": ") + m.captured();
            }
        }
        QVERIFY2(achados.isEmpty(), qPrintable(achados.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(TestTextosDoCodigo)
#include "TestTextosDoCodigo.moc"
