/*
 * Looks up a declarant's registration data on a SOAP service and writes it into a new row of the
 * declarants register. PreencheDadosDeDeclarante asks the user for an IE or CNPJ and checks it,
 * then RetornaDadosCadastraisCampos passes it to RetornaEnderecoContribuinteDRAVO. That routine
 * picks the operation from the number's length, builds the envelope, posts it through chama with
 * the configured address, password and time limit, and pulls the returned text out of the reply.
 * LeDadosCadastrais parses that text into TCamposCadastro. Each failure becomes a user message,
 * and every reader refuses a DOCTYPE and any document past XmlLimits.
 */
#include "MiravexService.h"

#include "Context.h"
#include "DataSet.h"
#include "IniFile.h"
#include "UserPort.h"
#include "XmlEscape.h"
#include "XmlLimits.h"
#include "uFunString.h"
#include "uFuncoes.h"
#include "uInicializacao.h"
#include "uRede.h"
#include "uValidacoes.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QXmlStreamReader>

namespace {

// The configuration section that holds the service's address, password and time limit.
const QString Secao = QStringLiteral("SERVICO");
// Used when CONFIG is absent, and passed to TempoLimiteEmMs as the fallback.
constexpr int TempoLimitePadraoSegundos = 30;
constexpr char EnvelopeSoap[] = "http://schemas.xmlsoap.org/soap/envelope/";
// Starts every envelope, and is also the text searched for in the service's returned document,
// where the "<geral>" root is placed after it.
const QString Declaracao = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>)");

void defineErro(QString* erro, const QString& texto) {
    if (erro)
        *erro = texto;
}

// Applied only to errors from reading the reply, since a fault text may echo the request. An empty
// secret is skipped so that nothing is replaced when the password or address is unset.
QString semSegredo(QString texto, const QString& senha, const QString& endereco) {
    // A fault text that echoes what it was sent never shows the password or the address.
    for (const QString& segredo : {senha, endereco})
        if (!segredo.isEmpty())
            texto.replace(segredo, QStringLiteral("***"));
    return texto;
}

// Reads the next token of a document from outside; a DTD ends the reading as an error.
bool proximo(QXmlStreamReader& xml, QString* erro) {
    // Every reading loop below advances only through this, so a DOCTYPE anywhere in a reply ends
    // the read with false and this refusal.
    if (xml.readNext() == QXmlStreamReader::DTD) {
        defineErro(erro, QStringLiteral("A resposta do serviço de cadastro contém uma declaração DOCTYPE e foi "
                                        "recusada."));
        return false;
    }
    return true;
}

QString mensagemIlegivel(const QString& motivo) {
    return QStringLiteral("A resposta do serviço de cadastro não pôde ser lida: %1\n\nNada foi alterado no cadastro.")
        .arg(motivo);
}

// The text of a reply's simple element (its own text and that of its children).
QString textoElemento(QXmlStreamReader& xml) {
    // Nested elements add their text, so "<a>x<b>y</b></a>" gives "xy".
    return xml.readElementText(QXmlStreamReader::IncludeChildElements);
}

// "&" that does not start an entity or character reference, as a service writing a name unescaped sends it.
QString escapaEComercialSolto(const QString& texto) {
    // "A & B" becomes "A &amp; B", while "&amp;", "&#38;" and "&#x26;" stay as they are; "&x" with
    // no semicolon is escaped.
    static const QRegularExpression solto(QStringLiteral("&(?!(?:[A-Za-z_][A-Za-z0-9._-]*|#[0-9]+|#x[0-9A-Fa-f]+);)"));
    QString r = texto;
    r.replace(solto, QStringLiteral("&amp;"));
    return r;
}

// The service's settings as read once per lookup; the password goes into the envelope and is also
// masked in error texts.
struct Configuracao {
    QString endereco;
    QString senha;
    int tempoLimiteMs = TempoLimitePadraoSegundos * 1000;
};

