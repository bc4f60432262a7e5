#include "uVersaoAplicativo.h"

#include "ArquivosDeTeste.h"
#include "Context.h"
#include "IniFile.h"
#include "LoopbackSite.h"
#include "ProgramaDeTeste.h"
#include "ScriptedUserPort.h"
#include "StreamingSite.h"
#include "uFuncoes.h"
#include "uRede.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kParametros = QStringLiteral("/empresas/sistemas/orvelim/files//kvt_qz_parametros.xml");
const QString kComunicado = QStringLiteral("/empresas/sistemas/orvelim/files/kvt_qz_mensagemRotativa.xml");
const QString kInstalador = QStringLiteral("KVT_QZ_Instalador_99.exe");
const QString kCaminhoInstalador = QStringLiteral("/empresas/sistemas/orvelim/") + kInstalador;
const QString kVersaoEmUso = QStringLiteral("01.01.00.08");

// A stand-in installer: it only leaves a mark in the folder it was started in.
const QByteArray kScriptInstalador = "#!/bin/sh\necho instalado > instalador_executado.txt\n";

QString sha256(const QByteArray& dados) {
    return QString::fromLatin1(QCryptographicHash::hash(dados, QCryptographicHash::Sha256).toHex().toUpper());
}

// The parameters file as the office publishes it, with the values a case needs.
struct ParametrosPublicados {
    QString versao = QStringLiteral("01.01.00.08");
    QString instalador = kInstalador;
    QString hash = sha256(kScriptInstalador);
    QString tipos;
    QString ini = QStringLiteral("01/01/2020");
    QString fim = QStringLiteral("31/12/2040");
    QString exibirMsgPre = QStringLiteral("N");
    QString programa = QStringLiteral("kvt_qz");

    QByteArray xml() const {
        QString s = QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<parametrosVersoes>\r\n <") +
                    programa + QStringLiteral(">\r\n");
        s += QStringLiteral("  <versaoAtual>%1</versaoAtual>\r\n").arg(versao);
        s += QStringLiteral("  <exibirMsgPre>%1</exibirMsgPre>\r\n").arg(exibirMsgPre);
        s += QStringLiteral("  <mensagemPre>Nova tabela de combustíveis.</mensagemPre>\r\n");
        s += QStringLiteral("  <arquivoInstalacao>%1</arquivoInstalacao>\r\n").arg(instalador);
        if (!hash.isNull())
            s += QStringLiteral("  <hashInstalacao>%1</hashInstalacao>\r\n").arg(hash);
        if (!tipos.isNull())
            s += QStringLiteral("  <tiposCombustivel>%1</tiposCombustivel>\r\n").arg(tipos);
        s += QStringLiteral("  <mensagemRotativa><vigenciaIni>%1</vigenciaIni><vigenciaFim>%2</vigenciaFim>"
                            "</mensagemRotativa>\r\n")
                 .arg(ini, fim);
        s += QStringLiteral(" </") + programa + QStringLiteral(">\r\n</parametrosVersoes>\r\n");
        return s.toLatin1();
    }
};

const QByteArray kComunicadoXml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<mensagemRotativa><comunicado>"
                                  "Prezado declarante,\r\nprazo at\xe9 o dia 10.</comunicado></mensagemRotativa>\r\n";

// An HTTP server whose answers stop short: every path of `corpos` (cleaned, as the paths asked for are) is answered
// with its body, and `cortado` with a header that promises more bytes than are sent before the connection closes.
class ServidorCortado : public QObject {
public:
    QHash<QString, QByteArray> corpos;
    QString cortado;
    QByteArray corpoCortado;

