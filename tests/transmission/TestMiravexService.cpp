/*
 * Tests the client of the registration lookup web service: choosing the SOAP operation from the
 * length of the number, reading good and faulty replies, the time limit and its setting, and
 * filling a new declarant row from a lookup. init gives each test function a fresh program, a
 * scripted user port and a local ServicoCadastro. aponta writes the service's address, password
 * and time limit to the SERVICO section of the program's settings. Cases that need another server
 * (LoopbackSite, StreamingSite, ServidorMudo) call aponta with that server's address before the
 * lookup. m_servico->chamadas() counts the calls the service received, so tests can show that
 * rejected input never reaches it.
 */
#include "Context.h"
#include "DataSet.h"
#include "IniFile.h"
#include "LoopbackSite.h"
#include "MiravexService.h"
#include "ProgramaDeTeste.h"
#include "ScriptedUserPort.h"
#include "ServicoCadastro.h"
#include "StreamingSite.h"
#include "uDataModulo.h"
#include "uDeclarantes.h"
#include "uSistema.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

namespace {

// Password given to the local service in init and written to the settings by aponta, so lookups
// are accepted unless a case writes another one.
const QString Senha = QStringLiteral("c2VuaGEtZGUtdGVzdGUtMTIzNA==");
// Path under which LoopbackSite and StreamingSite serve the reply; ServidorMudo's address uses the
// same path.
const QString Caminho = QStringLiteral("/ws/MiravexService");

// A server that takes connections and never answers.
class ServidorMudo {
public:
    // Port 0 lets the system choose a free port. Accepted sockets are kept open and never read or
    // answered, so a client waits until its own time limit. Qt makes each pending socket a child
    // of the server, so they go with it.
    ServidorMudo() {
        m_servidor.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_servidor, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = m_servidor.nextPendingConnection())
                m_conexoes.append(s);
        });
    }
    // Builds the address from the port chosen by listen.
    QString endereco() const {
        return QStringLiteral("http://127.0.0.1:%1/ws/MiravexService").arg(m_servidor.serverPort());
    }

private:
    QTcpServer m_servidor;
    QList<QTcpSocket*> m_conexoes;
};

// Wraps a return document as escaped text inside <operacaoReturn> of a SOAP envelope. For example,
// resposta("krvPorCPF", "<mensagem/>") puts &lt;mensagem/&gt; inside krvPorCPFReturn, within
// krvPorCPFResponse.
QByteArray resposta(const QString& operacao, const QString& retorno) {
    return (QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?><soapenv:Envelope )"
                           R"(xmlns:soapenv="http://schemas.xmlsoap.org/soap/envelope/"><soapenv:Body>)"
                           R"(<ns:%1Response xmlns:ns="urn:x"><%1Return>)")
                .arg(operacao) +
            retorno.toHtmlEscaped() +
            QStringLiteral("</%1Return></ns:%1Response></soapenv:Body></soapenv:Envelope>").arg(operacao))
        .toUtf8();
}

} // namespace

class TestMiravexService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void operationByLength_data();
    void operationByLength();
    void goodAnswer_data();
    void goodAnswer();
    void otherLengthsMakeNoCall_data();
    void otherLengthsMakeNoCall();
    void failuresGiveClearMessages_data();
    void failuresGiveClearMessages();
    void timeout();
    void timeoutSetting_data();
    void timeoutSetting();
    void readsWrappedReply_data();
    void readsWrappedReply();
    void staffFillGate_data();
    void staffFillGate();
    void staffFillPostsServiceData();
    void staffFillFailureChangesNothing();
    void staffFillCancelled();

private:
    void aponta(const QString& endereco, const QString& senha = Senha, int segundos = 10);
    Context& ctx() { return m_programa->contexto(); }

    std::unique_ptr<ProgramaDeTeste> m_programa;
    std::unique_ptr<ScriptedUserPort> m_user;
    std::unique_ptr<ServicoCadastro> m_servico;
};

// The list of companies already registered starts empty, so only staffFillPostsServiceData's own
// entry can reject an input. escuta returns the port, and zero means the service is not listening.
void TestMiravexService::init() {
    m_programa = std::make_unique<ProgramaDeTeste>();
    QVERIFY(m_programa->isValid());
    m_user = std::make_unique<ScriptedUserPort>(ctx());
    ctx().slEmpresasJaCadastradas.clear();
    m_servico = std::make_unique<ServicoCadastro>(Senha);
    QVERIFY(m_servico->escuta() != 0);
    aponta(m_servico->endereco());
}

// Tears down in reverse order of creation.
void TestMiravexService::cleanup() {
    m_servico.reset();
    m_user.reset();
    m_programa.reset();
}