// Without CONFIG the address stays empty, which chama refuses as undefined, and the limit stays at
// 30000 ms.
Configuracao configuracao(Context& ctx) {
    Configuracao c;
    if (!ctx.CONFIG)
        return c;
    c.endereco = ctx.CONFIG->readString(Secao, QStringLiteral("EnderecoMiravex")).trimmed();
    c.senha = ctx.CONFIG->readString(Secao, QStringLiteral("SenhaMiravex"));
    c.tempoLimiteMs = TempoLimiteMiravex(ctx);
    return c;
}

// Posts the envelope and waits for the whole answer or the time limit. True with the answer's body for a 2xx
// answer, and for a 500 answer, which carries a SOAP fault; false with the user's message otherwise.
bool chama(const Configuracao& c, const QByteArray& envelope, QByteArray& corpo, QString* erro) {
    // An empty or relative address, one with no host, or a scheme other than http or https is
    // refused before any network use.
    const QUrl url(c.endereco, QUrl::StrictMode);
    const QString esquema = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (esquema != QLatin1String("http") && esquema != QLatin1String("https"))) {
        defineErro(erro, QStringLiteral("O endereço do serviço de cadastro (CONFIG_KVT.ini, seção SERVICO, chave "
                                        "EnderecoMiravex) não está definido ou não é um endereço http(s)."));
        return false;
    }
    // Both the manager and the reply live only for this call; the reply is deleted before any
    // return below.
    QNetworkAccessManager manager;
    manager.setCache(nullptr);
    QNetworkRequest pedido(url);
    pedido.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/xml; charset=utf-8"));
    pedido.setRawHeader("SOAPAction", "\"\"");
    // A redirect is not followed: its 3xx status ends in the HTTP error message below.
    pedido.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    pedido.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    pedido.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    QNetworkReply* resposta = manager.post(pedido, envelope);
    // The reply is taken as it comes, so the network holds little of it; past the limit the call stops.
    resposta->setReadBufferSize(64 * 1024);
    corpo.clear();
    bool esgotado = false;
    bool excedeu = false;
    // Checks the declared Content-Length as soon as headers arrive and the gathered size on each
    // read, and aborts only once. A declared length past LimiteRespostaMiravex stops the call
    // before any body is read.
    const auto excede = [&](qint64 tamanho) {
        if (tamanho > LimiteRespostaMiravex && !excedeu) {
            excedeu = true;
            resposta->abort();
        }
    };
    // Network and timer events run while user input waits; the loop ends on the reply's finished
    // signal, which an abort also brings.
    QEventLoop laco;
    QObject::connect(resposta, &QNetworkReply::metaDataChanged, &laco, [&] {
        const QVariant tamanho = resposta->header(QNetworkRequest::ContentLengthHeader);
        if (tamanho.isValid())
            excede(tamanho.toLongLong());
    });
    QObject::connect(resposta, &QNetworkReply::readyRead, &laco, [&] {
        corpo += resposta->readAll();
        excede(corpo.size());
    });
    QTimer limite;
    limite.setSingleShot(true);
    // Marks the timeout before aborting, so the checks below can tell a timeout from a network
    // failure.
    QObject::connect(&limite, &QTimer::timeout, &laco, [&] {
        esgotado = true;
        resposta->abort();
    });
    QObject::connect(resposta, &QNetworkReply::finished, &laco, &QEventLoop::quit);
    limite.start(c.tempoLimiteMs);
    // Entered only while the reply is still running, since the loop ends on its finished signal.
    if (!resposta->isFinished())
        laco.exec(QEventLoop::ExcludeUserInputEvents);
    limite.stop();

    // The status is read before the reply is deleted; no valid status means the server never
    // answered over HTTP.
    const QVariant estado = resposta->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = estado.toInt();
    // Bytes left after the last readyRead are kept, unless the size abort already discarded the
    // reply.
    if (!excedeu)
        corpo += resposta->readAll();
    const QNetworkReply::NetworkError falha = resposta->error();
    delete resposta;
    // Size is checked first and the timeout second, so an aborted call reports its real cause
    // rather than the network error code that the abort leaves.
    if (excedeu || corpo.size() > LimiteRespostaMiravex) {
        corpo.clear();
        defineErro(erro, QStringLiteral("A resposta do serviço de cadastro passou do limite de %1 e foi "
                                        "recusada.\n\nNada foi alterado no cadastro.")
                             .arg(TextoLimite(LimiteRespostaMiravex)));
        return false;
    }
    if (esgotado) {
        // Whole seconds by integer division: 1500 ms is reported as "1 segundo".
        const int segundos = c.tempoLimiteMs / 1000;
        defineErro(erro, QStringLiteral("O serviço de cadastro não respondeu em %1 %2.\n\nNada foi alterado no "
                                        "cadastro.")
                             .arg(segundos)
                             .arg(segundos == 1 ? QStringLiteral("segundo") : QStringLiteral("segundos")));
        return false;
    }
    // A 500 answer is accepted so that LeRespostaMiravex can turn its SOAP Fault into the
    // service's own refusal text.
    if (estado.isValid() && (status == 500 || (status >= 200 && status <= 299)))
        return true;
    if (estado.isValid()) {
        defineErro(erro, QStringLiteral("O serviço de cadastro respondeu com o erro HTTP %1.\n\nNada foi alterado no "
                                        "cadastro.")
                             .arg(status));
        return false;
    }
    // Reached only with no HTTP status: the common connection failures get a phrase, and any other
    // is shown by its code.
    QString motivo;
    switch (falha) {
    case QNetworkReply::ConnectionRefusedError:
        motivo = QStringLiteral("conexão recusada");
        break;
    case QNetworkReply::HostNotFoundError:
        motivo = QStringLiteral("servidor não encontrado");
        break;
    case QNetworkReply::RemoteHostClosedError:
        motivo = QStringLiteral("conexão encerrada pelo servidor");
        break;
    case QNetworkReply::TimeoutError:
        motivo = QStringLiteral("tempo de conexão esgotado");
        break;
    default:
        motivo = QStringLiteral("falha de rede %1").arg(int(falha));
        break;
    }
    defineErro(erro, QStringLiteral("Não foi possível consultar o serviço de cadastro (%1).\n\nNada foi alterado no "
                                    "cadastro.")
                         .arg(motivo));
    return false;
}

} // namespace