    ServidorCortado() {
        m_servidor.listen(QHostAddress::LocalHost, 0);
        connect(&m_servidor, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_servidor.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] { responde(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_servidor.serverPort()); }

private:
    void responde(QTcpSocket* s) {
        m_pedido += s->readAll();
        if (!m_pedido.contains("\r\n\r\n"))
            return;
        const QList<QByteArray> linha = m_pedido.left(m_pedido.indexOf("\r\n")).split(' ');
        m_pedido.clear();
        const QString caminho = QDir::cleanPath(QString::fromLatin1(linha.value(1)));
        QByteArray resposta;
        if (caminho == QDir::cleanPath(cortado)) {
            resposta = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(corpoCortado.size() * 4) +
                       "\r\nConnection: close\r\n\r\n" + corpoCortado;
        } else if (linha.value(0) == "GET" && corpos.contains(caminho)) {
            resposta = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(corpos.value(caminho).size()) +
                       "\r\nConnection: close\r\n\r\n" + corpos.value(caminho);
        } else {
            resposta = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        }
        s->write(resposta);
        s->disconnectFromHost();
    }

    QTcpServer m_servidor;
    QByteArray m_pedido;
};

} // namespace

class TestVersaoAplicativo : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramaDeTeste> m_programa;
    std::unique_ptr<ScriptedUserPort> m_usuario;
    std::unique_ptr<LoopbackSite> m_site;

    Context& ctx() { return m_programa->contexto(); }
    IniFile& config() { return *ctx().CONFIG; }
    void apontaSite(const QString& base) {
        QVERIFY(config().writeString(QStringLiteral("SITES"), QStringLiteral("SitePrincipal"), base));
    }
    // The check as the main window runs it, for the program "KVT_QZ" at version 01.01.00.08; the wait after the
    // installer started is left out.
    TResultadoVersao verifica() {
        TOpcoesVersao opcoes;
        opcoes.nomeExecutavel = QStringLiteral("KVT_QZ.exe");
        opcoes.versaoEmUso = kVersaoEmUso;
        opcoes.esperaAposInstaladorMs = 0;
        return AtualizaVersaoAplicativo(ctx(), QLatin1String(ArquivoParametrosVersao), opcoes);
    }
    int codVer() { return config().readInteger(QStringLiteral("PARAMETROS"), QStringLiteral("CodVer"), -99); }
    QString marca() { return ctx().DirCorrente + QStringLiteral("instalador_executado.txt"); }
    void publica(const ParametrosPublicados& p) { m_site->setBody(kParametros, p.xml()); }

