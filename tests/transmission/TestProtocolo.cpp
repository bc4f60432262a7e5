// The printed receipt: the authentication codes, the header image by date, the page's lines and positions, the
// checks before drawing, and the page printed to PDF and read back by pdftotext.

#include "uProtocolo.h"

#include "Context.h"
#include "PdfDeTeste.h"
#include "ProgramaDeTeste.h"
#include "ScriptedUserPort.h"
#include "uFuncoes.h"
#include "uInicializacao.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Upper-case hex MD5, the form compared against RetornaMixMD5 and md5Arquivo.
QString md5(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

// Only a transmitted catalogue gets receipt date, time and number, and these three fields are what
// AutenticacaoProtocolo hashes.
TCatalogoXml catalogo(bool transmitido) {
    TCatalogoXml c;
    c.XNOME = QStringLiteral("POSTO BRAVELO LTDA");
    c.CNPJ = QStringLiteral("12345678000195");
    c.NM_ARQUIVO = QStringLiteral("KVT_P_26_12345678000195_20250301.xml");
    c.DT_GERACAO_XML = QStringLiteral("05/03/2025 14:07:09");
    c.DS_SEGMENTO = QStringLiteral("26 - Combustíveis");
    c.QT_OPERACOES = 1234;
    if (transmitido) {
        c.DT_PROTOCOLO = QStringLiteral("12/03/2025");
        c.HR_PROTOCOLO = QStringLiteral("10:15:00");
        c.NR_PROTOCOLO = QStringLiteral("20250312101500123");
    }
    return c;
}

// The default time 12/03/2025 11:00:00 is what appears in the generation lines expected below; the
// integrity value is 40 'A' characters.
TDadosProtocolo dados(bool transmitido, const QDateTime& quando = QDateTime(QDate(2025, 3, 12), QTime(11, 0, 0))) {
    TDadosProtocolo d;
    d.catalogo = catalogo(transmitido);
    d.verificadorIntegridade = QString(40, QLatin1Char('A'));
    d.tituloAplicacao = QStringLiteral("01.01.00.08 - ß - KVT - Tabela de Orvelim");
    d.versao = QStringLiteral("01.01.00.08");
    d.geradoEm = quando;
    return d;
}

// Image items are skipped, so only text lines are searched; returns null when no text starts with
// inicio.
const TItemProtocolo* itemQueComeca(const QList<TItemProtocolo>& itens, const QString& inicio) {
    for (const TItemProtocolo& i : itens)
        if (i.imagem.isEmpty() && i.texto.startsWith(inicio))
            return &i;
    return nullptr;
}

// The header of `xml` as the viewer reads it; `carregado` tells whether it reads.
struct Documento {
    bool carregado = false;
    TCabecalhoMidia cabecalho;
};

// Copies the bytes into a buffer and asks LeitorMidia for the header only; carregado records
// whether leCabecalho succeeded, and PreparaProtocolo later receives that flag.
Documento documento(const QByteArray& xml) {
    QByteArray bytes = xml;
    QBuffer entrada(&bytes);
    entrada.open(QIODevice::ReadOnly);
    LeitorMidia leitor(entrada);
    Documento d;
    d.carregado = leitor.leCabecalho(d.cabecalho);
    return d;
}

} // namespace

