// The body of a transmission file from a small price table, and the whole file made from it.

#include "uDadosTransmissao.h"

#include "Context.h"
#include "DMOManipula_XML.h"
#include "MidiaDeTeste.h"
#include "ProgramaDeTeste.h"
#include "ScriptedUserPort.h"
#include "uDataModulo.h"
#include "uImportacao.h"
#include "uProcesso.h"
#include "uSistema.h"

#include <QTest>

#include <memory>

// Builds a two-row table and a declarant, then checks the body text made from them and the whole
// file made from that body.
class TestDadosTransmissao : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ProgramaDeTeste> m_programa;
    Context& ctx() const { return m_programa->contexto(); }

    // Replaces the schema of cdsDados with six visible columns and a hidden CD_MD5, and adds the
    // rows out of key order (0002 before 0001), so the body's ordering by key shows.
    void tabelaPequena() {
        DataSet& d = ctx().dm->cdsDados;
        d.close();
        d.clearFields();
        d.clearIndexes();
        d.addField(FieldDef::of(QStringLiteral("CPROD"), FieldType::String, 10));
        d.addField(FieldDef::of(QStringLiteral("XPROD"), FieldType::String, 60));
        d.addField(FieldDef::of(QStringLiteral("VUNIT"), FieldType::Float));
        d.addField(FieldDef::of(QStringLiteral("QTD"), FieldType::Integer));
        d.addField(FieldDef::of(QStringLiteral("DTREF"), FieldType::Date));
        d.addField(FieldDef::of(QStringLiteral("FLAG"), FieldType::Boolean));
        FieldDef md5 = FieldDef::of(QStringLiteral("CD_MD5"), FieldType::String, 32);
        md5.visible = false;
        d.addField(md5);
        d.createDataSet();
        // The first row holds characters that need escaping; the second an empty name, a fraction
        // with six decimals and a null date.
        const QList<QVariantList> linhas = {
            {QStringLiteral("0002"), QStringLiteral("Óleo <5W30> & \"top\""), 3.0, 7, QDate(2025, 3, 5), true},
            {QStringLiteral("0001"), QString(), 0.123456, 12345, QVariant(), false},
        };
        for (const QVariantList& l : linhas) {
            d.append();
            for (int i = 0; i < l.size(); ++i)
                d.setValue(i, l.at(i));
            d.setValue(QStringLiteral("CD_MD5"), QStringLiteral("ABC"));
            QVERIFY(d.post());
        }
        // CampoIndex names the key that orders the products in the body.
        ctx().CampoIndex = QStringLiteral("CPROD");
    }

