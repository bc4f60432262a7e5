// The media generation command driven with no window: a small price table built from the shipped layout catalog,
// an import's end state, then "Gerar mídia" with its refusals, questions, cancellation and the files it leaves.

#include "uGeraMidia.h"

#include "Context.h"
#include "DMOManipula_XML.h"
#include "FormatoBR.h"
#include "MidiaDeTeste.h"
#include "ProgramaDeTeste.h"
#include "ScriptedUserPort.h"
#include "uCompacta.h"
#include "uDadosLeiaute.h"
#include "uDataModulo.h"
#include "uDeclarantes.h"
#include "uImportacao.h"
#include "uLeiautes.h"
#include "uListaMidias.h"
#include "uProcesso.h"
#include "uSistema.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

// The layout catalog read in init; its price table is loaded for the applied code "P1" that the
// selected declarant's segment resolves to.
const QString kCatalogo =
    QStringLiteral(KVT_SOURCE_DIR "/standins/site/empresas/sistemas/orvelim/files/kvt_qz_leiautes.xml");
// The declarant selected in init; the tests expect it as the file's identifier and inside every
// destination file name.
const QString kCnpj = QStringLiteral("12345678000195");
// The second declarant in the list; the "declarante" refusal selects it after the import to make
// that import no longer apply.
const QString kOutroCnpj = QStringLiteral("11222333000181");
// The chosen source file; the destination XML, ZIB and duplicates names reuse its stem, and the
// tests expect its 20250305 to appear as data_inicial 05/03/2025.
const QString kFonte = QStringLiteral("KVT_P_01_12345678000195_20250305.xml");

// Literals with accents are UTF-8 in this source, so they are converted this way to compare equal
// to the command's messages and questions.
QString texto(const char* t) {
    return QString::fromUtf8(t);
}

// Returns the 40 uppercase hex digits of the integrity element, or an empty string when the
// element is missing, since a failed match captures nothing; Latin-1 keeps each file byte as one
// character.
QString verificadorDe(const QByteArray& xml) {
    static const QRegularExpression re(QStringLiteral("<verificador_integridade>([0-9A-F]{40})</"));
    return re.match(QString::fromLatin1(xml)).captured(1);
}

// Returns the generation moment written in the body; sameContentRefused compares it to tell
// whether two runs fell in different seconds.
QString geracaoDe(const QByteArray& xml) {
    static const QRegularExpression re(QStringLiteral("<dataGeracaoXml>([^<]*)</dataGeracaoXml>"));
    return re.match(QString::fromLatin1(xml)).captured(1);
}

// Finds the list line of a declarant by the CNPJ its text starts with; returns -1 when no line
// matches, which init rejects with QVERIFY.
int linhaDoDeclarante(const Context& ctx, const QString& cnpj) {
    for (int i = 0; i < ctx.ListBoxDeclarantes.Items.size(); ++i)
        if (ctx.ListBoxDeclarantes.Items.at(i).startsWith(cnpj))
            return i;
    return -1;
}

} // namespace

// Each test slot gets a fresh program from init and loses it in cleanup, so data sets, folders and
// answers never carry over between tests.
class TestGeraMidia : public QObject {
    Q_OBJECT

private:
    // Recreated before every test; everything ctx() returns belongs to it and is gone after
    // cleanup.
    std::unique_ptr<ProgramaDeTeste> m_programa;
    Context& ctx() const { return m_programa->contexto(); }
    // Path of the duplicates file that init derives from the source stem and also stores as the
    // context's ArqErrosDuplicacoes.
    QString m_duplicacoes;

    // Appends and posts one register row; the post result is returned so that init can fail on a
    // row that was not accepted.
    bool declarante(int id, const QString& cnpj, const QString& nome, const QString& segmento) {
        DataSet& d = ctx().dm->cdsDeclarantes;
        d.append();
        d.setValue(QStringLiteral("ID"), id);
        d.setValue(QStringLiteral("CNPJ"), cnpj);
        d.setValue(QStringLiteral("XNOME"), nome);
        d.setValue(QStringLiteral("DS_SEGMENTO"), segmento);
        return d.post();
    }

