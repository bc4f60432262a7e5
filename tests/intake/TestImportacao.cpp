#include "Context.h"
#include "FileSizeLimit.h"
#include "FonteXml.h"
#include "FormatoBR.h"
#include "Importer.h"
#include "ScriptedUserPort.h"
#include "Windows1252.h"
#include "uDataModulo.h"
#include "uDeclarantes.h"
#include "uFunString.h"
#include "uFuncoes.h"
#include "uGravaValorCampo.h"
#include "uHash.h"
#include "uImportaXml.h"
#include "uImportaXmlKingSize.h"
#include "uImportacao.h"
#include "uProcesso.h"
#include "uSistema.h"
#include "uValidacoes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

// The import command around the importer: a declarant with an alphanumeric CNPJ, the size limits of a source file
// and the ways an import is called off, each driven whole with no window.
class TestImportacao : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void alphanumericCnpj_data();
    void alphanumericCnpj();
    void sizeLimits_data();
    void sizeLimits();
    void callingOffSavesNothing_data();
    void callingOffSavesNothing();
    void failedRunIsMarkedBrokenOff();
    void refusedBeforeReading_data();
    void refusedBeforeReading();
    void refusalPostingNothing_data();
    void refusalPostingNothing();
    void folderInPlaceOfSource();
    void windowFollowsTheRun_data();
    void windowFollowsTheRun();
    void failureWhileLoadingIsReported_data();
    void failureWhileLoadingIsReported();
    void fullDiskKeepsTheEarlierReport();

private:
    QString nomeFonte() const;
    TResultadoImportacao importa(bool escolhe = true);
    void trocaCnpj(const QString& cnpj);
    QStringList corpoRelatorio() const;
    // The window of a run whose user confirms the choice of nomeFonte(), with its pages and report followed.
    TJanelaImportacao janelaQueEscolhe();
    Context& ctx() { return *m_ctx; }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Context> m_ctx; // outlives the module, which clears its link on closing
    std::unique_ptr<Tdm> m_dm;
    std::unique_ptr<ScriptedUserPort> m_user;
    QString m_cnpj;
    QString m_relatorio;
    QList<int> m_paginas;
    int m_opcoesRestauradas = 0;
};

namespace {
// Alphanumeric registration with valid check digits, bare and as companies print it.
const QString CnpjAlfa = QStringLiteral("12ABC34501DE35");
const QString CnpjAlfaPontuado = QStringLiteral("12.ABC.345/01DE-35");
} // namespace

void TestImportacao::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_ctx = std::make_unique<Context>();
    m_dm = FonteXml::preparaAmbiente(*m_ctx, m_dir->path(), FonteXml::Catalogo);
    QVERIFY(!m_ctx->NodeEstruTab.isNull());
    m_cnpj = FonteXml::Cnpj;
    QVERIFY(m_ctx->CONFIG->writeInteger(m_cnpj, "indexOpcaoFormato", 1)); // ".XML"
    m_user = std::make_unique<ScriptedUserPort>(*m_ctx);
    m_user->defaultAnswer = true;
    m_relatorio.clear();
    m_paginas.clear();
    m_opcoesRestauradas = 0;
    m_ctx->conjuntoTiposCombXml = QString::fromLatin1(ConjuntoTiposCombustivel);
}

void TestImportacao::cleanup() {
    m_user.reset();
    m_dm.reset();
    m_ctx.reset();
    m_dir.reset();
}

// Gives the one declarant of the register another CNPJ and selects it again.
void TestImportacao::trocaCnpj(const QString& cnpj) {
    DataSet& t = m_ctx->dm->cdsDeclarantes;
    t.first();
    QVERIFY(t.edit());
    t.setValue(QStringLiteral("CNPJ"), cnpj);
    QVERIFY(t.post());
    GeraListaDeclarantes(ctx());
    m_ctx->ListBoxDeclarantes.ItemIndex = 0;
    QVERIFY(LocalizaRegistroDeclarante(ctx(), m_ctx->ListBoxDeclarantes));
    QCOMPARE(m_ctx->ParametrosCadastro.CNPJ, cnpj);
    m_cnpj = cnpj;
    QVERIFY(m_ctx->CONFIG->writeInteger(m_cnpj, "indexOpcaoFormato", 1));
}

