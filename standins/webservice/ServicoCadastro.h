#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

class QHttpServer;

// A stand-in for the revenue office's taxpayer register web service, on loopback: SOAP 1.1 requests posted to
// "/ws/MiravexService" for the operations "krvPorCPF", "krvCnaeEnderecoPorIE" and "krvCnaeEnderecoPorCNPJ" are
// answered from a small register of fictitious taxpayers. A call whose "orgao" or "senha" is not the expected one, an
// unknown operation or an unreadable request gets a SOAP fault (HTTP 500). The reply text of a call is a declaration
// followed by "mensagem", "dadosDeclarante" (CNPJ, IEST, xNome) and "endereco", or by "mensagem" alone when the
// taxpayer is not found.
class ServicoCadastro {
public:
    struct Contribuinte {
        QString cnpj; // 14 digits
        QString iest; // 13 digits
        QString nome;
        QString logradouro;
    };

    // The service expects `senha` from the calling body "KRV"; it starts with the built-in fictitious register.
    explicit ServicoCadastro(const QString& senha);
    ~ServicoCadastro();
    ServicoCadastro(const ServicoCadastro&) = delete;
    ServicoCadastro& operator=(const ServicoCadastro&) = delete;

    // Listens on 127.0.0.1 at `porta` (0: a free one); the port, or 0 when it cannot listen.
    quint16 escuta(quint16 porta = 0);
    quint16 porta() const { return m_porta; }
    // "http://127.0.0.1:<port>/ws/MiravexService".
    QString endereco() const;

    QList<Contribuinte>& contribuintes() { return m_contribuintes; }
    // Requests answered so far.
    int chamadas() const { return m_chamadas; }

    // The answer to one request body: the HTTP status and the envelope.
    QByteArray responde(const QByteArray& pedido, int& status);

private:
    QByteArray resultado(const QString& operacao, const QString& valor) const;

    std::unique_ptr<QHttpServer> m_servidor;
    QString m_senha;
    quint16 m_porta = 0;
    QList<Contribuinte> m_contribuintes;
    int m_chamadas = 0;
};