// QVERIFY inside this helper returns only from the helper, but a failed write is still recorded
// against the running test.
void TestMiravexService::aponta(const QString& endereco, const QString& senha, int segundos) {
    QVERIFY(ctx().CONFIG->writeString("SERVICO", "EnderecoMiravex", endereco));
    QVERIFY(ctx().CONFIG->writeString("SERVICO", "SenhaMiravex", senha));
    QVERIFY(ctx().CONFIG->writeInteger("SERVICO", "TempoLimiteMiravex", segundos));
}

// 11 characters selects the CPF operation, 13 IE and 14 CNPJ. Any other length, such as 12, gives
// an empty operation and an empty parameter name.
void TestMiravexService::operationByLength_data() {
    QTest::addColumn<int>("tamanho");
    QTest::addColumn<QString>("operacao");
    QTest::addColumn<QString>("parametro");
    QTest::newRow("CPF") << 11 << "krvPorCPF"
                         << "cpf";
    QTest::newRow("IE") << 13 << "krvCnaeEnderecoPorIE"
                        << "ie";
    QTest::newRow("CNPJ") << 14 << "krvCnaeEnderecoPorCNPJ"
                          << "cnpj";
    QTest::newRow("12") << 12 << ""
                        << "";
}

void TestMiravexService::operationByLength() {
    QFETCH(int, tamanho);
    QFETCH(QString, operacao);
    QFETCH(QString, parametro);
    QString p;
    QCOMPARE(OperacaoMiravex(tamanho, &p), operacao);
    QCOMPARE(p, parametro);
}

void TestMiravexService::goodAnswer_data() {
    QTest::addColumn<QString>("numero");
    QTest::addColumn<QString>("cnpj");
    QTest::addColumn<QString>("iest");
    QTest::addColumn<QString>("nome");
    QTest::newRow("CNPJ") << "11222333000181"
                          << "11222333000181"
                          << "1234567890179"
                          << "Comercio de Veiculos Sao Jose & Filhos Ltda";
    // Blanks around the number are trimmed before its length is taken, leaving 14 characters, so
    // the CNPJ operation is chosen.
    QTest::newRow("CNPJ with blanks around") << " 11444777000161 "
                                             << "11444777000161"
                                             << "0000000000183"
                                             << "ORVELIM DISTRIBUIDORA SA";
    // The leading zero must still be in the returned CNPJ.
    QTest::newRow("CNPJ with a leading zero, sent as a number") << "04252011000110"
                                                                << "04252011000110"
                                                                << "0000000000264"
                                                                << "AUTO PECAS AGUA LIMPA LTDA";
    QTest::newRow("IE") << "0000000000183"
                        << "11444777000161"
                        << "0000000000183"
                        << "ORVELIM DISTRIBUIDORA SA";
    // A number the service does not know is still a successful call: it returns true with empty
    // fields and no error.
    QTest::newRow("not found") << "9999999999999"
                               << ""
                               << ""
                               << "";
}

void TestMiravexService::goodAnswer() {
    QFETCH(QString, numero);
    QFETCH(QString, cnpj);
    QFETCH(QString, iest);
    QFETCH(QString, nome);
    TCamposCadastro campos;
    QString erro;
    QVERIFY2(RetornaDadosCadastraisCampos(ctx(), numero, campos, &erro), qPrintable(erro));
    QVERIFY(erro.isEmpty());
    QCOMPARE(campos.cdCNPJ, cnpj);
    QCOMPARE(campos.cdIEST, iest);
    QCOMPARE(campos.dsDeclarante, nome);
    // A single lookup makes exactly one call to the service.
    QCOMPARE(m_servico->chamadas(), 1);
}

void TestMiravexService::otherLengthsMakeNoCall_data() {
    QTest::addColumn<QString>("numero");
    // Blanks trim to an empty number and 12 characters has no operation. Both give an empty result
    // with no error and no call. erro starts as "x" to show it is cleared.
    QTest::newRow("blank") << "   ";
    QTest::newRow("12 characters") << "112223330001";
}

void TestMiravexService::otherLengthsMakeNoCall() {
    QFETCH(QString, numero);
    QString erro = "x";
    QVERIFY(RetornaEnderecoContribuinteDRAVO(ctx(), numero, &erro).isEmpty());
    QVERIFY(erro.isEmpty());
    QCOMPARE(m_servico->chamadas(), 0);
}