// The key's text, empty when there is no CONFIG, goes to TempoLimiteEmMs with 30 seconds as the
// fallback.
int TempoLimiteMiravex(const Context& ctx) {
    return TempoLimiteEmMs(ctx.CONFIG ? ctx.CONFIG->readString(Secao, QStringLiteral("TempoLimiteMiravex")) : QString(),
                           TempoLimitePadraoSegundos);
}

// 11 characters select the CPF operation, 13 the IE one and 14 the CNPJ one. Any other length
// gives an empty operation and parameter, which RetornaEnderecoContribuinteDRAVO treats as nothing
// to look up.
QString OperacaoMiravex(int tamanho, QString* parametro) {
    QString p;
    QString op;
    switch (tamanho) {
    case 11:
        op = QStringLiteral("krvPorCPF");
        p = QStringLiteral("cpf");
        break;
    case 13:
        op = QStringLiteral("krvCnaeEnderecoPorIE");
        p = QStringLiteral("ie");
        break;
    case 14:
        op = QStringLiteral("krvCnaeEnderecoPorCNPJ");
        p = QStringLiteral("cnpj");
        break;
    default:
        break;
    }
    if (parametro)
        *parametro = p;
    return op;
}

// The body holds the parameter, "orgao" and "senha" in that order, each value escaped by
// XmlEscape. Example: krvPorCPF with cpf 123 gives
// "<ws:krvPorCPF><cpf>123</cpf><orgao>…</orgao><senha>…</senha></ws:krvPorCPF>". Operation and
// parameter names go in unescaped, as OperacaoMiravex gives them.
QByteArray EnvelopeMiravex(const QString& operacao, const QString& parametro, const QString& valor,
                           const QString& senha) {
    QString s = Declaracao;
    s += QStringLiteral(R"(<soapenv:Envelope xmlns:soapenv="%1" xmlns:ws="%2"><soapenv:Body>)")
             .arg(QLatin1String(EnvelopeSoap), QLatin1String(NamespaceMiravex));
    s += QStringLiteral("<ws:") + operacao + QLatin1Char('>');
    const auto parte = [&s](const QString& nome, const QString& texto) {
        s += QLatin1Char('<') + nome + QLatin1Char('>');
        XmlEscape::append(s, texto);
        s += QStringLiteral("</") + nome + QLatin1Char('>');
    };
    parte(parametro, valor);
    parte(QStringLiteral("orgao"), QLatin1String(OrgaoMiravex));
    parte(QStringLiteral("senha"), senha);
    s += QStringLiteral("</ws:") + operacao + QStringLiteral("></soapenv:Body></soapenv:Envelope>");
    return s.toUtf8();
}

