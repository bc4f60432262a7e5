/*
 * Tests the layout catalog code: parsing the catalog XML, listing its segments, looking up a
 * layout's columns and their properties, and fetching files from a site. Each case gets a fresh
 * temporary folder, Context and ScriptedUserPort from init, so the held catalog text, the segment
 * list and the recorded messages start empty. Sites are local servers: LoopbackSite publishes the
 * shipped site folder, StreamingSite sends without end, and apontaSite points CONFIG_KVT.ini at
 * one. CarregaLeiautes with true is the start-up load, reporting through its error argument; with
 * false it is a look-up, reporting through the user port.
 */
#include "ArquivosDeTeste.h"
#include "Context.h"
#include "IniFile.h"
#include "LoopbackSite.h"
#include "ScriptedUserPort.h"
#include "StreamingSite.h"
#include "uLeiautes.h"
#include "uRede.h"
#include "uSistema.h"

#include <QCryptographicHash>
#include <QDate>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

namespace {

// Folder the local server publishes; a URL path under the site maps to the same relative path
// under this folder.
const QString SiteDir = QStringLiteral(KVT_SOURCE_DIR "/standins/site");
// The catalog's path under the site root, used both as a URL path and appended to SiteDir as a
// file path.
const QString CatalogoNoSite = QString::fromLatin1(CaminhoLeiautesNoSite);

// Reads the published catalog straight from disk, to compare with what a download holds.
QByteArray catalogoPublicado() {
    return leArquivo(SiteDir + CatalogoNoSite);
}

QByteArray fixture(const QString& nome) {
    return leArquivo(QStringLiteral(KVT_TEST_DATA "/catalog/") + nome);
}

// Builds the exact text a look-up shows: the message, a blank line, then the shared footer.
QString comRodape(const QString& mensagem) {
    return mensagem + QStringLiteral("\n\n") + MensagemRodapeLeiautes();
}

} // namespace