class TestProtocolo : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void mixedDigest_data() {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<QByteArray>("misturado");
        // Each character is followed by its 1-based position plus the text length. For "abc"
        // (length 3), a is at position 1 and gets 4, b gets 5, c gets 6. The MD5 of this mixed
        // text must equal RetornaMixMD5.
        QTest::newRow("abc") << QStringLiteral("abc") << QByteArray("a4b5c6");
        QTest::newRow("empty") << QString() << QByteArray();
        // With length 10, '0' at position 1 gets 11, and so on up to '9' with 20.
        QTest::newRow("ten characters") << QStringLiteral("0123456789") << QByteArray("011112213314415516617718819920");
    }
    void mixedDigest() {
        QFETCH(QString, texto);
        QFETCH(QByteArray, misturado);
        QCOMPARE(RetornaMixMD5(texto), md5(misturado));
    }

    void authenticationCodeOfAReceipt() {
        const TCatalogoXml c = catalogo(true);
        const QString juntos = QStringLiteral("12/03/202510:15:0020250312101500123");
        // Date (10), time (8) and number (17) add up to 35 characters, so the three fields are
        // joined with no separator.
        QCOMPARE(juntos.size(), 35);
        const QString codigo = AutenticacaoProtocolo(c);
        // Two stages: the MD5 of the joined fields is mixed and hashed again, which leaves 32 hex
        // characters.
        QCOMPARE(codigo, RetornaMixMD5(md5(juntos.toLatin1())));
        QCOMPARE(codigo.size(), 32);
    }

    void headerImageByDate_data() {
        QTest::addColumn<QDate>("data");
        QTest::addColumn<bool>("brasao");
        // The 31 May / 1 June 2026 boundary is covered from both sides. The other rows sample
        // earlier and later years, and each is checked on its own.
        QTest::newRow("July 2026") << QDate(2026, 7, 1) << true;
        QTest::newRow("June 2026") << QDate(2026, 6, 1) << true;
        QTest::newRow("May 2026") << QDate(2026, 5, 31) << false;
        QTest::newRow("July 2027") << QDate(2027, 7, 1) << false;
        QTest::newRow("December 2050") << QDate(2050, 12, 31) << true;
        QTest::newRow("July 2054") << QDate(2054, 7, 1) << false;
        QTest::newRow("July 2022") << QDate(2022, 7, 1) << false;
    }
    void headerImageByDate() {
        QFETCH(QDate, data);
        QFETCH(bool, brasao);
        // The page must agree with BrasaoNoCabecalho for each date. Header text starts at 3.8 when
        // it is true, and at 6.0 otherwise, right of the 4.5-wide logo drawn from 1.0.
        QCOMPARE(BrasaoNoCabecalho(data), brasao);
        const QList<TItemProtocolo> itens = PaginaProtocolo(dados(true, QDateTime(data, QTime(9, 0))));
        const TItemProtocolo* cabecalho = itemQueComeca(itens, QStringLiteral("KORVALE"));
        QVERIFY(cabecalho);
        QCOMPARE(cabecalho->x, brasao ? 3.8 : 6.0);
        QCOMPARE(cabecalho->y, 1.4);
    }

    void headerImageDrawnWhenPresent() {
        QTemporaryDir pasta;
        QImage logo(40, 20, QImage::Format_RGB32);
        logo.fill(Qt::red);
        // Only LogoKRV.bmp is put in the folder; pastaImagens is given with a trailing separator,
        // and the expected image path is the folder plus that name.
        QVERIFY(logo.save(pasta.filePath(QStringLiteral("LogoKRV.bmp"))));
        TDadosProtocolo d = dados(true);
        d.pastaImagens = pasta.path() + QLatin1Char('/');
        const QList<TItemProtocolo> itens = PaginaProtocolo(d);
        QCOMPARE(itens.first().imagem, pasta.filePath(QStringLiteral("LogoKRV.bmp")));
        QCOMPARE(itens.first().x, 1.0);
        QCOMPARE(itens.first().y, 1.2);
        QCOMPARE(itens.first().largura, 4.5);
        QCOMPARE(itens.first().altura, 1.5);
        // The coat of arms is missing in July 2026: nothing drawn in its place, the texts keep its column.
        d.geradoEm = QDateTime(QDate(2026, 7, 1), QTime(9, 0));
        const QList<TItemProtocolo> semBrasao = PaginaProtocolo(d);
        // The first item is no longer an image, since no image item is placed first.
        QVERIFY(semBrasao.first().imagem.isEmpty());
        QCOMPARE(itemQueComeca(semBrasao, QStringLiteral("KORVALE"))->x, 3.8);
    }

    void linesOfTheReceipt_data() {
        QTest::addColumn<bool>("transmitido");
        QTest::addColumn<QString>("md5");
        QTest::addColumn<QStringList>("corpo");
        // Rules are 190 characters wide. rot pads a label with dots, or with spaces when asked, to
        // 35 columns before ": ". For example, Segmento (8 characters) gets 27 dots.
        const QString regra(190, QLatin1Char('-'));
        const QString igual(190, QLatin1Char('='));
        const auto rot = [](const QString& r, const QString& v, QChar c = QLatin1Char('.')) {
            return r + QString(35 - r.size(), c) + QStringLiteral(": ") + v;
        };
        const QStringList cabeca = {
            regra,
            QString(), // the title, which differs
            rot(QStringLiteral("Declarante - Nome"), QStringLiteral("POSTO BRAVELO LTDA")),
            rot(QStringLiteral("             CNPJ"), QStringLiteral("12345678000195")),
            regra,
            rot(QStringLiteral("Nome da aplicação geradora"),
                QStringLiteral("01.01.00.08 - ß - KVT - Tabela de Orvelim")),
            QStringLiteral("Fornecedor.........................: KRV-QZ/TOVIR/GAMLER"),
            rot(QStringLiteral("Plexivar"), QStringLiteral("PLXKRV")),
            regra,
            rot(QStringLiteral("Arquivo de origem"), QStringLiteral("KVT_P_26_12345678000195_20250301.xml")),
        };
        const QStringList meio = {
            rot(QStringLiteral("Data de geração da mídia"), QStringLiteral("05/03/2025 14:07:09")),
            rot(QStringLiteral("Segmento"), QStringLiteral("26 - Combustíveis")),
            rot(QStringLiteral("Quantidade de itens considerados"), QStringLiteral("1234")),
            regra,
        };
        // Only the receipt ends with this code, taken from the transmitted catalogue and padded
        // with spaces instead of dots.
        const QString autenticacao = AutenticacaoProtocolo(catalogo(true));
        QStringList transmitido = cabeca;
        transmitido[1] = QStringLiteral("PROTOCOLO DA TRANSMISSÃO DE DADOS À KRV/QZ");
        // A receipt shows the file's MD5 right after the origin file and the three receipt lines
        // after the middle block; the summary has neither, and shows a not-transmitted status
        // instead.
        transmitido << rot(QStringLiteral("Autenticação do arquivo"), QString(32, QLatin1Char('F'))) << meio
                    << rot(QStringLiteral("Data transmissão"), QStringLiteral("12/03/2025"))
                    << rot(QStringLiteral("Hora transmissão"), QStringLiteral("10:15:00"))
                    << rot(QStringLiteral("Número protocolo"), QStringLiteral("20250312101500123")) << regra << igual
                    << rot(QStringLiteral("Data de geração deste PROTOCOLO"), QStringLiteral("12/03/2025 11:00:00"))
                    << rot(QStringLiteral("Versão geradora"), QStringLiteral("01.01.00.08")) << regra
                    << QStringLiteral("Autenticação de integridade PLXKRV : ") + QString(40, QLatin1Char('A'))
                    << rot(QStringLiteral("Autenticação protocolo"), autenticacao, QLatin1Char(' '));
        QStringList resumo = cabeca;
        resumo[1] = QStringLiteral("RESUMO - 26 - Combustíveis");
        resumo << meio << rot(QStringLiteral("Status PLXKRV"), QStringLiteral("Arquivo não transmitido")) << igual
               << rot(QStringLiteral("Data de geração deste RESUMO"), QStringLiteral("12/03/2025 11:00:00"))
               << rot(QStringLiteral("Versão geradora"), QStringLiteral("01.01.00.08")) << regra
               << QStringLiteral("Autenticação de integridade PLXKRV : ") + QString(40, QLatin1Char('A'));
        QTest::newRow("receipt with the file's copy") << true << QString(32, QLatin1Char('F')) << transmitido;
        QTest::newRow("summary without the copy") << false << QString() << resumo;
    }
    void linesOfTheReceipt() {
        QFETCH(bool, transmitido);
        QFETCH(QString, md5);
        QFETCH(QStringList, corpo);
        TDadosProtocolo d = dados(transmitido);
        d.md5Arquivo = md5;
        const QList<TItemProtocolo> itens = PaginaProtocolo(d);
        // Four header lines, the body, then the closing band of 22 rules.
        QCOMPARE(itens.size(), 4 + corpo.size() + 22);
        // The fourth item carries the generation time and page number, in size 8 regular type.
        QCOMPARE(itens.at(3).texto, QStringLiteral("Gerado em: 12/03/2025 11:00:00 - Página: 1"));
        QCOMPARE(itens.at(3).tamanho, 8);
        QVERIFY(!itens.at(3).negrito);
        for (int i = 0; i < corpo.size(); ++i) {
            const TItemProtocolo& item = itens.at(4 + i);
            QCOMPARE(item.texto, corpo.at(i));
            QCOMPARE(item.x, 1.0);
            // Body lines step down 0.4 from 1.4, counting the four header items, so the first body
            // line sits at 1.4 + 4 × 0.4 = 3.0. The tolerance absorbs floating-point rounding.
            QVERIFY(qAbs(item.y - (1.4 + (4 + i) * 0.4)) < 1e-9);
            QCOMPARE(item.fonte, QStringLiteral("Courier New"));
            QCOMPARE(item.tamanho, 9);
        }
        // The last of the 22 band items is 110 bold dashes at x 22.0.
        const TItemProtocolo& banda = itens.at(4 + corpo.size() + 21);
        QCOMPARE(banda.texto, QString(110, QLatin1Char('-')));
        QCOMPARE(banda.x, 22.0);
        QVERIFY(banda.negrito);
    }

    void checksBeforeDrawing_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("redeKRV");
        QTest::addColumn<bool>("desenha");
        QTest::addColumn<QStringList>("mensagens");
        // The header has an integrity value, but catalogo(false) has no receipt, so the file
        // counts as not transmitted.
        const QByteArray transmitido = "<arquivo><cabecalho><verificador_integridade>ABC</verificador_integridade>"
                                       "</cabecalho></arquivo>";
        const QString naoTransmitido =
            QStringLiteral("Arquivo não transmitido!\n\nA visualização ou impressão deste "
                           "conteúdo deve ser precedida da transmissão do arquivo à KRV/QZ!");
        // Empty bytes do not load, so nothing is drawn whatever the network flag; the message is
        // compared character for character.
        QTest::newRow("no content") << QByteArray() << true << false
                                    << QStringList{QStringLiteral(
                                           "Arquivo XML não pode ser carregado, provavelmente por não atender a uma "
                                           "estrutura de esperada para um foramto XML!")};
        QTest::newRow("not transmitted, outside") << transmitido << false << false << QStringList{naoTransmitido};
        // Inside the network the refusal is still shown, then a second message says the program
        // goes on as a test, and drawing proceeds.
        QTest::newRow("not transmitted, revenue office's network")
            << transmitido << true << true
            << QStringList{naoTransmitido, QStringLiteral("Prossegue na condição de teste para este perfil KRV")};
    }
    void checksBeforeDrawing() {
        QFETCH(QByteArray, xml);
        QFETCH(bool, redeKRV);
        QFETCH(bool, desenha);
        QFETCH(QStringList, mensagens);
        Context ctx;
        ctx.TituloAplicacao = QStringLiteral("Título da aplicação");
        ScriptedUserPort usuario(ctx);
        TDadosProtocolo d;
        const Documento doc = documento(xml);
        QCOMPARE(PreparaProtocolo(ctx, doc.carregado, doc.cabecalho.verificador, catalogo(false), redeKRV, QString(),
                                  QString(), d),
                 desenha);
        QCOMPARE(usuario.messages, mensagens);
        if (desenha) {
            // When drawing goes ahead, the status is set and d is filled from the header's
            // verificador, the current version and the context's title.
            QCOMPARE(usuario.lastStatus(), QStringLiteral("Gerando Resumo/Protocolo..."));
            QCOMPARE(d.verificadorIntegridade, QStringLiteral("ABC"));
            QCOMPARE(d.versao, VersaoAtual());
            QCOMPARE(d.tituloAplicacao, ctx.TituloAplicacao);
        }
    }

    void fileCopyAuthenticatedOnlyInsideItsFolder_data() {
        QTest::addColumn<QString>("nome");
        QTest::addColumn<bool>("autenticado");
        QTest::newRow("plain name") << QStringLiteral("KVT_P_26_12345678000195_20250301.xml") << true;
        QTest::newRow("name leaving the folder") << QStringLiteral("../fora.xml") << false;
    }
    void fileCopyAuthenticatedOnlyInsideItsFolder() {
        QFETCH(QString, nome);
        QFETCH(bool, autenticado);
        QTemporaryDir pasta;
        QDir().mkpath(pasta.filePath(QStringLiteral("Arquivos_XML")));
        const QByteArray conteudo = "<arquivo/>";
        for (const QString& n :
             {QStringLiteral("Arquivos_XML/KVT_P_26_12345678000195_20250301.xml"), QStringLiteral("fora.xml")}) {
            QFile f(pasta.filePath(n));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(conteudo);
        }
        Context ctx;
        ScriptedUserPort usuario(ctx);
        TCatalogoXml c = catalogo(true);
        c.NM_ARQUIVO = nome;
        TDadosProtocolo d;
        // The call succeeds in both rows; only md5Arquivo differs.
        QVERIFY(PreparaProtocolo(ctx, true, QString(), c, false, pasta.path() + QLatin1Char('/'),
                                 pasta.filePath(QStringLiteral("Arquivos_XML")), d));
        QCOMPARE(d.md5Arquivo, autenticado ? md5(conteudo) : QString());
    }

    void printedToPdf() {
        QTemporaryDir pasta;
        const QString texto = protocoloEmPdf(dados(true), pasta.filePath(QStringLiteral("protocolo.pdf")));
        // A result beginning with "pdftotext failed" means no text came back from the PDF.
        QVERIFY2(!texto.startsWith(QStringLiteral("pdftotext failed")), qPrintable(texto));
        for (const QString& esperado :
             {QStringLiteral("PROTOCOLO DA TRANSMISSÃO DE DADOS À KRV/QZ"), QStringLiteral("KORVALE"),
              QStringLiteral("Número protocolo"), QStringLiteral("20250312101500123"), QStringLiteral("12/03/2025"),
              QStringLiteral("10:15:00"), QStringLiteral("1234"), QStringLiteral("POSTO BRAVELO LTDA"),
              QStringLiteral("KVT_P_26_12345678000195_20250301.xml"), AutenticacaoProtocolo(catalogo(true))})
            QVERIFY2(texto.contains(esperado), qPrintable(esperado + QStringLiteral(" missing from:\n") + texto));
    }
};

QTEST_MAIN(TestProtocolo)
#include "TestProtocolo.moc"