private Q_SLOTS:
    void init() {
        m_programa = std::make_unique<ProgramaDeTeste>();
        QVERIFY(m_programa->isValid());
        m_usuario = std::make_unique<ScriptedUserPort>(ctx());
        m_site = std::make_unique<LoopbackSite>();
        QVERIFY(m_site->isListening());
        m_site->setBody(kComunicado, kComunicadoXml);
        m_site->setBody(kCaminhoInstalador, kScriptInstalador);
        apontaSite(m_site->baseUrl());
        ctx().RelogioFixo = QDateTime(QDate(2026, 3, 10), QTime(9, 0));
    }
    void cleanup() {
        m_site.reset();
        m_usuario.reset();
        m_programa.reset();
    }

    // Three attempts, each announced and each fetching the file again, then one message; the code is 0 and the
    // fuel-type codes stay as an earlier check of the run left them.
    void semArquivoDeParametros() {
        ctx().conjuntoTiposCombXml = QStringLiteral("{01}");
        const TResultadoVersao r = verifica();
        QVERIFY(r.executou);
        QCOMPARE(r.codigo, qint16(0));
        QVERIFY(!r.encerrar);
        QCOMPARE(m_site->requests().filter(QStringLiteral("kvt_qz_parametros.xml")).size(), 3);
        QCOMPARE(m_usuario->statuses.filter(QStringLiteral("Pesquisando novas versões...")).size(), 3);
        QCOMPARE(m_usuario->messages.size(), 1);
        QVERIFY(
            m_usuario->messages.first().startsWith("Detectado erros ao tentar atualizar a versão desta aplicação!"));
        QVERIFY(m_usuario->questions.isEmpty());
        QCOMPARE(codVer(), 0);
        QVERIFY(config().readString("SOCKET_RESULT", "SocketResult_1").contains("404"));
        QVERIFY(config().valueExists("PARSE_RESULT", "ParseResult_1"));
        QCOMPARE(ctx().conjuntoTiposCombXml, QString("{01}"));
        QVERIFY(!r.comunicado && !r.botaoComunicado);
    }

    // A file that is not an XML document (cut short, an error page, one with a DTD): code 1, nothing taken from it.
    // Only the DTD is told, with the reason and the file's name; a file that is merely damaged passes quietly.
    void parametrosDanificados_data() {
        QTest::addColumn<QByteArray>("corpo");
        QTest::addColumn<bool>("avisa");
        const QByteArray inteiro = ParametrosPublicados().xml();
        QTest::newRow("cut short") << inteiro.left(inteiro.size() / 2) << false;
        QTest::newRow("html") << QByteArray("<html><body>Manutenção</body>") << false;
        QTest::newRow("doctype") << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE p [<!ENTITY e SYSTEM "
                                               "\"file:///etc/passwd\">]><p><kvt_qz><versaoAtual>&e;</versaoAtual>"
                                               "</kvt_qz></p>")
                                 << true;
    }
    void parametrosDanificados() {
        QFETCH(QByteArray, corpo);
        QFETCH(bool, avisa);
        m_site->setBody(kParametros, corpo);
        ctx().conjuntoTiposCombXml = QStringLiteral("{01}");
        const TResultadoVersao r = verifica();
        QCOMPARE(r.codigo, qint16(1));
        QCOMPARE(codVer(), 1);
        if (avisa) {
            QCOMPARE(m_usuario->messages.size(), 1);
            const QString& aviso = m_usuario->messages.first();
            QVERIFY2(aviso.contains(QStringLiteral("contém uma declaração DOCTYPE e foi recusado")), qPrintable(aviso));
            QVERIFY2(aviso.contains(QLatin1String(ArquivoParametrosVersao)), qPrintable(aviso));
        } else {
            QVERIFY(m_usuario->messages.isEmpty());
        }
        QVERIFY(m_usuario->questions.isEmpty());
        QCOMPARE(ctx().conjuntoTiposCombXml, QString("{01}"));
        QVERIFY(!r.comunicado && !r.botaoComunicado);
        QCOMPARE(m_site->requests().filter(QStringLiteral("kvt_qz_parametros.xml")).size(), 1);
    }

    // Which published versions count as newer than 01.01.00.08; a newer one is asked about with Yes preselected, and
    // No ends the program with code 5 stored before.
    void versoes_data() {
        QTest::addColumn<QString>("publicada");
        QTest::addColumn<bool>("maisNova");
        QTest::newRow("newer") << "01.01.00.09" << true;
        QTest::newRow("equal") << "01.01.00.08" << false;
        QTest::newRow("older") << "01.01.00.07" << false;
        QTest::newRow("one digit per group, newer") << "1.1.0.9" << true;
        QTest::newRow("one digit per group, older") << "1.1.0.7" << false;
        QTest::newRow("newer minor, lower last group") << "01.02.00.01" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("not a version") << "nova" << false;
    }
    void versoes() {
        QFETCH(QString, publicada);
        QFETCH(bool, maisNova);
        ParametrosPublicados p;
        p.versao = publicada;
        publica(p);
        m_usuario->answers = {false};
        const TResultadoVersao r = verifica();
        QCOMPARE(m_usuario->questions.size(), maisNova ? 1 : 0);
        QCOMPARE(r.encerrar, maisNova);
        QCOMPARE(int(r.codigo), maisNova ? 5 : 0);
        QCOMPARE(codVer(), maisNova ? 5 : 0);
        QVERIFY(!QFile::exists(marca()));
        if (!maisNova) {
            QVERIFY2(m_usuario->messages.isEmpty(), qPrintable(m_usuario->messages.join('\n')));
            return;
        }
        QCOMPARE(m_usuario->questionCaptions.first(), QString("Atualização de versão"));
        QCOMPARE(m_usuario->questionDefaults.first(), true);
        const QString pergunta = m_usuario->questions.first();
        QVERIFY(pergunta.startsWith("Senhor usuário,\n\nEncontra-se disponível uma nova versão deste aplicativo.\n\n"
                                    "Minha versão.......: 01.01.00.08\nVersão exigida.....: " +
                                    publicada + " ou superior\n\nSiga os passos: \n 1. Clique em SIM; "));
        QVERIFY(pergunta.contains("favor instalar pelo arquivo <" + kInstalador + "> disponível"));
        QVERIFY(pergunta.endsWith("\n\nDeseja instalar a nova versão agora?"));
        QCOMPARE(m_usuario->messages.size(), 1);
        QVERIFY(m_usuario->messages.first().startsWith("A atualização da versão do aplicativo é necessária"));
        QVERIFY(m_usuario->messages.first().contains("Clicar em \"(NÃO) atualizar\" consiste"));
        QVERIFY(!m_site->requests().contains(kCaminhoInstalador));
    }

    // The pre-installation notice comes before the question when the parameters ask for it.
    void avisoPrevio() {
        ParametrosPublicados p;
        p.versao = QStringLiteral("01.01.00.09");
        p.exibirMsgPre = QStringLiteral("S");
        publica(p);
        verifica();
        QCOMPARE(m_usuario->messages.first(), QString("Nova versão disponível: 01.01.00.09\n\nNova tabela de "
                                                      "combustíveis.\n\nClique OK para prosseguir com a atualização "
                                                      "da versão"));
        QCOMPARE(m_usuario->questions.size(), 1);
    }

    // Yes with the installer matching its published SHA-256: fetched into the program folder, started there, and the
    // program ends with code 0.
    void instaladorConferidoExecuta() {
        ParametrosPublicados p;
        p.versao = QStringLiteral("01.01.00.09");
        p.hash = p.hash.toLower(); // the office may publish it in lower case
        publica(p);
        m_usuario->answers = {true};
        const TResultadoVersao r = verifica();
        QVERIFY2(m_usuario->messages.isEmpty(), qPrintable(m_usuario->messages.join('\n')));
        QCOMPARE(r.codigo, qint16(0));
        QVERIFY(r.encerrar);
        QCOMPARE(codVer(), 0);
        QVERIFY(m_site->requests().contains(kCaminhoInstalador));
        QVERIFY(m_usuario->statuses.contains("Fazendo download do arquivo <" + kInstalador + ">. Aguarde..."));
        QVERIFY(m_usuario->statuses.filter("Preparando... Aguarde até aparecer a tela do instalador").size() == 1);
        QTRY_VERIFY(QFile::exists(marca()));
        QCOMPARE(config().readString("SOCKET_RESULT", "SocketResult_4"), QString());
    }

    // An installer that does not match, or whose digest is not published, is kept where it was saved, the user is
    // told where, and nothing runs: code 3 and the program goes on.
    void instaladorNaoConferido_data() {
        QTest::addColumn<QString>("hash");
        QTest::addColumn<QString>("esperado"); // words the message holds
        QTest::newRow("other digest") << sha256("outro instalador") << "não confere com o resumo SHA-256";
        QTest::newRow("no digest") << QString() << "não publicou o seu resumo SHA-256";
        QTest::newRow("empty digest") << QString("") << "não publicou o seu resumo SHA-256";
    }
    void instaladorNaoConferido() {
        QFETCH(QString, hash);
        QFETCH(QString, esperado);
        ParametrosPublicados p;
        p.versao = QStringLiteral("01.01.00.09");
        p.hash = hash;
        publica(p);
        m_usuario->answers = {true};
        bool iniciado = false;
        TOpcoesVersao opcoes;
        opcoes.nomeExecutavel = QStringLiteral("KVT_QZ");
        opcoes.versaoEmUso = kVersaoEmUso;
        opcoes.iniciaPrograma = [&](const QString&, const QString&, QString&) { return iniciado = true; };
        const TResultadoVersao r = AtualizaVersaoAplicativo(ctx(), QLatin1String(ArquivoParametrosVersao), opcoes);
        QVERIFY(!iniciado);
        QCOMPARE(r.codigo, qint16(3));
        QVERIFY(!r.encerrar);
        QCOMPARE(codVer(), 3);
        QCOMPARE(m_usuario->messages.size(), 1);
        const QString salvo = ctx().DirCorrente + kInstalador;
        QVERIFY2(m_usuario->messages.first().contains(esperado), qPrintable(m_usuario->messages.first()));
        QVERIFY(m_usuario->messages.first().contains(salvo));
        QVERIFY(m_usuario->messages.first().endsWith("O aplicativo continua com a versão atual."));
        QVERIFY(QFile::exists(salvo));
        QVERIFY(!(QFile::permissions(salvo) & QFileDevice::ExeOwner));
    }

    // A download that breaks off leaves no installer (not even an earlier copy), says so and runs nothing.
    void downloadInterrompido() {
        ServidorCortado servidor;
        ParametrosPublicados p;
        p.versao = QStringLiteral("01.01.00.09");
        p.hash = sha256(kScriptInstalador + kScriptInstalador + kScriptInstalador + kScriptInstalador);
        servidor.corpos.insert(QDir::cleanPath(kParametros), p.xml());
        servidor.cortado = kCaminhoInstalador;
        servidor.corpoCortado = kScriptInstalador;
        apontaSite(servidor.base());
        const QString antigo = ctx().DirCorrente + kInstalador;
        QVERIFY(gravaArquivo(antigo, "versão anterior"));
        m_usuario->answers = {true};
        const TResultadoVersao r = verifica();
        QCOMPARE(r.codigo, qint16(2));
        QVERIFY(!r.encerrar);
        QCOMPARE(codVer(), 2);
        QVERIFY(!QFile::exists(antigo));
        QVERIFY(!QFile::exists(marca()));
        QCOMPARE(m_usuario->messages.size(), 1);
        QVERIFY(m_usuario->messages.first().startsWith("Não foi possível baixar o arquivo de instalação <" +
                                                       kInstalador + ">!"));
        QVERIFY(!config().readString("SOCKET_RESULT", "SocketResult_4").isEmpty());
    }

    // Parameters sent without end are cut off at their limit in each of the three attempts; the diagnostic names it.
    void parametrosSemFim() {
        StreamingSite site;
        QVERIFY(site.isListening());
        apontaSite(site.baseUrl());
        const TResultadoVersao r = verifica();
        QCOMPARE(r.codigo, qint16(0));
        QCOMPARE(m_usuario->statuses.filter(QStringLiteral("Pesquisando novas versões...")).size(), 3);
        QCOMPARE(m_usuario->messages.size(), 1);
        QVERIFY(
            m_usuario->messages.first().startsWith("Detectado erros ao tentar atualizar a versão desta aplicação!"));
        const QString diagnostico = config().readString("SOCKET_RESULT", "SocketResult_1");
        QVERIFY2(diagnostico.contains("limite de " + TextoLimite(LimiteArquivoDoSite)), qPrintable(diagnostico));
        QVERIFY(!QFile::exists(ctx().DirCorrente + QLatin1String(ArquivoParametrosVersao)));
    }

    // An installer sent without end (or past its limit) is cut off there: no file is left, the user is told why and
    // nothing runs. So is an announcement without end: the notice's button stays hidden, and the user is told.
    void instaladorSemFim() {
        StreamingSite site;
        QVERIFY(site.isListening());
        ParametrosPublicados p;
        p.versao = QStringLiteral("01.01.00.09");
        site.setBody(kParametros, p.xml());
        apontaSite(site.baseUrl());
        m_usuario->answers = {true};
        TOpcoesVersao opcoes;
        opcoes.nomeExecutavel = QStringLiteral("KVT_QZ");
        opcoes.versaoEmUso = kVersaoEmUso;
        opcoes.limiteInstalador = 256 * 1024;
        bool iniciado = false;
        opcoes.iniciaPrograma = [&](const QString&, const QString&, QString&) { return iniciado = true; };
        const TResultadoVersao r = AtualizaVersaoAplicativo(ctx(), QLatin1String(ArquivoParametrosVersao), opcoes);
        QVERIFY(!iniciado);
        QCOMPARE(r.codigo, qint16(2));
        QVERIFY(!r.encerrar);
        QVERIFY(r.botaoComunicado && !*r.botaoComunicado);
        QVERIFY(!QFile::exists(ctx().DirCorrente + kInstalador));
        QVERIFY(!QFile::exists(ctx().DirCorrente + QLatin1String(ArquivoMensagemRotativa)));
        QCOMPARE(m_usuario->messages.size(), 2);
        QVERIFY2(m_usuario->messages.last().contains("limite de 256 KB"), qPrintable(m_usuario->messages.last()));
        QVERIFY2(config().readString("SOCKET_RESULT", "SocketResult_4").contains("limite de 256 KB"),
                 qPrintable(config().readString("SOCKET_RESULT", "SocketResult_4")));
    }

    // An installer that trickles in is stopped by its deadline (the time limit plus its size limit at a slow but
    // acceptable rate: two seconds here) as a time-out is: the user is told so, no file is left and nothing runs.
    void instaladorQueGoteja() {
        StreamingSite site(40); // forty bytes: eight seconds at the trickle
        QVERIFY(site.isListening());
        site.setTrickle(200);
        ParametrosPublicados p;
        p.versao = QStringLiteral("01.01.00.09");
        p.fim = QStringLiteral("01/01/2020"); // no announcement to wait for
        site.setBody(kParametros, p.xml());
        apontaSite(site.baseUrl());
        QVERIFY(config().writeInteger(QStringLiteral("SITES"), QStringLiteral("TempoLimite"), 1));
        m_usuario->answers = {true};
        TOpcoesVersao opcoes;
        opcoes.nomeExecutavel = QStringLiteral("KVT_QZ");
        opcoes.versaoEmUso = kVersaoEmUso;
        opcoes.limiteInstalador = 256 * 1024;
        bool iniciado = false;
        opcoes.iniciaPrograma = [&](const QString&, const QString&, QString&) { return iniciado = true; };
        const TResultadoVersao r = AtualizaVersaoAplicativo(ctx(), QLatin1String(ArquivoParametrosVersao), opcoes);
        QVERIFY(!iniciado);
        QCOMPARE(r.codigo, qint16(2));
        QVERIFY(!QFile::exists(ctx().DirCorrente + kInstalador));
        QCOMPARE(m_usuario->messages.size(), 1);
        const QString mensagem = m_usuario->messages.first();
        QVERIFY2(mensagem.startsWith("Não foi possível baixar o arquivo de instalação <" + kInstalador + ">!\n\n"),
                 qPrintable(mensagem));
        QVERIFY2(mensagem.contains("o tempo limite para este download se esgotou"), qPrintable(mensagem));
    }

    // Installer names that would leave the program folder are refused before anything is fetched.
    void nomeDeInstaladorRecusado_data() {
        QTest::addColumn<QString>("nome");
        QTest::newRow("path") << "../fora.exe";
        QTest::newRow("folder") << "sub/inst.exe";
        QTest::newRow("backslash") << "sub\\inst.exe";
        QTest::newRow("empty") << "";
    }
    void nomeDeInstaladorRecusado() {
        QFETCH(QString, nome);
        ParametrosPublicados p;
        p.versao = QStringLiteral("01.01.00.09");
        p.instalador = nome;
        publica(p);
        m_usuario->answers = {true};
        const TResultadoVersao r = verifica();
        QCOMPARE(r.codigo, qint16(2));
        QVERIFY(!r.encerrar);
        QCOMPARE(m_usuario->messages.size(), 1);
        QVERIFY(m_usuario->messages.first().contains("não é um nome de arquivo simples"));
        QCOMPARE(m_site->requests().filter(QStringLiteral("/empresas/sistemas/orvelim/files//")).size(), 1);
        QCOMPARE(m_site->requests().size(), 2); // the parameters and the announcement only
    }

    // An installer that cannot be started is reported; the program goes on with code 3.
    void instaladorNaoInicia() {
        ParametrosPublicados p;
        p.versao = QStringLiteral("01.01.00.09");
        publica(p);
        m_usuario->answers = {true};
        TOpcoesVersao opcoes;
        opcoes.nomeExecutavel = QStringLiteral("KVT_QZ");
        opcoes.versaoEmUso = kVersaoEmUso;
        opcoes.iniciaPrograma = [](const QString&, const QString&, QString& erro) {
            erro = QStringLiteral("permissão negada");
            return false;
        };
        const TResultadoVersao r = AtualizaVersaoAplicativo(ctx(), QLatin1String(ArquivoParametrosVersao), opcoes);
        QCOMPARE(r.codigo, qint16(3));
        QVERIFY(!r.encerrar);
        QCOMPARE(m_usuario->messages.size(), 1);
        QVERIFY(m_usuario->messages.first().contains("permissão negada"));
    }

    // The fuel-type codes: the published set, or the default one when the element is missing or empty, or when the
    // file has no element for this program (which then offers no update and no announcement).
    void tiposCombustivel_data() {
        QTest::addColumn<QString>("publicado");
        QTest::addColumn<QString>("programa");
        QTest::addColumn<QString>("esperado");
        QTest::newRow("published") << "{01,02}"
                                   << "kvt_qz"
                                   << "{01,02}";
        QTest::newRow("empty") << ""
                               << "kvt_qz" << TiposCombustivelPadrao();
        QTest::newRow("missing") << QString() << "kvt_qz" << TiposCombustivelPadrao();
        QTest::newRow("no program element") << "{01,02}"
                                            << "outro_programa" << TiposCombustivelPadrao();
    }
    void tiposCombustivel() {
        QFETCH(QString, publicado);
        QFETCH(QString, programa);
        QFETCH(QString, esperado);
        ParametrosPublicados p;
        p.versao = QStringLiteral("09.00.00.00");
        p.tipos = publicado;
        p.programa = programa;
        publica(p);
        const TResultadoVersao r = verifica();
        QCOMPARE(ctx().conjuntoTiposCombXml, esperado);
        if (programa != QLatin1String("kvt_qz")) {
            QCOMPARE(r.codigo, qint16(0));
            QVERIFY(m_usuario->questions.isEmpty());
            QVERIFY(r.botaoComunicado == std::optional<bool>(false));
            QVERIFY(!r.comunicado);
        }
    }

    // The announcement is fetched only while today lies in its window, both ends included; a date that does not read
    // counts as yesterday.
    void janelaDoComunicado_data() {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QString>("fim");
        QTest::addColumn<bool>("buscado");
        QTest::newRow("inside") << "01/03/2026"
                                << "31/03/2026" << true;
        QTest::newRow("first day") << "10/03/2026"
                                   << "31/03/2026" << true;
        QTest::newRow("last day") << "01/03/2026"
                                  << "10/03/2026" << true;
        QTest::newRow("before") << "11/03/2026"
                                << "31/03/2026" << false;
        QTest::newRow("after") << "01/03/2026"
                               << "09/03/2026" << false;
        QTest::newRow("end missing") << "01/03/2026"
                                     << "" << false;
        QTest::newRow("end not a date") << "01/03/2026"
                                        << "31/02/2026" << false;
        QTest::newRow("start missing") << ""
                                       << "31/03/2026" << true;
    }
    void janelaDoComunicado() {
        QFETCH(QString, ini);
        QFETCH(QString, fim);
        QFETCH(bool, buscado);
        ParametrosPublicados p;
        p.ini = ini;
        p.fim = fim;
        publica(p);
        const TResultadoVersao r = verifica();
        QCOMPARE(m_site->requests().contains(kComunicado), buscado);
        QVERIFY(r.botaoComunicado == std::optional<bool>(buscado));
        QCOMPARE(r.comunicado.has_value(), buscado);
        if (buscado)
            QCOMPARE(*r.comunicado, QString::fromUtf8("Prezado declarante,\nprazo até o dia 10."));
    }

    // An announcement that is not XML gives its raw text and hides the button; one that cannot be fetched leaves the
    // text as it was.
    void comunicadoIlegivel() {
        publica(ParametrosPublicados());
        m_site->setBody(kComunicado, "<html>Erro interno</html", 200);
        TResultadoVersao r = verifica();
        QVERIFY(r.comunicado == std::optional<QString>("<html>Erro interno</html"));
        QVERIFY(r.botaoComunicado == std::optional<bool>(false));
        m_site->setStatus(kComunicado, 500);
        r = verifica();
        QVERIFY(!r.comunicado);
        QVERIFY(r.botaoComunicado == std::optional<bool>(false));
    }

    // After a failed import found a network error, the check stands still: nothing is fetched nor written, and the
    // run's code follows the stored one.
    void erroDeRedeDaExecucao() {
        QVERIFY(config().writeInteger("PARAMETROS", "CodVer", 2));
        ctx().ErroSocketRetornado = 1;
        const TResultadoVersao r = verifica();
        QVERIFY(!r.executou);
        QCOMPARE(ctx().ErroSocketRetornado, 2);
        QVERIFY(m_site->requests().isEmpty());
        QVERIFY(m_usuario->messages.isEmpty() && m_usuario->statuses.isEmpty());
        QVERIFY(!config().valueExists("SOCKET_RESULT", "SocketResult_1"));
    }

    // The check leaves no temporary announcement text behind, and the parameters file stays until the next check.
    void arquivosLocais() {
        publica(ParametrosPublicados());
        QVERIFY(gravaArquivo(ctx().DirCorrente + "kvt_qz_mensagemRotativa.txt", "resto"));
        verifica();
        QVERIFY(!QFile::exists(ctx().DirCorrente + "kvt_qz_mensagemRotativa.txt"));
        QVERIFY(QFile::exists(ctx().DirCorrente + "kvt_qz_parametros.xml"));
        QVERIFY(QFile::exists(ctx().DirCorrente + "kvt_qz_mensagemRotativa.xml"));
    }

    // A configuration that cannot be written is told with the check's own error number; the check goes on.
    void configuracaoQueNaoGrava() {
        publica(ParametrosPublicados());
        QTemporaryDir outra;
        QVERIFY(gravaArquivo(outra.filePath("arquivo"), "x"));
        IniFile semGravacao(outra.filePath("arquivo/CONFIG_KVT.ini")); // its folder is a file
        IniFile* original = ctx().CONFIG;
        ctx().CONFIG = &semGravacao;
        const TResultadoVersao r = verifica();
        ctx().CONFIG = original;
        QVERIFY(r.executou);
        QCOMPARE(m_usuario->messages, QStringList{"Erro 3 - Ocorreu um erro ao gravar no arquivo CONFIG.INI!\nProvável "
                                                  "restrição de privilégios de gravação na pasta da aplicação."});
        QCOMPARE(ctx().conjuntoTiposCombXml, TiposCombustivelPadrao());
    }

    // The show of the announcement, with the link to the product's folder on the site: an empty notice shows nothing.
    void exibeComunicado() {
        QVERIFY(!ExibeComunicado(ctx(), QString()));
        QVERIFY(m_usuario->notices.isEmpty());
        QVERIFY(ExibeComunicado(ctx(), QStringLiteral("Aviso")));
        QCOMPARE(m_usuario->notices, QStringList{"Aviso"});
        QCOMPARE(m_usuario->noticePages, QStringList{EnderecoSitePrincipal(ctx()) + "/empresas/sistemas/orvelim/"});
    }
};

QTEST_GUILESS_MAIN(TestVersaoAplicativo)
#include "TestVersaoAplicativo.moc"
