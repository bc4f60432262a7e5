#include "uImportaXml.h"

#include "Cadencia.h"
#include "Context.h"
#include "EsperaViva.h"
#include "DataSet.h"
#include "ExpatParser.h"
#include "LeituraAntecipada.h"
#include "LeituraEmPedacos.h"
#include "UserPort.h"
#include "Windows1252.h"
#include "XmlEscape.h"
#include "XmlLimits.h"
#include "uDataModulo.h"
#include "uDeclarantes.h"
#include "uFunString.h"
#include "uFuncoes.h"
#include "uGravaValorCampo.h"
#include "uHash.h"
#include "uLeiautes.h"
#include "uProcesso.h"
#include "uSistema.h"
#include "uValidaCamposTag.h"
#include "uValidacoes.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QThread>
#include <QXmlStreamReader>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using Filho = ElementoXml;

// What the first reading learns about the document's top level.
struct Estrutura {
    bool cabecalhoComFilhos = false;
    QString verificador;
    QHash<QString, QList<Filho>> grupos; // first element of each accepted declarant-group name: its children
    QHash<QString, int> listas;          // first element of each accepted product-list name: its child count
    // The expat reading also learns where the products of each such list lie in the file: the byte offset of the
    // start tag of every ProdutosPorFatia-th product, from the first, and of the list's end tag. The products of
    // one stretch between two such offsets can then be read apart from the rest.
    struct Fatias {
        std::vector<qint64> inicios;
        qint64 fim = -1;
    };
    QHash<QString, Fatias> fatias;
};

constexpr int ProdutosPorFatia = 64;

QString mensagemDoctype() {
    return QStringLiteral("O arquivo-fonte contém uma declaração DOCTYPE e foi recusado: definições de tipo de "
                          "documento e entidades externas não são aceitas.");
}

QString semQuebras(QString texto) {
    texto.remove('\r');
    texto.remove('\n');
    return texto;
}

// The reader's own faults with the place it stopped at; the one the program raises (a bound of XmlLimits) names its
// own place, since the piece that passed it never reached the reader.
QString erroDoLeitor(const QXmlStreamReader& xml) {
    if (xml.error() == QXmlStreamReader::CustomError)
        return semQuebras(xml.errorString());
    return semQuebras(xml.errorString()) +
           QStringLiteral(" (linha %1, coluna %2)").arg(xml.lineNumber()).arg(xml.columnNumber());
}

// How the file's bytes become text: the encoding its declaration or byte-order mark names when that is UTF-8 or
// UTF-16, otherwise Windows-1252 (the code page source files are written in).
enum class Codificacao { Windows1252, Utf8ComBom, Utf8, Utf16 };

Codificacao codificacaoDe(const QByteArray& inicio) {
    if (inicio.startsWith("\xEF\xBB\xBF"))
        return Codificacao::Utf8ComBom;
    if (inicio.startsWith("\xFF\xFE") || inicio.startsWith("\xFE\xFF"))
        return Codificacao::Utf16;
    static const QRegularExpression declaracao(
        QStringLiteral("^\\s*<\\?xml[^>]*encoding\\s*=\\s*[\"']([A-Za-z0-9._-]+)[\"']"));
    const QRegularExpressionMatch m = declaracao.match(QString::fromLatin1(inicio.left(200)));
    if (m.hasMatch() && m.captured(1).compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0)
        return Codificacao::Utf8;
    return Codificacao::Windows1252;
}

// The file's text handed to the reader piece by piece, so that neither the whole file nor its whole text is ever
// held. Windows-1252 maps byte to character, so each block of bytes decodes on its own; a UTF-8 or UTF-16 file
// (rare for source files) is decoded whole, exactly as one piece, and then handed out in slices. The last piece
// always takes the file's final stretch whole, so that what follows the root element reaches the reader together
// with the root's end.
class FonteTexto {
public:
    static constexpr qsizetype Bloco = 256 * 1024;
    static constexpr qsizetype Final = 64 * 1024;

    // `bloco` 0: everything in one piece.
    bool abre(const QString& caminho, qsizetype bloco, QString& erro) {
        m_bloco = bloco;
        m_arquivo.setFileName(caminho);
        if (!m_arquivo.open(QIODevice::ReadOnly)) {
            erro = QStringLiteral("Não foi possível abrir o arquivo-fonte %1: %2")
                       .arg(QDir::toNativeSeparators(caminho), m_arquivo.errorString());
            return false;
        }
        m_codificacao = codificacaoDe(m_arquivo.peek(200));
        if (m_codificacao != Codificacao::Windows1252) {
            const QByteArray bytes = m_arquivo.readAll();
            if (m_codificacao == Codificacao::Utf8ComBom || m_codificacao == Codificacao::Utf8) {
                // Bytes that are not UTF-8 would read as "?" in the values: the file is refused instead.
                QStringDecoder utf8(QStringDecoder::Utf8);
                m_texto = utf8.decode(m_codificacao == Codificacao::Utf8ComBom ? bytes.mid(3) : bytes);
                if (utf8.hasError()) {
                    erro = QStringLiteral("O arquivo-fonte %1 declara a codificação UTF-8, mas contém bytes que não "
                                          "são UTF-8 válidos. Corrija a codificação do arquivo ou a sua declaração.")
                               .arg(QDir::toNativeSeparators(caminho));
                    m_arquivo.close();
                    return false;
                }
            } else {
                auto decoder = QStringDecoder(QStringDecoder::Utf16);
                m_texto = decoder.decode(bytes);
            }
            m_arquivo.close();
        }
        return true;
    }

    // The next piece; false when the text has been handed out whole.
    bool proximo(QString& pedaco) {
        if (m_codificacao == Codificacao::Windows1252) {
            if (!m_arquivo.isOpen() || m_arquivo.atEnd())
                return false;
            const qint64 resta = m_arquivo.bytesAvailable();
            const qint64 n = m_bloco <= 0 || resta - m_bloco < Final ? resta : m_bloco;
            m_bytes.resize(n);
            const qint64 lidos = m_arquivo.read(m_bytes.data(), n);
            if (lidos <= 0) {
                m_arquivo.close();
                return false;
            }
            pedaco = fromWindows1252(QByteArrayView(m_bytes.constData(), lidos));
            return true;
        }
        const qsizetype resta = m_texto.size() - m_posicao;
        if (resta <= 0)
            return false;
        qsizetype n = m_bloco <= 0 || resta - m_bloco < Final ? resta : m_bloco;
        if (n < resta && m_texto.at(m_posicao + n - 1).isHighSurrogate())
            ++n; // a surrogate pair stays in one piece
        pedaco = m_texto.mid(m_posicao, n);
        m_posicao += n;
        return true;
    }