// Each row names a setup in failuresGiveClearMessages and a piece of text the error must contain.
void TestMiravexService::failuresGiveClearMessages_data() {
    QTest::addColumn<QString>("caso");
    QTest::addColumn<QString>("mensagem");
    QTest::newRow("wrong password: fault") << "senha"
                                           << "recusou a consulta: Acesso não autorizado";
    QTest::newRow("HTTP error") << "http"
                                << "erro HTTP 503";
    QTest::newRow("garbage") << "lixo"
                             << "não pôde ser lida";
    QTest::newRow("DOCTYPE") << "doctype"
                             << "DOCTYPE";
    QTest::newRow("other envelope") << "outra"
                                    << "não é uma resposta da consulta krvCnaeEnderecoPorCNPJ";
    QTest::newRow("unreadable return text") << "retorno"
                                            << "não pôde ser lida";
    QTest::newRow("no address set") << "semEndereco"
                                    << "EnderecoMiravex";
    QTest::newRow("nothing listens") << "fechado"
                                     << "conexão recusada";
    // The number keeps 14 characters, so only its content can be refused.
    QTest::newRow("letters in a CNPJ") << "letras"
                                       << "somente dígitos";
    // A reply is a few kilobytes; one without end, or longer than the limit, is cut off instead of gathered.
    QTest::newRow("reply without end") << "semFim"
                                       << "passou do limite de 1 MB";
    QTest::newRow("reply one byte past the limit") << "passa"
                                                   << "passou do limite de 1 MB";
    QTest::newRow("reply announced past the limit") << "anunciada"
                                                    << "passou do limite de 1 MB";
}