QString TestImportacao::nomeFonte() const {
    return QStringLiteral("KVT_H_25_") + m_cnpj + "_" + QString::number(QDate::currentDate().year()) + "0301.xml";
}

TResultadoImportacao TestImportacao::importa(bool escolhe) {
    TJanelaImportacao janela;
    janela.escolheArquivo = [&](const QString& padrao, QString& escolhido) {
        escolhido = nomeFonte();
        return escolhe && padrao == QStringLiteral("KVT_H_25_") + m_cnpj + "_*.XML";
    };
    janela.opcoesRestauradas = [&](const TOpcoesDeclarante&) { ++m_opcoesRestauradas; };
    janela.mostraPagina = [&](int pagina) { m_paginas << pagina; };
    janela.mostraRelatorio = [&](const QString& arquivo) { FonteXml::leRelatorio(arquivo, m_relatorio); };
    return sbImportarFormatoSelecionadoClick(*m_ctx, janela);
}

TJanelaImportacao TestImportacao::janelaQueEscolhe() {
    TJanelaImportacao janela;
    janela.escolheArquivo = [this](const QString&, QString& escolhido) {
        escolhido = nomeFonte();
        return true;
    };
    janela.mostraPagina = [this](int pagina) { m_paginas << pagina; };
    janela.mostraRelatorio = [this](const QString& arquivo) { FonteXml::leRelatorio(arquivo, m_relatorio); };
    return janela;
}

QStringList TestImportacao::corpoRelatorio() const {
    return FonteXml::corpoRelatorio(m_relatorio);
}

void TestImportacao::alphanumericCnpj_data() {
    QTest::addColumn<QString>("noArquivo"); // the CNPJ written in the source's declarant group
    QTest::addColumn<QString>("lido");      // what the importer makes of it; "" when it matches the register
    QTest::newRow("bare") << CnpjAlfa << QString();
    QTest::newRow("punctuated") << CnpjAlfaPontuado << QString();
    QTest::newRow("one letter off") << QStringLiteral("12ABC34501DF35") << QStringLiteral("12ABC34501DF35");
    QTest::newRow("digits only") << QStringLiteral("12345010035") << QStringLiteral("00012345010035");
}

void TestImportacao::alphanumericCnpj() {
    QFETCH(QString, noArquivo);
    QFETCH(QString, lido);
    QVERIFY(TestaCgc(CnpjAlfa));
    trocaCnpj(CnpjAlfa);
    QVERIFY(FonteXml::grava(m_ctx->DirImportacao + "/" + nomeFonte(),
                            FonteXml::gera({FonteXml::produto(1), FonteXml::produto(2)},
                                           FonteXml::cabeca(noArquivo, FonteXml::Iest, FonteXml::Nome))));
    const TResultadoImportacao r = importa();
    QVERIFY(r.abriuRelatorio);
    if (lido.isEmpty()) {
        QVERIFY(r.sucesso);
        QVERIFY(r.tabelaGravada);
        QCOMPARE(r.statusFinal, QStringLiteral("Importação concluída com sucesso"));
        QCOMPARE(m_ctx->dm->cdsDados.recordCount(), 2);
        QVERIFY(QFile::exists(m_ctx->Parametros.TabelasCarga_xml));
        QVERIFY(m_ctx->Parametros.TabelasCarga_xml.contains(CnpjAlfa));
        QCOMPARE(m_paginas, QList<int>{1});
    } else {
        QVERIFY(!r.sucesso);
        QVERIFY(r.statusVermelho);
        QCOMPARE(corpoRelatorio().value(0),
                 PadL(QStringLiteral("Erro ->"), 15) + "CNPJ do declarante indicado no cadastro (" + CnpjAlfa +
                     ") é diferente do CNPJ informado em dados do declarante no arquivo-fonte xml (" + lido + ")!");
        QVERIFY(!QFile::exists(m_ctx->Parametros.TabelasCarga_xml));
    }
}

