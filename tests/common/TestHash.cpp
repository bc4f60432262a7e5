/*
 * Checks the hashing helpers against reference digests and against QCryptographicHash. Text
 * digests are MD5 in uppercase hex, where each UTF-16 code unit above 127 counts as one '?' byte,
 * so accented text hashes the same as its question-marked form. The UTF-8 variant decodes its
 * bytes and then follows the same rule. File and raw-byte digests hash the bytes unchanged, return
 * an empty string when the file cannot be read, and can report the file name in an optional error
 * text.
 */
#include "uHash.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestHash : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void md5Texto_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // RFC 1321 test suite.
        QTest::newRow("empty") << QString() << QStringLiteral("D41D8CD98F00B204E9800998ECF8427E");
        QTest::newRow("a") << QStringLiteral("a") << QStringLiteral("0CC175B9C0F1B6A831C399E269772661");
        QTest::newRow("abc") << QStringLiteral("abc") << QStringLiteral("900150983CD24FB0D6963F7D28E17F72");
        QTest::newRow("message digest") << QStringLiteral("message digest")
                                        << QStringLiteral("F96B697D7CB7938D525A2F31AAF161D0");
        QTest::newRow("alphabet") << QStringLiteral("abcdefghijklmnopqrstuvwxyz")
                                  << QStringLiteral("C3FCD3D76192E4007DFB496CCA67E13B");
        // Every unit above 127 weighs as "?": these are MD5("caf?") and MD5("S?o Jo?o").
        QTest::newRow("e acute") << QStringLiteral("café") << QStringLiteral("333027B148FC48B3494F9B895F9C857A");
        QTest::newRow("tilde") << QStringLiteral("São João") << QStringLiteral("EE0F59492FD4FC0C19697E7E45D635EF");
    }
    void md5Texto() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(GeraMD5Texto(text), expected);
    }

    // Each row pairs a text with the bytes it is digested as. ASCII up to and including DEL 0x7F
    // passes through unchanged, and an emoji is a surrogate pair, so it becomes two '?'.
    void questionMarkRule_data() {
        QTest::addColumn<QString>("accented");
        QTest::addColumn<QByteArray>("asBytes");
        QTest::newRow("e acute") << QStringLiteral("café") << QByteArray("caf?");
        QTest::newRow("tilde and cedilla") << QStringLiteral("São João, Açúcar") << QByteArray("S?o Jo?o, A??car");
        QTest::newRow("euro sign") << QStringLiteral("R$ 5 € ") << QByteArray("R$ 5 ? ");
        QTest::newRow("DEL stays") << QStringLiteral("a\x7F") << QByteArray("a\x7F");
        QTest::newRow("surrogate pair is two units") << QStringLiteral("x😀") << QByteArray("x??");
    }
    void questionMarkRule() {
        QFETCH(QString, accented);
        QFETCH(QByteArray, asBytes);
        // The expected digest is computed separately with QCryptographicHash. The second
        // comparison shows that the accented text and its '?' form cannot be told apart.
        const QString expected =
            QString::fromLatin1(QCryptographicHash::hash(asBytes, QCryptographicHash::Md5).toHex().toUpper());
        QCOMPARE(GeraMD5Texto(accented), expected);
        QCOMPARE(GeraMD5Texto(accented), GeraMD5Texto(QString::fromLatin1(asBytes)));
    }

    // The UTF-8 form gives the digest of the text it encodes.
    void md5TextoUtf8_data() { md5Texto_data(); }
    // Reuses the md5Texto rows, so the UTF-8 bytes of each text must give the same reference
    // digest as the text itself.
    void md5TextoUtf8() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(GeraMD5TextoUtf8(text.toUtf8()), expected);
    }
    void questionMarkRuleUtf8_data() { questionMarkRule_data(); }
    // An emoji's four UTF-8 bytes still give two '?', one for each UTF-16 unit of the decoded
    // text.
    void questionMarkRuleUtf8() {
        QFETCH(QString, accented);
        QFETCH(QByteArray, asBytes);
        QCOMPARE(GeraMD5TextoUtf8(accented.toUtf8()),
                 QString::fromLatin1(QCryptographicHash::hash(asBytes, QCryptographicHash::Md5).toHex().toUpper()));
    }

    void sha1Dados_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("expected");
        // FIPS 180 examples.
        QTest::newRow("empty") << QByteArray() << QStringLiteral("DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
        QTest::newRow("abc") << QByteArray("abc") << QStringLiteral("A9993E364706816ABA3E25717850C26C9CD0D89D");
        // At 56 bytes, the padded message needs two 64-byte blocks.
        QTest::newRow("two blocks") << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
                                    << QStringLiteral("84983E441C3BD26EBAAE4AA1F95129E5E54670F1");
    }
    // SHA-1 also comes back as uppercase hex.
    void sha1Dados() {
        QFETCH(QByteArray, data);
        QFETCH(QString, expected);
        QCOMPARE(GeraSHA1Dados(data), expected);
    }

    void arquivos() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString name = dir.filePath("m.bin");
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Bytes above 127 in a file are digested as they are, unlike texts.
        const QByteArray bytes = QByteArray("message digest") + QByteArray("\xE9\x00\xFF", 3);
        QVERIFY(f.write(bytes) == bytes.size());
        f.close();
        QCOMPARE(GeraMD5Arquivo(name),
                 QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper()));
        // The file and raw-byte SHA-1 forms agree on the same bytes.
        QCOMPARE(GeraSHA1Arquivo(name), GeraSHA1Dados(bytes));
        // Bytes above 127 are not folded to '?' in files, so the file digest differs from a text
        // digest of a similar string.
        QVERIFY(GeraMD5Arquivo(name) != GeraMD5Texto(QStringLiteral("message digest?\x00?")));

        QFile e(dir.filePath("empty"));
        QVERIFY(e.open(QIODevice::WriteOnly));
        e.close();
        // An empty file gives the MD5 of zero bytes.
        QCOMPARE(GeraMD5Arquivo(e.fileName()), QStringLiteral("D41D8CD98F00B204E9800998ECF8427E"));
    }

    // An unreadable path gives an empty digest, and the error text, when asked for, names the
    // file. The error argument can be left out, as the SHA-1 call shows.
    void missingFile() {
        QString error;
        QVERIFY(GeraMD5Arquivo(QStringLiteral("/nonexistent/kvt.zib"), &error).isEmpty());
        QVERIFY(error.contains(QLatin1String("kvt.zib")));
        QVERIFY(GeraSHA1Arquivo(QStringLiteral("/nonexistent/kvt.zib")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestHash)
#include "TestHash.moc"