    bool restaTexto() const {
        return m_codificacao == Codificacao::Windows1252 ? m_arquivo.isOpen() && !m_arquivo.atEnd()
                                                         : m_posicao < m_texto.size();
    }

private:
    QFile m_arquivo;
    Codificacao m_codificacao = Codificacao::Windows1252;
    qsizetype m_bloco = Bloco;
    QByteArray m_bytes;
    QString m_texto;
    qsizetype m_posicao = 0;
};

// A stream reader fed from a FonteTexto as it asks for more. The text goes in as QString pieces, which fixes the
// reader's encoding (the declaration's encoding is not applied again) exactly as when the reader takes the whole
// text at once. The reader ends the document as soon as its data run out after the root element: `fimAntes` tells
// that this happened while text remained, which the whole text might have refused.
class Leitor {
public:
    QXmlStreamReader xml;

    bool abre(const QString& caminho, qsizetype bloco, QString& erro) { return m_fonte.abre(caminho, bloco, erro); }

    QXmlStreamReader::TokenType proximo() {
        for (;;) {
            const auto token = xml.readNext();
            if (token == QXmlStreamReader::Invalid && xml.error() == QXmlStreamReader::PrematureEndOfDocumentError &&
                m_fonte.proximo(m_pedaco)) {
                // A piece that passes a bound never reaches the reader, whose work would grow with its square.
                if (!m_limites.feed(m_pedaco)) {
                    xml.raiseError(m_limites.errorWithPlace());
                    return QXmlStreamReader::Invalid;
                }
                xml.addData(m_pedaco);
                // Between pieces the window is painted and its timers run, so a first reading of a large file
                // does not freeze it; the user's clicks and keys wait, as during any status line.
                if (QCoreApplication::instance())
                    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                continue;
            }
            if (token == QXmlStreamReader::EndDocument && m_fonte.restaTexto())
                m_fimAntes = true;
            return token;
        }
    }

    // QXmlStreamReader::readNextStartElement through proximo().
    bool proximoInicio() {
        while (proximo() != QXmlStreamReader::Invalid) {
            if (xml.isEndElement() || xml.isEndDocument())
                return false;
            if (xml.isStartElement())
                return true;
        }
        return false;
    }

    // QXmlStreamReader::skipCurrentElement through proximo().
    void pulaElemento() {
        int nivel = 1;
        while (nivel && proximo() != QXmlStreamReader::Invalid) {
            if (xml.isEndElement())
                --nivel;
            else if (xml.isStartElement())
                ++nivel;
        }
    }

    // QXmlStreamReader::readElementText(IncludeChildElements) through proximo(), nested elements counted rather
    // than read by recursion.
    QString textoDoElemento() {
        if (!xml.isStartElement())
            return QString();
        QString resultado;
        int nivel = 1;
        for (;;) {
            switch (proximo()) {
            case QXmlStreamReader::Characters:
            case QXmlStreamReader::EntityReference:
                resultado += xml.text();
                break;
            case QXmlStreamReader::EndElement:
                if (--nivel == 0)
                    return resultado;
                break;
            case QXmlStreamReader::ProcessingInstruction:
            case QXmlStreamReader::Comment:
                break;
            case QXmlStreamReader::StartElement:
                ++nivel;
                break;
            default:
                if (xml.hasError())
                    return resultado;
            }
        }
    }

    bool fimAntes() const { return m_fimAntes; }

private:
    FonteTexto m_fonte;
    XmlLimits m_limites;
    QString m_pedaco;
    bool m_fimAntes = false;
};

void abreTag(QString& saida, const QXmlStreamReader& xml) {
    saida += '<';
    saida += xml.qualifiedName();
    const QXmlStreamAttributes atributos = xml.attributes(); // const: iterating must not copy the list
    for (const QXmlStreamAttribute& a : atributos) {
        saida += ' ';
        saida += a.qualifiedName();
        saida += QLatin1String("=\"");
        XmlEscape::appendDigestForm(saida, a.value());
        saida += '"';
    }
    saida += '>';
}

// Reads the current element through to its end: its text (nested elements' texts included) and, into `forma`, its
// text form.
QString leElemento(Leitor& leitor, QString& forma) {
    const QXmlStreamReader& xml = leitor.xml;
    abreTag(forma, xml);
    QString texto;
    int nivel = 1;
    while (nivel > 0 && !xml.atEnd()) {
        switch (leitor.proximo()) {
        case QXmlStreamReader::StartElement:
            ++nivel;
            abreTag(forma, xml);
            break;
        case QXmlStreamReader::EndElement:
            --nivel;
            forma += QLatin1String("</");
            forma += xml.qualifiedName();
            forma += '>';
            break;
        case QXmlStreamReader::Characters:
            texto += xml.text();
            XmlEscape::appendDigestForm(forma, xml.text());
            break;
        default:
            break;
        }
    }
    return texto;
}

