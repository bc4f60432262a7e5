// The media list rebuilt from the .zib copies: rows, CNPJ filter list, marks and their refusals.

#include "uListaMidias.h"

#include "Context.h"
#include "MidiaDeTeste.h"
#include "ProgramaDeTeste.h"
#include "ScriptedUserPort.h"
#include "uCompacta.h"
#include "uDataModulo.h"
#include "uDeclarantes.h"
#include "uSistema.h"

#include <QFileInfo>
#include <QTest>

#include <zlib.h>

#include <memory>

class TestListaMidias : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ProgramaDeTeste> m_programa;
    Context& ctx() const { return m_programa->contexto(); }

    QString gera(const QString& cnpj, const QString& data, bool homologacao) {
        return geraMidiaDeTeste(ctx(), nomeMidia(cnpj, data, homologacao), cnpj, QStringLiteral("Posto"),
                                corpoDeTeste(cnpj, QStringLiteral("Posto ") + cnpj.left(2),
                                             homologacao ? QStringLiteral("HOMOLOGACAO - SEM VALOR LEGAL")
                                                         : QStringLiteral("MODO PRODUCAO"),
                                             3, QStringLiteral("0%1/03/2025 10:00:00").arg(data.right(1))));
    }

    // Writes the .zib form of `inicio` + `brancos` blanks + `fim` piece by piece, so that a content far larger
    // than the test's memory budget costs only its compressed size.
    static bool gravaZib(const QString& caminho, const QByteArray& inicio, qint64 brancos, const QByteArray& fim) {
        z_stream zs{};
        if (deflateInit(&zs, 1) != Z_OK)
            return false;
        QByteArray saida;
        const QByteArray bloco(1 << 20, ' ');
        char buffer[1 << 16];
        auto comprime = [&](const QByteArray& pedaco, int modo) {
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(pedaco.constData()));
            zs.avail_in = uInt(pedaco.size());
            do {
                zs.next_out = reinterpret_cast<Bytef*>(buffer);
                zs.avail_out = sizeof buffer;
                deflate(&zs, modo);
                saida.append(buffer, qsizetype(sizeof buffer - zs.avail_out));
            } while (zs.avail_out == 0);
        };
        comprime(inicio, Z_NO_FLUSH);
        for (; brancos > 0; brancos -= bloco.size())
            comprime(brancos >= bloco.size() ? bloco : bloco.left(brancos), Z_NO_FLUSH);
        comprime(fim, Z_FINISH);
        deflateEnd(&zs);
        return gravaArquivo(caminho, saida);
    }