void TestImportacao::sizeLimits_data() {
    QTest::addColumn<qint64>("tamanho");
    QTest::addColumn<bool>("perguntou");   // the confirmation was asked
    QTest::addColumn<bool>("leitorXml");   // one of the two XML readers got the file (and refused its NUL bytes)
    QTest::addColumn<QString>("mensagem"); // "%1" the name; "" when another text is expected
    QTest::newRow("900000001") << qint64(900000001) << false << false
                               << QStringLiteral("Tamanho do arquivo selecionado 900.000.001 bytes, incompatível para "
                                                 "o propósito desta importaçao!");
    QTest::newRow("900000000") << qint64(900000000) << true << false
                               << QStringLiteral("O tamanho em arquivo %1 (900000000), a princípio, incompativel para "
                                                 "o propósito destas importações!\n\nCertificar quanto ao conteúdo "
                                                 "informado no arquivo-fonte ou a possibilidade de duplicações de "
                                                 "registros");
    QTest::newRow("30000001") << qint64(30000001) << true << false
                              << QStringLiteral("O tamanho em arquivo %1 (30000001), a princípio, incompativel para o "
                                                "propósito destas importações!\n\nCertificar quanto ao conteúdo "
                                                "informado no arquivo-fonte ou a possibilidade de duplicações de "
                                                "registros");
    QTest::newRow("10000000") << qint64(10000000) << true << true << QString();
    QTest::newRow("9999999") << qint64(9999999) << true << true << QString();
}

void TestImportacao::sizeLimits() {
    QFETCH(qint64, tamanho);
    QFETCH(bool, perguntou);
    QFETCH(bool, leitorXml);
    QFETCH(QString, mensagem);
    {
        // Sparse: the size is what counts, not the blocks.
        QFile f(m_ctx->DirImportacao + "/" + nomeFonte());
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(tamanho));
    }
    QCOMPARE(xFileSize(m_ctx->DirImportacao + "/" + nomeFonte()), tamanho);
    const TResultadoImportacao r = importa();
    QCOMPARE(m_user->questions.size(), perguntou ? 1 : 0);
    QCOMPARE(r.abriuRelatorio, perguntou);
    QCOMPARE(!r.erroLeitura.isEmpty(), leitorXml);
    if (!mensagem.isEmpty())
        QCOMPARE(m_user->messages, QStringList{mensagem.contains("%1") ? mensagem.arg(nomeFonte()) : mensagem});
    QVERIFY(!r.sucesso || m_ctx->dm->cdsDados.isEmpty());
    QCOMPARE(m_ctx->dm->cdsDados.recordCount(), 0);
    QVERIFY(!r.tabelaGravada);
    QVERIFY(!QFile::exists(m_ctx->Parametros.TabelasCarga_xml));
    if (!perguntou) {
        QVERIFY(r.statusFinal.isEmpty());
        QVERIFY(!QFile::exists(m_ctx->Parametros.TabelasFontes_InconsistenciasFonte));
    } else if (!mensagem.isEmpty()) {
        // Refused after the Yes: nothing counted, so the run ends as an empty one on the first page.
        QCOMPARE(r.statusFinal, QStringLiteral("Importação concluída mas sem dados disponíveis"));
        QVERIFY(r.statusVermelho);
        QCOMPARE(m_paginas, QList<int>{0});
        QVERIFY(!QFile::exists(m_ctx->Parametros.TabelasFontes_InconsistenciasFonte));
    }
}