private Q_SLOTS:
    void init() {
        m_programa = std::make_unique<ProgramaDeTeste>();
        QVERIFY(m_programa->isValid());
        // Operating mode 1 shows in the body as ambiente MODO PRODUCAO.
        ctx().ModoOperacional = 1;
        tabelaPequena();
        DataSet& decl = ctx().dm->cdsDeclarantes;
        decl.append();
        // ID 7 is written zero-padded to four digits, as <id>0007</id>.
        decl.setValue(QStringLiteral("ID"), 7);
        decl.setValue(QStringLiteral("CNPJ"), QStringLiteral("12345678000195"));
        decl.setValue(QStringLiteral("XNOME"), QStringLiteral("Posto & Filhos"));
        // With DS_SEGMENTO empty the body's ds_segmento shows the selected segment's description,
        // while cd_segmento stays empty although CdCodigoAplicado is P2.
        decl.setValue(QStringLiteral("DS_SEGMENTO"), QString());
        QVERIFY(decl.post());
        ctx().SegmentoSelecionado.DsDescricao = QStringLiteral("Combustíveis");
        ctx().SegmentoSelecionado.CdCodigoAplicado = QStringLiteral("P2");
        ctx().ArquivoEPathDeOrigemDosDadosSelecionado =
            m_programa->filePath(QStringLiteral("KVT_P_26_12345678000195_20250305.XLSX"));
        // A 1234-byte source file: the body gives its extension in lower case (.xlsx) and its size
        // as 1.234 bytes.
        QVERIFY(gravaArquivo(ctx().ArquivoEPathDeOrigemDosDadosSelecionado, QByteArray(1234, 'x')));
        ctx().Parametros.Arquivo_Xml = ctx().DirXML + QStringLiteral("/KVT_P_26_12345678000195_20250305.xml");
    }
    void cleanup() { m_programa.reset(); }

    void bodyValuesAndOrder() {
        ScriptedUserPort usuario(ctx());
        DataSet& d = ctx().dm->cdsDados;
        // Filters down to the 0002 row; the body still lists both rows, and the filter is still on
        // afterwards.
        d.setFilter({FilterCondition{QStringLiteral("CPROD"), FilterOp::Equal, QStringLiteral("0002")}});
        d.setFiltered(true);
        Run run(ctx().ProcessoMidia);
        const QString corpo = RetornaDadosXML_DataSet(ctx(), run, d);
        QVERIFY(!corpo.isEmpty());
        QVERIFY(d.filtered());
        QCOMPARE(d.recordCount(), 1);

        QVERIFY(corpo.contains(QStringLiteral("<ambiente>MODO PRODUCAO</ambiente>\r\n<id>0007</id>\r\n")));
        QVERIFY(corpo.contains(QStringLiteral("<xnome>Posto &amp; Filhos</xnome>")));
        QVERIFY(!corpo.contains(QStringLiteral("<iest>")));
        QVERIFY(!corpo.contains(QStringLiteral("<qt_erros>")));
        QVERIFY(corpo.contains(
            QStringLiteral("<ds_segmento>Combustíveis</ds_segmento>\r\n      <cd_segmento></cd_segmento>")));
        QVERIFY(corpo.contains(QStringLiteral("<dsFonteExt>.xlsx</dsFonteExt>")));
        QVERIFY(corpo.contains(QStringLiteral("<qtFonteTamanho>1.234 bytes</qtFonteTamanho>")));
        QVERIFY(corpo.contains(QStringLiteral("<quantidadeProdutos>2</quantidadeProdutos>")));
        QVERIFY(corpo.contains(QStringLiteral("<colunasTabela>CPROD|XPROD|VUNIT|QTD|DTREF|FLAG|</colunasTabela>")));
        // Every row, in key order, whatever the filter; the Boolean column is left out, CD_MD5 too.
        const QString p1 = QStringLiteral("  <produto><cprod>0001</cprod><xprod></xprod><vunit>0,12346</vunit>"
                                          "<qtd>12345</qtd><dtref>30/12/1899</dtref>  </produto>\r\n");
        const QString p2 = QStringLiteral("  <produto><cprod>0002</cprod><xprod>Óleo &lt;5W30&gt; &amp; &quot;top&quot;"
                                          "</xprod><vunit>3,00</vunit><qtd>0007</qtd><dtref>05/03/2025</dtref>  "
                                          "</produto>\r\n");
        QVERIFY2(
            corpo.contains(QStringLiteral("<listaProdutos>\r\n") + p1 + p2 + QStringLiteral("</listaProdutos>\r\n")),
            qPrintable(corpo));
        QVERIFY(corpo.endsWith(QStringLiteral("</listaProdutos>\r\n")));

        // The whole file: well-formed, integrity value by the rule, .zib equal to it through Python's zlib.
        QString erro;
        QVERIFY2(GravaCabecalhoArquivoXML(ctx(), ctx().Parametros.Arquivo_Xml, nullptr, corpo, false, &erro),
                 qPrintable(erro));
        const QByteArray xml = leArquivo(ctx().Parametros.Arquivo_Xml);
        QVERIFY(verificadorConfereExterno(xml));
        QCOMPARE(descomprimePython(CaminhoZibDaMidia(ctx(), ctx().Parametros.Arquivo_Xml)), xml);
    }

    // The product list is proven well-formed while it is written; the file made knowing it is the same, and the
    // document around the list is still checked.
    void productListProvenWhileWritten() {
        ScriptedUserPort usuario(ctx());
        Run run(ctx().ProcessoMidia);
        // Receives the byte range of the product list that was proven well-formed while the body
        // was written.
        XmlWellFormed::Trecho conferido;
        const QByteArray corpo = RetornaDadosXML_DataSet1252(ctx(), run, ctx().dm->cdsDados, &conferido);
        QVERIFY(!corpo.isEmpty());
        QVERIFY(!conferido.vazio());
        // The range holds just the product rows, from the first <produto> to the last one's end.
        const QByteArray lista = corpo.sliced(conferido.inicio, conferido.fim - conferido.inicio);
        QVERIFY2(lista.startsWith("  <produto><cprod>0001</cprod>"), lista.constData());
        QVERIFY(lista.endsWith("  </produto>\r\n"));
        QCOMPARE(lista.count("<produto>"), 2);
        QCOMPARE(corpo.sliced(conferido.fim), QByteArray("</listaProdutos>\r\n"));

        const QString arquivo = ctx().Parametros.Arquivo_Xml;
        QString erro;
        QVERIFY2(GravaCabecalhoArquivoXML(ctx(), arquivo, nullptr, QByteArray(corpo), false, &erro), qPrintable(erro));
        const QByteArray lidoInteiro = leArquivo(arquivo);
        // Passing the proven range yields the same bytes as a write that reads the whole body.
        QVERIFY2(GravaCabecalhoArquivoXML(ctx(), arquivo, nullptr, QByteArray(corpo), false, &erro, conferido),
                 qPrintable(erro));
        QCOMPARE(leArquivo(arquivo), lidoInteiro);

        QByteArray quebradoFora = corpo;
        // A break outside the proven range is still caught, with the parser's own message.
        quebradoFora.replace("</parametrosGerais>", "</parametrosGeraiX>");
        QVERIFY(!GravaCabecalhoArquivoXML(ctx(), arquivo, nullptr, std::move(quebradoFora), false, &erro, conferido));
        QVERIFY2(erro.contains(QStringLiteral("mismatched tag")), qPrintable(erro));
        // A stretch that does not fit the body proves nothing: the whole file is read.
        QByteArray quebradoDentro = corpo;
        // A break inside the list, given with a range that runs past the body's end (size + 1), is
        // caught because that range is not trusted.
        quebradoDentro.replace("</cprod>", "<cprod>");
        erro.clear();
        QVERIFY(!GravaCabecalhoArquivoXML(ctx(), arquivo, nullptr, std::move(quebradoDentro), false, &erro,
                                          XmlWellFormed::Trecho{conferido.inicio, corpo.size() + 1}));
        QVERIFY(!erro.isEmpty());
        // The failed writes leave the earlier good file.
        QCOMPARE(leArquivo(arquivo), lidoInteiro);
    }

    void cancelledGivesNoBody() {
        ScriptedUserPort usuario(ctx());
        Run run(ctx().ProcessoMidia);
        // Cancelled before the run starts: no body and the status says the operation was not done.
        run.Cancelado = true;
        QVERIFY(RetornaDadosXML_DataSet(ctx(), run, ctx().dm->cdsDados).isEmpty());
        QCOMPARE(usuario.lastStatus(), QStringLiteral("Operação não realizada!"));
    }
};

QTEST_GUILESS_MAIN(TestDadosTransmissao)
#include "TestDadosTransmissao.moc"
