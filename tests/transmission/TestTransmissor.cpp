// Runs the built stand-in transmitter on transmission files made here, the way the hand-over starts it.

#include "MidiaDeTeste.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>

#include <set>

namespace {

// Every fixture line ends in CR LF; the anchor in comVerificador and the receipt pattern depend on
// it.
const QByteArray kCrLf = QByteArrayLiteral("\r\n");

// codigo stays -1 when the process crashes or does not finish.
struct Execucao {
    int codigo = -1;
    QString saida;
    QString erros;
};

// The 24 lines of a transmission file before its integrity value exists, with a small body. `raiz` and `antesDaRaiz`
// make files that are well laid out but are not transmission files.
QByteArray arquivoSemVerificador(const QByteArray& raiz = "arquivo", const QByteArray& antesDaRaiz = QByteArray()) {
    // The name holds bytes above 0x7F and an entity, so the file reads correctly only under its
    // declared ISO-8859-1 encoding.
    const QByteArray corpo =
        "    <dadosDeclarante>\r\n"
        "<ambiente>HOMOLOGACAO - SEM VALOR LEGAL</ambiente>\r\n"
        "<cnpj>12345678000195</cnpj>\r\n"
        "<xnome>Posto S\xE3o Jo\xE3o &amp; Filhos \x80</xnome>\r\n"
        "</dadosDeclarante>\r\n"
        "    <parametrosGerais>\r\n"
        "      <nomeEnvio>KVT_QZ_26_12345678000195_20250305.xml</nomeEnvio>\r\n"
        "      <quantidadeProdutos>2</quantidadeProdutos>\r\n"
        "    </parametrosGerais>\r\n"
        "<listaProdutos>\r\n"
        "  <produto><cprod>0001</cprod><xprod>Gasolina comum</xprod><vunit>5,79</vunit>  </produto>\r\n"
        "  <produto><cprod>0002</cprod><xprod>Etanol</xprod><vunit>3,99</vunit>  </produto>\r\n"
        "</listaProdutos>\r\n";
    // The receipt's data, hora and numero are empty here; the transmitter fills them, and
    // kValoresProtocolo finds them.
    const QList<QByteArray> linhas = {
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>",
        "<" + raiz + ">",
        "<cabecalho>",
        "<tipo_identificador>CNPJ</tipo_identificador>",
        "<identificador>12345678000195</identificador>",
        "<tipo_arquivo>26</tipo_arquivo>",
        "<versao_programa_gerador>10.00.00</versao_programa_gerador>",
        "<periodo_referencia>",
        "<data_inicial>05/03/2025</data_inicial>",
        "<data_final>05/03/2025</data_final>",
        "</periodo_referencia>",
        "<substituicao>",
        "<indicativo_substituicao>S</indicativo_substituicao>",
        "<protocolo_substituicao>S</protocolo_substituicao>",
        "</substituicao>",
        "<protocolo>",
        "<data></data>",
        "<hora></hora>",
        "<numero></numero>",
        "</protocolo>",
        "<complemento></complemento>",
        "</cabecalho>",
        "<dados>" + corpo + "</dados>",
        "</" + raiz + ">",
    };
    QByteArray texto;
    for (const QByteArray& linha : linhas) {
        texto += linha + kCrLf;
        // Extra text goes right after the XML declaration and before the root, where a DOCTYPE
        // would sit.
        if (!antesDaRaiz.isEmpty() && linha.startsWith("<?xml"))
            texto += antesDaRaiz + kCrLf;
    }
    return texto;
}

// What the generator does last: the SHA-1 of the file as it stands goes into a line after <complemento>.
QByteArray comVerificador(const QByteArray& semVerificador) {
    // Upper-case hex SHA-1 of the whole file without the line, 40 characters. It is inserted after
    // <complemento>, so changing any other byte afterwards breaks the match.
    const QByteArray valor = QCryptographicHash::hash(semVerificador, QCryptographicHash::Sha1).toHex().toUpper();
    QByteArray texto = semVerificador;
    const QByteArray ancora = "<complemento></complemento>\r\n";
    const qsizetype posicao = texto.indexOf(ancora);
    Q_ASSERT(posicao >= 0);
    texto.insert(posicao + ancora.size(), "<verificador_integridade>" + valor + "</verificador_integridade>\r\n");
    return texto;
}

QByteArray arquivoValido() {
    return comVerificador(arquivoSemVerificador());
}

// Groups 1, 3, 5 and 7 hold the tags and line ends; groups 2, 4 and 6 capture date, time and
// number.
const QRegularExpression kValoresProtocolo(
    QStringLiteral("(<protocolo>\r\n<data>)([^<]*)(</data>\r\n<hora>)([^<]*)(</hora>\r\n<numero>)([^<]*)(</numero>)"));

// The file with the three receipt values emptied: what the generator wrote before the transmitter's receipt.
QByteArray semProtocolo(const QByteArray& bytes) {
    QString texto = QString::fromLatin1(bytes);
    // Keeping only the odd groups empties the values but keeps the tags, so
    // <data>05/03/2025</data> becomes <data></data>. Latin-1 maps each byte to one character and
    // back, so no other byte changes.
    texto.replace(kValoresProtocolo, QStringLiteral("\\1\\3\\5\\7"));
    return texto.toLatin1();
}

struct ProtocoloLido {
    QString data;
    QString hora;
    QString numero;
};

// Returns empty fields when the block is not found, which confereProtocolo then rejects.
ProtocoloLido protocoloDe(const QByteArray& bytes) {
    const QRegularExpressionMatch achado = kValoresProtocolo.match(QString::fromLatin1(bytes));
    if (!achado.hasMatch())
        return {};
    return {achado.captured(2), achado.captured(4), achado.captured(6)};
}

// A file that already went through the transmitter: valid integrity value, receipt filled in.
QByteArray arquivoComProtocolo() {
    QByteArray texto = arquivoValido();
    texto.replace("<data></data>", "<data>05/03/2025</data>");
    texto.replace("<hora></hora>", "<hora>14:07:09</hora>");
    texto.replace("<numero></numero>", "<numero>20250305140709001</numero>");
    return texto;
}

QByteArray arquivoAlterado() {
    QByteArray texto = arquivoValido();
    const qsizetype posicao = texto.indexOf("<xprod>Etanol");
    Q_ASSERT(posicao >= 0);
    // "<xprod>" is 7 bytes, so this changes the E of Etanol to e while the integrity value stays
    // the same.
    texto[posicao + 7] = 'e'; // one byte of the data
    return texto;
}

// 4096 bytes from a fixed formula, identical on every run.
QByteArray binario() {
    QByteArray bytes;
    for (int i = 0; i < 4096; ++i)
        bytes.append(char((i * 151 + 7) % 256));
    return bytes;
}

} // namespace