// First reading: refuses a DTD, checks that the whole document is well-formed, and keeps the header flag, the
// candidate declarant groups and the sizes of the candidate product lists.
bool leEstrutura(Leitor& leitor, const QStringList& nomesGrupo, const QStringList& nomesLista, Estrutura& e,
                 QString& erro) {
    QXmlStreamReader& xml = leitor.xml;
    int nivel = 0;
    QString listaAtual;
    while (!xml.atEnd()) {
        const auto token = leitor.proximo();
        if (token == QXmlStreamReader::DTD) {
            erro = mensagemDoctype();
            return false;
        }
        if (token == QXmlStreamReader::EndElement) {
            --nivel;
            if (nivel == 1)
                listaAtual.clear();
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        ++nivel;
        if (nivel == 3 && !listaAtual.isEmpty()) {
            ++e.listas[listaAtual];
            leitor.pulaElemento();
            --nivel;
            continue;
        }
        if (nivel != 2)
            continue;
        const QString nome = xml.name().toString();
        if (nome == QLatin1String("cabecalho")) {
            int sub = 0;
            while (!xml.atEnd()) {
                const auto t = leitor.proximo();
                if (t == QXmlStreamReader::StartElement) {
                    ++sub;
                    e.cabecalhoComFilhos = true;
                    if (sub == 1 && xml.name() == QLatin1String("verificador_integridade") && e.verificador.isEmpty()) {
                        e.verificador = leitor.textoDoElemento().trimmed();
                        --sub;
                    }
                } else if (t == QXmlStreamReader::EndElement) {
                    if (sub == 0)
                        break;
                    --sub;
                } else if (t == QXmlStreamReader::DTD) {
                    break;
                }
            }
            --nivel;
        } else if (nomesGrupo.contains(nome) && !e.grupos.contains(nome)) {
            QList<Filho>& filhos = e.grupos[nome];
            while (leitor.proximoInicio()) {
                Filho f;
                f.nome = xml.name().toString();
                f.texto = leitor.textoDoElemento();
                filhos << f;
            }
            --nivel;
        } else if (nomesLista.contains(nome) && !e.listas.contains(nome)) {
            e.listas[nome] = 0;
            listaAtual = nome;
        } else {
            leitor.pulaElemento();
            --nivel;
        }
    }
    if (xml.hasError()) {
        erro = erroDoLeitor(xml);
        return false;
    }
    return true;
}

struct RegistroDeclarante {
    QString cnpj;
    QString iest;
    QString nome;
};

// The declarant checks of the file's group against the register row; error lines through the report.
void validaDeclarante(TProcesso& processo, const QList<Filho>& grupo, const QStringList& nomesNome,
                      const RegistroDeclarante& cadastro) {
    auto erro = [&processo](const QString& texto) { ComandaProcesso(cpErro, processo, texto); };
    auto textoDe = [&](const QString& nome) -> const Filho* {
        for (const Filho& f : grupo)
            if (f.nome == nome)
                return &f;
        return nullptr;
    };
    // An alphanumeric CNPJ keeps its letters: digits and upper-case letters, zero-filled in front to 14.
    const Filho* cnpjArq = textoDe(QStringLiteral("CNPJ"));
    const QString cnpj = PadRight(RetornaSomenteDigitosELetras(cnpjArq ? cnpjArq->texto : QString(), 0), 14, '0');
    const Filho* iestArq = textoDe(QStringLiteral("IEST"));
    const QString iest = RetornaSomenteDigitos(iestArq ? iestArq->texto : QString());
    QString nome;
    bool achouNome = false;
    for (const QString& n : nomesNome) {
        const Filho* f = textoDe(n);
        if (f && !f->texto.trimmed().isEmpty()) {
            nome = f->texto.trimmed();
            achouNome = true;
            break;
        }
    }

    if (!achouNome) {
        erro(QStringLiteral("Tag identificadora do nome do declarante não encontrada ou grafada fora do padrão "
                            "esperado (xNome ou razaoSocial)"));
    } else if (cadastro.cnpj == cadastro.iest) {
        erro(QStringLiteral("CNPJ e IE-ST são iguais!"));
    } else if (cadastro.cnpj != cnpj) {
        erro(QStringLiteral("CNPJ do declarante indicado no cadastro (") + cadastro.cnpj +
             QStringLiteral(") é diferente do CNPJ informado em dados do declarante no arquivo-fonte xml (") + cnpj +
             ")!");
    }
    if (!iest.isEmpty()) {
        if (iest == QString(13, iest[0])) {
            erro(QStringLiteral("IE-ST do declarante indicada como replicação do dígito \"") + iest[0] + "\" (" + iest +
                 ")");
        } else if (!Empty(cadastro.iest) && cadastro.iest != iest) {
            erro(QStringLiteral("IE-ST do declarante informada no cadastro (") + cadastro.iest +
                 QStringLiteral(") é diferente da IE-ST informada em dados do declarante no arquivo-fonte xml (") +
                 iest + ")!");
        } else if (!ChecaInscQZ(iest)) {
            erro(QStringLiteral("IE-ST do declarante informada na Tag <dadosDeclarante> (") + iest +
                 QStringLiteral(") inválida quanto ao cálculo do DV!"));
        }
    }
    // Without a name element the file's name is empty, so it differs from the register's as well.
    if (cadastro.nome.toUpper() != nome.toUpper())
        erro(QStringLiteral("Nome do Declarante indicado no cadastro (") + cadastro.nome +
             QStringLiteral(") é diferente do informado em dados do declarante no arquivo-fonte xml (") + nome + ")!");
}

} // namespace

void FechamentoImportacaoXml(Context& ctx, Run& run) {
    run.cadencia.turno();
    DataSet& cad = ctx.dm->cdsDeclarantes;
    if (cad.isActive() && cad.currentRow() >= 0 && cad.state() == DataSet::State::Browse && cad.edit()) {
        cad.setValue(QStringLiteral("QT_ERROS"), qint64(run.Processo.erros));
        if (!cad.post())
            cad.cancel();
    }
    DataSet& dados = ctx.dm->cdsDados;
    if (dados.state() == DataSet::State::Insert || dados.state() == DataSet::State::Edit)
        dados.cancel();
    if (dados.hasIndex(QStringLiteral("indexChave")))
        dados.setIndexName(QStringLiteral("indexChave"));
    dados.first(); // orders the rows by the index
    // The grid gets the table back ordered, in one reset.
    dados.enableControls();
    run.cadencia.turno();
    ctx.usuario().progress(0, 0);
}