void TestImportacao::callingOffSavesNothing_data() {
    QTest::addColumn<int>("como"); // 0 chooser cancelled, 1 No to the confirmation, 2 Esc during the import
    QTest::addColumn<QString>("status");
    QTest::newRow("chooser cancelled") << 0 << QString();
    QTest::newRow("No to the confirmation") << 1 << QStringLiteral("Importação concluída mas sem dados disponíveis");
    QTest::newRow("Esc during the import") << 2 << QStringLiteral("Importação concluída com inconsistências");
}

void TestImportacao::callingOffSavesNothing() {
    QFETCH(int, como);
    QFETCH(QString, status);
    // An earlier clean import of the same name left its working table.
    const QString fonte = m_ctx->DirImportacao + "/" + nomeFonte();
    QVERIFY(FonteXml::grava(fonte, FonteXml::gera(2)));
    QVERIFY(importa().tabelaGravada);
    QFile anterior(m_ctx->Parametros.TabelasCarga_xml);
    QVERIFY(anterior.open(QIODevice::ReadOnly));
    const QByteArray bytesAnteriores = anterior.readAll();
    anterior.close();
    QVERIFY(!bytesAnteriores.isEmpty());

    QVERIFY(FonteXml::grava(fonte, FonteXml::gera(6)));
    m_user->clear();
    m_paginas.clear();
    m_opcoesRestauradas = 0;
    if (como == 1)
        m_user->answers = {false};
    if (como == 2)
        m_user->escapeAtPoll = 2; // Yes to "Confirma cancelamento?" by the default answer
    const TResultadoImportacao r = importa(como != 0);

    QCOMPARE(m_opcoesRestauradas, 1);
    // A No counts nothing, so that run is a successful one without data; the other two are not successful.
    QCOMPARE(r.sucesso, como == 1);
    QVERIFY(!r.tabelaGravada);
    QCOMPARE(r.statusFinal, status);
    QFile depois(m_ctx->Parametros.TabelasCarga_xml);
    QVERIFY(depois.open(QIODevice::ReadOnly));
    QCOMPARE(depois.readAll(), bytesAnteriores);
    if (como == 0) {
        QVERIFY(m_user->questions.isEmpty());
        QVERIFY(m_paginas.isEmpty());
        QCOMPARE(m_ctx->dm->cdsDados.recordCount(), 2); // the earlier import's rows stay untouched
    } else {
        QCOMPARE(m_paginas, QList<int>{0});
        QVERIFY(r.statusVermelho);
        QVERIFY(m_ctx->dm->cdsDados.recordCount() < 6);
    }
    if (como == 1) {
        QCOMPARE(m_ctx->dm->cdsDados.recordCount(), 0);
        QVERIFY(!QFile::exists(m_ctx->Parametros.TabelasFontes_InconsistenciasFonte));
    }
}

// A source its reader refuses (here a workbook that is no zip) fails the run without counting an error; the run
// must still be marked, or a generation would take the table for a clean import.
void TestImportacao::failedRunIsMarkedBrokenOff() {
    QVERIFY(m_ctx->CONFIG->writeInteger(m_cnpj, "indexOpcaoFormato", 0)); // ".XLSX"
    const QString nome = nomeFonte().replace(".xml", ".xlsx");
    QFile f(m_ctx->DirImportacao + "/" + nome);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("PK");
    f.close();
    TJanelaImportacao janela;
    janela.escolheArquivo = [&](const QString&, QString& escolhido) {
        escolhido = nome;
        return true;
    };
    const TResultadoImportacao r = sbImportarFormatoSelecionadoClick(*m_ctx, janela);
    QVERIFY(!r.sucesso);
    QCOMPARE(m_ctx->ProcessoFonte.erros, 0);
    QVERIFY(m_ctx->ProcessoFonte.interrompido);
    QVERIFY(!r.tabelaGravada);
}

void TestImportacao::refusedBeforeReading_data() {
    QTest::addColumn<int>("como"); // 0 No to the confirmation, 1 too large after the Yes
    QTest::newRow("No to the confirmation") << 0;
    QTest::newRow("too large after the Yes") << 1;
}