// Every case starts from a valid CNPJ and the local service's address. Each branch changes only
// the setting, reply or number under test.
void TestMiravexService::failuresGiveClearMessages() {
    QFETCH(QString, caso);
    QFETCH(QString, mensagem);
    LoopbackSite site;
    QVERIFY(site.isListening());
    const QString local = site.baseUrl() + Caminho;
    std::unique_ptr<StreamingSite> fluxo;
    QString numero = "11222333000181";
    if (caso == "senha") {
        aponta(m_servico->endereco(), "c2VuaGEtZXJyYWRhLWRlLXRlc3RlLTE=");
    } else if (caso == "http") {
        site.setStatus(Caminho, 503);
        aponta(local);
    } else if (caso == "lixo") {
        site.setBody(Caminho, "isto não é XML <<<");
        aponta(local);
    } else if (caso == "doctype") {
        site.setBody(Caminho,
                     "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><x>&e;</x>");
        aponta(local);
    } else if (caso == "outra") {
        site.setBody(Caminho, resposta("krvPorCPF", "<mensagem/>"));
        aponta(local);
    } else if (caso == "retorno") {
        site.setBody(Caminho,
                     resposta("krvCnaeEnderecoPorCNPJ", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a><b></a>"));
        aponta(local);
    } else if (caso == "semEndereco") {
        aponta("");
    } else if (caso == "fechado") {
        // closedPort gives a port nothing listens on, so the connection is refused.
        aponta(QStringLiteral("http://127.0.0.1:%1/ws/MiravexService").arg(LoopbackSite::closedPort()));
    } else if (caso == "letras") {
        numero = "1A222333000181";
    } else if (caso == "semFim" || caso == "passa" || caso == "anunciada") {
        fluxo = caso == "semFim"  ? std::make_unique<StreamingSite>()
                : caso == "passa" ? std::make_unique<StreamingSite>(LimiteRespostaMiravex + 1)
                                  : std::make_unique<StreamingSite>(100 * LimiteRespostaMiravex, true);
        QVERIFY(fluxo->isListening());
        aponta(fluxo->baseUrl() + Caminho);
    }
    // Fields start non-empty so the check below shows that a failed lookup clears them.
    TCamposCadastro campos{"x", "y", "z"};
    QString erro;
    QVERIFY(!RetornaDadosCadastraisCampos(ctx(), numero, campos, &erro));
    QVERIFY2(erro.contains(mensagem), qPrintable(erro));
    QVERIFY(campos.cdCNPJ.isEmpty() && campos.cdIEST.isEmpty() && campos.dsDeclarante.isEmpty());
    // Neither the password nor the address is ever part of a message.
    QVERIFY(!erro.contains(Senha));
    QVERIFY(!erro.contains("127.0.0.1"));
    // The announced and endless replies offer far more than 16 times the limit, so a lower byte
    // count shows the client closed the connection itself.
    if (fluxo)
        QVERIFY(fluxo->bytesSent() < 16 * LimiteRespostaMiravex); // the client stopped it, not its own bound
}

void TestMiravexService::timeout() {
    ServidorMudo mudo;
    // A time limit of one second against a server that never answers; the message must give the
    // limit in seconds, singular.
    aponta(mudo.endereco(), Senha, 1);
    QString erro;
    QVERIFY(RetornaEnderecoContribuinteDRAVO(ctx(), "11222333000181", &erro).isEmpty());
    QVERIFY2(erro.contains("não respondeu em 1 segundo."), qPrintable(erro));
}

void TestMiravexService::readsWrappedReply_data() {
    QTest::addColumn<QString>("resposta");
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("cnpj");
    // The declaration is followed by a space before <geral>, and the reader must accept it.
    const QString d = R"(<?xml version="1.0" encoding="UTF-8"?> <geral>)";
    const QString m = "<mensagem>Consulta realizada com sucesso</mensagem>";
    QTest::newRow("bare ampersand")
        << d + m + "<dadosDeclarante><CNPJ>1</CNPJ><xNome>A & B</xNome></dadosDeclarante></geral>"
        << "A & B"
        << "1";
    QTest::newRow("escaped characters stay what they were")
        << d + m + "<dadosDeclarante><xNome>A &amp; B &lt;C&gt;</xNome></dadosDeclarante></geral>"
        << "A & B <C>"
        << "";
    QTest::newRow("accents removed, name trimmed")
        << d + m + "<dadosDeclarante><xNome>  Pão  </xNome></dadosDeclarante></geral>"
        << "Pao"
        << "";
    QTest::newRow("not found")
        << d + "<mensagem>Contribuinte nao localizado</mensagem><dadosDeclarante><xNome>X</xNome>"
               "</dadosDeclarante></geral>"
        << ""
        << "";
    // CNPJ and xNome under <endereco> are ignored. The CNPJ under dadosDeclarante loses its
    // punctuation: "11.222.333/0001-81" becomes "11222333000181".
    QTest::newRow("fields only below dadosDeclarante")
        << d + m +
               "<endereco><xNome>Rua</xNome><CNPJ>9</CNPJ></endereco><dadosDeclarante><CNPJ>11.222.333/0001-81</CNPJ>"
               "</dadosDeclarante></geral>"
        << ""
        << "11222333000181";
}

// Parses the inner return document directly, with no network call.
void TestMiravexService::readsWrappedReply() {
    QFETCH(QString, resposta);
    QFETCH(QString, nome);
    QFETCH(QString, cnpj);
    TCamposCadastro campos;
    QString erro;
    QVERIFY2(LeDadosCadastrais(resposta, campos, &erro), qPrintable(erro));
    QCOMPARE(campos.dsDeclarante, nome);
    QCOMPARE(campos.cdCNPJ, cnpj);
}

// Only the first row passes all four conditions: a new row, an empty box, the office's domain and
// a login with a dot. Each other row changes one condition and must be refused.
void TestMiravexService::staffFillGate_data() {
    QTest::addColumn<bool>("inserindo");
    QTest::addColumn<QString>("valor");
    QTest::addColumn<bool>("dominio");
    QTest::addColumn<QString>("login");
    QTest::addColumn<bool>("age");
    QTest::newRow("staff on a new row") << true << "" << true << "fulano.tal" << true;
    QTest::newRow("row being edited") << false << "" << true << "fulano.tal" << false;
    QTest::newRow("box holds a value") << true << "1" << true << "fulano.tal" << false;
    QTest::newRow("outside the office's domain") << true << "" << false << "fulano.tal" << false;
    QTest::newRow("login without a dot") << true << "" << true << "fulano" << false;
}

void TestMiravexService::staffFillGate() {
    QFETCH(bool, inserindo);
    QFETCH(QString, valor);
    QFETCH(bool, dominio);
    QFETCH(QString, login);
    QFETCH(bool, age);
    QCOMPARE(BuscaDeclarantePermitida(inserindo, valor, dominio, login), age);
}

// The scripted inputs are refused in order: empty, with letters, 12 characters, a CNPJ with a
// wrong check digit, and one already registered. The sixth is accepted. Each refusal adds the
// message compared word for word below.
void TestMiravexService::staffFillPostsServiceData() {
    DataSet& t = ctx().dm->cdsDeclarantes;
    ctx().ConsiderarProcedimentoDados = false;
    ctx().slEmpresasJaCadastradas = {"11444777000161"};
    QVERIFY(t.append());
    m_user->inputs = {QString(""),
                      QString("12a"),
                      QString("112223330001"),
                      QString("11222333000182"),
                      QString("11444777000161"),
                      QString("11222333000181")};
    const ResultadoBuscaDeclarante r = PreencheDadosDeDeclarante(ctx(), "CNPJ:");
    QVERIFY2(r.gravado, qPrintable(r.mensagem));
    QCOMPARE(m_user->messages, QStringList({"Valor não informdo!", "Valor deve conter somente dígitos!",
                                            "Valor do campo deve corresponder a uma IE ou CNPJ!", "CNPJ inválido!",
                                            "Dados já cadastrados par esta inscrição!"}));
    QCOMPARE(t.state(), DataSet::State::Browse);
    QCOMPARE(t.recordCount(), 1);
    QCOMPARE(t.text("CNPJ"), QString("11222333000181"));
    QCOMPARE(t.text("IEST"), QString("1234567890179"));
    QCOMPARE(t.text("XNOME"), QString("Comercio de Veiculos Sao Jose & Filhos Ltda"));
    QVERIFY(ctx().slEmpresasJaCadastradas.contains("11222333000181"));
    // Only the accepted input reached the service; all five refusals happened before any call.
    QCOMPARE(m_servico->chamadas(), 1);
}

// A lookup that times out leaves the row in Insert with no CNPJ. Cancelling it leaves no record,
// no registered company and no Declarantes.txt.
void TestMiravexService::staffFillFailureChangesNothing() {
    ServidorMudo mudo;
    aponta(mudo.endereco(), Senha, 1);
    DataSet& t = ctx().dm->cdsDeclarantes;
    ctx().ConsiderarProcedimentoDados = false;
    QVERIFY(t.append());
    m_user->inputs = {QString("11222333000181")};
    const ResultadoBuscaDeclarante r = PreencheDadosDeDeclarante(ctx(), "CNPJ:");
    QVERIFY(!r.gravado);
    QVERIFY2(r.mensagem.contains("Nada foi alterado"), qPrintable(r.mensagem));
    QCOMPARE(t.state(), DataSet::State::Insert);
    QVERIFY(t.text("CNPJ").isEmpty());
    t.cancel();
    QCOMPARE(t.recordCount(), 0);
    QVERIFY(!ctx().slEmpresasJaCadastradas.contains("11222333000181"));
    QVERIFY(!QFile::exists(m_programa->filePath("Declarantes.txt")));
}

void TestMiravexService::staffFillCancelled() {
    DataSet& t = ctx().dm->cdsDeclarantes;
    QVERIFY(t.append());
    // An absent input acts as the user cancelling the prompt: the new row is dropped, no message
    // is given and no call is made.
    m_user->inputs = {std::nullopt};
    const ResultadoBuscaDeclarante r = PreencheDadosDeDeclarante(ctx(), "CNPJ:");
    QVERIFY(!r.gravado);
    QVERIFY(r.mensagem.isEmpty());
    QCOMPARE(t.state(), DataSet::State::Browse);
    QCOMPARE(t.recordCount(), 0);
    QCOMPARE(m_servico->chamadas(), 0);
}

// TempoLimiteMiravex in seconds, bounded to a day; what is not a positive whole number gives the default 30 s.
void TestMiravexService::timeoutSetting_data() {
    QTest::addColumn<QString>("valor"); // null: unset
    QTest::addColumn<int>("ms");
    QTest::newRow("unset") << QString() << 30000;
    QTest::newRow("0") << QStringLiteral("0") << 30000;
    QTest::newRow("negative") << QStringLiteral("-1") << 30000;
    QTest::newRow("60") << QStringLiteral("60") << 60000;
    // 2147484 seconds is 2,147,484,000 ms, just past the largest int (2,147,483,647). It is cut to
    // a day, 86,400,000 ms, not wrapped around.
    QTest::newRow("2147484") << QStringLiteral("2147484") << 86400000;
    QTest::newRow("3000000") << QStringLiteral("3000000") << 86400000;
    // A number too large even for 64 bits still counts as a positive whole number and gives the
    // one-day bound, not the default.
    QTest::newRow("past 64 bits") << QStringLiteral("99999999999999999999999") << 86400000;
    QTest::newRow("text") << QStringLiteral("trinta") << 30000;
}

void TestMiravexService::timeoutSetting() {
    QFETCH(QString, valor);
    QFETCH(int, ms);
    // init's aponta wrote 10 seconds, so the key is deleted first; otherwise the unset row would
    // read 10000.
    QVERIFY(ctx().CONFIG->deleteKey("SERVICO", "TempoLimiteMiravex"));
    if (!valor.isNull())
        QVERIFY(ctx().CONFIG->writeString("SERVICO", "TempoLimiteMiravex", valor));
    QCOMPARE(TempoLimiteMiravex(ctx()), ms);
}

QTEST_GUILESS_MAIN(TestMiravexService)
#include "TestMiravexService.moc"