// Per-case state sits in unique_ptrs so init can rebuild it and cleanup can tear it down between
// cases.
class TestLeiautes : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Built with a reference to the Context, so it must be destroyed before m_ctx.
    std::unique_ptr<ScriptedUserPort> m_user;
    std::unique_ptr<Context> m_ctx;
    Context& ctx() const { return *m_ctx; }

    // Writes the base address into the CONFIG_KVT.ini of the current folder, where the download
    // code reads it.
    void apontaSite(const QString& base) {
        IniFile config(ctx().DirCorrente + QStringLiteral("CONFIG_KVT.ini"));
        QVERIFY(config.writeString(QStringLiteral("SITES"), QStringLiteral("SitePrincipal"), base));
    }
    // Where a downloaded catalog would land on disk; the cases check it never appears.
    QString arquivoBaixado() const { return ctx().DirCorrente + QLatin1String(ArquivoLeiautes); }
    // Loads a fixture as a completed start-up download would.
    void carrega(const QByteArray& texto) {
        QString erro;
        QVERIFY2(CarregaCatalogoDeTexto(ctx(), texto, &erro), qPrintable(erro));
    }

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_ctx = std::make_unique<Context>();
        // The trailing slash matters because paths are built by plain concatenation, as in
        // apontaSite.
        ctx().DirCorrente = m_dir->path() + QLatin1Char('/');
        m_user = std::make_unique<ScriptedUserPort>(*m_ctx);
    }
    // Resets in reverse order of dependency: the user port refers to the context, whose folder
    // paths point into the temporary folder.
    void cleanup() {
        m_user.reset();
        m_ctx.reset();
        m_dir.reset();
    }

    // ---- The published catalog ----

    void publicado_listaDeSegmentos() {
        // The published list needs at least 8 entries, each "NN - name" within 70 characters, with
        // unique two-digit codes including 04, 25 and 26.
        carrega(catalogoPublicado());
        QVERIFY(ctx().ListaSegmentos.size() >= 8);
        QSet<QString> codigos;
        for (const QString& item : ctx().ListaSegmentos) {
            QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d - \\S")).match(item).hasMatch(), qPrintable(item));
            QVERIFY2(item.size() <= 70, qPrintable(item)); // DS_SEGMENTO of the register holds 70 characters
            codigos.insert(item.left(2));
        }
        QCOMPARE(codigos.size(), ctx().ListaSegmentos.size());
        for (const char* codigo : {"04", "25", "26"})
            QVERIFY2(codigos.contains(QLatin1String(codigo)), codigo);
        // The catalog carries one commented entry; it stays out of the list.
        const QByteArray texto = catalogoPublicado();
        // Exactly one element text in the published file starts with '#', marking it as commented
        // out.
        QCOMPARE(texto.count(">#"), 1);
        for (const QString& item : ctx().ListaSegmentos)
            QVERIFY(!item.startsWith(QLatin1Char('#')));
        QCOMPARE(ctx().NodeSegmentos.tagName(), QStringLiteral("segmentos"));
        // The commented entry is still a child node of the segments element, hence one child more
        // than the list.
        QCOMPARE(ctx().ListaSegmentos.size() + 1, ctx().NodeSegmentos.childNodes().size());
    }

    // Rows give a layout code and the tag its first column must have.
    void publicado_leiautes_data() {
        QTest::addColumn<QString>("codigo");
        QTest::addColumn<QString>("primeira");
        QTest::newRow("P1") << "P1"
                            << "cProd";
        QTest::newRow("P2 veiculos") << "P2"
                                     << "va_ac";
        QTest::newRow("P3") << "P3"
                            << "cProd";
    }
    void publicado_leiautes() {
        QFETCH(QString, codigo);
        QFETCH(QString, primeira);
        carrega(catalogoPublicado());
        // A successful look-up leaves no message for the user.
        QVERIFY(CarregaLeiautes(ctx(), false, codigo));
        QVERIFY(m_user->messages.isEmpty());
        const QList<QDomElement> colunas = ColunasDoLeiaute(ctx().NodeEstruTab);
        QVERIFY(colunas.size() >= 10);
        QCOMPARE(colunas.first().tagName(), primeira);

        QSet<QString> campos;
        QSet<QString> hints;
        for (const QDomElement& coluna : colunas) {
            const QString nome = coluna.tagName();
            campos.insert(nome.toUpper());
            // Every column makes a table column, carries a label and a hint of its own (the media viewer stops at
            // a column without one), and a text column has a size whose upper end is a number or "N".
            const QString tipo = PropriedadeColuna(coluna, QStringLiteral("tipo"));
            QVERIFY2(QStringList({"F", "C", "N", "CN", "I", "D", "DH"}).contains(tipo), qPrintable(nome));
            QVERIFY2(!PropriedadeColuna(coluna, QStringLiteral("descCampo")).isEmpty(), qPrintable(nome));
            const QString hint = PropriedadeColuna(coluna, QStringLiteral("hint"));
            QVERIFY2(!hint.isEmpty() && hint.size() <= 250, qPrintable(nome));
            hints.insert(hint);
            if (tipo == QLatin1String("C") || tipo == QLatin1String("N") || tipo == QLatin1String("CN")) {
                const QString tamanhos = PropriedadeColuna(coluna, QStringLiteral("tamanhosPossiveis"));
                // Accepts a single size ("60"), a comma list ("2,4") or a range whose top is a
                // number or N ("1-60", "1-N").
                QVERIFY2(QRegularExpression(QStringLiteral("^(\\d+|\\d+(,\\d+)+|\\d+-(\\d+|N))$"))
                             .match(tamanhos)
                             .hasMatch(),
                         qPrintable(nome + QLatin1Char(' ') + tamanhos));
            }
            const QString largura = PropriedadeColuna(coluna, QStringLiteral("displayWith"));
            if (!largura.isEmpty())
                QVERIFY2(largura.toInt() > 0, qPrintable(nome));
        }
        // Column names differing only in case would shrink the upper-cased set, and each hint must
        // differ from every other.
        QCOMPARE(campos.size(), colunas.size());
        QCOMPARE(hints.size(), colunas.size());
        QVERIFY(campos.contains(QStringLiteral("CPROD"))); // the transmission sorts by CPROD
        QVERIFY(campos.contains(QStringLiteral("XPROD")));
        QVERIFY(campos.contains(QStringLiteral("VUNTRIB")));
        if (codigo == QLatin1String("P2")) {
            for (const char* campo : {"POT", "CILIN", "TPCOMB", "ANOMOD", "ANOFAB"})
                QVERIFY2(campos.contains(QLatin1String(campo)), campo);
        }
        QVERIFY(!ctx().nodeTagDadosDeclarantePossiveis.isNull());
        QVERIFY(!ctx().nodeTagNomesDeclarantePossiveis.isNull());
        QVERIFY(!ctx().nodeTagListaProdutosPossiveis.isNull());
    }

    // For every listed segment, the key field and each semicolon-separated index field must be
    // columns of the layout that SegmentoAplicado maps its code to.
    void publicado_chavePorCodigo() {
        carrega(catalogoPublicado());
        const QDomDocument& doc = ctx().DocXmlLeiautes.documento;
        for (const QString& item : std::as_const(ctx().ListaSegmentos)) {
            const QString codigo = item.left(2);
            const QString chave = CampoChaveDoSegmento(doc, codigo);
            const QString index = CampoIndexDoSegmento(doc, codigo);
            QVERIFY2(!chave.isEmpty() && !index.isEmpty(), qPrintable(codigo));
            // Key and index name columns of the layout that the code applies.
            QSet<QString> campos;
            for (const QDomElement& coluna : ColunasDoLeiaute(EstruturaTabela(doc, SegmentoAplicado(codigo))))
                campos.insert(coluna.tagName().toUpper());
            QVERIFY2(campos.contains(chave), qPrintable(codigo));
            for (const QString& campo : index.split(QLatin1Char(';')))
                QVERIFY2(campos.contains(campo), qPrintable(codigo + QLatin1Char(' ') + campo));
        }
    }

    // Across P1, P2 and P3, every listed property must appear non-empty somewhere, every
    // validation function must be named, all three size forms must occur, and at least one column
    // must be required.
    void publicado_propriedades() {
        carrega(catalogoPublicado());
        const QDomDocument& doc = ctx().DocXmlLeiautes.documento;
        QSet<QString> usadas;
        QSet<QString> funcoes;
        QSet<QString> formasTamanho;
        bool obrigatoria = false;
        for (const char* codigo : {"P1", "P2", "P3"}) {
            for (const QDomElement& coluna : ColunasDoLeiaute(EstruturaTabela(doc, QLatin1String(codigo)))) {
                for (QDomElement p = coluna.firstChildElement(); !p.isNull(); p = p.nextSiblingElement()) {
                    if (!p.text().isEmpty())
                        usadas.insert(p.tagName());
                }
                funcoes.insert(PropriedadeColuna(coluna, QStringLiteral("funcaoNome")));
                const QString tamanhos = PropriedadeColuna(coluna, QStringLiteral("tamanhosPossiveis"));
                // A range is tested first because "1-N" has no comma; an empty size inserts a null
                // QString, which none of the three checks looks for.
                formasTamanho.insert(tamanhos.contains(QLatin1Char('-'))   ? QStringLiteral("faixa")
                                     : tamanhos.contains(QLatin1Char(',')) ? QStringLiteral("lista")
                                     : tamanhos.isEmpty()                  ? QString()
                                                                           : QStringLiteral("unico"));
                // An ocorrencia starting with "1-" marks a column that must appear at least once.
                obrigatoria = obrigatoria ||
                              PropriedadeColuna(coluna, QStringLiteral("ocorrencia")).startsWith(QLatin1String("1-"));
            }
        }
        for (const char* p :
             {"tipo", "tamanhosPossiveis", "descCampo", "mascaraEdit", "somenteLeitura", "campoInvisivel",
              "displayWith", "tamanhoVisibilidade", "hint", "ocorrencia", "ocorrencias", "funcaoNome",
              "valoresPossiveis", "charCase", "somenteDigitos", "somenteLetras", "dominio"})
            QVERIFY2(usadas.contains(QLatin1String(p)), p);
        for (const char* f : {"TestaInscQZ", "TestaCNPJ", "TestaCPF", "TestaCEP", "TestaNURV", "TestaUF", "TestaPLACA"})
            QVERIFY2(funcoes.contains(QLatin1String(f)), f);
        QVERIFY(formasTamanho.contains(QStringLiteral("faixa")));
        QVERIFY(formasTamanho.contains(QStringLiteral("lista")));
        QVERIFY(formasTamanho.contains(QStringLiteral("unico")));
        QVERIFY(obrigatoria);
    }

    void publicado_listasDeNomes() {
        carrega(catalogoPublicado());
        QVERIFY(CarregaLeiautes(ctx(), false, QStringLiteral("P1")));
        // Each list holds the tag names accepted for that part of the declaration, and its first
        // entry is the expected default name.
        QCOMPARE(NomesPossiveis(ctx().nodeTagDadosDeclarantePossiveis).value(0), QStringLiteral("dadosDeclarante"));
        const QStringList nomes = NomesPossiveis(ctx().nodeTagNomesDeclarantePossiveis);
        QVERIFY(nomes.contains(QStringLiteral("xNome")) && nomes.contains(QStringLiteral("razaoSocial")));
        QCOMPARE(NomesPossiveis(ctx().nodeTagListaProdutosPossiveis).value(0), QStringLiteral("listaProdutos"));
    }

    // The file declares ISO-8859-1 and holds Latin-1 bytes; the loaded property must read as the
    // accented QString, so the parser honours the declared encoding.
    void publicado_codificacao() {
        const QByteArray texto = catalogoPublicado();
        QVERIFY(texto.startsWith("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"));
        QVERIFY(texto.contains("C\xF3"
                               "digo do produto")); // Latin-1 bytes, not UTF-8
        carrega(texto);
        QVERIFY(CarregaLeiautes(ctx(), false, QStringLiteral("P1")));
        QCOMPARE(PropriedadeColuna(ColunaDoLeiaute(ctx().NodeEstruTab, QStringLiteral("cProd")),
                                   QStringLiteral("descCampo")),
                 QStringLiteral("Código do produto"));
    }

    // ---- Rules, on small catalogs ----

    void segmentoComentadoFicaFora() {
        // Commented segments are left out and the others keep file order.
        carrega(fixture(QStringLiteral("minimo.xml")));
        QCOMPARE(ctx().ListaSegmentos,
                 QStringList({QStringLiteral("01 - Bebidas"), QStringLiteral("25 - Veiculos automotores novos")}));
    }

    // Rows name a fixture, a code, the expected result and the exact message shown, or empty when
    // none.
    void consulta_data() {
        QTest::addColumn<QString>("arquivo");
        QTest::addColumn<QString>("codigo");
        QTest::addColumn<bool>("resultado");
        QTest::addColumn<QString>("mensagem");
        QTest::newRow("P1 com colunas") << "minimo.xml"
                                        << "P1" << true << QString();
        QTest::newRow("P2 sem estruturaTabela") << "sem_estrutura_p2.xml"
                                                << "P2" << false << comRodape(MensagemSemLeiaute());
        QTest::newRow("P1 do mesmo catalogo") << "sem_estrutura_p2.xml"
                                              << "P1" << true << QString();
        QTest::newRow("leiaute inexistente") << "minimo.xml"
                                             << "P9" << false << comRodape(MensagemSemLeiaute());
        QTest::newRow("segmentos so comentados") << "sem_segmentos.xml"
                                                 << "P1" << false << comRodape(MensagemSemSegmentos());
        QTest::newRow("raiz que nao e leiautesKvt") << "raiz_errada.xml"
                                                    << "P1" << false << comRodape(MensagemSemSegmentosNemLeiaute());
    }
    void consulta() {
        QFETCH(QString, arquivo);
        QFETCH(QString, codigo);
        QFETCH(bool, resultado);
        QFETCH(QString, mensagem);
        carrega(fixture(arquivo));
        QCOMPARE(CarregaLeiautes(ctx(), false, codigo), resultado);
        QCOMPARE(m_user->messages, mensagem.isEmpty() ? QStringList() : QStringList{mensagem});
        // The same answer the second time, from the document read the first time.
        m_user->clear();
        QCOMPARE(CarregaLeiautes(ctx(), false, codigo), resultado);
        // The second call shows its message again, so a failure is reported on every look-up, not
        // only the first.
        QCOMPARE(m_user->messages.size(), mensagem.isEmpty() ? 0 : 1);
    }

    // A missing property reads as empty, column names are case-sensitive, a null column's property
    // reads empty too, and segment 04 of this fixture has no key field.
    void acessoresDePropriedades() {
        carrega(fixture(QStringLiteral("minimo.xml")));
        QVERIFY(CarregaLeiautes(ctx(), false, QStringLiteral("P1")));
        const QDomElement cprod = ColunaDoLeiaute(ctx().NodeEstruTab, QStringLiteral("cProd"));
        QCOMPARE(PropriedadeColuna(cprod, QStringLiteral("tamanhosPossiveis")), QStringLiteral("1-60"));
        QCOMPARE(PropriedadeColuna(cprod, QStringLiteral("mascaraEdit")), QString());   // missing reads as empty
        QVERIFY(ColunaDoLeiaute(ctx().NodeEstruTab, QStringLiteral("CPROD")).isNull()); // names are case-sensitive
        QCOMPARE(
            PropriedadeColuna(ColunaDoLeiaute(ctx().NodeEstruTab, QStringLiteral("CPROD")), QStringLiteral("tipo")),
            QString());
        QCOMPARE(CampoIndexDoSegmento(ctx().DocXmlLeiautes.documento, QStringLiteral("25")),
                 QStringLiteral("VA_AC;CPROD"));
        QCOMPARE(CampoChaveDoSegmento(ctx().DocXmlLeiautes.documento, QStringLiteral("04")), QString());
    }

    // ---- Refused catalogs ----

    void recusados_data() {
        QTest::addColumn<QString>("arquivo");
        QTest::addColumn<bool>("doctype");
        QTest::newRow("nao e XML (pagina de erro)") << "nao_xml.html" << false;
        QTest::newRow("DOCTYPE com entidade externa") << "doctype_entidade_externa.xml" << true;
        QTest::newRow("DOCTYPE com entidades internas") << "doctype_entidade_interna.xml" << true;
        QTest::newRow("DOCTYPE com DTD externa") << "doctype_simples.xml" << true;
    }
    // The site also serves a file that the fixtures can reference through @BASE@; no request for
    // it may arrive, so external references are never followed.
    void recusados() {
        QFETCH(QString, arquivo);
        QFETCH(bool, doctype);
        LoopbackSite site(SiteDir);
        QVERIFY(site.isListening());
        site.setBody(QStringLiteral("/segredo.txt"), "99 - Segredo");
        QByteArray texto = fixture(arquivo);
        QVERIFY(!texto.isEmpty());
        texto.replace("@BASE@", site.baseUrl().toLatin1());
        site.setBody(CatalogoNoSite, texto);
        apontaSite(site.baseUrl());

        QString erro;
        // At start-up the error goes back to the caller, not to the user port.
        QVERIFY(!CarregaLeiautes(ctx(), true, QStringLiteral("--"), &erro));
        QVERIFY(!erro.isEmpty());
        QCOMPARE(erro.contains(QLatin1String("DOCTYPE")), doctype);
        QVERIFY(m_user->messages.isEmpty()); // at start the caller shows the error
        QVERIFY(ctx().ListaSegmentos.isEmpty());
        QVERIFY(!site.requests().contains(QStringLiteral("/segredo.txt")));
        QVERIFY(!QFile::exists(arquivoBaixado()));
        // The download itself completed: the raw text is held although parsing it failed.
        QCOMPARE(ctx().DocXmlLeiautes.texto, texto); // the download completed; only its reading failed

        // A look-up shows the office's message (and why, for a DOCTYPE) and fails.
        QVERIFY(!CarregaLeiautes(ctx(), false, QStringLiteral("P1")));
        QVERIFY(!m_user->messages.isEmpty());
        QVERIFY(m_user->messages.first().startsWith(MensagemErroCargaLeiautes()));
        QCOMPARE(m_user->messages.first().contains(QLatin1String("DOCTYPE")), doctype);
        QVERIFY(!site.requests().contains(QStringLiteral("/segredo.txt")));
        QVERIFY(ctx().ListaSegmentos.isEmpty());
    }

    // Nesting and attributes no catalog has made the parse take time growing with their square: refused first.
    void parseCatalogoRecusaFormasHostis_data() {
        QTest::addColumn<QByteArray>("dentroDeS1");
        QTest::addColumn<QString>("motivo");
        QByteArray atributos;
        // 300 attributes, above the limit of 256 the expected message names.
        for (int i = 0; i < 300; ++i)
            atributos += " a" + QByteArray::number(i) + "=\"1\"";
        QTest::newRow("300 deep") << QByteArray("<x>").repeated(300) + QByteArray("</x>").repeated(300)
                                  << QStringLiteral("aninhados em mais de 256 níveis");
        QTest::newRow("300 attributes") << "<x" + atributos + "/>" << QStringLiteral("mais de 256 atributos");
    }
    void parseCatalogoRecusaFormasHostis() {
        QFETCH(QByteArray, dentroDeS1);
        QFETCH(QString, motivo);
        QByteArray texto = fixture(QStringLiteral("minimo.xml"));
        QVERIFY(texto.contains("<s1>01 - Bebidas</s1>"));
        // Puts the hostile content inside the first segment element of a catalog that otherwise
        // parses.
        texto.replace("<s1>01 - Bebidas</s1>", "<s1>01 - Bebidas" + dentroDeS1 + "</s1>");
        QDomDocument doc;
        QString erro;
        QVERIFY(!ParseCatalogo(texto, doc, &erro));
        QVERIFY2(erro.contains(motivo), qPrintable(erro));
        // A refused parse leaves the document without a root element.
        QVERIFY(doc.documentElement().isNull());
    }

    // A DOCTYPE is refused before any content is read, empty input is refused with a message
    // pointing at a line, and the plain fixture parses to a leiautesKvt root.
    void parseCatalogoRecusaDoctypeSemLerNada() {
        QDomDocument doc;
        QString erro;
        QVERIFY(!ParseCatalogo(fixture(QStringLiteral("doctype_entidade_interna.xml")), doc, &erro));
        QVERIFY(doc.documentElement().isNull());
        QVERIFY(erro.contains(QLatin1String("DOCTYPE")));
        QVERIFY(!ParseCatalogo(QByteArray(), doc, &erro));
        QVERIFY(erro.contains(QLatin1String("linha")));
        QVERIFY(ParseCatalogo(fixture(QStringLiteral("minimo.xml")), doc, &erro));
        QCOMPARE(doc.documentElement().tagName(), QStringLiteral("leiautesKvt"));
    }

    // ---- Downloads from the site ----

    void partidaPorHttp() {
        LoopbackSite site(SiteDir);
        QVERIFY(site.isListening());
        apontaSite(site.baseUrl());
        QString erro;
        QVERIFY(!CarregaLeiautes(ctx(), true, QStringLiteral("--"), &erro)); // always false at start
        QVERIFY2(erro.isEmpty(), qPrintable(erro));
        // Tag is 1 after a successful download and 0 after a failed one.
        QCOMPARE(ctx().DocXmlLeiautes.Tag, 1);
        QCOMPARE(ctx().DocXmlLeiautes.texto, catalogoPublicado());
        QDomDocument doc;
        QVERIFY(ParseCatalogo(catalogoPublicado(), doc));
        QCOMPARE(ctx().ListaSegmentos, SegmentosDoCatalogo(doc));
        QVERIFY(!ctx().ListaSegmentos.isEmpty());
        QVERIFY(!QFile::exists(arquivoBaixado())); // nothing of the catalog stays on disk
        // Exactly one request, for the catalog path and nothing else.
        QCOMPARE(site.requests(), QStringList{CatalogoNoSite});
        QVERIFY(m_user->messages.isEmpty());

        QVERIFY(CarregaLeiautes(ctx(), false, QStringLiteral("P2")));
        QCOMPARE(ColunasDoLeiaute(ctx().NodeEstruTab).first().tagName(), QStringLiteral("va_ac"));
        QCOMPARE(site.requests().size(), 1); // the look-up reads the held text
    }

    void partidaPorEnderecoDeArquivo() {
        // The default base address is the shipped folder as a file: URL.
        apontaSite(QUrl::fromLocalFile(SiteDir).toString());
        QVERIFY(!CarregaLeiautes(ctx(), true, QStringLiteral("--")));
        QCOMPARE(ctx().DocXmlLeiautes.Tag, 1);
        QVERIFY(!ctx().ListaSegmentos.isEmpty());
        // A look-up after the start-up load succeeds from the held text.
        QVERIFY(CarregaLeiautes(ctx(), false, QStringLiteral("P3")));
    }

    // Rows give the HTTP status the site answers with, or 0 for a port with no listener.
    void downloadQueFalha_data() {
        QTest::addColumn<int>("status"); // 0: nothing listens on the port
        QTest::newRow("404") << 404;
        QTest::newRow("500") << 500;
        QTest::newRow("conexao recusada") << 0;
    }
    void downloadQueFalha() {
        QFETCH(int, status);
        LoopbackSite site(SiteDir);
        QVERIFY(site.isListening());
        if (status == 0) {
            // closedPort returns a local port nothing listens on; 0 means none was found.
            const quint16 porta = LoopbackSite::closedPort();
            QVERIFY(porta != 0);
            apontaSite(QStringLiteral("http://127.0.0.1:%1").arg(porta));
        } else {
            site.setStatus(CatalogoNoSite, status);
            apontaSite(site.baseUrl());
        }
        QString erro;
        QVERIFY(!CarregaLeiautes(ctx(), true, QStringLiteral("--"), &erro));
        QCOMPARE(ctx().DocXmlLeiautes.Tag, 0);
        QVERIFY(ctx().ListaSegmentos.isEmpty());
        QVERIFY(ctx().DocXmlLeiautes.texto.isEmpty()); // an error page is never taken for the catalog
        // The start-up is told why, for the activation to show: the office's text and what the download met.
        QVERIFY2(erro.startsWith(MensagemErroCargaLeiautes() + QStringLiteral("\n\n")), qPrintable(erro));
        if (status != 0)
            QVERIFY2(erro.contains(QString::number(status)), qPrintable(erro));
        else
            QVERIFY2(erro.size() > MensagemErroCargaLeiautes().size() + 2, qPrintable(erro));
        QVERIFY(!QFile::exists(arquivoBaixado()));
        QVERIFY(m_user->messages.isEmpty());

        // The next look-up tries the download again and says nothing.
        const qsizetype antes = site.requests().size();
        QVERIFY(!CarregaLeiautes(ctx(), false, QStringLiteral("P1")));
        QVERIFY(m_user->messages.isEmpty());
        // With a closed port the local site is never contacted, so its count stays the same;
        // otherwise the look-up adds one request.
        QCOMPARE(site.requests().size(), status == 0 ? antes : antes + 1);
    }

    // A site that sends the catalog without end is cut off at the catalog's limit: the start-up is told so, and
    // nothing of it is kept.
    void downloadSemFim() {
        // The server keeps sending, so only the size limit can end the download.
        StreamingSite site;
        QVERIFY(site.isListening());
        apontaSite(site.baseUrl());
        QString erro;
        QVERIFY(!CarregaLeiautes(ctx(), true, QStringLiteral("--"), &erro));
        QCOMPARE(ctx().DocXmlLeiautes.Tag, 0);
        QVERIFY(ctx().DocXmlLeiautes.texto.isEmpty());
        QVERIFY(ctx().ListaSegmentos.isEmpty());
        QVERIFY2(erro.startsWith(MensagemErroCargaLeiautes() + QStringLiteral("\n\n")), qPrintable(erro));
        // The message names the limit as TextoLimite formats it.
        QVERIFY2(erro.contains(QStringLiteral("limite de ") + TextoLimite(LimiteArquivoDoSite)), qPrintable(erro));
        QVERIFY(!QFile::exists(arquivoBaixado()));
        QVERIFY(site.bytesSent() < 4 * LimiteArquivoDoSite); // not the server's own bound
    }

    // A look-up before any start-up load downloads and holds the text, but returns false and shows
    // nothing.
    void consultaAntesDoDownloadBaixa() {
        LoopbackSite site(SiteDir);
        QVERIFY(site.isListening());
        apontaSite(site.baseUrl());
        QVERIFY(!CarregaLeiautes(ctx(), false, QStringLiteral("P1")));
        QVERIFY(m_user->messages.isEmpty());
        QCOMPARE(ctx().DocXmlLeiautes.Tag, 1);
        QCOMPARE(ctx().DocXmlLeiautes.texto, catalogoPublicado());
        QVERIFY(!QFile::exists(arquivoBaixado()));
        QCOMPARE(site.requests(), QStringList{CatalogoNoSite});
        QVERIFY(ctx().ListaSegmentos.isEmpty()); // only the start-up fills the list
    }

    // A failed start-up after a good one must not empty the list, and the next look-up downloads
    // again.
    void consultaDepoisDeReconectar() {
        LoopbackSite site(SiteDir);
        QVERIFY(site.isListening());
        apontaSite(site.baseUrl());
        QVERIFY(!CarregaLeiautes(ctx(), true, QStringLiteral("--")));
        const QStringList lista = ctx().ListaSegmentos;
        QVERIFY(!lista.isEmpty());

        // A later start-up download fails: the flag drops, the list stays.
        site.setStatus(CatalogoNoSite, 503);
        QVERIFY(!CarregaLeiautes(ctx(), true, QStringLiteral("--")));
        QCOMPARE(ctx().DocXmlLeiautes.Tag, 0);
        QCOMPARE(ctx().ListaSegmentos, lista);

        // The first look-up downloads and fails quietly; the caller's next attempt succeeds.
        site.clearOverrides();
        // This look-up downloads again and returns false without a message; the next one succeeds
        // from the held text.
        QVERIFY(!CarregaLeiautes(ctx(), false, QStringLiteral("P2")));
        QVERIFY(m_user->messages.isEmpty());
        QCOMPARE(ctx().DocXmlLeiautes.Tag, 1);
        QVERIFY(CarregaLeiautes(ctx(), false, QStringLiteral("P2")));
        QVERIFY(m_user->messages.isEmpty());
    }

    // A second successful start-up replaces the held text but does not refill the list.
    void segundaPartidaMantemLista() {
        LoopbackSite site(SiteDir);
        QVERIFY(site.isListening());
        site.setBody(CatalogoNoSite, fixture(QStringLiteral("minimo.xml")));
        apontaSite(site.baseUrl());
        QVERIFY(!CarregaLeiautes(ctx(), true, QStringLiteral("--")));
        const QStringList lista = ctx().ListaSegmentos;
        QCOMPARE(lista.size(), 2);

        const QByteArray outro = fixture(QStringLiteral("outro_catalogo.xml"));
        site.setBody(CatalogoNoSite, outro);
        QVERIFY(!CarregaLeiautes(ctx(), true, QStringLiteral("--")));
        QCOMPARE(ctx().DocXmlLeiautes.texto, outro); // the held text is replaced
        QCOMPARE(ctx().ListaSegmentos, lista);       // the list is not refilled
        QVERIFY(CarregaLeiautes(ctx(), false, QStringLiteral("P1")));
        // Three columns come from P1 of the new fixture, proving the look-up reads the replaced
        // text.
        QCOMPARE(ColunasDoLeiaute(ctx().NodeEstruTab).size(), 3); // the layout comes from the new text
    }

    // The held text is read into a document once; a text replaced since is read anew, whatever it holds.
    void textoSubstituidoLidoDeNovo() {
        carrega(fixture(QStringLiteral("minimo.xml")));
        QVERIFY(CarregaLeiautes(ctx(), false, QStringLiteral("P1")));
        const int colunasMinimo = ColunasDoLeiaute(ctx().NodeEstruTab).size();

        // Assigning the text directly acts like a new download; HTML must fail the look-up with
        // the load-error message.
        ctx().DocXmlLeiautes.texto = fixture(QStringLiteral("nao_xml.html"));
        QVERIFY(!CarregaLeiautes(ctx(), false, QStringLiteral("P1")));
        QCOMPARE(m_user->messages.size(), 1);
        QVERIFY(m_user->messages.first().startsWith(MensagemErroCargaLeiautes()));

        m_user->clear();
        ctx().DocXmlLeiautes.texto = fixture(QStringLiteral("outro_catalogo.xml"));
        QVERIFY(CarregaLeiautes(ctx(), false, QStringLiteral("P1")));
        QVERIFY(m_user->messages.isEmpty());
        QCOMPARE(ColunasDoLeiaute(ctx().NodeEstruTab).size(), 3);
        // Guards the check above: if the first fixture also had three columns, the count would not
        // show a fresh read.
        QVERIFY(colunasMinimo != 3);
    }

    // ---- The rest of the stand-in site ----

    void siteServeCadaArquivo_data() {
        QTest::addColumn<QString>("caminho");
        QTest::addColumn<QString>("local");
        QTest::newRow("catalogo") << CatalogoNoSite << CatalogoNoSite;
        QTest::newRow("parametros (duas barras)") << "/empresas/sistemas/orvelim/files//kvt_qz_parametros.xml"
                                                  << "/empresas/sistemas/orvelim/files/kvt_qz_parametros.xml";
        QTest::newRow("comunicado") << "/empresas/sistemas/orvelim/files/kvt_qz_mensagemRotativa.xml"
                                    << "/empresas/sistemas/orvelim/files/kvt_qz_mensagemRotativa.xml";
        QTest::newRow("manual") << "/empresas/sistemas/orvelim/kvt_qz_manual.pdf"
                                << "/empresas/sistemas/orvelim/kvt_qz_manual.pdf";
        QTest::newRow("texto 199-17") << "/empresas/sistemas/orvelim/files/conv_ICMS_199-17.pdf"
                                      << "/empresas/sistemas/orvelim/files/conv_ICMS_199-17.pdf";
        QTest::newRow("texto 200-17") << "/empresas/sistemas/orvelim/files/conv_ICMS_200-17.pdf"
                                      << "/empresas/sistemas/orvelim/files/conv_ICMS_200-17.pdf";
        QTest::newRow("pagina do transmissor") << "/empresas/plxkrv/index.html"
                                               << "/empresas/plxkrv/index.html";
        QTest::newRow("instalador do transmissor") << "/empresas/plxkrv/files/InstalacaoPLXKRV.exe"
                                                   << "/empresas/plxkrv/files/InstalacaoPLXKRV.exe";
    }
    void siteServeCadaArquivo() {
        QFETCH(QString, caminho);
        QFETCH(QString, local);
        LoopbackSite site(SiteDir);
        QVERIFY(site.isListening());
        const QString destino = ctx().DirCorrente + QStringLiteral("baixado");
        QString erro;
        // Downloads to a file in the current folder, and its bytes must equal the published file.
        QVERIFY2(DownloadArquivo(ctx(), site.baseUrl() + caminho, destino, &erro), qPrintable(erro));
        const QByteArray esperado = leArquivo(SiteDir + local);
        QVERIFY(!esperado.isEmpty());
        QCOMPARE(leArquivo(destino), esperado);
        // A path that does not exist fails and leaves no file behind.
        QVERIFY(
            !DownloadArquivo(ctx(), site.baseUrl() + caminho + QStringLiteral(".nao"), destino + QStringLiteral("2")));
        QVERIFY(!QFile::exists(destino + QStringLiteral("2")));
        // A path climbing above the site root with .. must not fetch anything.
        QVERIFY(!DownloadArquivo(ctx(), site.baseUrl() + QStringLiteral("/../tests/CMakeLists.txt"), destino + "3"));
    }

    // Each PDF must have a PDF header, an end-of-file marker and at least one page object.
    void documentosPdf() {
        for (const char* caminho :
             {"/empresas/sistemas/orvelim/kvt_qz_manual.pdf", "/empresas/sistemas/orvelim/files/conv_ICMS_199-17.pdf",
              "/empresas/sistemas/orvelim/files/conv_ICMS_200-17.pdf"}) {
            const QByteArray pdf = leArquivo(SiteDir + QLatin1String(caminho));
            QVERIFY2(pdf.startsWith("%PDF-1."), caminho);
            QVERIFY2(pdf.trimmed().endsWith("%%EOF"), caminho);
            QVERIFY2(pdf.contains("/Type /Page "), caminho);
        }
    }

    void parametrosDeVersao() {
        QDomDocument doc;
        QVERIFY(ParseCatalogo(leArquivo(SiteDir + "/empresas/sistemas/orvelim/files/kvt_qz_parametros.xml"), doc));
        const QDomElement programa = doc.documentElement().firstChildElement(QStringLiteral("kvt_qz"));
        QVERIFY(!programa.isNull());
        // The published version is the one this program carries: no update is offered.
        const QStringList grupos = QStringLiteral(KVT_VERSION).split(QLatin1Char('.'));
        QStringList doisDigitos;
        for (const QString& g : grupos)
            doisDigitos.append(g.rightJustified(2, QLatin1Char('0')));
        QCOMPARE(programa.firstChildElement(QStringLiteral("versaoAtual")).text(), doisDigitos.join(QLatin1Char('.')));
        QCOMPARE(programa.firstChildElement(QStringLiteral("tiposCombustivel")).text(),
                 QStringLiteral("{01,02,03,04,05,06,07,08,09,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27}"));
        const QString instalador = programa.firstChildElement(QStringLiteral("arquivoInstalacao")).text();
        // The installer is a bare file name, looked up in the folder one level above the
        // parameters file.
        QVERIFY(!instalador.isEmpty() && !instalador.contains(QLatin1Char('/')));
        const QByteArray binario = leArquivo(SiteDir + QStringLiteral("/empresas/sistemas/orvelim/") + instalador);
        QVERIFY(!binario.isEmpty());
        // The published hash is the SHA-256 of the installer, compared as hex ignoring case.
        QCOMPARE(programa.firstChildElement(QStringLiteral("hashInstalacao")).text().toUpper(),
                 QString::fromLatin1(QCryptographicHash::hash(binario, QCryptographicHash::Sha256).toHex().toUpper()));
        // The rotating message's validity window holds two dd/MM/yyyy dates, the first not after
        // the second.
        const QDomElement janela = programa.firstChildElement(QStringLiteral("mensagemRotativa"));
        const QDate ini = QDate::fromString(janela.firstChildElement(QStringLiteral("vigenciaIni")).text(),
                                            QStringLiteral("dd/MM/yyyy"));
        const QDate fim = QDate::fromString(janela.firstChildElement(QStringLiteral("vigenciaFim")).text(),
                                            QStringLiteral("dd/MM/yyyy"));
        QVERIFY(ini.isValid() && fim.isValid() && ini <= fim);
    }

    // The notice text spans several lines and mentions the contact channel.
    void comunicado() {
        QDomDocument doc;
        QVERIFY(
            ParseCatalogo(leArquivo(SiteDir + "/empresas/sistemas/orvelim/files/kvt_qz_mensagemRotativa.xml"), doc));
        const QString texto = doc.documentElement().firstChildElement(QStringLiteral("comunicado")).text();
        QVERIFY(texto.contains(QLatin1Char('\n')));
        QVERIFY(texto.contains(QStringLiteral("Fale Conosco")));
    }
};

// Builds main with a QCoreApplication and no GUI; the moc include is needed because the Q_OBJECT
// class lives in this .cpp.
QTEST_GUILESS_MAIN(TestLeiautes)
#include "TestLeiautes.moc"