class TestTransmissor : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_pasta;
    // Counts files written by grava without a name; tests compare it with the number of *.xml*
    // files to show no temporary or extra file was left.
    int m_seq = 0;

    QString grava(const QByteArray& conteudo, const QString& nome = QString()) {
        // The third unnamed file gets ..._20250303.xml; past nine the date part grows longer, but
        // names stay distinct.
        const QString caminho = m_pasta.filePath(
            nome.isEmpty() ? QStringLiteral("KVT_QZ_26_12345678000195_2025030%1.xml").arg(++m_seq) : nome);
        QFile arquivo(caminho);
        // A failed or short write stops the whole run, since every test depends on its fixture.
        if (!arquivo.open(QIODevice::WriteOnly) || arquivo.write(conteudo) != conteudo.size())
            qFatal("cannot write fixture %s", qPrintable(caminho));
        return caminho;
    }

    // Started as the hand-over starts it: no shell, one argument per path, working folder "/".
    static Execucao executa(const QStringList& argumentos) {
        QProcess processo;
        processo.setProgram(QStringLiteral(KVT_TRANSMITTER));
        processo.setArguments(argumentos);
        // Paths come from m_pasta and are absolute, so working from "/" does not change which
        // files are read.
        processo.setWorkingDirectory(QStringLiteral("/"));
        processo.start();
        Execucao execucao;
        // waitForFinished(-1) waits with no time limit; a crash leaves codigo at -1.
        if (!processo.waitForFinished(-1) || processo.exitStatus() != QProcess::NormalExit)
            return execucao;
        execucao.codigo = processo.exitCode();
        execucao.saida = QString::fromLocal8Bit(processo.readAllStandardOutput());
        execucao.erros = QString::fromLocal8Bit(processo.readAllStandardError());
        return execucao;
    }

    static void confereProtocolo(const ProtocoloLido& protocolo) {
        // The receipt needs a dd/MM/yyyy date, an HH:mm:ss time and a number of 1 to 17 digits.
        // The empty fields of a failed match fail all three checks.
        QVERIFY2(QDate::fromString(protocolo.data, QStringLiteral("dd/MM/yyyy")).isValid(), qPrintable(protocolo.data));
        QVERIFY2(QTime::fromString(protocolo.hora, QStringLiteral("HH:mm:ss")).isValid(), qPrintable(protocolo.hora));
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9]{1,17}$")).match(protocolo.numero).hasMatch(),
                 qPrintable(protocolo.numero));
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_pasta.isValid());
        // Stops early, printing the expected path, when the built program is not at
        // KVT_TRANSMITTER.
        QVERIFY2(QFile::exists(QStringLiteral(KVT_TRANSMITTER)), KVT_TRANSMITTER);
        // The helpers agree with themselves before they judge the program.
        QVERIFY(verificadorConfereExterno(arquivoValido()));
        QVERIFY(verificadorConfereExterno(arquivoComProtocolo()));
        QVERIFY(!verificadorConfereExterno(arquivoAlterado()));
    }

    void validFileGetsReceipt() {
        const QByteArray original = arquivoValido();
        const QString caminho = grava(original);

        const Execucao execucao = executa({caminho});
        QCOMPARE(execucao.codigo, 0);
        QVERIFY2(execucao.erros.isEmpty(), qPrintable(execucao.erros));

        const QByteArray depois = leArquivo(caminho);
        const ProtocoloLido protocolo = protocoloDe(depois);
        confereProtocolo(protocolo);
        // The number on standard output must be the one written into the file.
        QVERIFY(execucao.saida.contains(protocolo.numero));
        // Only the receipt was added, and the integrity value still holds because the rule blanks it.
        QCOMPARE(semProtocolo(depois), original);
        QVERIFY(verificadorConfereExterno(depois));
        // The temporary file was renamed into place, nothing left beside it.
        QCOMPARE(QDir(m_pasta.path()).entryList({QStringLiteral("*.xml*")}, QDir::Files).size(), m_seq);
    }

    void refusedFileUntouched_data() {
        QTest::addColumn<QByteArray>("conteudo");
        QTest::addColumn<QString>("motivo");
        QTest::newRow("one byte of the data changed") << arquivoAlterado() << QStringLiteral("não confere");
        QTest::newRow("receipt already written") << arquivoComProtocolo() << QStringLiteral("já possui protocolo");
        // These two files are well formed and carry a correct integrity value, so the refusal can
        // only come from the root name or the DOCTYPE.
        QTest::newRow("other root") << comVerificador(arquivoSemVerificador("envio"))
                                    << QStringLiteral("elemento raiz <envio>");
        QTest::newRow("DOCTYPE") << comVerificador(arquivoSemVerificador(
                                        "arquivo", "<!DOCTYPE arquivo [<!ENTITY nome \"Posto\">]>"))
                                 << QStringLiteral("DOCTYPE");
        QTest::newRow("binary") << binario() << QStringLiteral("XML mal formado");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("XML mal formado");
        const QByteArray valido = arquivoValido();
        // Half of a valid file is an unclosed document, reported as malformed.
        QTest::newRow("cut short") << valido.left(valido.size() / 2) << QStringLiteral("XML mal formado");
        QTest::newRow("no integrity value") << arquivoSemVerificador() << QStringLiteral("verificador_integridade");
        QByteArray minusculo = valido;
        // "<verificador_integridade>" is 25 characters, so inicio points at the 40 hex digits;
        // lowering their case must give a mismatch.
        const qsizetype inicio = minusculo.indexOf("<verificador_integridade>") + 25;
        minusculo.replace(inicio, 40, minusculo.mid(inicio, 40).toLower());
        QTest::newRow("integrity value in lower case") << minusculo << QStringLiteral("não confere");
        QByteArray semDados = arquivoSemVerificador();
        // The hash is taken after the rename, so it is correct, and the refusal can only come from
        // the absent arquivo/dados element.
        semDados.replace("<dados>", "<dadox>").replace("</dados>", "</dadox>");
        QTest::newRow("no dados element") << comVerificador(semDados) << QStringLiteral("arquivo/dados");
    }
    void refusedFileUntouched() {
        QFETCH(QByteArray, conteudo);
        QFETCH(QString, motivo);
        const QString caminho = grava(conteudo);

        const Execucao execucao = executa({caminho});
        // Refused input exits with 1. The errors must name the file and the reason, the bytes must
        // be unchanged, and no extra file may appear.
        QCOMPARE(execucao.codigo, 1);
        QVERIFY2(execucao.erros.contains(caminho), qPrintable(execucao.erros));
        QVERIFY2(execucao.erros.contains(motivo), qPrintable(execucao.erros));
        QCOMPARE(leArquivo(caminho), conteudo);
        QCOMPARE(QDir(m_pasta.path()).entryList({QStringLiteral("*.xml*")}, QDir::Files).size(), m_seq);
    }

    void missingOrNotAFileRefused_data() {
        QTest::addColumn<QString>("caminho");
        QTest::addColumn<QString>("motivo");
        QTest::newRow("missing") << m_pasta.filePath(QStringLiteral("KVT_nao_existe.xml"))
                                 << QStringLiteral("não encontrado");
        // The folder exists but is refused as not a regular file.
        QTest::newRow("folder") << m_pasta.path() << QStringLiteral("não é um arquivo comum");
    }
    void missingOrNotAFileRefused() {
        QFETCH(QString, caminho);
        QFETCH(QString, motivo);
        const Execucao execucao = executa({caminho});
        QCOMPARE(execucao.codigo, 1);
        QVERIFY2(execucao.erros.contains(caminho), qPrintable(execucao.erros));
        QVERIFY2(execucao.erros.contains(motivo), qPrintable(execucao.erros));
    }

    void hugeFileRefusedUnread() {
        const QString caminho = m_pasta.filePath(QStringLiteral("KVT_enorme.xml"));
        QFile arquivo(caminho);
        QVERIFY(arquivo.open(QIODevice::WriteOnly));
        const QByteArray inicio = arquivoValido();
        QCOMPARE(arquivo.write(inicio), inicio.size());
        // Sparse on the usual file systems: costs no disk space and no time.
        const qint64 tamanho = (qint64(1) << 30) + 1;
        // resize pads with zeros after the valid start, to 2^30 + 1 bytes.
        QVERIFY(arquivo.resize(tamanho));
        arquivo.close();

        const Execucao execucao = executa({caminho});
        QCOMPARE(execucao.codigo, 1);
        QVERIFY2(execucao.erros.contains(QStringLiteral("maior que o limite")), qPrintable(execucao.erros));
        // The same size and first bytes show the file was not rewritten; removing it afterwards
        // keeps later file counts equal to m_seq.
        QCOMPARE(QFileInfo(caminho).size(), tamanho);
        QFile lido(caminho);
        QVERIFY(lido.open(QIODevice::ReadOnly));
        QCOMPARE(lido.read(inicio.size()), inicio);
        lido.close();
        QVERIFY(QFile::remove(caminho));
    }

    void twoFilesOneRunGetDifferentNumbers() {
        const QString primeiro = grava(arquivoValido());
        // The content is the same as the first file's, so the two files differ only in path, and
        // their numbers must still differ.
        const QString segundo = grava(comVerificador(arquivoSemVerificador()));

        const Execucao execucao = executa({primeiro, segundo});
        QCOMPARE(execucao.codigo, 0);
        const ProtocoloLido a = protocoloDe(leArquivo(primeiro));
        const ProtocoloLido b = protocoloDe(leArquivo(segundo));
        confereProtocolo(a);
        confereProtocolo(b);
        QVERIFY2(a.numero != b.numero, qPrintable(a.numero));
    }

    void numbersDifferAcrossRuns() {
        std::set<QString> numeros;
        // Four separate runs on fresh files; the set must end with four distinct numbers.
        const int execucoes = 4;
        for (int i = 0; i < execucoes; ++i) {
            const QString caminho = grava(arquivoValido());
            QCOMPARE(executa({caminho}).codigo, 0);
            const ProtocoloLido protocolo = protocoloDe(leArquivo(caminho));
            confereProtocolo(protocolo);
            numeros.insert(protocolo.numero);
        }
        QCOMPARE(int(numeros.size()), execucoes);
    }

    void goodFileAmongBadOnesGetsReceipt() {
        const QByteArray alterado = arquivoAlterado();
        const QString ruim = grava(alterado);
        const QString bom = grava(arquivoValido());
        const QString ausente = m_pasta.filePath(QStringLiteral("KVT_ausente.xml"));
        const QByteArray comProtocolo = arquivoComProtocolo();
        const QString jaTransmitido = grava(comProtocolo);

        // Bad entries come before and after the good file. With failures present the exit code is
        // 1, but the good file still gets its receipt.
        const Execucao execucao = executa({ruim, bom, ausente, jaTransmitido});
        QCOMPARE(execucao.codigo, 1);
        confereProtocolo(protocoloDe(leArquivo(bom)));
        QVERIFY(verificadorConfereExterno(leArquivo(bom)));
        QCOMPARE(leArquivo(ruim), alterado);
        QCOMPARE(leArquivo(jaTransmitido), comProtocolo);
        QVERIFY(!QFile::exists(ausente));
        QVERIFY(execucao.erros.contains(ruim));
        QVERIFY(execucao.erros.contains(ausente));
        QVERIFY(execucao.erros.contains(jaTransmitido));
        // The errors must never show the good file's path followed by a colon.
        QVERIFY(!execucao.erros.contains(bom + QLatin1Char(':')));
    }

    void sameFileTwiceInOneRunGetsOneReceipt() {
        const QString caminho = grava(arquivoValido());
        const Execucao execucao = executa({caminho, caminho});
        // The second entry sees the receipt the first one wrote and is refused, so the run exits 1
        // while the file holds exactly one valid receipt.
        QCOMPARE(execucao.codigo, 1);
        QVERIFY2(execucao.erros.contains(QStringLiteral("já possui protocolo")), qPrintable(execucao.erros));
        confereProtocolo(protocoloDe(leArquivo(caminho)));
    }

    void noArgumentsIsUsageError() {
        const Execucao execucao = executa({});
        // Called with no path, the program exits with 2 and prints usage text naming PlxKrv.exe.
        QCOMPARE(execucao.codigo, 2);
        QVERIFY(execucao.erros.contains(QStringLiteral("PlxKrv.exe")));
    }
};

QTEST_GUILESS_MAIN(TestTransmissor)
#include "TestTransmissor.moc"