// A run refused after the report was opened but before any importer read the file ends as an empty run on the first
// page, and leaves neither a report nor a duplicates file holding only its header.
void TestImportacao::refusedBeforeReading() {
    QFETCH(int, como);
    const QString nome = nomeFonte();
    QFile f(m_ctx->DirImportacao + "/" + nome);
    QVERIFY(f.open(QIODevice::WriteOnly));
    if (como == 1)
        QVERIFY(f.resize(TamanhoMaximoImportacao + 1));
    else
        f.write(FonteXml::gera(2));
    f.close();
    if (como == 0)
        m_user->answers = {false};
    TJanelaImportacao janela;
    janela.escolheArquivo = [&](const QString&, QString& escolhido) {
        escolhido = nome;
        return true;
    };
    janela.mostraPagina = [&](int pagina) { m_paginas << pagina; };
    janela.mostraRelatorio = [&](const QString& arquivo) { FonteXml::leRelatorio(arquivo, m_relatorio); };
    const TResultadoImportacao r = sbImportarFormatoSelecionadoClick(*m_ctx, janela);
    QVERIFY(r.abriuRelatorio);
    QCOMPARE(m_ctx->ProcessoFonte.erros, 0);
    QCOMPARE(r.statusFinal, StatusImportacaoSemDados());
    QVERIFY(r.statusVermelho);
    QCOMPARE(m_paginas, QList<int>{0});
    QCOMPARE(m_ctx->dm->cdsDados.recordCount(), 0);
    QVERIFY(!r.tabelaGravada);
    QVERIFY(!m_ctx->ArqErrosDuplicacoes.isEmpty());
    QVERIFY2(!QFile::exists(m_ctx->ArqErrosDuplicacoes), qPrintable(m_ctx->ArqErrosDuplicacoes));
    QVERIFY(!QFile::exists(m_ctx->Parametros.TabelasFontes_InconsistenciasFonte));
}

void TestImportacao::refusalPostingNothing_data() {
    QTest::addColumn<int>("formato");         // 0 ".XLSX", 1 ".XML"
    QTest::addColumn<QByteArray>("conteudo"); // the source's bytes
    QTest::addColumn<bool>("grande");         // read by the large-XML importer
    QTest::addColumn<bool>("esc");            // the user calls the run off at its first record
    QTest::addColumn<QString>("mensagem");    // how the message shown starts
    QTest::addColumn<QString>("status");
    QFile umaAba(QStringLiteral(KVT_TEST_DATA "/xlsx/intacta.xlsx"));
    QVERIFY(umaAba.open(QIODevice::ReadOnly));
    const QByteArray inteiro = FonteXml::gera(3);
    const QByteArray cortado = inteiro.left(inteiro.indexOf("</dadosDeclarante>"));
    QTest::newRow("workbook of one sheet")
        << 0 << umaAba.readAll() << false << false
        << "O arquivo Excel não contém o minimo de 2 abas esperadas para esta importaçao!"
        << StatusImportacaoSemDados();
    QTest::newRow("no workbook") << 0 << QByteArray("PK") << false << false << "O arquivo "
                                 << StatusImportacaoSemDados();
    QTest::newRow("XML cut short") << 1 << cortado << false << false << "" << StatusImportacaoSemDados();
    QTest::newRow("large XML cut short") << 1 << cortado << true << false << "" << StatusImportacaoSemDados();
    // Called off with Esc before a row was posted: a cancelled run is a failed one.
    QTest::newRow("Esc at the first product") << 1 << inteiro << false << true << "" << StatusImportacaoInconsistente();
}