namespace {

ImportOutcome recusa(const QString& mensagem, UserPort::Icon icone = UserPort::Icon::Warning) {
    ImportOutcome r;
    r.mensagem = mensagem;
    r.icone = icone;
    return r;
}

ImportOutcome erroDeLeitura(const QString& erro) {
    ImportOutcome r = recusa(erro, UserPort::Icon::Error);
    r.erroLeitura = erro;
    return r;
}

// The first reading of the whole file: refuses a DTD, checks that the document is well-formed and learns its top
// level. False with `erro` (the reader's text, without line breaks) when the file cannot be read or parsed.
bool leEstruturaDoArquivo(const QString& arquivo, const QStringList& nomesGrupo, const QStringList& nomesLista,
                          Estrutura& estrutura, QString& erro) {
    Leitor leitor;
    if (!leitor.abre(arquivo, FonteTexto::Bloco, erro)) {
        erro = semQuebras(erro);
        return false;
    }
    if (!leEstrutura(leitor, nomesGrupo, nomesLista, estrutura, erro))
        return false;
    if (!leitor.fimAntes())
        return true;
    // A long stretch after the root element: read it again in one piece, so that it is judged as a whole.
    Leitor inteiro;
    if (!inteiro.abre(arquivo, 0, erro)) {
        erro = semQuebras(erro);
        return false;
    }
    estrutura = Estrutura();
    return leEstrutura(inteiro, nomesGrupo, nomesLista, estrutura, erro);
}

using Produto = ProdutoXml;

// The second reading: hands out the products of the product list one at a time. Parsing only.
class LeitorDeProdutos {
public:
    explicit LeitorDeProdutos(const DataSet& dados) : m_dados(dados) {}

    // Opens the file and moves to the product list `nomeLista`. False with `erro` when the file cannot be opened.
    bool abre(const QString& arquivo, const QString& nomeLista, QString& erro) {
        if (!m_leitor.abre(arquivo, FonteTexto::Bloco, erro)) {
            erro = semQuebras(erro);
            return false;
        }
        m_leitor.proximoInicio(); // the root
        while (!m_naLista && m_leitor.proximoInicio()) {
            if (m_leitor.xml.name() == nomeLista)
                m_naLista = true;
            else
                m_leitor.pulaElemento();
        }
        return true;
    }

    // The next product into `p` (its storage reused); false at the end of the list.
    bool proximo(Produto& p) {
        if (!m_naLista || !m_leitor.proximoInicio())
            return false;
        const QXmlStreamReader& xml = m_leitor.xml;
        p.nome = xml.name().toString();
        m_forma.clear();
        abreTag(m_forma, xml);
        p.filhos.clear();
        while (m_leitor.proximoInicio()) {
            Filho f;
            f.nome = xml.name().toString();
            f.texto = leElemento(m_leitor, m_forma);
            campoDaTag(f);
            p.filhos.push_back(std::move(f));
        }
        m_forma += QLatin1String("</");
        m_forma += p.nome;
        m_forma += '>';
        p.forma = m_forma.toUtf8();
        return true;
    }

    // The reader's text when the document broke off, "" when it did not.
    QString erro() const { return m_leitor.xml.hasError() ? erroDoLeitor(m_leitor.xml) : QString(); }

private:
    // The field of each tag name, looked up once per run rather than once per value.
    void campoDaTag(Filho& f) {
        auto it = m_camposDasTags.constFind(f.nome);
        if (it == m_camposDasTags.constEnd()) {
            const QString campo = f.nome.toUpper();
            it = m_camposDasTags.insert(f.nome, {campo, m_dados.fieldIndex(campo)});
        }
        f.campo = it->first;
        f.indice = it->second;
    }

    const DataSet& m_dados;
    QString m_forma;
    Leitor m_leitor;
    bool m_naLista = false;
    QHash<QString, std::pair<QString, int>> m_camposDasTags;
};

// The product loop: reads, shows progress, polls Esc and stores each product. The reader's text when the
// document broke off, "" otherwise; `cancelado` tells that the user stopped the run.
QString importaProdutos(Context& ctx, Run& run, LeitorDeProdutos& leitor, int totalProdutos, bool& cancelado) {
    DataSet& dados = ctx.dm->cdsDados;
    GravacaoProdutosXml gravacao;
    gravacao.vistos.reserve(totalProdutos);
    gravacao.indiceMd5 = dados.fieldIndex(QStringLiteral("CD_MD5"));
    int numero = 0;
    Produto produto;
    cancelado = false;
    while (leitor.proximo(produto)) {
        ++numero;
        run.cadencia.progresso(numero, totalProdutos);
        if (InterrompeSePedido(run)) {
            cancelado = true;
            break;
        }
        if (GravaProdutoXml(ctx, run, produto, numero, gravacao, false) == DestinoProduto::Pare)
            break;
    }
    run.cadencia.mostraUltimo();
    return cancelado ? QString() : leitor.erro();
}

// The declarant group: the first accepted name whose element has children; nullptr when none has.
const QList<Filho>* grupoDeclarante(const Estrutura& estrutura, const QStringList& nomesGrupo) {
    for (const QString& n : nomesGrupo) {
        const auto it = estrutura.grupos.constFind(n);
        if (it != estrutura.grupos.constEnd() && !it->isEmpty())
            return &*it;
    }
    return nullptr;
}

// The product list: the first accepted name whose element has children, with their count; "" when none has.
QString listaProdutos(const Estrutura& estrutura, const QStringList& nomesLista, int& total) {
    for (const QString& n : nomesLista) {
        if (estrutura.listas.value(n) > 0) {
            total = estrutura.listas.value(n);
            return n;
        }
    }
    total = 0;
    return QString();
}

// The refusal of a document whose declarant group or product list is missing or short, "" when both stand.
QString recusaEstrutura(const QList<Filho>* grupo, const QString& nomeLista, bool& mostraLista) {
    mostraLista = false;
    if (!grupo)
        return QStringLiteral("Elemento <dadosDeclarante> não localizado no xml-fonte ou grafado em desacordo com o "
                              "padrão esperado: <dadosDeclarante>");
    if (grupo->size() < 3) {
        QString informado;
        for (const Filho& f : *grupo)
            informado += "<" + f.nome + ">" + " - " + f.texto + "\n";
        return QStringLiteral("Esperada uma quantidade mínima de 3 elementos para o grupo de tags \"nomeDeclarante\" "
                              "como identificadores dos campos:\n<CNPJ>\n<IEST> (inscrição ST QZ)\n<xNome> ou "
                              "<razaoSocial>\n\n\n\nInformado:\n") +
               informado;
    }
    if (nomeLista.isEmpty()) {
        mostraLista = true;
        return QStringLiteral(
            "Elemento <listaProdutos> não encontrado ou não contém dados!\n\nO grupo de elementos denominado "
            "<listaProdutos> é esperado no contexto do arquivo xml. Certifique-se de tê-lo criado, se sua grafia "
            "corresponde a indicada como <listaProdutos> e se o mesmo contém a lista de \"tags\" pertinentes aos itens "
            "dos produtos denominada de <produto>.\n\nClique botão direito sobre o icone da seta azul mostrada acima e "
            "selecione a opção \"2 - Exemplo de arquivo-fonte para o formato selecionado\".");
    }
    return QString();
}

// The expat readings: the usual path. What they cannot judge exactly as the stream reader would (a document they
// find broken, or refused by a bound, a name with a namespace prefix, a namespace declared inside the products, a
// UTF-16 text) is handed back, and the stream reader reads the file instead, so that its messages stay the same.

// How the file is read: the same encoding FonteTexto decodes it in; nullptr for UTF-16, which only the stream
// reader takes.
const char* codificacaoExpat(const QString& caminho) {
    QFile f(caminho);
    if (!f.open(QIODevice::ReadOnly))
        return nullptr;
    switch (codificacaoDe(f.peek(200))) {
    case Codificacao::Windows1252:
        return ExpatSingleByteEncoding(f);
    case Codificacao::Utf8ComBom:
    case Codificacao::Utf8:
        return "UTF-8";
    case Codificacao::Utf16:
        break;
    }
    return nullptr;
}

// Feeds the whole file to `analisador` in blocks, calling `entreBlocos` between them (the first reading keeps the
// window alive there).
// False when the file cannot be read or the parser failed or was stopped.
template <typename EntreBlocos>
bool alimenta(ExpatParser& analisador, const QString& caminho, EntreBlocos entreBlocos) {
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly))
        return false;
    // A small file is read in one block of its own size.
    QByteArray bloco(qsizetype(qMin<qint64>(FonteTexto::Bloco, arquivo.size() + 1)), Qt::Uninitialized);
    for (;;) {
        const qint64 lidos = arquivo.read(bloco.data(), bloco.size());
        if (lidos < 0)
            return false;
        if (!analisador.parse(QByteArrayView(bloco.constData(), lidos), lidos == 0))
            return false;
        if (lidos == 0)
            return true;
        entreBlocos();
    }
}