    // Appends one product row with a fixed CD_MD5; generatesFileAndCopy checks that this field
    // never reaches the file.
    bool produto(const QString& cprod, const QString& xprod, const QString& ncm, double valor) {
        DataSet& d = ctx().dm->cdsDados;
        d.append();
        d.setValue(QStringLiteral("CPROD"), cprod);
        d.setValue(QStringLiteral("XPROD"), xprod);
        d.setValue(QStringLiteral("NCM"), ncm);
        d.setValue(QStringLiteral("VUNTRIB"), valor);
        d.setValue(QStringLiteral("CD_MD5"), QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
        return d.post();
    }

    // The state a clean import leaves: the report opened and closed for the selected declarant, with one duplicate
    // in the duplicates file; `erros` error lines make it an import with errors.
    void importacao(int erros = 0) {
        // Opening, duplicates, errors and closing run in this order, as an import does; the report
        // opened here is the one importErrorsOfferTheReport later expects to be shown.
        QVERIFY(ComandaProcesso(cpAbre, ctx().ProcessoFonte, ctx().Parametros.TabelasFontes_InconsistenciasFonte));
        // A pipe-separated duplicate line; generatesFileAndCopy expects it in the duplicates file
        // with semicolons instead.
        QVERIFY(ComandaProcesso(cpDuplicado, ctx().ProcessoFonte, QStringLiteral("0002|Produto duplicado|")));
        // Each call adds one error line; with erros above zero the generation must refuse or offer
        // the report.
        for (int i = 0; i < erros; ++i)
            QVERIFY(ComandaProcesso(cpErro, ctx().ProcessoFonte, QStringLiteral("CPROD vazio")));
        // Closing must come last; only after it is the duplicates file required to exist.
        QVERIFY(ComandaProcesso(cpFecha, ctx().ProcessoFonte));
        QVERIFY(QFile::exists(ctx().ArqErrosDuplicacoes));
    }

    // Only plain file names, without paths, so an exact list comparison also proves that no extra
    // file was left.
    QStringList arquivos(const QString& pasta) const { return QDir(pasta).entryList(QDir::Files); }

private Q_SLOTS:
    // Builds the state every test starts from: register and selection, the price table with three
    // products, then the source and destination names.
    void init() {
        m_programa = std::make_unique<ProgramaDeTeste>();
        QVERIFY(m_programa->isValid());
        ctx().ModoOperacional = 1;

        // Register and selection: the list holds both declarants, the first one is chosen.
        ctx().JanelaDeclarantes = TJanelaDeclarantes();
        // The window reports kFonte as the selected source, matching the name stored in the
        // context below.
        ctx().JanelaDeclarantes.arquivoFonteSelecionado = [] { return kFonte; };
        ctx().ConsiderarProcedimentoDados = false;
        QVERIFY(declarante(7, kCnpj, QStringLiteral("Bebidas & Cia"), texto("01 - Bebidas alcoólicas")));
        QVERIFY(declarante(8, kOutroCnpj, QStringLiteral("Outra"), texto("01 - Bebidas alcoólicas")));
        // The list is built from the register rows just posted; the row for kCnpj is then selected
        // by its text, not by a fixed position.
        GeraListaDeclarantes(ctx());
        ctx().ListBoxDeclarantes.ItemIndex = linhaDoDeclarante(ctx(), kCnpj);
        QVERIFY(ctx().ListBoxDeclarantes.ItemIndex >= 0);
        // Positions the register on the selected declarant; its segment text must yield the
        // applied code "P1" that CarregaLeiautes loads next.
        QVERIFY(LocalizaRegistroDeclarante(ctx(), ctx().ListBoxDeclarantes));
        QCOMPARE(ctx().SegmentoSelecionado.CdCodigoAplicado, QStringLiteral("P1"));

        // The price table of the shipped catalog.
        QFile catalogo(kCatalogo);
        QVERIFY(catalogo.open(QIODevice::ReadOnly));
        QString erro;
        // On failure, erro carries the reason, which QVERIFY2 prints.
        QVERIFY2(CarregaCatalogoDeTexto(ctx(), catalogo.readAll(), &erro), qPrintable(erro));
        QVERIFY(CarregaLeiautes(ctx(), false, QStringLiteral("P1")));
        // The data set is prepared from the loaded layouts, so this must follow CarregaLeiautes
        // and precede any product row.
        QVERIFY2(PreparaDataSetDados(ctx(), ctx().dm->cdsDados, &erro), qPrintable(erro));
        // Products go in as 0003, 0001, 0002, so a file listing 0001, 0002, 0003 proves the
        // command sorts; the quotes and ampersand test escaping and 0.123456 tests rounding.
        QVERIFY(
            produto(QStringLiteral("0003"), QStringLiteral("Vinho tinto 750 ml"), QStringLiteral("22042100"), 45.9));
        QVERIFY(
            produto(QStringLiteral("0001"), QStringLiteral("Licor \"fino\" & doce"), QStringLiteral("22087000"), 12.5));
        QVERIFY(produto(QStringLiteral("0002"), QStringLiteral("Cachaça 1 l"), QStringLiteral("22084000"), 0.123456));

        // The chosen source file and the names derived from it.
        ctx().ArquivoDeOrigemDosDadosSelecionado = kFonte;
        ctx().ArquivoEPathDeOrigemDosDadosSelecionado = ctx().DirImportacao + QLatin1Char('/') + kFonte;
        // A small file is written at the source path so that the selected source exists on disk.
        QVERIFY(gravaArquivo(ctx().ArquivoEPathDeOrigemDosDadosSelecionado, QByteArray("<tabela/>")));
        // Derives the destination file names from the source stem; generatesFileAndCopy expects
        // them under DirXML and DirZIB.
        GeraNomesDestinoXml(ctx(), kFonte);
        m_duplicacoes = ctx().DirInconsistencias + QStringLiteral("/KVT_P_01_12345678000195_20250305_Duplicacoes.csv");
        ctx().ArqErrosDuplicacoes = m_duplicacoes;
    }
    // The window and list are reset while the program still exists, and the program is dropped
    // last.
    void cleanup() {
        ctx().JanelaDeclarantes = TJanelaDeclarantes();
        ctx().ListBoxDeclarantes = TListaDeclarantes();
        m_programa.reset();
    }

    // A clean import, Yes to everything, and then every trace of the run is checked: messages,
    // file bytes, compressed copy, table state and leftover files.
    void generatesFileAndCopy() {
        importacao();
        // Read before generating, so the end of the test can prove the generation left the
        // import's duplicates untouched.
        const QByteArray duplicacoes = leArquivo(m_duplicacoes);
        QVERIFY(duplicacoes.contains("0002;Produto duplicado;"));
        DataSet& d = ctx().dm->cdsDados;
        // The index name and current row (product 0002) are recorded here and must be the same
        // after the command.
        const QString indice = d.indexName();
        QVERIFY(d.locate(QStringLiteral("CPROD"), QStringLiteral("0002")));

        ScriptedUserPort usuario(ctx());
        // Every question without a scripted answer gets Yes.
        usuario.defaultAnswer = true;
        int pagina = -1;
        TJanelaGeracao janela;
        // The page stays -1 unless the command switches the window to a page, and a clean run must
        // not switch it.
        janela.mostraPagina = [&](int p) { pagina = p; };
        // QFAIL inside the callback fails the test if the command ever tries to show a report.
        janela.mostraRelatorio = [](const QString&) { QFAIL("no report for a clean generation"); };
        const TResultadoGeracao r = sbGerarEnvioClick(m_programa->contexto(), janela);

        QVERIFY2(r.gerada, qPrintable(usuario.messages.join(QStringLiteral(" | "))));
        QCOMPARE(pagina, -1);
        const QString xml = ctx().DirXML + QStringLiteral("/KVT_P_01_12345678000195_20250305.xml");
        const QString zib = ctx().DirZIB + QStringLiteral("/KVT_P_01_12345678000195_20250305.zib");
        QCOMPARE(r.arquivoXml, xml);
        QCOMPARE(r.arquivoZib, zib);
        // Without an earlier file only the question of the generation is asked.
        QCOMPARE(usuario.questions.size(), 1);
        QVERIFY(usuario.questions.first().contains(QStringLiteral("importados do arquivo-fonte \n") + kFonte +
                                                   QStringLiteral(",\n já tenham sido conferidos")));
        QVERIFY(usuario.questions.first().endsWith(texto("Deseja prosseguir com a geração da mídia?")));
        QCOMPARE(usuario.messages.size(), 1);
        // The one message names the written file and counts the three products of the table.
        QVERIFY(usuario.lastMessage().startsWith(texto("Mídia de transmissão gerada como ") +
                                                 QFileInfo(xml).fileName() +
                                                 QStringLiteral("\n\nTabela Orvelim: 3 "
                                                                "registros")));
        QCOMPARE(r.statusFinal,
                 texto("Geração da mídia concluída. Para enviar acesse a aba \"Mídias geradas/transmitidas\""));

        // The file, its integrity value by the rule, its copy read by Python's zlib.
        const QByteArray bytes = leArquivo(xml);
        // The header line must end in CR LF.
        QVERIFY(bytes.contains("<identificador>12345678000195</identificador>\r\n"));
        QVERIFY(bytes.contains("<data_inicial>05/03/2025</data_inicial>"));
        QVERIFY(bytes.contains("<quantidadeProdutos>3</quantidadeProdutos>"));
        QVERIFY(bytes.contains("<xnome>Bebidas &amp; Cia</xnome>"));
        // The ç is searched as the single byte E7, not as UTF-8; positions must rise with the
        // product code whatever the insertion order was, and p1 > 0 also requires content before
        // the first product.
        const qsizetype p1 = bytes.indexOf("<cprod>0001</cprod><xprod>Licor &quot;fino&quot; &amp; doce</xprod>");
        const qsizetype p2 = bytes.indexOf("<cprod>0002</cprod><xprod>Cacha\xE7"
                                           "a 1 l</xprod>");
        const qsizetype p3 = bytes.indexOf("<cprod>0003</cprod>");
        QVERIFY(p1 > 0 && p1 < p2 && p2 < p3);
        // 0.123456 is written with five decimals and a decimal comma: the sixth digit, 6, rounds
        // the fifth up, giving 0,12346.
        QVERIFY(bytes.contains("<vuntrib>0,12346</vuntrib>"));
        QVERIFY(!bytes.contains("<cd_md5>"));
        QVERIFY(verificadorConfereExterno(bytes));
        QCOMPARE(descomprimePython(zib), bytes);

        // The table keeps its index and current row; no stray files; the import's duplicates survive the media
        // report, which had nothing to say and is gone.
        QCOMPARE(d.indexName(), indice);
        QCOMPARE(d.text(QStringLiteral("CPROD")), QStringLiteral("0002"));
        QCOMPARE(arquivos(ctx().DirXML), QStringList{QFileInfo(xml).fileName()});
        QCOMPARE(arquivos(ctx().DirZIB), QStringList{QFileInfo(zib).fileName()});
        // No timing file may be left behind in the current directory.
        QVERIFY(!QFile::exists(ctx().DirCorrente + QStringLiteral("TempoEnvio.txt")));
        QCOMPARE(leArquivo(m_duplicacoes), duplicacoes);
        // The media inconsistencies report is expected to be gone, because this run recorded
        // nothing in it.
        QVERIFY(!QFile::exists(ctx().Parametros.TabelasFontes_InconsistenciasMidia));
        QCOMPARE(ctx().ProcessoMidia.erros, 0);
    }

    // Every file the generation writes is read back by the media list and the viewer, also once the transmitter
    // wrote its receipt into it; a file that would not be is refused before anything is written. The readers' limit
    // is lowered to this table's file, so that the boundary costs no large file.
    void generationFitsItsReaders_data() {
        // The readers' limit less the file and the room for the receipt.
        QTest::addColumn<int>("folga"); // the readers' limit less the file and the room for the receipt
        QTest::newRow("exactly at the limit") << 0;
        QTest::newRow("one byte beyond") << -1;
    }
    void generationFitsItsReaders() {
        QFETCH(int, folga);
        importacao();
        ScriptedUserPort usuario(ctx());
        usuario.defaultAnswer = true;
        // A fixed clock makes both runs write the same generation moment, so the second file has
        // exactly the size measured from the first.
        ctx().RelogioFixo = QDateTime(QDate(2025, 3, 10), QTime(9, 15, 30));
        // This table's file, made once and put away: the same moment gives a file of the same size.
        const TResultadoGeracao primeira = sbGerarEnvioClick(m_programa->contexto());
        QVERIFY(primeira.gerada);
        const qint64 tamanho = QFileInfo(primeira.arquivoXml).size();
        QVERIFY(QFile::remove(primeira.arquivoXml));
        QVERIFY(QFile::remove(primeira.arquivoZib));

        // With folga 0, the file plus a full receipt reaches the limit exactly. With folga -1 the
        // file alone is one byte over the limit less the reserve: for a 5000-byte file the message
        // reads 5000 against a limit of 4999.
        ctx().LimiteMidia = tamanho + ReservaProtocoloMidia + folga;
        usuario.clear();
        const TResultadoGeracao r = sbGerarEnvioClick(m_programa->contexto());
        QCOMPARE(r.gerada, folga >= 0);
        if (!r.gerada) {
            QCOMPARE(usuario.messages.size(), 1);
            QVERIFY2(usuario.lastMessage().startsWith(
                         texto("Mídia de transmissão não gerada!\n\nO arquivo ") + QFileInfo(r.arquivoXml).fileName() +
                         QStringLiteral(" teria ") + FormatoBR::formatNumber(double(tamanho), QStringLiteral("#,##0")) +
                         QStringLiteral(" bytes, acima do limite de ") +
                         FormatoBR::formatNumber(double(tamanho - 1), QStringLiteral("#,##0"))),
                     qPrintable(usuario.lastMessage()));
            // A refused run writes neither the XML nor the compressed copy.
            QVERIFY(arquivos(ctx().DirXML).isEmpty());
            QVERIFY(arquivos(ctx().DirZIB).isEmpty());
            return;
        }
        QCOMPARE(QFileInfo(r.arquivoXml).size(), tamanho);
        // The media list reads the compressed files; ignorados names any file it could not take,
        // so it must stay empty.
        TListaMidias lista(ctx());
        DataSet& midias = ctx().dm->cdsArquivosTransmissiveis;
        lista.DescompactaArquivosZib();
        QVERIFY2(lista.ignorados().isEmpty(), qPrintable(lista.ignorados().join(QLatin1Char('\n'))));
        QCOMPARE(midias.recordCount(), 1);
        QString visto;
        bool transmitido = true;
        bool comoTexto = true;
        // The double click reports the file shown and whether it was transmitted and shown as
        // text; a fresh file is expected untransmitted and not as text.
        QVERIFY(lista.GradeMidiasDblClick(&visto, &transmitido, &comoTexto));
        QVERIFY(!transmitido && !comoTexto);
        QCOMPARE(leArquivo(visto), leArquivo(r.arquivoXml));

        // A receipt that takes the whole room kept for it, as the transmitter writes it and the read-back compresses.
        QByteArray comRecibo = leArquivo(r.arquivoXml);
        comRecibo.replace("<data></data>", "<data>11/03/2025</data>");
        comRecibo.replace("<hora></hora>", "<hora>10:11:12</hora>");
        comRecibo.replace("<numero></numero>", "<numero>" + QByteArray(ReservaProtocoloMidia - 18, '7') + "</numero>");
        QCOMPARE(qint64(comRecibo.size()), ctx().LimiteMidia);
        QVERIFY(gravaArquivo(r.arquivoXml, comRecibo));
        QThread::msleep(20);
        QVERIFY(Comprimir(r.arquivoXml, r.arquivoZib));
        lista.DescompactaArquivosZib();
        QVERIFY2(lista.ignorados().isEmpty(), qPrintable(lista.ignorados().join(QLatin1Char('\n'))));
        QCOMPARE(midias.recordCount(), 1);
        // Reading the copy back now sees the receipt and marks the media as transmitted.
        QCOMPARE(midias.text(QStringLiteral("FL_TRANSMITIDO")), QStringLiteral("Sim"));
    }

    // The grid's order and row come back whatever the command did to the table on its way: the body orders it by
    // the layout's key, the copy of the working table by product code, each replacing the table's indexes.
    void gridKeepsItsOrderAndRow_data() {
        // "" for the order of insertion.
        QTest::addColumn<QString>("indice"); // "" for the order of insertion
        // A file of the same name exists (the working table is copied).
        QTest::addColumn<bool>("anterior");  // a file of the same name exists (the working table is copied)
        // Yes at the generation question.
        QTest::addColumn<bool>("gera");      // Yes at the generation question
        QTest::newRow("order of insertion") << QString() << false << true;
        QTest::newRow("description") << QStringLiteral("XPROD_ASC") << false << true;
        QTest::newRow("description, earlier file") << QStringLiteral("XPROD_ASC") << true << true;
        QTest::newRow("description, earlier file, No") << QStringLiteral("XPROD_ASC") << true << false;
    }
    // Whatever index the grid uses, and whether the command writes, copies or stops at No, the
    // table must come back in the same order and on the same row.
    void gridKeepsItsOrderAndRow() {
        QFETCH(QString, indice);
        QFETCH(bool, anterior);
        QFETCH(bool, gera);
        importacao();
        ScriptedUserPort usuario(ctx());
        usuario.defaultAnswer = true;
        if (anterior)
            QVERIFY(sbGerarEnvioClick(m_programa->contexto()).gerada);
        DataSet& d = ctx().dm->cdsDados;
        if (!indice.isEmpty())
            QVERIFY(d.addIndex({indice, {QStringLiteral("XPROD")}, false, {}, false}));
        QVERIFY(d.setIndexName(indice));
        // Lists the product codes row by row, in the order the current index gives.
        const auto ordem = [&d] {
            QStringList codigos;
            const int campo = d.fieldIndex(QStringLiteral("CPROD"));
            for (int linha = 0; linha < d.recordCount(); ++linha)
                codigos << d.valueAt(linha, campo).toString();
            return codigos;
        };
        const QStringList antes = ordem();
        // Neither order is the key's (0001, 0002, 0003).
        QCOMPARE(antes,
                 indice.isEmpty() ? QStringList({"0003", "0001", "0002"}) : QStringList({"0002", "0001", "0003"}));
        QVERIFY(d.locate(QStringLiteral("CPROD"), QStringLiteral("0001")));
        // Product 0001 is the middle row in both orders, so a cursor moved to either end would be
        // noticed.
        const int linhaAntes = d.recNo();

        usuario.clear();
        // Yes to the working-table question when one is asked, then the case's answer to the
        // generation question.
        usuario.answers = anterior ? QList<bool>{true, gera} : QList<bool>{gera};
        QCOMPARE(sbGerarEnvioClick(m_programa->contexto()).gerada, gera);
        QCOMPARE(d.indexName(), indice);
        QCOMPARE(ordem(), antes);
        QCOMPARE(d.text(QStringLiteral("CPROD")), QStringLiteral("0001"));
        QCOMPARE(d.recNo(), linhaAntes);
    }

    // The whole command's file, compared with the bytes an earlier build of the program wrote for this table (kept
    // as their SHA-256). The values that name the moment (the source's dates, the generation's date and time, and so
    // the integrity value) are blanked first; every other byte must be the same.
    void fileBytesUnchanged_data() {
        // Number of extra products appended before the three from init.
        QTest::addColumn<int>("mais");
        QTest::addColumn<QByteArray>("sha256");
        QTest::newRow("3 products") << 0
                                    << QByteArray("9b16711e6e7f68ae1e7ffa00d90a221175a93ce2c8c6fb8d65db2e234552810e");
        QTest::newRow("2003 products") << 2000
                                       << QByteArray(
                                              "f0ccd8150720068fcc3d1f7a165f1d2f70a9244138a4ffd2aa500af63cbc461a");
    }
    void fileBytesUnchanged() {
        QFETCH(int, mais);
        QFETCH(QByteArray, sha256);
        // Further products, in an order other than the file's, with accents, markup characters and odd prices.
        for (int i = mais; i > 0; --i)
            QVERIFY(produto(QStringLiteral("1%1").arg(i, 5, 10, QLatin1Char('0')),
                            texto("Açúcar <cristal> & \"mel\" nº ") + QString::number(i * 7919 % 10007),
                            QStringLiteral("1701%1").arg(i % 10000, 4, 10, QLatin1Char('0')), i * 1.0375 - 3));
        importacao();
        ScriptedUserPort usuario(ctx());
        usuario.defaultAnswer = true;
        const TResultadoGeracao r = sbGerarEnvioClick(m_programa->contexto());
        QVERIFY2(r.gerada, qPrintable(usuario.messages.join(QStringLiteral(" | "))));
        const QByteArray bytes = leArquivo(r.arquivoXml);
        QVERIFY(verificadorConfereExterno(bytes));
        QCOMPARE(descomprimePython(r.arquivoZib), bytes);
        // Latin-1 maps each byte to one character and back, so the blanking below changes no other
        // byte.
        QString texto = QString::fromLatin1(bytes);
        // These four elements carry the moment of the run; their contents are removed and the tags
        // are kept.
        for (const char* elemento :
             {"dtFonteCriacao", "dtFonteModificacao", "dataGeracaoXml", "verificador_integridade"})
            texto.replace(QRegularExpression(QStringLiteral("<%1>[^<]*</%1>").arg(QLatin1String(elemento))),
                          QStringLiteral("<%1></%1>").arg(QLatin1String(elemento)));
        // The whole blanked file must hash to the recorded hex value.
        QCOMPARE(QCryptographicHash::hash(texto.toLatin1(), QCryptographicHash::Sha256).toHex(), sha256);
    }

    // Each case sets one reason to refuse. pagina is the window page the command must switch to,
    // or -1 for no switch.
    void refusals_data() {
        QTest::addColumn<QString>("caso");
        QTest::addColumn<QString>("mensagem");
        QTest::addColumn<int>("pagina");
        QTest::newRow("table not open") << "fechada"
                                        << texto("Arquivo de dados ainda não foi definido para o Declarante "
                                                 "selecionado!")
                                        << 0;
        QTest::newRow("empty table") << "vazia"
                                     << texto("Não há dados na planilha para geração da mídia!\n\nRever o "
                                              "arquivo-fonte quanto à sua formatação. Em caso de dúvidas consulte o "
                                              "manual.")
                                     << 0;
        QTest::newRow("declarant changed")
            << "declarante"
            << texto("Novo item da lista de Declarantes foi selecionado!\n\nEsta importação não se aplica mais a "
                     "esse novo Declarante.")
            << -1;
        QTest::newRow("import with errors, report gone")
            << "erros sem relatorio"
            << texto("A geração de mídia não pode ser processada devido a erros detectados na importação!\n\nPara "
                     "rever o relatório execute novamente a importação do arquivo-fonte disponibilizado.")
            << -1;
        QTest::newRow("import cancelled with Esc")
            << "cancelada"
            << texto("A geração de mídia não pode ser processada devido a erros detectados na importação!\n\nPara "
                     "rever o relatório execute novamente a importação do arquivo-fonte disponibilizado.")
            << -1;
    }
    void refusals() {
        QFETCH(QString, caso);
        QFETCH(QString, mensagem);
        QFETCH(int, pagina);
        importacao();
        DataSet& d = ctx().dm->cdsDados;
        if (caso == QLatin1String("fechada")) {
            // A closed data table counts as no data file defined.
            d.close();
        } else if (caso == QLatin1String("vazia")) {
            // Removes every row, so the table is open but empty.
            d.first();
            while (!d.isEmpty())
                QVERIFY(d.remove());
        } else if (caso == QLatin1String("declarante")) {
            // The list now points at the other declarant, while the import was done for kCnpj.
            ctx().ListBoxDeclarantes.ItemIndex = linhaDoDeclarante(ctx(), kOutroCnpj);
        } else if (caso == QLatin1String("erros sem relatorio")) {
            // A second import with two errors, and then its report file is deleted, so the command
            // has no report to offer.
            importacao(2);
            QVERIFY(QFile::remove(ctx().ProcessoFonte.ArquivoAlvo));
        } else if (caso == QLatin1String("cancelada")) {
            // Esc during the import, confirmed: no error counted, and the report without findings is deleted.
            ScriptedUserPort esc(ctx());
            esc.escapeAtPoll = 1;
            esc.answers = {true};
            QVERIFY(ComandaProcesso(cpAbre, ctx().ProcessoFonte, ctx().Parametros.TabelasFontes_InconsistenciasFonte));
            // This local Run shadows the importacao method for the rest of this branch.
            Run importacao(ctx().ProcessoFonte);
            QVERIFY(InterrompeSePedido(importacao));
            QVERIFY(ComandaProcesso(cpFecha, ctx().ProcessoFonte));
            // After the confirmed Esc, no error is counted and no cancelled flag is set, yet the
            // generation below must still refuse with the import-errors message.
            QCOMPARE(ctx().ProcessoFonte.erros, 0);
            QVERIFY(!ctx().ProcessoFonte.cancelado);
        }

        // For every case, exactly the one message is shown, no question is asked, and nothing is
        // written.
        ScriptedUserPort usuario(ctx());
        usuario.defaultAnswer = true;
        int mostrada = -1;
        TJanelaGeracao janela;
        janela.mostraPagina = [&](int p) { mostrada = p; };
        const TResultadoGeracao r = sbGerarEnvioClick(m_programa->contexto(), janela);
        QVERIFY(!r.gerada);
        QCOMPARE(usuario.messages, QStringList{mensagem});
        QVERIFY(usuario.questions.isEmpty());
        QCOMPARE(mostrada, pagina);
        QVERIFY(arquivos(ctx().DirXML).isEmpty());
        QVERIFY(arquivos(ctx().DirZIB).isEmpty());
        QVERIFY(!QFile::exists(ctx().Parametros.TabelasFontes_InconsistenciasMidia));
    }

    void importErrorsOfferTheReport_data() {
        QTest::addColumn<bool>("rever");
        QTest::newRow("Yes shows the report") << true;
        QTest::newRow("No ends") << false;
    }
    void importErrorsOfferTheReport() {
        QFETCH(bool, rever);
        // One error, and the report is kept, so the command asks whether to review it.
        importacao(1);
        QVERIFY(QFile::exists(ctx().ProcessoFonte.ArquivoAlvo));
        ScriptedUserPort usuario(ctx());
        // The scripted answer goes to the review question; Yes stays the default for anything
        // else.
        usuario.answers = {rever};
        usuario.defaultAnswer = true;
        QStringList mostrados;
        TJanelaGeracao janela;
        janela.mostraRelatorio = [&](const QString& arquivo) { mostrados << arquivo; };
        QVERIFY(!sbGerarEnvioClick(m_programa->contexto(), janela).gerada);
        QCOMPARE(usuario.questions,
                 QStringList{texto("A geração de mídia não pode ser processada devido a erros detectados na "
                                   "importação!\n\nDeseja rever o relatório de erros?")});
        // Yes shows the source inconsistencies report once; No shows nothing. Either way no media
        // is written.
        QCOMPARE(mostrados, rever ? QStringList{ctx().Parametros.TabelasFontes_InconsistenciasFonte} : QStringList());
        QVERIFY(usuario.messages.isEmpty());
        QVERIFY(arquivos(ctx().DirXML).isEmpty());
    }

    // Refusing the only question leaves no XML and no media report behind.
    void noAtTheGenerationQuestionWritesNothing() {
        importacao();
        ScriptedUserPort usuario(ctx());
        usuario.answers = {false};
        QVERIFY(!sbGerarEnvioClick(m_programa->contexto()).gerada);
        QCOMPARE(usuario.questions.size(), 1);
        QVERIFY(usuario.messages.isEmpty());
        QVERIFY(arquivos(ctx().DirXML).isEmpty());
        QVERIFY(!QFile::exists(ctx().Parametros.TabelasFontes_InconsistenciasMidia));
    }

    // A run whose integrity value matches a recorded transmission is refused, and the files of the
    // earlier run stay as they were.
    void sameContentRefused() {
        importacao();
        ScriptedUserPort usuario(ctx());
        usuario.defaultAnswer = true;
        const QString xml = ctx().DirXML + QStringLiteral("/KVT_P_01_12345678000195_20250305.xml");
        // The body carries the second of its generation: two runs in the same second give the same content. A run
        // that happens to cross into the next second is tried again.
        bool recusada = false;
        for (int tentativa = 0; tentativa < 5 && !recusada; ++tentativa) {
            // Sleeps to the start of the next second: at .300 it waits 700 ms, so both runs below
            // should fall within one second.
            QThread::msleep(1000 - QTime::currentTime().msec());
            QVERIFY(sbGerarEnvioClick(m_programa->contexto()).gerada);
            const QByteArray primeiro = leArquivo(xml);
            const QByteArray zibAntes = leArquivo(CaminhoZibDaMidia(ctx(), xml));
            // Records a transmission carrying the first file's integrity value; the refusal
            // message below lists these fields in this order.
            DataSet& registro = ctx().dm->cdsTransmissoes_Realizadas;
            QVERIFY(registro.append());
            registro.setValue(QStringLiteral("CD_SHA1"), verificadorDe(primeiro));
            registro.setValue(QStringLiteral("CD_FONTE_MD5"), QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
            registro.setValue(QStringLiteral("XNOME"), QStringLiteral("Bebidas & Cia"));
            registro.setValue(QStringLiteral("CNPJ"), kCnpj);
            registro.setValue(QStringLiteral("NR_PROTOCOLO"), QStringLiteral("20250305140709001"));
            registro.setValue(QStringLiteral("DT_PROTOCOLO"), QStringLiteral("05/03/2025"));
            registro.setValue(QStringLiteral("HR_PROTOCOLO"), QStringLiteral("14:07:09"));
            registro.setValue(QStringLiteral("QT_TENTATIVAS"), 1);
            QVERIFY(registro.post());

            usuario.clear();
            const TResultadoGeracao r = sbGerarEnvioClick(m_programa->contexto());
            // A second run that crossed into the next second writes new content, so it is allowed,
            // and the loop tries again up to five times.
            if (r.gerada) {
                // Only a later second may give new content.
                QVERIFY(geracaoDe(leArquivo(xml)) != geracaoDe(primeiro));
                continue;
            }
            recusada = true;
            QCOMPARE(usuario.messages.size(), 1);
            QCOMPARE(usuario.lastMessage(),
                     texto("Já existe uma transmissão realizada para este mesmo conteúdo!\n\n") +
                         verificadorDe(primeiro) +
                         QStringLiteral("\n0123456789ABCDEF0123456789ABCDEF\nBebidas & Cia\n12345678000195\n\n"
                                        "20250305140709001\n05/03/2025\n14:07:09\n1\n"));
            // The refused run must leave both the XML and its compressed copy byte for byte.
            QCOMPARE(leArquivo(xml), primeiro);
            QCOMPARE(leArquivo(CaminhoZibDaMidia(ctx(), xml)), zibAntes);
        }
        QVERIFY(recusada);
    }

    void cancelledGenerationWritesNoFile() {
        importacao();
        ScriptedUserPort usuario(ctx());
        // Esc at the second row of the body, then "Confirma cancelamento?" answered Yes.
        usuario.answers = {true, true};
        usuario.escapeAtPoll = 2;
        TResultadoGeracao r = sbGerarEnvioClick(m_programa->contexto());
        QVERIFY(!r.gerada);
        QCOMPARE(usuario.questions.size(), 2);
        QCOMPARE(usuario.questions.last(), QStringLiteral("Confirma cancelamento?"));
        QVERIFY(usuario.lastMessage().contains(QStringLiteral("Nenhuma mídia foi gravada.")));
        QVERIFY(arquivos(ctx().DirXML).isEmpty());
        QVERIFY(arquivos(ctx().DirZIB).isEmpty());
        QVERIFY(!QFile::exists(ctx().DirCorrente + QStringLiteral("TempoEnvio.txt")));

        // With an earlier file: a cancelled run leaves it and its copy as they were. That file has no receipt, so
        // the command asks for the working table first.
        usuario.clear();
        // Zero turns the scripted Esc off.
        usuario.escapeAtPoll = 0;
        usuario.defaultAnswer = true;
        QVERIFY(sbGerarEnvioClick(m_programa->contexto()).gerada);
        const QByteArray antes = leArquivo(r.arquivoXml);
        const QByteArray zibAntes = leArquivo(r.arquivoZib);
        usuario.clear();
        usuario.escapeAtPoll = 1;
        r = sbGerarEnvioClick(m_programa->contexto());
        QVERIFY(!r.gerada);
        // Three questions: the working table, the generation, and the cancellation confirmation.
        QCOMPARE(usuario.questions.size(), 3);
        QCOMPARE(leArquivo(r.arquivoXml), antes);
        QCOMPARE(leArquivo(r.arquivoZib), zibAntes);
        // The cancellation belonged to that run: the next one generates.
        usuario.clear();
        usuario.escapeAtPoll = 0;
        // A run after a cancelled one starts without the earlier cancellation.
        QVERIFY(sbGerarEnvioClick(m_programa->contexto()).gerada);
    }

    // An Esc pressed before the generation (on a dialog, say) is no request to call it off.
    void escBeforeGenerationIsForgotten() {
        importacao();
        ScriptedUserPort usuario(ctx());
        usuario.defaultAnswer = true; // Yes to a cancellation, were it asked
        // The Esc is already pending when the command starts.
        usuario.escapePending = true;
        const TResultadoGeracao r = sbGerarEnvioClick(m_programa->contexto());
        QVERIFY(r.gerada);
        QVERIFY2(!usuario.questions.contains(QStringLiteral("Confirma cancelamento?")),
                 qPrintable(usuario.questions.join('|')));
        // Polling did happen, so the missing cancellation question does not come from the command
        // never checking for Esc.
        QVERIFY(usuario.polls > 0);
    }

    void earlierFileWithReceipt_data() {
        QTest::addColumn<bool>("prosseguir");
        QTest::newRow("No leaves the file") << false;
        QTest::newRow("Yes replaces it") << true;
    }
    void earlierFileWithReceipt() {
        QFETCH(bool, prosseguir);
        importacao();
        ScriptedUserPort usuario(ctx());
        usuario.defaultAnswer = true;
        const TResultadoGeracao primeira = sbGerarEnvioClick(m_programa->contexto());
        QVERIFY(primeira.gerada);
        // The earlier file is given a receipt, as after a transmission.
        QByteArray comRecibo = leArquivo(primeira.arquivoXml);
        comRecibo.replace("<data></data>", "<data>06/03/2025</data>");
        comRecibo.replace("<hora></hora>", "<hora>10:11:12</hora>");
        comRecibo.replace("<numero></numero>", "<numero>20250306101112001</numero>");
        QVERIFY(gravaArquivo(primeira.arquivoXml, comRecibo));
        // The working-table copy is removed, so its presence afterwards shows that only the Yes
        // case wrote it.
        QFile::remove(ctx().Parametros.TabelasCarga_xml);

        usuario.clear();
        usuario.answers = {prosseguir};
        const TResultadoGeracao r = sbGerarEnvioClick(m_programa->contexto());
        QCOMPARE(r.gerada, prosseguir);
        QCOMPARE(usuario.questions.first(),
                 texto("Transmissão já detectada para este mesmo nome de mídia conforme os parâmetros seguintes:\n\n"
                       "Data: 06/03/2025\nHora: 10:11:12\nProtocolo: 20250306101112001\n\nDeseja prosseguir e "
                       "gerar uma nova mídia, assumindo-se a substituição das informações já enviadas por estas?"));
        if (!prosseguir) {
            QCOMPARE(usuario.questions.size(), 1);
            QCOMPARE(leArquivo(primeira.arquivoXml), comRecibo);
            QVERIFY(!QFile::exists(ctx().Parametros.TabelasCarga_xml));
            return;
        }
        // After the receipt question come the working-table confirmation, which names the 3
        // records, and one more question.
        QCOMPARE(usuario.questions.size(), 3);
        QCOMPARE(usuario.questions.at(1),
                 texto("Confirma a geração da mídia para os 3 registros desta grade, relativamente à tabela de "
                       "Orvelim?"));
        QVERIFY(QFile::exists(ctx().Parametros.TabelasCarga_xml));
        const QByteArray nova = leArquivo(r.arquivoXml);
        // The new file replaces the receipted one and carries an empty receipt again.
        QVERIFY(nova.contains("<numero></numero>"));
        QVERIFY(verificadorConfereExterno(nova));
        QCOMPARE(descomprimePython(r.arquivoZib), nova);
    }

    void unreadableEarlierFileIsReplaced() {
        importacao();
        const QString xml = ctx().DirXML + QStringLiteral("/KVT_P_01_12345678000195_20250305.xml");
        // A truncated earlier file that cannot be parsed.
        QVERIFY(gravaArquivo(xml, QByteArray("<arquivo><cabecalho>")));
        ScriptedUserPort usuario(ctx());
        usuario.defaultAnswer = true;
        QVERIFY(sbGerarEnvioClick(m_programa->contexto()).gerada);
        // The parse error is reported, and the generation still replaces the file.
        QCOMPARE(usuario.messages.first(), texto("Ocorreu um erro ao tentar gerar a mídia!\nAnalisar possibilidade "
                                                 "de caracteres inválidos no texto-base da mídia!"));
        // Only the generation question: the parse failure skips the receipt and working-table questions.
        QCOMPARE(usuario.questions.size(), 1);
        // The replaced file passes the integrity check.
        QVERIFY(verificadorConfereExterno(leArquivo(xml)));
    }
};

// Runs the tests under a core application, with no GUI.
QTEST_GUILESS_MAIN(TestGeraMidia)
#include "TestGeraMidia.moc"