// An importer that refuses the file with a message box, counting no error and posting no row, ends the run as an
// empty one, as a file refused for its size does; nothing of it can be generated.
void TestImportacao::refusalPostingNothing() {
    QFETCH(int, formato);
    QFETCH(QByteArray, conteudo);
    QFETCH(bool, grande);
    QFETCH(bool, esc);
    QFETCH(QString, mensagem);
    QFETCH(QString, status);
    QVERIFY(m_ctx->CONFIG->writeInteger(m_cnpj, "indexOpcaoFormato", formato));
    const QString nome = formato == 0 ? nomeFonte().replace(".xml", ".xlsx") : nomeFonte();
    QVERIFY(FonteXml::grava(m_ctx->DirImportacao + "/" + nome, conteudo));
    if (esc)
        m_user->escapeAtPoll = 1; // and Yes to "Confirma cancelamento?"
    TJanelaImportacao janela = janelaQueEscolhe();
    janela.escolheArquivo = [&](const QString&, QString& escolhido) {
        escolhido = nome;
        return true;
    };
    if (grande)
        janela.importadorDoFormato = [](const QString&, qint64) { return std::make_unique<ImportadorXmlKingSize>(); };
    const TResultadoImportacao r = sbImportarFormatoSelecionadoClick(*m_ctx, janela);

    QVERIFY(r.abriuRelatorio);
    QCOMPARE(m_ctx->ProcessoFonte.erros, 0);
    QCOMPARE(m_ctx->dm->cdsDados.recordCount(), 0);
    if (esc) {
        QCOMPARE(m_user->questions.value(1), QStringLiteral("Confirma cancelamento?"));
    } else {
        QCOMPARE(m_user->messages.size(), 1);
        QVERIFY2(m_user->lastMessage().startsWith(mensagem), qPrintable(m_user->lastMessage()));
    }
    QVERIFY(!r.sucesso);
    QCOMPARE(r.statusFinal, status);
    QVERIFY(r.statusVermelho);
    QCOMPARE(m_paginas, QList<int>{0});
    QVERIFY(!r.tabelaGravada);
    // Whatever the text, the run is no import a media could be generated from.
    QVERIFY(m_ctx->ProcessoFonte.interrompido);
}

// A folder where the chosen file should be is refused before anything is opened, naming it, instead of ending the
// run without a word.
void TestImportacao::folderInPlaceOfSource() {
    QVERIFY(QDir().mkpath(ctx().DirImportacao + "/" + nomeFonte()));
    QList<EstadoDica> dicas;
    TJanelaImportacao janela = janelaQueEscolhe();
    janela.dica = [&](EstadoDica e) { dicas << e; };
    const TResultadoImportacao r = sbImportarFormatoSelecionadoClick(*m_ctx, janela);
    QVERIFY(!r.abriuRelatorio);
    QVERIFY(!r.sucesso);
    QCOMPARE(m_user->messages.size(), 1);
    QVERIFY2(m_user->lastMessage().contains(nomeFonte()) && m_user->lastMessage().contains("é uma pasta"),
             qPrintable(m_user->lastMessage()));
    QCOMPARE(ctx().slEstagios.last(), QStringLiteral("fPrincipal Processo - 14-A"));
    QCOMPARE(dicas, (QList<EstadoDica>{EstadoDica::Oculta, EstadoDica::Restaurada}));
    QVERIFY(!QFile::exists(ctx().Parametros.TabelasFontes_InconsistenciasFonte));
}

void TestImportacao::windowFollowsTheRun_data() {
    QTest::addColumn<bool>("confirma");
    QTest::newRow("imported") << true;
    QTest::newRow("No to the confirmation") << false;
}