// `retorno` is cleared on entry, so any false return leaves it empty. The limits check runs before
// any parsing.
bool LeRespostaMiravex(const QByteArray& resposta, const QString& operacao, QString& retorno, QString* erro) {
    retorno.clear();
    QString limite;
    if (!XmlLimits::check(resposta, &limite)) {
        defineErro(erro, mensagemIlegivel(limite));
        return false;
    }
    QXmlStreamReader xml(resposta);
    const QString elementoResposta = operacao + QStringLiteral("Response");
    const QString elementoRetorno = operacao + QStringLiteral("Return");
    bool envelope = false;
    bool achou = false;
    while (!xml.atEnd()) {
        if (!proximo(xml, erro))
            return false;
        if (!xml.isStartElement())
            continue;
        const QStringView nome = xml.name();
        // The first element must be the SOAP Envelope; anything else stops the read, and the check
        // after the loop reports that this is not a reply to the operation.
        if (!envelope) {
            if (nome != QLatin1String("Envelope") || xml.namespaceUri() != QLatin1String(EnvelopeSoap))
                break;
            envelope = true;
        } else if (nome == QLatin1String("Fault") && xml.namespaceUri() == QLatin1String(EnvelopeSoap)) {
            QString texto;
            QString detalhe;
            // Reads up to the Fault's end: faultstring is preferred, "message" is the fallback,
            // and "sem descrição" is used when neither has text.
            while (!xml.atEnd() && !(xml.isEndElement() && xml.name() == QLatin1String("Fault"))) {
                if (!proximo(xml, erro))
                    return false;
                if (xml.isStartElement() && xml.name() == QLatin1String("faultstring"))
                    texto = textoElemento(xml).trimmed();
                else if (xml.isStartElement() && xml.name() == QLatin1String("message"))
                    detalhe = textoElemento(xml).trimmed();
            }
            if (texto.isEmpty())
                texto = detalhe.isEmpty() ? QStringLiteral("sem descrição") : detalhe;
            defineErro(erro,
                       QStringLiteral("O serviço de cadastro recusou a consulta: %1\n\nNada foi alterado no cadastro.")
                           .arg(texto));
            return false;
        } else if (nome == elementoResposta) {
            achou = true;
        } else if (achou && nome == elementoRetorno) {
            // Taken only inside the operation's Response element. Its content must be text alone
            // (an escaped document that LeDadosCadastrais parses later); a child element sets the
            // reader's error.
            retorno = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        }
    }
    // Reader errors come with the reply's line number.
    if (xml.hasError()) {
        defineErro(erro,
                   mensagemIlegivel(QStringLiteral("%1 (linha %2).").arg(xml.errorString()).arg(xml.lineNumber())));
        return false;
    }
    if (!envelope || !achou) {
        defineErro(erro, mensagemIlegivel(QStringLiteral("não é uma resposta da consulta %1.").arg(operacao)));
        return false;
    }
    return true;
}

