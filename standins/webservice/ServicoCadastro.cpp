/*
 * Answers SOAP 1.1 posts on loopback from an in-memory list of taxpayers. The constructor fills
 * the list and installs a single catch-all handler on the HTTP server. That handler answers any
 * other path or method with 404 and hands each POST body to responde. responde walks the envelope
 * by element depth to pick out the operation and its parameters, then checks the body name and
 * password. It either builds a fault (status 500) or wraps the escaped XML text from resultado in
 * the operation's Response element.
 */
#include "ServicoCadastro.h"

#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QXmlStreamReader>

namespace {

constexpr char Caminho[] = "/ws/MiravexService";
constexpr char EnvelopeSoap[] = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr char Namespace[] = "http://cadastro.krv.qz/ws";

// Uses QString::toHtmlEscaped, which escapes &, <, > and double quotes; the reply text from
// resultado goes through it too, so it travels as a string inside the Return element rather than
// as markup.
QString escapa(const QString& texto) {
    return texto.toHtmlEscaped();
}

// Inserts the body fragment as is, so callers must escape their text first; the whole envelope is
// encoded to UTF-8 to match the declaration it starts with.
QByteArray envelope(const QString& corpo) {
    return (QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?><soapenv:Envelope xmlns:soapenv="%1">)")
                .arg(QLatin1String(EnvelopeSoap)) +
            QStringLiteral("<soapenv:Body>") + corpo + QStringLiteral("</soapenv:Body></soapenv:Envelope>"))
        .toUtf8();
}

// Sets the caller's status to 500 and puts the same escaped text in both the faultstring and the
// detail message, so a client reading either one finds the reason.
QByteArray falha(const QString& mensagem, int& status) {
    status = 500;
    return envelope(
        QStringLiteral("<soapenv:Fault><faultcode>soapenv:Server</faultcode><faultstring>") + escapa(mensagem) +
        QStringLiteral("</faultstring><detail><ns:Exception xmlns:ns=\"%1\"><message>").arg(QLatin1String(Namespace)) +
        escapa(mensagem) + QStringLiteral("</message></ns:Exception></detail></soapenv:Fault>"));
}

// Traced for 11222333000181: "11", "222", "333", "0001" and "81" give 11.222.333/0001-81; a value
// of any other length comes back untouched.
QString formataCnpj(const QString& c) {
    return c.size() == 14 ? c.left(2) + '.' + c.mid(2, 3) + '.' + c.mid(5, 3) + '/' + c.mid(8, 4) + '-' + c.mid(12) : c;
}

} // namespace

ServicoCadastro::ServicoCadastro(const QString& senha) : m_servidor(std::make_unique<QHttpServer>()), m_senha(senha) {
    // The third CNPJ starts with a zero, which the integer comparison in resultado has to match
    // even when the caller's value has lost it.
    m_contribuintes = {
        {QStringLiteral("11222333000181"), QStringLiteral("1234567890179"),
         QStringLiteral("Comércio de Veículos São José & Filhos Ltda"), QStringLiteral("Avenida Central, 100")},
        {QStringLiteral("11444777000161"), QStringLiteral("0000000000183"), QStringLiteral("ORVELIM DISTRIBUIDORA SA"),
         QStringLiteral("Rua das Flores, 12")},
        {QStringLiteral("04252011000110"), QStringLiteral("0000000000264"),
         QStringLiteral("AUTO PEÇAS ÁGUA LIMPA LTDA"), QStringLiteral("Rodovia QZ-010, km 5")},
    };
    // Only the missing handler is installed, so every request reaches this lambda and routing is
    // done here; it captures this, and the server it runs in is owned by m_servidor and destroyed
    // with the object.
    m_servidor->setMissingHandler([this](const QHttpServerRequest& pedido, QHttpServerResponder&& resposta) {
        if (pedido.url().path() != QLatin1String(Caminho) || pedido.method() != QHttpServerRequest::Method::Post) {
            resposta.write(QByteArrayLiteral("<html><body>404</body></html>"), "text/html",
                           QHttpServerResponder::StatusCode::NotFound);
            return;
        }
        int status = 200;
        const QByteArray corpo = responde(pedido.body(), status);
        // The int is cast straight to the responder's enum, so responde must only produce real
        // HTTP codes; here those are 200 or 500.
        resposta.write(corpo, "text/xml; charset=utf-8", static_cast<QHttpServerResponder::StatusCode>(status));
    });
}

ServicoCadastro::~ServicoCadastro() = default;

quint16 ServicoCadastro::escuta(quint16 porta) {
    m_porta = m_servidor->listen(QHostAddress::LocalHost, porta);
    return m_porta;
}

QString ServicoCadastro::endereco() const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_porta).arg(QLatin1String(Caminho));
}