// The declarant page's hint line is hidden while the file is prepared, reads "Processando..." while it is loaded and
// comes back at the end; "Abrir arquivo-fonte" shows for a file that exists; the preparation page names the file
// and its digest as soon as loading starts, before the confirmation.
void TestImportacao::windowFollowsTheRun() {
    QFETCH(bool, confirma);
    const QString caminho = ctx().DirImportacao + "/" + nomeFonte();
    QVERIFY(FonteXml::grava(caminho, FonteXml::gera(2)));
    m_user->answers = {confirma};
    QList<EstadoDica> dicas;
    QList<bool> abrirFonte;
    QList<bool> opcoes;
    QString legenda;
    TJanelaImportacao janela = janelaQueEscolhe();
    janela.dica = [&](EstadoDica e) { dicas << e; };
    janela.mostraAbrirFonte = [&](bool visivel) { abrirFonte << visivel; };
    janela.opcoesGerais = [&](bool visivel) { opcoes << visivel; };
    QList<bool> geracaoGrande;
    janela.geracaoAposXml = [&](bool visivel) { geracaoGrande << visivel; };
    janela.arquivoSelecionado = [&](const QString& texto) {
        legenda = texto;
        QVERIFY(m_user->questions.isEmpty()); // named before the question
    };
    const TResultadoImportacao r = sbImportarFormatoSelecionadoClick(*m_ctx, janela);
    QCOMPARE(r.statusFinal, confirma ? StatusImportacaoSucesso() : StatusImportacaoSemDados());
    QCOMPARE(dicas, (QList<EstadoDica>{EstadoDica::Oculta, EstadoDica::Processando, EstadoDica::Restaurada}));
    QCOMPARE(abrirFonte, QList<bool>{true});
    // Hidden while the importer fills the table, back after it.
    QCOMPARE(opcoes, confirma ? (QList<bool>{false, true}) : QList<bool>{});
    // After an XML source the large "Gerar mídia" is offered over the window.
    QCOMPARE(geracaoGrande, confirma ? QList<bool>{true} : QList<bool>{});
    QCOMPARE(legenda, nomeFonte() + " - Hash MD5: " + GeraMD5Arquivo(caminho));
    QVERIFY(!GeraMD5Arquivo(caminho).isEmpty());
}

namespace {
// An importer that fails in the middle of its work.
class ImportadorQueFalha : public Importer {
public:
    ImportOutcome importa(Context& ctx, Run&, const QString&) override {
        ctx.dm->cdsDados.disableControls();
        ctx.dm->cdsDados.append();
        throw std::runtime_error("falha simulada na leitura");
    }
};
} // namespace

void TestImportacao::failureWhileLoadingIsReported_data() {
    QTest::addColumn<int>("codigoRede"); // CodVer left by the version check
    QTest::addColumn<QString>("rede");   // the network text of the message
    QTest::newRow("network fine") << 0 << "";
    QTest::newRow("network error left by the version check")
        << 12029 << "Detectado erro de conexão com a rede de internet: código 12029 - Parse ";
}