bool comPrefixo(const XML_Char* nome) {
    return std::strchr(nome, ':') != nullptr;
}

// A start tag the expat readings hand back to the stream reader: a prefixed name or attribute, a namespace declared
// below the root's children, more depth or attributes than the bounds allow.
bool paraOLeitorDeFluxo(const XML_Char* nome, const XML_Char** atributos, int nivel) {
    int n = 0;
    for (; atributos[n]; n += 2)
        if (comPrefixo(atributos[n]) || (nivel >= 3 && std::strcmp(atributos[n], "xmlns") == 0))
            return true;
    return nivel > XmlLimits::MaxDepth || n / 2 > XmlLimits::MaxAttributes || comPrefixo(nome);
}

// The first reading by expat: the same structure leEstrutura learns.
struct VarreduraExpat {
    VarreduraExpat(const QStringList& grupo, const QStringList& lista, Estrutura& estrutura)
        : nomesGrupo(grupo), nomesLista(lista), e(estrutura) {}
    const QStringList& nomesGrupo;
    const QStringList& nomesLista;
    Estrutura& e;
    ExpatParser* analisador = nullptr;
    bool devolve = false; // for the stream reader to judge
    int nivel = 0;
    enum class Modo { Nenhum, Cabecalho, Grupo, Lista } modo = Modo::Nenhum;
    QList<Filho>* filhos = nullptr;
    int* contagem = nullptr;
    Estrutura::Fatias* fatias = nullptr;
    bool noVerificador = false;
    bool comTexto = false; // the text handler is set
    QByteArray texto;      // of the verificador or of the group's current child

    void recusa() {
        devolve = true;
        analisador->stop();
    }
};

void XMLCALL varreduraTexto(void* dados, const XML_Char* s, int n);

// Text is wanted only inside the declarant group and the header's integrity value; elsewhere (the products, most of
// the file) expat is given no text handler, which spares it handing over every stretch of text it reads.
void ajustaTexto(VarreduraExpat* v) {
    const bool quer = v->noVerificador || v->modo == VarreduraExpat::Modo::Grupo;
    if (quer != v->comTexto) {
        v->comTexto = quer;
        XML_SetCharacterDataHandler(v->analisador->parser(), quer ? varreduraTexto : nullptr);
    }
}

void XMLCALL varreduraInicio(void* dados, const XML_Char* nome, const XML_Char** atributos) {
    auto* v = ExpatParser::context<VarreduraExpat>(dados);
    ++v->nivel;
    if (paraOLeitorDeFluxo(nome, atributos, v->nivel))
        return v->recusa();
    Estrutura& e = v->e;
    if (v->nivel == 2) {
        const QString n2 = QString::fromUtf8(nome);
        v->modo = VarreduraExpat::Modo::Nenhum;
        if (n2 == QLatin1String("cabecalho")) {
            v->modo = VarreduraExpat::Modo::Cabecalho;
        } else if (v->nomesGrupo.contains(n2) && !e.grupos.contains(n2)) {
            v->modo = VarreduraExpat::Modo::Grupo;
            v->filhos = &e.grupos[n2];
        } else if (v->nomesLista.contains(n2) && !e.listas.contains(n2)) {
            v->modo = VarreduraExpat::Modo::Lista;
            v->contagem = &e.listas[n2];
            *v->contagem = 0;
            v->fatias = &e.fatias[n2];
        }
    } else if (v->nivel == 3) {
        switch (v->modo) {
        case VarreduraExpat::Modo::Cabecalho:
            e.cabecalhoComFilhos = true;
            if (e.verificador.isEmpty() && std::strcmp(nome, "verificador_integridade") == 0) {
                v->noVerificador = true;
                v->texto.clear();
            }
            break;
        case VarreduraExpat::Modo::Grupo:
            v->filhos->append(Filho{QString::fromUtf8(nome), QString(), QString(), -1});
            v->texto.clear();
            break;
        case VarreduraExpat::Modo::Lista:
            if (*v->contagem % ProdutosPorFatia == 0)
                v->fatias->inicios.push_back(XML_GetCurrentByteIndex(v->analisador->parser()));
            ++*v->contagem;
            break;
        case VarreduraExpat::Modo::Nenhum:
            break;
        }
    }
    ajustaTexto(v);
}

