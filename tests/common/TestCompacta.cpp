/*
 * Tests the zlib compression: Comprimir and ComprimirDados, the block-wise CompressaoEmBlocos, and
 * decompression to a file, to memory, and through the streaming LeituraZib reader. The checks
 * cover round trips, the level-9 header bytes, streams that Python's zlib and pigz can read both
 * ways, damaged streams refused with the same message on every path, bytes after the end of the
 * stream ignored, an output size limit, and an earlier target kept whenever a write fails. All
 * tests share one QTemporaryDir through path(). leituraEmPedacos reads through LeituraZib in
 * pieces of varying size so that the streaming reader can be compared with the whole-buffer
 * functions.
 */
#include "uCompacta.h"

#include "AtomicWrite.h"
#include "FailDevice.h"

#include "ArquivosDeTeste.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

class TestCompacta : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Text-like content that compresses, with a random part so that the stream is not trivial.
    static QByteArray sample(qsizetype size, quint32 seed) {
        QRandomGenerator rng(seed);
        QByteArray data;
        data.reserve(size);
        while (data.size() < size) {
            data.append("<produto><cProd>");
            // Each record holds a random number and, after the line break, one random byte, so the
            // data repeats like text without repeating exactly.
            data.append(QByteArray::number(rng.generate() % 100000));
            data.append("</cProd></produto>\r\n");
            data.append(char(rng.generate() & 0xFF));
        }
        // The last record may overshoot the requested size, so the result is cut back to exactly
        // `size` bytes.
        data.truncate(size);
        return data;
    }

    // The content of `stream` read through LeituraZib in small pieces of varying size, then the rest dropped.
    static bool leituraEmPedacos(const QByteArray& stream, QByteArray& out, QString* error,
                                 qint64 limite = LimiteDescompressao) {
        // QBuffer needs a non-const QByteArray, so the const stream is copied first.
        QByteArray copia = stream;
        QBuffer origem(&copia);
        origem.open(QIODevice::ReadOnly);
        LeituraZib leitura(origem, limite);
        out.clear();
        char pedaco[5000];
        // Piece sizes run 1, 8, 57, 400, 2801, 4611, … and always stay between 1 and 4999, so
        // every read fits in pedaco.
        for (int n = 1;; n = n * 7 % 4999 + 1) {
            const qint64 lidos = leitura.read(pedaco, n);
            // A read of 0 marks the end and a negative read an error. Success needs both a clean
            // end and descartaResto accepting whatever follows the stream.
            if (lidos <= 0) {
                if (lidos < 0 && error)
                    *error = leitura.errorString();
                return lidos == 0 && leitura.descartaResto(error);
            }
            out.append(pedaco, lidos);
        }
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void roundTrip_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("one byte") << QByteArray("A");
        // 10 MB spans many internal buffers, so content that crosses buffer boundaries is checked.
        QTest::newRow("10 MB") << sample(10 * 1000 * 1000, 7);
        // Random bytes do not compress, which forces the encoder into its worst case, where the
        // output is larger than the input.
        QByteArray binary(300000, Qt::Uninitialized);
        QRandomGenerator rng(42);
        for (auto& c : binary)
            c = char(rng.generate() & 0xFF);
        QTest::newRow("incompressible") << binary;
    }
    void roundTrip() {
        QFETCH(QByteArray, content);
        const QString src = path("rt.xml"), zib = path("rt.zib"), back = path("rt.back");
        QVERIFY(gravaArquivo(src, content));
        QString error;
        QVERIFY2(Comprimir(src, zib, &error), qPrintable(error));
        const QByteArray stream = leArquivo(zib);
        // Eight bytes is the minimum: the empty file below gives exactly that many.
        QVERIFY(stream.size() >= 8);
        // 78 DA is the zlib header of a stream compressed at level 9.
        QCOMPARE(quint8(stream.at(0)), quint8(0x78));
        QCOMPARE(quint8(stream.at(1)), quint8(0xDA));
        QVERIFY2(Descomprimir(zib, back, &error), qPrintable(error));
        QVERIFY(leArquivo(back) == content);

        QByteArray memory;
        QVERIFY2(DescomprimirDados(ComprimirDados(content), memory, &error), qPrintable(error));
        QVERIFY(memory == content);
        // Compressing in memory must produce a stream byte for byte identical to the one written
        // to the file.
        QVERIFY(ComprimirDados(content) == stream);

        QByteArray lido;
        QVERIFY2(leituraEmPedacos(stream, lido, &error), qPrintable(error));
        QVERIFY(lido == content);
    }

    // Blocks compressed side by side make one zlib stream: the header of level 9, every block's data, one Adler-32.
    // Our reader, Python's zlib and pigz each give the content back; blocks smaller than the 32 KiB window make
    // every block's priming reach across several earlier ones.
    void blocksMakeOneStream_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("bloco");
        // The rows cover the boundaries of TamanhoBloco: no block, one partial block, exactly one
        // block, one block plus one byte, blocks smaller than the window, and incompressible data
        // in 70000-byte blocks.
        QTest::newRow("empty") << QByteArray() << int(CompressaoEmBlocos::TamanhoBloco);
        QTest::newRow("one byte") << QByteArray("A") << int(CompressaoEmBlocos::TamanhoBloco);
        QTest::newRow("exactly one block")
            << sample(CompressaoEmBlocos::TamanhoBloco, 3) << int(CompressaoEmBlocos::TamanhoBloco);
        QTest::newRow("one block and a byte")
            << sample(CompressaoEmBlocos::TamanhoBloco + 1, 4) << int(CompressaoEmBlocos::TamanhoBloco);
        QTest::newRow("10 MB") << sample(10 * 1000 * 1000, 7) << int(CompressaoEmBlocos::TamanhoBloco);
        QTest::newRow("small blocks") << sample(300000, 8) << 5000;
        QByteArray binary(300000, Qt::Uninitialized);
        QRandomGenerator rng(42);
        for (auto& c : binary)
            c = char(rng.generate() & 0xFF);
        QTest::newRow("incompressible") << binary << 70000;
    }
    void blocksMakeOneStream() {
        QFETCH(QByteArray, content);
        QFETCH(int, bloco);
        const QByteArray stream = CompressaoEmBlocos(content, 0, bloco).resultado();
        QVERIFY(stream.size() >= 8);
        QCOMPARE(quint8(stream.at(0)), quint8(0x78));
        QCOMPARE(quint8(stream.at(1)), quint8(0xDA));
        QByteArray memory;
        QString error;
        QVERIFY2(DescomprimirDados(stream, memory, &error), qPrintable(error));
        QVERIFY(memory == content);
        const QString zib = path("blocos.zib");
        QVERIFY(gravaArquivo(zib, stream));
        QVERIFY(descomprimePython(zib) == content);
        QProcess pigz;
        // -z makes pigz read the zlib format rather than gzip, and -c sends the output to stdout.
        pigz.start(QStringLiteral("pigz"), {QStringLiteral("-d"), QStringLiteral("-z"), QStringLiteral("-c"), zib});
        QVERIFY(pigz.waitForFinished(60000));
        QCOMPARE(pigz.exitCode(), 0);
        QVERIFY(pigz.readAllStandardOutput() == content);
        // ComprimirDadosEmBlocos must produce the same bytes as CompressaoEmBlocos built with its
        // default arguments.
        QVERIFY(ComprimirDadosEmBlocos(content) == CompressaoEmBlocos(content).resultado());
    }

    // The bytes before the settled mark may still change until libera(): the stream holds them as they are then.
    void waitingBlocksReadSettledBytes() {
        QByteArray content = sample(200000, 5);
        char* bytes = content.data();
        CompressaoEmBlocos compressao(QByteArrayView(bytes, content.size()), 40000, 10000);
        // Overwrites the first 40000 bytes after construction but before libera. Because content
        // shares this buffer, the comparison below expects the x's.
        std::memset(bytes, 'x', 40000);
        compressao.libera();
        QByteArray memory;
        QVERIFY(DescomprimirDados(compressao.resultado(), memory));
        QVERIFY(memory.startsWith(QByteArray(40000, 'x')));
        QVERIFY(memory == content);
    }

    void emptyFileGivesEightBytes() {
        const QString src = path("empty.txt"), zib = path("empty.zib");
        QVERIFY(gravaArquivo(src, {}));
        QVERIFY(Comprimir(src, zib));
        // Header 78 DA, the final empty stored/fixed block, Adler-32 of nothing (00 00 00 01).
        const QByteArray stream = leArquivo(zib);
        // The header, an empty final block, and an Adler-32 of 1 make eight bytes: 2 + 2 + 4.
        QCOMPARE(stream.size(), 8);
        QCOMPARE(stream.right(4), QByteArray::fromHex("00000001"));
    }

    void pythonReadsOurStream() {
        const QByteArray content = sample(200000, 11);
        const QString src = path("py.xml"), zib = path("py.zib");
        QVERIFY(gravaArquivo(src, content));
        QVERIFY(Comprimir(src, zib));
        QProcess py;
        py.start(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import zlib,sys; sys.stdout.buffer.write(zlib.decompress(open(sys.argv[1],'rb').read()))"),
             zib});
        QVERIFY(py.waitForFinished(60000));
        QCOMPARE(py.exitCode(), 0);
        QVERIFY(py.readAllStandardOutput() == content);
    }

    void readsOtherEncoders_data() {
        QTest::addColumn<int>("level");
        QTest::newRow("level 1") << 1;
        QTest::newRow("level 6") << 6;
        // Level 0 writes stored blocks only, so the reader is also tried on data that was never
        // compressed.
        QTest::newRow("stored") << 0;
    }
    void readsOtherEncoders() {
        QFETCH(int, level);
        const QByteArray content = sample(70000, 3);
        const QString src = path("other.xml"), zib = path("other.zib"), back = path("other.back");
        QVERIFY(gravaArquivo(src, content));
        QProcess py;
        py.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import zlib,sys; open(sys.argv[2],'wb').write(zlib.compress(open(sys.argv[1],'rb')"
                                 ".read(), int(sys.argv[3])))"),
                  src, zib, QString::number(level)});
        QVERIFY(py.waitForFinished(60000));
        QCOMPARE(py.exitCode(), 0);
        QString error;
        QVERIFY2(Descomprimir(zib, back, &error), qPrintable(error));
        QVERIFY(leArquivo(back) == content);
    }

    void damagedStreamRefused_data() {
        QTest::addColumn<QString>("damage");
        QTest::newRow("truncated") << QStringLiteral("truncated");
        QTest::newRow("cut to header") << QStringLiteral("header");
        QTest::newRow("bit altered in data") << QStringLiteral("bit");
        QTest::newRow("checksum altered") << QStringLiteral("checksum");
        QTest::newRow("raw deflate without header") << QStringLiteral("raw");
        QTest::newRow("not a stream") << QStringLiteral("text");
    }
    void damagedStreamRefused() {
        QFETCH(QString, damage);
        const QByteArray content = sample(100000, 5);
        QByteArray stream = ComprimirDados(content);
        // Each kind of damage: half the stream, only the header, one bit flipped in the middle,
        // the last Adler-32 byte flipped, header and checksum removed, or plain XML that is no
        // stream at all.
        if (damage == QLatin1String("truncated"))
            stream.truncate(stream.size() / 2);
        else if (damage == QLatin1String("header"))
            stream.truncate(2);
        else if (damage == QLatin1String("bit"))
            stream[stream.size() / 2] = char(stream.at(stream.size() / 2) ^ 0x10);
        else if (damage == QLatin1String("checksum"))
            stream[stream.size() - 1] = char(stream.at(stream.size() - 1) ^ 0x01);
        else if (damage == QLatin1String("raw"))
            stream = stream.mid(2, stream.size() - 6);
        else
            stream = "<?xml version=\"1.0\"?><arquivo/>";

        const QString zib = path("bad.zib"), target = path("bad.xml");
        QVERIFY(gravaArquivo(zib, stream));
        QFile::remove(target);
        QString error;
        // A refused stream must leave no target behind, not even a partial one.
        QVERIFY(!Descomprimir(zib, target, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFile::exists(target));

        QByteArray out;
        error.clear();
        QVERIFY(!DescomprimirDados(stream, out, &error));
        QVERIFY(!error.isEmpty());

        // Read as a stream, the same copy fails with the same message.
        QString streamError;
        // The same damaged copy read in pieces must fail, and with exactly the message
        // DescomprimirDados gave.
        QCOMPARE(leituraEmPedacos(stream, out, &streamError), false);
        QCOMPARE(streamError, error);
    }

    // What follows the end of the stream is no part of the file: the content reads whole, in memory and from a file,
    // however much follows and whatever it is.
    void bytesAfterTheStreamIgnored_data() {
        QTest::addColumn<QByteArray>("resto");
        QTest::newRow("a few bytes") << QByteArray("XYZ");
        QTest::newRow("a second stream") << ComprimirDados(QByteArray("outro conteúdo"));
        QTest::newRow("more than one read block") << QByteArray(200000, 'z');
        // Zeros after the end must be ignored just like any other bytes.
        QTest::newRow("zero bytes") << QByteArray(17, '\0');
    }
    void bytesAfterTheStreamIgnored() {
        QFETCH(QByteArray, resto);
        const QByteArray content = sample(100000, 5);
        const QByteArray stream = ComprimirDados(content) + resto;
        QByteArray out;
        QString error;
        QVERIFY2(DescomprimirDados(stream, out, &error), qPrintable(error));
        QCOMPARE(out, content);
        const QString zib = path("resto.zib"), target = path("resto.xml");
        QVERIFY(gravaArquivo(zib, stream));
        QVERIFY2(Descomprimir(zib, target, &error), qPrintable(error));
        QCOMPARE(leArquivo(target), content);
        // Cut short, the same stream stays an error though something follows its cut.
        const QByteArray cortado = ComprimirDados(content).chopped(40) + resto;
        // 40 bytes removed from the end make the stream short of its end, so the bytes that follow
        // cannot be taken as its ending.
        QVERIFY(!DescomprimirDados(cortado, out, &error));
    }

    void existingTargetKeptOnFailure() {
        const QString zib = path("keep.zib"), target = path("keep.xml");
        QByteArray stream = ComprimirDados(sample(50000, 9));
        // Dropping the last 10 bytes cuts into the Adler-32 and the end of the data, so the stream
        // is incomplete.
        stream.truncate(stream.size() - 10);
        QVERIFY(gravaArquivo(zib, stream));
        QVERIFY(gravaArquivo(target, "previous content"));
        QString error;
        QVERIFY(!Descomprimir(zib, target, &error));
        QCOMPARE(leArquivo(target), QByteArray("previous content"));
        // Hidden names count too, so no temporary copy next to keep.xml escapes the check.
        QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("keep.xml*")}, QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("keep.xml")});
    }

    void sizeLimitStopsWithoutPartialFile() {
        // 4 MB of zeros shrink to a few KB: a small stream may hold far more than the caller accepts.
        const QByteArray content(4 * 1000 * 1000, '\0');
        const QString zib = path("bomb.zib"), target = path("bomb.xml");
        QVERIFY(gravaArquivo(zib, ComprimirDados(content)));
        QVERIFY(QFileInfo(zib).size() < 10000);
        QFile::remove(target);
        QString error;
        // A 1,000,000-byte limit on 4,000,000 bytes of output: the decompression is refused and no
        // partial file is left.
        QVERIFY(!Descomprimir(zib, target, &error, 1000 * 1000));
        QVERIFY(error.contains(QLatin1String("limite")));
        QVERIFY(!QFile::exists(target));
        QByteArray out;
        QVERIFY(!DescomprimirDados(ComprimirDados(content), out, &error, 1000 * 1000));
        // On refusal the output buffer is left empty, not filled with the first million bytes.
        QVERIFY(out.isEmpty());
        // At the limit exactly it is accepted.
        QVERIFY2(Descomprimir(zib, target, &error, content.size()), qPrintable(error));
        QCOMPARE(QFileInfo(target).size(), content.size());
        // Read as a stream, the same limit with the same message, and the same content within it.
        QString streamError;
        QVERIFY(!leituraEmPedacos(ComprimirDados(content), out, &streamError, 1000 * 1000));
        QVERIFY(!Descomprimir(zib, target, &error, 1000 * 1000));
        QCOMPARE(streamError, error);
        QVERIFY2(leituraEmPedacos(ComprimirDados(content), out, &streamError, content.size()), qPrintable(streamError));
        QCOMPARE(out, content);
    }

    void missingSourceTouchesNothing() {
        const QString target = path("untouched.zib");
        QVERIFY(gravaArquivo(target, "old"));
        QString error;
        QVERIFY(!Comprimir(path("does-not-exist.xml"), target, &error));
        // The error names the missing source, and the existing target is left untouched in both
        // directions.
        QVERIFY(error.contains(QLatin1String("does-not-exist.xml")));
        QCOMPARE(leArquivo(target), QByteArray("old"));
        QVERIFY(!Descomprimir(path("does-not-exist.zib"), target, &error));
        QCOMPARE(leArquivo(target), QByteArray("old"));
    }

    void writeFailingMidwayKeepsEarlierFile_data() {
        QTest::addColumn<bool>("comprime");
        QTest::addColumn<qint64>("limite");
        // comprime chooses the direction, and limite is the number of bytes the FailDevice takes
        // before it reports a full disk.
        QTest::newRow("compress, nothing taken") << true << qint64(0);
        QTest::newRow("compress, cut midway") << true << qint64(1000);
        QTest::newRow("decompress, nothing taken") << false << qint64(0);
        QTest::newRow("decompress, cut midway") << false << qint64(100000);
    }

    void writeFailingMidwayKeepsEarlierFile() {
        QFETCH(bool, comprime);
        QFETCH(qint64, limite);
        const QByteArray conteudo = sample(400000, 3);
        const QString origem = path(comprime ? "fd-source.xml" : "fd-source.zib");
        const QString alvo = path(comprime ? "fd-target.zib" : "fd-target.xml");
        // The source holds plain content when compressing and a compressed stream when
        // decompressing, so both directions write about the same amount.
        QVERIFY(gravaArquivo(origem, comprime ? conteudo : ComprimirDados(conteudo)));
        QVERIFY(gravaArquivo(alvo, "earlier"));
        QFile in(origem);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QString error;
        QVERIFY(!saveThroughFailDevice(
            alvo, limite,
            [&](QIODevice& d, QString* e) { return comprime ? Comprimir(in, d, e) : Descomprimir(in, d, e); }, &error));
        QCOMPARE(leArquivo(alvo), QByteArray("earlier"));
        QVERIFY2(error.contains(QStringLiteral("No space left on device")), qPrintable(error));
        QVERIFY2(error.contains(QDir::toNativeSeparators(alvo)), qPrintable(error));
    }

    void unwritableTargetReported() {
        const QString src = path("src.txt");
        QVERIFY(gravaArquivo(src, "abc"));
        QString error;
        // The target folder does not exist, so the save must fail with a non-empty error.
        QVERIFY(!Comprimir(src, path("no-such-folder/x.zib"), &error));
        QVERIFY(!error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCompacta)
#include "TestCompacta.moc"