private Q_SLOTS:
    void init() {
        m_programa = std::make_unique<ProgramaDeTeste>();
        QVERIFY(m_programa->isValid());
    }
    void cleanup() { m_programa.reset(); }

    void rebuildFilterAndMarks() {
        ScriptedUserPort usuario(ctx());
        QVERIFY(!gera(QStringLiteral("22222222000191"), QStringLiteral("20250301"), false).isEmpty());
        QVERIFY(!gera(QStringLiteral("11111111000191"), QStringLiteral("20250302"), false).isEmpty());
        QVERIFY(!gera(QStringLiteral("11111111000191"), QStringLiteral("20250303"), true).isEmpty());
        // A damaged copy is skipped; the others are listed.
        QVERIFY(gravaArquivo(ctx().DirZIB + QStringLiteral("/KVT_P_26_33333333000191_20250304.zib"), "damaged"));

        usuario.clear();
        TListaMidias lista(ctx());
        lista.DescompactaArquivosZib();
        DataSet& t = ctx().dm->cdsArquivosTransmissiveis;
        QCOMPARE(lista.cnpjs(), QStringList({QStringLiteral("11111111000191"), QStringLiteral("22222222000191")}));
        QCOMPARE(lista.cnpjSelecionado(), 0);
        QCOMPARE(lista.ignorados().size(), 1);
        // The user is told which copy is missing from the list, and why.
        QCOMPARE(usuario.messages.size(), 1);
        QVERIFY2(usuario.lastMessage().contains(lista.ignorados().first()), qPrintable(usuario.lastMessage()));
        QVERIFY(lista.ignorados().first().startsWith(QStringLiteral("KVT_P_26_33333333000191_20250304.zib: ")));
        QVERIFY(lista.gruposVisiveis());
        QCOMPARE(t.recordCount(), 2); // filtered on the first CNPJ
        // Newest generation first.
        t.first();
        QVERIFY(t.text(QStringLiteral("NM_ARQUIVO")).contains(QStringLiteral("_H_")));
        QCOMPARE(t.text(QStringLiteral("FL_TRANSMITIDO")), QStringLiteral("Não"));
        QCOMPARE(t.value(QStringLiteral("QT_OPERACOES")).toInt(), 3);
        QCOMPARE(t.value(QStringLiteral("TM_ARQUIVO")).toLongLong(),
                 qint64(leArquivo(ctx().DirXML + QStringLiteral("/KVT_H_26_11111111000191_20250303.xml")).size()));

        // A test-mode file is never marked.
        lista.GradeMidiasCellClick(QStringLiteral("FL_ENVIAR"));
        QVERIFY(
            usuario.lastMessage().startsWith(QStringLiteral("O arquivo selecionado foi gerado no modo <H>omologação")));
        QVERIFY(t.text(QStringLiteral("FL_ENVIAR")).isEmpty());
        QVERIFY(!lista.enviarHabilitado());
        t.next();
        lista.GradeMidiasCellClick(QStringLiteral("FL_ENVIAR"));
        QCOMPARE(t.text(QStringLiteral("FL_ENVIAR")), QStringLiteral("S"));
        QVERIFY(lista.enviarHabilitado());

        // The other CNPJ: its row is not marked; the choice is remembered for the next rebuild.
        lista.ListaFiltroCNPJClick(1);
        QCOMPARE(t.recordCount(), 1);
        QVERIFY(!lista.enviarHabilitado());
        QCOMPARE(ctx().CONFIG->readString(QStringLiteral("PARAMETROS"), QStringLiteral("cnpjDeclarante")),
                 QStringLiteral("22222222000191"));
        lista.btExibirTodosClick();
        QCOMPARE(t.recordCount(), 3);
        QVERIFY(!lista.exibirTodosHabilitado());

        // A second rebuild reads no unchanged copy (the damaged one again only) and keeps the marks.
        lista.DescompactaArquivosZib();
        QCOMPARE(lista.cnpjSelecionado(), 1);
        QCOMPARE(lista.ignorados().size(), 1);
        lista.ListaFiltroCNPJClick(0);
        QVERIFY(lista.enviarHabilitado());
    }

    void emptyFolder() {
        ScriptedUserPort usuario(ctx());
        TListaMidias lista(ctx());
        // The line above the pages named the selected declarant; on the media page it names media files only.
        ctx().CaptionDeclaranteSelecionado = QStringLiteral("ID 1_11111111000191_01_POSTO (01 - Postos)");
        lista.DescompactaArquivosZib();
        QVERIFY(ctx().CaptionDeclaranteSelecionado.isEmpty());
        QCOMPARE(lista.textoLocal(), QStringLiteral("Não há mídias geradas nem transmitidas até o momento"));
        QVERIFY(!lista.gruposVisiveis());
        QVERIFY(!lista.RetornaTemArquivoParaEnvio());
    }

    // Copies no generation makes: content beyond the largest transmission file, nesting, attributes and elements (in
    // the part the list reads) that made unpacking and parsing take minutes and gigabytes. Each is skipped and the user
    // told why; the good copy is listed.
    void hostileCopySkipped_data() {
        QTest::addColumn<QByteArray>("inserido");
        QTest::addColumn<QByteArray>("antesDe");
        QTest::addColumn<qint64>("brancos");
        QTest::addColumn<QString>("motivo");
        QByteArray atributos;
        for (int i = 0; i < 300; ++i)
            atributos += " a" + QByteArray::number(i) + "=\"1\"";
        QTest::newRow("content one byte beyond the limit")
            << QByteArray() << QByteArray("</arquivo>") << LimiteDescompressao << QStringLiteral("excede o limite");
        QTest::newRow("300 deep") << QByteArray("<x>").repeated(300) + QByteArray("</x>").repeated(300)
                                  << QByteArray("</cabecalho>") << qint64(0)
                                  << QStringLiteral("aninhados em mais de 256 níveis");
        QTest::newRow("300 attributes") << "<x" + atributos + "/>" << QByteArray("</cabecalho>") << qint64(0)
                                        << QStringLiteral("mais de 256 atributos");
        QByteArray elementos;
        for (int i = 0; i < 2049; ++i)
            elementos += "<e" + QByteArray::number(i) + ">1</e" + QByteArray::number(i) + ">";
        QTest::newRow("2049 elements in the declarant")
            << elementos << QByteArray("</dadosDeclarante>") << qint64(0)
            << QStringLiteral("<dadosDeclarante> com mais de 2048 elementos");
    }
    void hostileCopySkipped() {
        QFETCH(QByteArray, inserido);
        QFETCH(QByteArray, antesDe);
        QFETCH(qint64, brancos);
        QFETCH(QString, motivo);
        ScriptedUserPort usuario(ctx());
        QVERIFY(!gera(QStringLiteral("11111111000191"), QStringLiteral("20250301"), false).isEmpty());
        const QString xml = gera(QStringLiteral("22222222000191"), QStringLiteral("20250302"), false);
        QVERIFY(!xml.isEmpty());
        const QByteArray bytes = leArquivo(xml);
        const qsizetype fim = bytes.lastIndexOf(antesDe);
        QVERIFY(fim > 0);
        const QString zib =
            ctx().DirZIB + QLatin1Char('/') + QFileInfo(xml).completeBaseName() + QStringLiteral(".zib");
        QVERIFY(QFile::exists(zib));
        const qint64 preenchimento = brancos > 0 ? brancos + 1 - bytes.size() - inserido.size() : 0;
        QVERIFY(gravaZib(zib, bytes.left(fim) + inserido, preenchimento, bytes.mid(fim)));
        QVERIFY(QFileInfo(zib).size() < 1024 * 1024);

        usuario.clear();
        TListaMidias lista(ctx());
        lista.DescompactaArquivosZib();
        QCOMPARE(lista.cnpjs(), QStringList{QStringLiteral("11111111000191")});
        QCOMPARE(lista.ignorados().size(), 1);
        QVERIFY2(lista.ignorados().first().startsWith(QFileInfo(zib).fileName()),
                 qPrintable(lista.ignorados().first()));
        QVERIFY2(lista.ignorados().first().contains(motivo), qPrintable(lista.ignorados().first()));
        // The user is told once, with the file's name and the reason.
        QCOMPARE(usuario.messages.size(), 1);
        QVERIFY2(usuario.lastMessage().contains(QFileInfo(zib).fileName()), qPrintable(usuario.lastMessage()));
        QVERIFY2(usuario.lastMessage().contains(motivo), qPrintable(usuario.lastMessage()));
    }

    // The rebuild posts its rows with the grid detached: what the grid is told does not grow with the copies read.
    void rebuildDetachesTheGrid() {
        ScriptedUserPort usuario(ctx());
        const auto avisosDaReconstrucao = [this](int copias) {
            for (int i = 0; i < copias; ++i)
                if (gera(QString(8, QChar(u'1' + i)) + QStringLiteral("000191"), QStringLiteral("2025030%1").arg(1 + i),
                         false)
                        .isEmpty())
                    return -1;
            DataSet& t = ctx().dm->cdsArquivosTransmissiveis;
            int avisos = 0;
            const QMetaObject::Connection c = connect(&t, &DataSet::rowsChanged, [&avisos] { ++avisos; });
            TListaMidias lista(ctx());
            lista.DescompactaArquivosZib();
            disconnect(c);
            lista.btExibirTodosClick();
            return t.recordCount() == copias ? avisos : -1;
        };
        const int duas = avisosDaReconstrucao(2);
        QVERIFY(duas >= 0);
        const int seis = avisosDaReconstrucao(6);
        QVERIFY(seis >= 0);
        QCOMPARE(seis, duas);
    }

    // The list reads a copy's header, receipt and declarant and nothing of its products: damage there does not keep
    // the copy out, and its size is still the whole content's.
    void productsNotReadByTheList() {
        ScriptedUserPort usuario(ctx());
        const QString xml = gera(QStringLiteral("22222222000191"), QStringLiteral("20250302"), false);
        QVERIFY(!xml.isEmpty());
        QByteArray bytes = leArquivo(xml);
        const qsizetype produto = bytes.indexOf("</produto>");
        QVERIFY(produto > bytes.indexOf("</parametrosGerais>"));
        bytes.replace(produto, 10, "</produtoX>");
        const QString zib =
            ctx().DirZIB + QLatin1Char('/') + QFileInfo(xml).completeBaseName() + QStringLiteral(".zib");
        QVERIFY(gravaArquivo(zib, ComprimirDados(bytes)));

        usuario.clear();
        TListaMidias lista(ctx());
        lista.DescompactaArquivosZib();
        QVERIFY2(usuario.messages.isEmpty(), qPrintable(usuario.messages.join('|')));
        QVERIFY(lista.ignorados().isEmpty());
        QCOMPARE(lista.cnpjs(), QStringList{QStringLiteral("22222222000191")});
        DataSet& t = ctx().dm->cdsArquivosTransmissiveis;
        QCOMPARE(t.recordCount(), 1);
        QCOMPARE(t.value(QStringLiteral("TM_ARQUIVO")).toLongLong(), bytes.size());
        QCOMPARE(t.value(QStringLiteral("QT_OPERACOES")).toInt(), 3);
        // No scratch copy of the content is left behind (nor made).
        QVERIFY(!QFile::exists(ctx().DirXML + QStringLiteral("/ArqTempoXML.xml")));

        // Damage in the header keeps it out with the parser's message, as before.
        bytes.replace("</cnpj>", "</cnpjX>");
        QVERIFY(gravaArquivo(zib, ComprimirDados(bytes)));
        usuario.clear();
        TListaMidias outra(ctx());
        outra.DescompactaArquivosZib();
        QCOMPARE(usuario.messages.size(), 1);
        QVERIFY2(usuario.lastMessage().contains(QStringLiteral("(linha")), qPrintable(usuario.lastMessage()));
        QVERIFY2(usuario.lastMessage().endsWith(QStringLiteral("Arquivo: ") + QFileInfo(zib).fileName()),
                 qPrintable(usuario.lastMessage()));
    }
};

QTEST_GUILESS_MAIN(TestListaMidias)
#include "TestListaMidias.moc"