void XMLCALL varreduraFim(void* dados, const XML_Char*) {
    auto* v = ExpatParser::context<VarreduraExpat>(dados);
    if (v->nivel == 3) {
        if (v->noVerificador) {
            v->e.verificador = QString::fromUtf8(v->texto).trimmed();
            v->noVerificador = false;
        } else if (v->modo == VarreduraExpat::Modo::Grupo) {
            v->filhos->last().texto = QString::fromUtf8(v->texto);
        }
    } else if (v->nivel == 2) {
        if (v->modo == VarreduraExpat::Modo::Lista)
            v->fatias->fim = XML_GetCurrentByteIndex(v->analisador->parser());
        v->modo = VarreduraExpat::Modo::Nenhum;
    }
    --v->nivel;
    ajustaTexto(v);
}

void XMLCALL varreduraTexto(void* dados, const XML_Char* s, int n) {
    auto* v = ExpatParser::context<VarreduraExpat>(dados);
    if (v->nivel >= 3 && (v->noVerificador || v->modo == VarreduraExpat::Modo::Grupo))
        v->texto.append(s, n);
}

// The first reading by expat; false when the stream reader must read the file instead.
bool leEstruturaExpat(const QString& arquivo, const char* codificacao, const QStringList& nomesGrupo,
                      const QStringList& nomesLista, Estrutura& estrutura, Cadencia& cadencia) {
    VarreduraExpat v(nomesGrupo, nomesLista, estrutura);
    ExpatParser analisador(codificacao, &v);
    v.analisador = &analisador;
    XML_SetElementHandler(analisador.parser(), varreduraInicio, varreduraFim); // text: see ajustaTexto
    return alimenta(analisador, arquivo, [&cadencia] { cadencia.turno(); }) && !v.devolve;
}

// The first reading spread over threads (LeituraEmPedacos.h): the product list's pieces are read by workers, which
// count its products and mark where each starts, while this thread reads the rest of the file with VarreduraExpat.
// When every piece and the rest read cleanly, the structure is what a reading from start to end learns.

// The first reading with the product list read by workers; false when the file is to be read from start to end
// instead (`estrutura` then holds nothing to keep). On the run's thread `cadencia` keeps the window alive; without it
// (a reading ahead, on a thread of its own) `parar` ends the reading early.
bool leEstruturaEmParalelo(const QString& caminho, const char* codificacao, const QStringList& nomesGrupo,
                           const QStringList& nomesLista, Estrutura& estrutura, Cadencia* cadencia,
                           const std::atomic<bool>* parar = nullptr) {
    LeituraEmPedacos como;
    como.codificacao = codificacao;
    como.nomesLista = nomesLista;
    como.trabalhadores = qMin(QThread::idealThreadCount() - 1, 6);
    como.recusaInicio = paraOLeitorDeFluxo;
    como.marcaProdutos = true;
    como.cadencia = cadencia;
    como.parar = parar;
    VarreduraExpat v(nomesGrupo, nomesLista, estrutura);
    const auto leResto = [&](QFile& arquivo, const TrechosDoArquivo& trechos) {
        ExpatParser analisador(codificacao, &v);
        v.analisador = &analisador;
        XML_SetElementHandler(analisador.parser(), varreduraInicio, varreduraFim); // text: see ajustaTexto
        return AlimentaTrechos(analisador, arquivo, trechos,
                               [cadencia] {
                                   if (cadencia)
                                       cadencia->turno();
                               }) &&
               !v.devolve;
    };
    ListaEmPedacos lista;
    if (!LeListaEmPedacos(caminho, como, leResto, lista))
        return false;
    const QString nome = QString::fromUtf8(lista.nome);
    if (estrutura.listas.size() != 1 || !estrutura.listas.contains(nome))
        return false;
    Estrutura::Fatias& fatias = estrutura.fatias[nome];
    fatias.inicios.clear();
    qint64 total = 0;
    for (const PedacoDeLista& p : lista.pedacos)
        for (const qint64 produto : p.produtos)
            if (total++ % ProdutosPorFatia == 0)
                fatias.inicios.push_back(produto);
    if (total > std::numeric_limits<int>::max())
        return false;
    estrutura.listas[nome] = int(total);
    fatias.fim = lista.fim;
    return true;
}

// The second reading by expat, spread over threads as ExameDeProdutos.h tells. The first reading marked where every
// ProdutosPorFatia-th product of the list starts: each stretch between two marks is read by a worker with a parser
// of its own, the stretch wrapped in an element of its own, and its products are digested and checked there.

// What the workers share, all of it made before they start and only read while they run.
struct Fatiamento {
    QString arquivo;
    const char* codificacao = nullptr;
    const Estrutura::Fatias* fatias = nullptr;
    int totalProdutos = 0;
    const TagsDeProdutoXml* tags = nullptr;
    QList<FieldDef> campos;
    int indiceMd5 = -1;
    int separadorDecimais = 1;
};

// Reads stretch `lote->ordem` of the file into the batch; false when it does not hold the products the first
// reading counted there.
bool leFatia(const Fatiamento& f, QFile& arquivo, QByteArray& bytes, LeituraDeProdutos& leitura, LoteDeProdutos* lote) {
    const size_t k = size_t(lote->ordem);
    const qint64 inicio = f.fatias->inicios[k];
    const qint64 fim = k + 1 < f.fatias->inicios.size() ? f.fatias->inicios[k + 1] : f.fatias->fim;
    const qint64 esperados = qMin<qint64>(ProdutosPorFatia, f.totalProdutos - qint64(k) * ProdutosPorFatia);
    if (fim < inicio || !arquivo.seek(inicio))
        return false;
    bytes.resize(fim - inicio);
    if (arquivo.read(bytes.data(), bytes.size()) != bytes.size())
        return false;
    ExpatParser analisador(f.codificacao, &leitura);
    leitura.comeca(analisador, lote, 1); // the wrapper of the stretch stands for the list (2), its products are 3
    const bool lido =
        analisador.parse("<_>", false) && analisador.parse(bytes, false) && analisador.parse("</_>", true);
    return lido && qint64(lote->usados) == esperados;
}