// Gives an empty result with `erro` empty for a blank number, an unsupported length or an empty
// return. A failure always sets `erro`, and RetornaDadosCadastraisCampos tells the two cases apart
// that way.
QString RetornaEnderecoContribuinteDRAVO(Context& ctx, const QString& Inscricao, QString* erro) {
    defineErro(erro, QString());
    const QString numero = Inscricao.trimmed();
    if (numero.isEmpty())
        return {};
    QString parametro;
    const QString operacao = OperacaoMiravex(int(numero.size()), &parametro);
    if (operacao.isEmpty())
        return {};
    QString valor = numero;
    if (parametro != QLatin1String("ie")) {
        // CPF and CNPJ travel as 64-bit integers, so leading zeros are not sent.
        bool ok = false;
        // Example: "01234567890" is sent as "1234567890"; a sign or any non-digit is refused with
        // the message below.
        const qint64 n = numero.toLongLong(&ok);
        if (!ok || n < 0 || !SomenteDigitos(numero) || numero.contains(QLatin1Char(' '))) {
            defineErro(erro,
                       QStringLiteral("O número %1 não pode ser consultado: deve conter somente dígitos.").arg(numero));
            return {};
        }
        valor = QString::number(n);
    }
    const Configuracao c = configuracao(ctx);
    QByteArray corpo;
    if (!chama(c, EnvelopeMiravex(operacao, parametro, valor, c.senha), corpo, erro))
        return {};
    QString retorno;
    if (!LeRespostaMiravex(corpo, operacao, retorno, erro)) {
        // chama's messages are shown as they are; only texts from the reply, which can echo the
        // request, are masked.
        if (erro)
            *erro = semSegredo(*erro, c.senha, c.endereco);
        return {};
    }
    if (retorno.isEmpty())
        return {};
    // The declaration is found in any case and gets " <geral>" after it, and "</geral>" closes the
    // text. This gives one root around the service's top-level elements, which LeDadosCadastrais
    // requires.
    static const QRegularExpression declaracao(QRegularExpression::escape(Declaracao),
                                               QRegularExpression::CaseInsensitiveOption);
    retorno.replace(declaracao, Declaracao + QStringLiteral(" <geral>"));
    return retorno + QStringLiteral("</geral>");
}

// Fields are filled only when the "mensagem" element says "realizada com sucesso". Otherwise the
// call still returns true with empty fields, so a clean "not found" is not an error. Accents are
// removed before the limits check, so the check measures the text actually parsed.
bool LeDadosCadastrais(const QString& respostaEnvolvida, TCamposCadastro& campos, QString* erro) {
    campos = {};
    const QString texto = TiraAcentos(escapaEComercialSolto(respostaEnvolvida));
    QString limite;
    if (!XmlLimits::check(texto.toUtf8(), &limite)) {
        defineErro(erro, mensagemIlegivel(limite));
        return false;
    }
    QXmlStreamReader xml(texto);
    TCamposCadastro lidos;
    bool sucesso = false;
    int profundidade = 0;
    bool emDeclarante = false;
    while (!xml.atEnd()) {
        if (!proximo(xml, erro))
            return false;
        if (xml.isEndElement()) {
            --profundidade;
            if (profundidade == 1)
                emDeclarante = false;
            continue;
        }
        if (!xml.isStartElement())
            continue;
        ++profundidade;
        const QStringView nome = xml.name();
        // A root other than "geral" stops the read with the depth left at 1, which the check after
        // the loop reports as the wrong root.
        if (profundidade == 1 && nome != QLatin1String("geral"))
            break;
        if (profundidade == 2 && nome == QLatin1String("mensagem")) {
            sucesso = textoElemento(xml).contains(QLatin1String("realizada com sucesso"));
            // readElementText consumes the end tag, so the depth is lowered here; the end-element
            // branch never sees this element.
            --profundidade;
        } else if (profundidade == 2 && nome == QLatin1String("dadosDeclarante")) {
            emDeclarante = true;
        } else if (profundidade == 3 && emDeclarante) {
            const QString valor = textoElemento(xml);
            // Same reason as for "mensagem". CNPJ keeps its first 14 digits, IEST its first 13,
            // and xNome its first 70 characters after accents are removed and it is trimmed.
            --profundidade;
            if (nome == QLatin1String("CNPJ"))
                lidos.cdCNPJ = RetornaSomenteDigitos(valor).left(14);
            else if (nome == QLatin1String("IEST"))
                lidos.cdIEST = RetornaSomenteDigitos(valor).left(13);
            else if (nome == QLatin1String("xNome"))
                lidos.dsDeclarante = TiraAcentos(valor).trimmed().left(70);
        }
    }
    // A nonzero depth means an unclosed or wrongly rooted document even when the reader itself
    // reported no error.
    if (xml.hasError() || profundidade != 0) {
        defineErro(erro, mensagemIlegivel(xml.hasError() ? xml.errorString()
                                                         : QStringLiteral("o documento não tem a raiz esperada.")));
        return false;
    }
    if (sucesso)
        campos = lidos;
    return true;
}

