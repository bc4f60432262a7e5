#pragma once

#include <QByteArray>
#include <QString>

struct Context;

// The revenue office's taxpayer register web service: a SOAP 1.1 service (document style, literal, wrapped) that
// answers with a taxpayer's register data for a CPF, a state registration or a CNPJ. Its address, the calling
// body's password and the time a call may take are settings of CONFIG_KVT.ini, section "SERVICO": "EnderecoMiravex"
// (the endpoint's whole address), "SenhaMiravex" and "TempoLimiteMiravex" (seconds, default 30). The password goes
// only into the request; no message, status line or error names it or the address.

// The register data of a reply.
struct TCamposCadastro {
    QString cdIEST;       // digits of the reply's IEST, at most 13
    QString cdCNPJ;       // digits of the reply's CNPJ, at most 14
    QString dsDeclarante; // the reply's name without accents, trimmed, at most 70
};

// The most a reply may hold: a register reply is a few kilobytes, and a longer one is cut off and refused instead of
// being gathered in memory until the time limit.
inline constexpr qint64 LimiteRespostaMiravex = 1024 * 1024;

// The service's target namespace and the calling body sent with every call.
inline constexpr char NamespaceMiravex[] = "http://cadastro.krv.qz/ws";
inline constexpr char OrgaoMiravex[] = "KRV";

// The time a call may take, in milliseconds: "TempoLimiteMiravex" read by TempoLimiteEmMs (default 30 s, at most a
// day).
int TempoLimiteMiravex(const Context& ctx);

// The operation a number of `tamanho` characters is looked up with: "krvPorCPF" (11), "krvCnaeEnderecoPorIE" (13),
// "krvCnaeEnderecoPorCNPJ" (14); "" for any other length. `parametro` gets the operation's first parameter.
QString OperacaoMiravex(int tamanho, QString* parametro = nullptr);
// The request envelope: the operation's element with `parametro`, "orgao" and `senha`, every value escaped.
QByteArray EnvelopeMiravex(const QString& operacao, const QString& parametro, const QString& valor,
                           const QString& senha);
// Reads a response envelope of `operacao`: true with its return text (empty when the return element is absent);
// false with the user's message for a fault or an answer that is not such an envelope. A DTD is refused.
bool LeRespostaMiravex(const QByteArray& resposta, const QString& operacao, QString& retorno, QString* erro);

// The register reply for a number (blanks at both ends removed), wrapped so that it parses as one document (root
// "geral"); empty when the number is blank or of another length than 11, 13 or 14, or when the service returned
// nothing. Empty with `erro` set when the call failed: no address set, a number that does not convert, no
// connection, the time limit, an HTTP error, a reply longer than LimiteRespostaMiravex, a fault or an unreadable
// answer.
QString RetornaEnderecoContribuinteDRAVO(Context& ctx, const QString& Inscricao, QString* erro = nullptr);
// Reads a wrapped reply: when its "mensagem" says "realizada com sucesso", the declarant's CNPJ, IEST and name;
// otherwise three empty fields. False, with `erro`, when the reply does not parse.
bool LeDadosCadastrais(const QString& respostaEnvolvida, TCamposCadastro& campos, QString* erro = nullptr);
// The register data of a number: the call and the reading above. False, with `erro` and empty fields, when either
// failed.
bool RetornaDadosCadastraisCampos(Context& ctx, const QString& ie, TCamposCadastro& campos, QString* erro = nullptr);

// The staff fill acts only while the register is inserting a row, the double-clicked box is empty, the user is on
// the revenue office's network and the login holds a dot.
bool BuscaDeclarantePermitida(bool inserindo, const QString& valorEdit, bool dominioReceita, const QString& login);

// What the staff fill did.
struct ResultadoBuscaDeclarante {
    bool gravado = false; // the filled row was posted: the window chooses the first segment
    QString mensagem;     // for the window to show ("" when there is nothing to say)
};
// The staff fill of a new register row from the service, when BuscaDeclarantePermitida holds for this user
// (PreencheDadosDeDeclarante then does the work).
ResultadoBuscaDeclarante BuscaEPreencheDadosDeDeclarante(Context& ctx, const QString& TituloCaixa,
                                                         const QString& ValorEdit);
// Asks for a CNPJ or IEST (the input box repeats until a value passes its checks or is cancelled; cancelling cancels
// the new row), looks it up and posts the row being inserted with the CNPJ, IEST and name the service sent. A failed
// look-up changes nothing and is the result's message; a post the register refuses leaves the row being inserted with
// the values filled in.
ResultadoBuscaDeclarante PreencheDadosDeDeclarante(Context& ctx, const QString& TituloCaixa);