// A worker's work: stretch after stretch read, its products digested and checked over the worker's own table of the
// price table's fields and its own report, until there are no more stretches.
void examinaProdutos(const Context& ctx, const Fatiamento& f, EsteiraDeLotes& esteira) {
    ExaminadorDeProdutos exame(f.campos, f.separadorDecimais);
    QFile arquivo(f.arquivo);
    const bool aberto = arquivo.open(QIODevice::ReadOnly);
    QByteArray bytes;
    LeituraDeProdutos leitura(*f.tags);
    while (LoteDeProdutos* lote = esteira.aLer()) {
        lote->falho = !aberto || !leFatia(f, arquivo, bytes, leitura, lote);
        if (lote->falho)
            lote->usados = 0;
        exame.examina(ctx, *lote, int(lote->ordem) * ProdutosPorFatia + 1, f.indiceMd5, false);
        esteira.examinado(lote);
    }
}

// The text of the parser where the document breaks off, read whole on this thread: for a file that changed after
// the first reading, which its stretches no longer match.
QString erroDoDocumento(const QString& arquivo, const char* codificacao) {
    ExpatParser analisador(codificacao, nullptr);
    if (alimenta(analisador, arquivo, [] {}) || analisador.stopped())
        return QStringLiteral("O arquivo-fonte foi alterado durante a importação.");
    return analisador.error();
}

// The product loop over the second reading by expat: shows progress, polls Esc and stores each product in the
// order of the file, turning the event loop while it waits for the workers. The parser's text when the document
// broke off, "" otherwise; `cancelado` tells that the user stopped the run.
QString importaProdutosExpat(Context& ctx, Run& run, const QString& arquivo, const char* codificacao,
                             const Estrutura::Fatias& fatias, int totalProdutos, bool& cancelado) {
    DataSet& dados = ctx.dm->cdsDados;
    GravacaoProdutosXml gravacao;
    gravacao.vistos.reserve(totalProdutos);
    gravacao.indiceMd5 = dados.fieldIndex(QStringLiteral("CD_MD5"));
    PreparaGravaValorCampoConcorrente(ctx);
    const TagsDeProdutoXml tags(dados);
    const Fatiamento f{
        arquivo, codificacao, &fatias, totalProdutos, &tags, dados.fields(), gravacao.indiceMd5, run.SeparadorDecimais};
    const qint64 quantas = qint64(fatias.inicios.size());
    // A worker for every 16 stretches, up to the processors left beside this thread: a short list is not worth
    // the memory each thread's allocations set aside.
    const int trabalhadores =
        int(qBound<qint64>(1, qMin<qint64>(QThread::idealThreadCount() - 1, 6), (quantas + 15) / 16));
    // One batch per worker and two more, one being stored and one ready: more batches ahead hold more products
    // in memory without making the import faster.
    EsteiraDeLotes esteira(trabalhadores + 2, quantas);
    // However this loop ends, the workers are stopped and waited for before what they use goes.
    struct Trabalhadores {
        EsteiraDeLotes& esteira;
        std::vector<std::thread> lista;
        ~Trabalhadores() {
            esteira.para();
            for (std::thread& t : lista)
                t.join();
        }
    } threads{esteira, {}};
    for (int i = 0; i < trabalhadores; ++i)
        threads.lista.emplace_back([&] { examinaProdutos(ctx, f, esteira); });
    int numero = 0;
    bool parou = false;   // stopped here
    bool quebrou = false; // a stretch did not read
    cancelado = false;
    while (LoteDeProdutos* lote = esteira.proximo(run.cadencia)) {
        for (size_t k = 0; k < lote->usados && !parou; ++k) {
            ++numero;
            run.cadencia.progresso(numero, totalProdutos);
            if (InterrompeSePedido(run)) {
                cancelado = true;
                parou = true;
            } else if (GravaProdutoExaminado(ctx, run, lote->produtos[k], lote->exames[k], numero, gravacao, false) ==
                       DestinoProduto::Pare) {
                parou = true;
            }
        }
        quebrou = lote->falho;
        esteira.devolve(lote);
        if (parou || quebrou)
            break;
        run.cadencia.turno();
    }
    esteira.para();
    run.cadencia.mostraUltimo();
    if (parou)
        return QString();
    return quebrou ? erroDoDocumento(arquivo, codificacao) : QString();
}

} // namespace

QString MensagemArquivoDeMidia() {
    return QStringLiteral("O arquivo selecionado não corresponde a um tipo de fonte para importação de dados gerados "
                          "sob as orientações do Manual mas sim a um arquivo de mídia gerado para o propósito de "
                          "transmissão que provavelmente fora movido inadvertidamente para a pasta "
                          "<..\\\\Arquivos_Importacao>.\n\nAo prosseguir a aplicação importará eventuais dados já "
                          "salvos por ocasião da última importação.");
}

struct LeituraAntecipadaXml::Estado {
    QStringList nomesGrupo;
    QStringList nomesLista;
    // What the reading learnt: the encoding (nullptr for the stream reader) and, when `lido`, the structure.
    struct Lida {
        const char* codificacao = nullptr;
        bool lido = false;
        Estrutura estrutura;
    };
    std::optional<LeituraAntecipada<Lida>> leitura; // last: it stops before the names it reads go
};

LeituraAntecipadaXml::LeituraAntecipadaXml(const Context& ctx, const QString& arquivo)
    : m_estado(std::make_unique<Estado>()) {
    Estado& e = *m_estado;
    e.nomesGrupo = NomesPossiveis(ctx.nodeTagDadosDeclarantePossiveis);
    e.nomesLista = NomesPossiveis(ctx.nodeTagListaProdutosPossiveis);
    e.leitura.emplace(arquivo, [&e, arquivo](const std::atomic<bool>& parar) {
        Estado::Lida l;
        l.codificacao = codificacaoExpat(arquivo);
        l.lido = l.codificacao && leEstruturaEmParalelo(arquivo, l.codificacao, e.nomesGrupo, e.nomesLista, l.estrutura,
                                                        nullptr, &parar);
        return l;
    });
}