// False only when the lookup or the parse set an error; an empty service reply gives true with
// empty fields.
bool RetornaDadosCadastraisCampos(Context& ctx, const QString& ie, TCamposCadastro& campos, QString* erro) {
    campos = {};
    QString falha;
    const QString resposta = RetornaEnderecoContribuinteDRAVO(ctx, ie, &falha);
    if (!falha.isEmpty()) {
        defineErro(erro, falha);
        return false;
    }
    if (resposta.isEmpty())
        return true;
    return LeDadosCadastrais(resposta, campos, erro);
}

// All four must hold: a row is being inserted, the field is empty, the machine is on the receita
// domain, and the login contains a dot.
bool BuscaDeclarantePermitida(bool inserindo, const QString& valorEdit, bool dominioReceita, const QString& login) {
    return inserindo && valorEdit.isEmpty() && dominioReceita && login.contains(QLatin1Char('.'));
}

ResultadoBuscaDeclarante BuscaEPreencheDadosDeDeclarante(Context& ctx, const QString& TituloCaixa,
                                                         const QString& ValorEdit) {
    if (!BuscaDeclarantePermitida(ctx.dm->cdsDeclarantes.state() == DataSet::State::Insert, ValorEdit,
                                  DominioReceita(ctx), UserName()))
        return {};
    return PreencheDadosDeDeclarante(ctx, TituloCaixa);
}

// Asks again until the user gives an acceptable 13-digit IE or 14-digit CNPJ, or cancels, which
// also cancels the pending insert. A service error ends in r.mensagem with nothing written. The
// number joins slEmpresasJaCadastradas only after the row posts, so a failed lookup can be retried
// with the same number.
ResultadoBuscaDeclarante PreencheDadosDeDeclarante(Context& ctx, const QString& TituloCaixa) {
    ResultadoBuscaDeclarante r;
    DataSet& t = ctx.dm->cdsDeclarantes;
    QString valor;
    for (;;) {
        if (!ctx.usuario().input(QStringLiteral("Cadastro exclusivo teste KRV"),
                                 QStringLiteral("Informe ") + TituloCaixa, valor)) {
            if (t.state() == DataSet::State::Insert)
                t.cancel();
            return r;
        }
        QString recusa;
        if (valor.isEmpty())
            recusa = QStringLiteral("Valor não informdo!");
        else if (!SomenteDigitos(valor))
            recusa = QStringLiteral("Valor deve conter somente dígitos!");
        else if (valor.size() != 13 && valor.size() != 14)
            recusa = QStringLiteral("Valor do campo deve corresponder a uma IE ou CNPJ!");
        else if (valor.size() == 13 && !ChecaInscQZ(valor))
            recusa = QStringLiteral("Inscrição inválida!");
        else if (valor.size() == 14 && !TestaCgc(valor))
            recusa = QStringLiteral("CNPJ inválido!");
        else if (ctx.slEmpresasJaCadastradas.contains(valor))
            recusa = QStringLiteral("Dados já cadastrados par esta inscrição!");
        if (recusa.isEmpty())
            break;
        ctx.usuario().message(recusa);
    }
    TCamposCadastro campos;
    if (!RetornaDadosCadastraisCampos(ctx, valor, campos, &r.mensagem))
        return r;
    // The fields are written only into a row that is still being inserted; otherwise nothing is
    // written and `gravado` stays false.
    if (t.state() != DataSet::State::Insert)
        return r;
    t.setValue(QStringLiteral("IEST"), campos.cdIEST);
    t.setValue(QStringLiteral("CNPJ"), campos.cdCNPJ);
    t.setValue(QStringLiteral("XNOME"), campos.dsDeclarante);
    if (!t.post())
        return r;
    ctx.slEmpresasJaCadastradas.append(valor);
    r.gravado = true;
    return r;
}