QByteArray ServicoCadastro::responde(const QByteArray& pedido, int& status) {
    // Counts every body handed in, including those later refused.
    ++m_chamadas;
    status = 200;
    QXmlStreamReader xml(pedido);
    QString operacao;
    QString valor;
    QString orgao;
    QString senha;
    // Start tags raise the depth and end tags lower it, so the depth tells the operation element
    // apart from its parameters.
    int profundidade = 0;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        // A request that carries a document type declaration is refused outright, before anything
        // in it is read.
        if (token == QXmlStreamReader::DTD)
            return falha(QStringLiteral("Pedido recusado."), status);
        // End tags are counted before the start-element filter below, so the depth drops back
        // after each closing tag.
        if (xml.isEndElement())
            --profundidade;
        if (!xml.isStartElement())
            continue;
        ++profundidade;
        // Envelope (1) > Body (2) > the operation (3) > its parameters (4).
        if (profundidade == 3) {
            // A later element at depth 3 overwrites this one, so a body with two operations is
            // answered for the last.
            operacao = xml.name().toString();
        } else if (profundidade == 4) {
            const QString nome = xml.name().toString();
            // readElementText consumes the element through its end tag, so the loop never sees
            // that end token; the decrement below takes its place. A parameter that has child
            // elements sets a reader error and ends in the unreadable-request fault.
            const QString texto = xml.readElementText();
            --profundidade;
            // Any parameter other than orgao and senha becomes the lookup value, trimmed; when
            // there are several, the last one counts.
            if (nome == QLatin1String("orgao"))
                orgao = texto;
            else if (nome == QLatin1String("senha"))
                senha = texto;
            else
                valor = texto.trimmed();
        }
    }
    // A malformed body, or one with no element at depth 3, is treated as unreadable.
    if (xml.hasError() || operacao.isEmpty())
        return falha(QStringLiteral("Pedido ilegível."), status);
    // An empty password is refused even when the expected password is empty too.
    if (orgao != QLatin1String("KRV") || senha.isEmpty() || senha != m_senha)
        return falha(QStringLiteral("Acesso não autorizado para o órgão informado."), status);
    // krvPorCPF passes this check, but resultado matches no taxpayer for it, so it is always
    // answered with the not-found message.
    if (operacao != QLatin1String("krvPorCPF") && operacao != QLatin1String("krvCnaeEnderecoPorIE") &&
        operacao != QLatin1String("krvCnaeEnderecoPorCNPJ"))
        return falha(QStringLiteral("Operação desconhecida: ") + operacao, status);
    // The Response and Return element names are built from the operation name itself.
    const QString texto = QString::fromUtf8(resultado(operacao, valor));
    return envelope(
        QStringLiteral("<ns:%1Response xmlns:ns=\"%2\"><%1Return>").arg(operacao, QLatin1String(Namespace)) +
        escapa(texto) + QStringLiteral("</%1Return></ns:%1Response>").arg(operacao));
}

QByteArray ServicoCadastro::resultado(const QString& operacao, const QString& valor) const {
    // Each reply text starts with its own XML declaration, because it is a separate document
    // carried as text.
    QString r = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>)");
    const Contribuinte* achado = nullptr;
    for (const Contribuinte& c : m_contribuintes) {
        // A CNPJ arrives as an integer: its leading zeros are gone.
        const bool porCnpj = operacao == QLatin1String("krvCnaeEnderecoPorCNPJ") &&
                             c.cnpj.toLongLong() == valor.toLongLong() && !valor.isEmpty();
        // The IE is compared as exact text, so its leading zeros must be sent.
        const bool porIe = operacao == QLatin1String("krvCnaeEnderecoPorIE") && c.iest == valor;
        if (porCnpj || porIe) {
            achado = &c;
            break;
        }
    }
    // Not finding a taxpayer still yields HTTP 200 with a message; faults are kept for problems
    // with the request itself.
    if (!achado)
        return (r + QStringLiteral("<mensagem>Contribuinte não localizado</mensagem>")).toUtf8();
    // CNPJ and IEST are digits and go in unescaped, while name and street are escaped because a
    // name may hold "&". UF and the activity code are the same for every taxpayer.
    r += QStringLiteral("<mensagem>Consulta realizada com sucesso</mensagem><dadosDeclarante><CNPJ>") +
         formataCnpj(achado->cnpj) + QStringLiteral("</CNPJ><IEST>") + achado->iest + QStringLiteral("</IEST><xNome>") +
         escapa(achado->nome) + QStringLiteral("</xNome></dadosDeclarante>") + QStringLiteral("<endereco><xLgr>") +
         escapa(achado->logradouro) +
         QStringLiteral("</xLgr><UF>QZ</UF></endereco><atividades><cnae>4511101</cnae></atividades>");
    return r.toUtf8();
}