LeituraAntecipadaXml::~LeituraAntecipadaXml() = default;

namespace {

// What a reading ahead learnt of `arquivo`, waited for with the window alive: true with the encoding and, when
// `lido`, the structure, when it read this very file, unchanged since, with these catalog names.
bool tomaAntecipada(LeituraAntecipadaXml* antecipada, const QString& arquivo, const QStringList& nomesGrupo,
                    const QStringList& nomesLista, Cadencia& cadencia, const char*& codificacao, bool& lido,
                    Estrutura& estrutura) {
    if (!antecipada)
        return false;
    LeituraAntecipadaXml::Estado& e = antecipada->estado();
    if (e.leitura->arquivo() != arquivo || e.nomesGrupo != nomesGrupo || e.nomesLista != nomesLista)
        return false;
    LeituraAntecipadaXml::Estado::Lida* l = e.leitura->toma(cadencia);
    if (!l)
        return false;
    codificacao = l->codificacao;
    lido = l->lido;
    if (lido)
        estrutura = std::move(l->estrutura);
    return true;
}

} // namespace

ImportOutcome ImportaTabelasDoXml(Context& ctx, Run& run, const QString& ArquivoFonte,
                                  LeituraAntecipadaXml* antecipada) {
    const qint64 tamanho = xFileSize(ArquivoFonte);
    if (tamanho <= 0)
        return {};

    // First reading: the whole document checked, its top level learnt.
    ctx.usuario().status(QStringLiteral("Carregando arquivo ") + ArquivoFonte + "...");
    const QStringList nomesGrupo = NomesPossiveis(ctx.nodeTagDadosDeclarantePossiveis);
    const QStringList nomesNome = NomesPossiveis(ctx.nodeTagNomesDeclarantePossiveis);
    const QStringList nomesLista = NomesPossiveis(ctx.nodeTagListaProdutosPossiveis);
    Estrutura estrutura;
    QString erro;
    // The structure from a reading ahead of this file, when there was one; otherwise read here.
    const char* codificacao = nullptr;
    bool porExpat = false;
    if (!tomaAntecipada(antecipada, ArquivoFonte, nomesGrupo, nomesLista, run.cadencia, codificacao, porExpat,
                        estrutura)) {
        codificacao = codificacaoExpat(ArquivoFonte);
        run.cadencia.turno();
        porExpat = codificacao &&
                   leEstruturaEmParalelo(ArquivoFonte, codificacao, nomesGrupo, nomesLista, estrutura, &run.cadencia);
    }
    if (codificacao && !porExpat) {
        estrutura = Estrutura();
        porExpat = leEstruturaExpat(ArquivoFonte, codificacao, nomesGrupo, nomesLista, estrutura, run.cadencia);
    }
    if (!porExpat)
        estrutura = Estrutura();
    const bool bemFormado = porExpat || leEstruturaDoArquivo(ArquivoFonte, nomesGrupo, nomesLista, estrutura, erro);
    ctx.usuario().status({});
    if (!bemFormado)
        return erroDeLeitura(erro);
    if (estrutura.cabecalhoComFilhos && !estrutura.verificador.isEmpty())
        return recusa(MensagemArquivoDeMidia());

    // Preparation.
    ctx.ConsiderarProcedimentoDados = false;
    RetornaParametrosCadastro(ctx, ctx.ParametrosCadastro);
    GeraNomesDestinoXml(ctx, ctx.ArquivoDeOrigemDosDadosSelecionado);
    DataSet& dados = ctx.dm->cdsDados;
    dados.disableControls();
    const DataSet& cad = ctx.dm->cdsDeclarantes;
    const RegistroDeclarante cadastro{cad.text(QStringLiteral("CNPJ")), cad.text(QStringLiteral("IEST")),
                                      cad.text(QStringLiteral("XNOME"))};

    // Declarant group and product list.
    const QList<Filho>* grupo = grupoDeclarante(estrutura, nomesGrupo);
    int totalProdutos = 0;
    const QString nomeLista = listaProdutos(estrutura, nomesLista, totalProdutos);
    ImportOutcome r;
    r.mensagem = recusaEstrutura(grupo, nomeLista, r.mostraListaDeclarantes);
    if (!r.mensagem.isEmpty()) {
        FechamentoImportacaoXml(ctx, run);
        return r;
    }
    validaDeclarante(run.Processo, *grupo, nomesNome, cadastro);
    if (run.Processo.erros > 0) {
        FechamentoImportacaoXml(ctx, run);
        return {};
    }

    // Product loop, second reading of the same text.
    dados.emptyDataSet([&run] { run.cadencia.turno(); });
    dados.reserveRows(totalProdutos);
    ctx.usuario().status(QStringLiteral("Importando dados de ") + ctx.DirImportacao + "/" +
                         ctx.ArquivoDeOrigemDosDadosSelecionado + "...");
    ctx.usuario().progress(0, totalProdutos);
    bool cancelado = false;
    if (porExpat) {
        r.erroLeitura = importaProdutosExpat(ctx, run, ArquivoFonte, codificacao, estrutura.fatias.value(nomeLista),
                                             totalProdutos, cancelado);
    } else {
        LeitorDeProdutos leitor(dados);
        if (!leitor.abre(ArquivoFonte, nomeLista, erro)) {
            FechamentoImportacaoXml(ctx, run);
            return erroDeLeitura(erro);
        }
        r.erroLeitura = importaProdutos(ctx, run, leitor, totalProdutos, cancelado);
    }
    FechamentoImportacaoXml(ctx, run);
    r.sucesso = run.Processo.erros == 0 && !cancelado && !run.Processo.interrompido;
    return r;
}

ImportOutcome ImportadorXml::importa(Context& ctx, Run& run, const QString& arquivo) {
    return ImportaTabelasDoXml(ctx, run, arquivo, m_antecipada.get());
}

void ImportadorXml::antecipaLeitura(const Context& ctx, const QString& arquivo) {
    m_antecipada.reset();
    if (xFileSize(arquivo) > 0)
        m_antecipada = std::make_unique<LeituraAntecipadaXml>(ctx, arquivo);
}