// A failure inside the loading stage is caught: the run ends unsuccessful with the message naming the file, the
// stage reached and the failure, "OFF_NET" holds the day, and the closing steps still run.
void TestImportacao::failureWhileLoadingIsReported() {
    QFETCH(int, codigoRede);
    QFETCH(QString, rede);
    QVERIFY(ctx().CONFIG->writeInteger("PARAMETROS", "CodVer", codigoRede));
    QVERIFY(FonteXml::grava(ctx().DirImportacao + "/" + nomeFonte(), FonteXml::gera(2)));
    QList<EstadoDica> dicas;
    TJanelaImportacao janela = janelaQueEscolhe();
    janela.dica = [&](EstadoDica e) { dicas << e; };
    QList<bool> opcoes;
    janela.opcoesGerais = [&](bool visivel) { opcoes << visivel; };
    janela.importadorDoFormato = [](const QString&, qint64) { return std::make_unique<ImportadorQueFalha>(); };
    const TResultadoImportacao r = sbImportarFormatoSelecionadoClick(*m_ctx, janela);

    QVERIFY(r.abriuRelatorio);
    QVERIFY(!r.sucesso);
    QVERIFY(!r.tabelaGravada);
    QCOMPARE(r.statusFinal, StatusImportacaoInconsistente());
    QVERIFY(r.statusVermelho);
    QCOMPARE(m_paginas, QList<int>{0});
    QCOMPARE(dicas.last(), EstadoDica::Restaurada);
    QCOMPARE(opcoes, (QList<bool>{false, true}));
    const QString esperada = QStringLiteral("Ocorreu um erro ao tentar prosseguir!\n\nGentileza contatar o suporte "
                                            "anexando o arquivo (") +
                             nomeFonte() +
                             QStringLiteral(", objeto desta importação bem como esta janela de mensagem.\n\n"
                                            "Estágio avaliado: \nfPrincipal Processo - 18\n\n"
                                            "falha simulada na leitura\n\n") +
                             rede;
    QCOMPARE(m_user->lastMessage(), esperada);
    const QStringList estagios = ctx().slEstagios;
    QCOMPARE(estagios.at(estagios.size() - 2), QStringLiteral("fPrincipal Processo - 21-A"));
    QCOMPARE(estagios.last(), QStringLiteral("fPrincipal Processo - 21-B ") + rede);
    const QDate hoje = ctx().Parametros.Hoje.isValid() ? ctx().Parametros.Hoje.date() : QDate::currentDate();
    QCOMPARE(ctx().CONFIG->readString("PARAMETROS", "OFF_NET"), FormatoBR::date(hoje));
    // The report was closed: nothing found, so nothing is left of it.
    QVERIFY(!QFile::exists(ctx().Parametros.TabelasFontes_InconsistenciasFonte));
    QVERIFY(ctx().ProcessoFonte.interrompido);
    // The row the importer was filling is dropped and the grid follows the table again.
    QCOMPARE(ctx().dm->cdsDados.state(), DataSet::State::Browse);
    QVERIFY(!ctx().dm->cdsDados.controlsDisabled());
}

// The disk fills up while the run writes its report and duplicates file: the user is told, the earlier files stay as
// they were, and the earlier report is not shown as this run's.
void TestImportacao::fullDiskKeepsTheEarlierReport() {
    QVERIFY(FonteXml::grava(m_ctx->DirImportacao + "/" + nomeFonte(),
                            FonteXml::gera(QStringList(200, FonteXml::produto(1)))));
    const QString relatorio =
        m_ctx->DirInconsistencias + "/" + QString(nomeFonte()).replace(".xml", "_InconsistenciasFonte.txt");
    const QString duplicacoes =
        m_ctx->DirInconsistencias + "/" + QString(nomeFonte()).replace(".xml", "_Duplicacoes.csv");
    const QByteArray anterior = "relat\xf3rio anterior\r\n";
    for (const QString& arquivo : {relatorio, duplicacoes}) {
        QFile f(arquivo);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(anterior), anterior.size());
    }
    TResultadoImportacao r;
    {
        FileSizeLimit disco(8192);
        QVERIFY(disco.active());
        r = importa();
    }
    QCOMPARE(m_ctx->ArqErrosDuplicacoes, duplicacoes);
    QCOMPARE(m_ctx->Parametros.TabelasFontes_InconsistenciasFonte, relatorio);
    QCOMPARE(m_ctx->ProcessoFonte.duplicatas, 199);
    const QString aviso = MensagemRelatorioNaoGravado(QString());
    const auto dito = std::find_if(m_user->messages.cbegin(), m_user->messages.cend(),
                                   [&aviso](const QString& m) { return m.startsWith(aviso); });
    QVERIFY2(dito != m_user->messages.cend(), qPrintable(m_user->messages.join("\n---\n")));
    QVERIFY2(dito->contains(QDir::toNativeSeparators(relatorio)), qPrintable(*dito));
    for (const QString& arquivo : {relatorio, duplicacoes}) {
        QFile f(arquivo);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), anterior);
    }
    QVERIFY2(m_relatorio.isEmpty(), qPrintable(m_relatorio));
}

QTEST_MAIN(TestImportacao)
#include "TestImportacao.moc"
