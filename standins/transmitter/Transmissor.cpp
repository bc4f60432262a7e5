/*
 * Accepts a transmission file by reading it within a size limit, parsing it with expat to check
 * its element structure and fetch the three receipt values, and recomputing the integrity digest
 * over the raw bytes to compare with the declared one. Two passes find the header: expat judges
 * structure and content, while a byte search gives the offsets that the digest and the stamping
 * need, and both must agree before the file is touched. A protocol number comes from the shared
 * numerator only after every check has passed. The stamped file replaces the old one through
 * QSaveFile.
 */
#include "Transmissor.h"

#include "NumeradorProtocolo.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <expat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <utility>

namespace {

// The header must contain this exact line, with CR LF on both sides; the digest line is expected
// right after it.
const QByteArray kLinhaComplemento = QByteArrayLiteral("\r\n<complemento></complemento>\r\n");
const QByteArray kAbreVerificador = QByteArrayLiteral("<verificador_integridade>");
const QByteArray kFechaVerificador = QByteArrayLiteral("</verificador_integridade>\r\n");
// Forty hexadecimal digits, the length of a SHA-1 digest.
constexpr qsizetype kDigitosVerificador = 40;

// Order shared by every per-field array below: index 0 is data, 1 is hora, 2 is numero.
const std::array<const char*, 3> kCamposProtocolo = {"data", "hora", "numero"};

// A half-open byte range [inicio, fim) of the file; an empty one has inicio equal to fim.
struct Trecho {
    qsizetype inicio = 0;
    qsizetype fim = 0; // one past the last byte
};

// Where the header's pieces lie in the file's bytes.
struct Cabecalho {
    Trecho linhaVerificador;
    std::array<Trecho, 3> valoresProtocolo; // the text between <data> and </data>, and so on
    QByteArray verificadorDeclarado;
};

// Works on raw bytes, not on parsed XML: finds the first </cabecalho>, the complemento line before
// it, the verificador line right after that line, and the protocolo element lying before the
// complemento, then records where each receipt value sits. Each piece that is missing or out of
// place fails with its own reason.
bool localizaCabecalho(const QByteArray& bytes, Cabecalho* cabecalho, QString* motivo) {
    const qsizetype fimCabecalho = bytes.indexOf("</cabecalho>");
    if (fimCabecalho < 0) {
        *motivo = QStringLiteral("cabeçalho não encontrado");
        return false;
    }

    const qsizetype complemento = bytes.indexOf(kLinhaComplemento);
    if (complemento < 0 || complemento > fimCabecalho) {
        *motivo = QStringLiteral("linha <complemento></complemento> não encontrada no cabeçalho");
        return false;
    }
    const qsizetype inicioLinha = complemento + kLinhaComplemento.size();
    const qsizetype inicioValor = inicioLinha + kAbreVerificador.size();
    const qsizetype fimValor = inicioValor + kDigitosVerificador;
    // The verificador line must start right after the complemento line and close exactly 40 bytes
    // after its opening tag; those 40 bytes are not checked here to be hexadecimal.
    if (bytes.mid(inicioLinha, kAbreVerificador.size()) != kAbreVerificador ||
        bytes.mid(fimValor, kFechaVerificador.size()) != kFechaVerificador) {
        *motivo = QStringLiteral("linha do verificador_integridade (40 dígitos hexadecimais) não encontrada após "
                                 "<complemento></complemento>");
        return false;
    }
    // The omitted range runs from the opening tag through the closing CR LF, so the digest skips
    // the whole line.
    cabecalho->linhaVerificador = {inicioLinha, fimValor + kFechaVerificador.size()};
    cabecalho->verificadorDeclarado = bytes.mid(inicioValor, kDigitosVerificador);

    const qsizetype abreProtocolo = bytes.indexOf("<protocolo>");
    // The closing tag is searched only after the opening one, and the whole element must end
    // before the complemento line.
    const qsizetype fechaProtocolo = abreProtocolo < 0 ? -1 : bytes.indexOf("</protocolo>", abreProtocolo);
    if (abreProtocolo < 0 || fechaProtocolo < 0 || fechaProtocolo > complemento) {
        *motivo = QStringLiteral("elemento protocolo não encontrado no cabeçalho");
        return false;
    }
    for (size_t i = 0; i < kCamposProtocolo.size(); ++i) {
        const QByteArray abre = QByteArray("<") + kCamposProtocolo[i] + '>';
        const QByteArray fecha = QByteArray("</") + kCamposProtocolo[i] + '>';
        // Each field is searched from the start of protocolo, so the first such tag after it is
        // taken, and it must close before </protocolo>.
        const qsizetype inicio = bytes.indexOf(abre, abreProtocolo);
        const qsizetype fim = inicio < 0 ? -1 : bytes.indexOf(fecha, inicio + abre.size());
        if (inicio < 0 || fim < 0 || fim > fechaProtocolo) {
            *motivo =
                QStringLiteral("protocolo/%1 não encontrado no cabeçalho").arg(QLatin1String(kCamposProtocolo[i]));
            return false;
        }
        // The value range lies between the tags: for "<data></data>" starting at byte 100, inicio
        // and fim are both 106.
        cabecalho->valoresProtocolo[i] = {inicio + abre.size(), fim};
    }
    return true;
}

// What the XML parser saw of the file.
struct Leitura {
    // Counts of elements at their expected paths; leXml requires each of them to be exactly one.
    int cabecalhos = 0;
    int dados = 0;
    int verificadores = 0;
    std::array<int, 3> camposProtocolo = {0, 0, 0};
    // Text gathered inside each receipt element, as the parser decoded it.
    std::array<QString, 3> valoresProtocolo;
};

// What the handlers follow while expat reads the file.
struct Analise {
    XML_Parser parser = nullptr;
    Leitura* leitura = nullptr;
    QString motivo; // set when a handler refuses the file
    // Depth of the element being handled: 1 for the root, 2 for its children, and so on.
    int profundidade = 0;
    bool noCabecalho = false; // arquivo/cabecalho open
    bool noProtocolo = false; // arquivo/cabecalho/protocolo open
    int campo = -1;           // the receipt value arquivo/cabecalho/protocolo/<campo> open, with all inside it
    QByteArray texto;         // its text, as UTF-8

    // Stops the parse without resume, so XML_Parse returns an error and leXml reports this reason
    // instead of expat's message.
    void recusa(const QString& texto) {
        motivo = texto;
        XML_StopParser(parser, XML_FALSE);
    }
};

void XMLCALL aoTexto(void* dados, const XML_Char* s, int tamanho) {
    auto& a = *static_cast<Analise*>(dados);
    // Text anywhere inside data, hora or numero (also inside a child element) counts as a receipt value.
    if (a.campo >= 0)
        a.texto.append(s, tamanho);
}

void XMLCALL aoIniciar(void* dados, const XML_Char* nome, const XML_Char**) {
    auto& a = *static_cast<Analise*>(dados);
    Leitura& l = *a.leitura;
    ++a.profundidade;
    // Inside a receipt value, nested elements only move the depth, so they are neither counted nor
    // able to open another value.
    if (a.campo >= 0)
        return;
    const auto igual = [nome](const char* literal) { return std::strcmp(nome, literal) == 0; };
    switch (a.profundidade) {
    case 1:
        if (!igual("arquivo"))
            a.recusa(QStringLiteral("elemento raiz <%1> em vez de <arquivo>").arg(QString::fromUtf8(nome)));
        break;
    case 2:
        // The header flag lets verificador and protocolo be counted at depth 3, and the protocolo
        // flag lets the values be counted at depth 4; elements elsewhere are not counted.
        if (igual("cabecalho")) {
            ++l.cabecalhos;
            a.noCabecalho = true;
        } else if (igual("dados")) {
            ++l.dados;
        }
        break;
    case 3:
        if (a.noCabecalho && igual("verificador_integridade")) {
            ++l.verificadores;
        } else if (a.noCabecalho && igual("protocolo")) {
            a.noProtocolo = true;
        }
        break;
    case 4:
        for (size_t i = 0; a.noProtocolo && i < kCamposProtocolo.size(); ++i) {
            if (igual(kCamposProtocolo[i])) {
                ++l.camposProtocolo[i];
                a.campo = int(i);
                a.texto.clear();
                // The text handler is installed only while a value is open, so expat hands over no
                // other character data.
                XML_SetCharacterDataHandler(a.parser, aoTexto);
            }
        }
        break;
    default:
        break;
    }
}

void XMLCALL aoFechar(void* dados, const XML_Char*) {
    auto& a = *static_cast<Analise*>(dados);
    if (a.profundidade == 4 && a.campo >= 0) {
        // Appended rather than assigned; a repeated element would add its text, but the count
        // checks in leXml refuse repeats before the values are used.
        a.leitura->valoresProtocolo[size_t(a.campo)] += QString::fromUtf8(a.texto);
        a.campo = -1;
        XML_SetCharacterDataHandler(a.parser, nullptr);
    } else if (a.profundidade == 3) {
        a.noProtocolo = false;
    } else if (a.profundidade == 2) {
        a.noCabecalho = false;
    }
    // Decremented last, so the tests above see the depth of the element being closed.
    --a.profundidade;
}

void XMLCALL aoDoctype(void* dados, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    // Any DOCTYPE stops the parse, so no internal or external DTD is processed.
    static_cast<Analise*>(dados)->recusa(QStringLiteral("declaração DOCTYPE não é aceita"));
}

// The file parsed by expat (no DTD, no external entity), in the encoding it declares.
bool leXml(const QByteArray& bytes, Leitura* leitura, QString* motivo) {
    Analise a;
    a.leitura = leitura;
    a.parser = XML_ParserCreate(nullptr);
    if (!a.parser)
        throw std::bad_alloc();
    XML_SetUserData(a.parser, &a);
    XML_SetParamEntityParsing(a.parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetStartDoctypeDeclHandler(a.parser, aoDoctype);
    // Only the receipt's values are taken as text: the rest is not handed over.
    XML_SetElementHandler(a.parser, aoIniciar, aoFechar);
    // In pieces: expat copies what it is given into its own buffer, which stays small and in the cache.
    constexpr qsizetype Pedaco = 64 * 1024;
    bool ok = true;
    for (qsizetype pos = 0; ok;) {
        // An empty file still makes one final call with zero bytes, which expat rejects as having
        // no element.
        const qsizetype n = qMin(Pedaco, bytes.size() - pos);
        const bool ultimo = pos + n >= bytes.size();
        ok = XML_Parse(a.parser, bytes.constData() + pos, int(n), ultimo ? XML_TRUE : XML_FALSE) == XML_STATUS_OK;
        pos += n;
        if (ultimo)
            break;
    }
    // An empty a.motivo means expat found the error itself; expat's column number is zero-based,
    // hence the +1.
    if (!ok) {
        *motivo = !a.motivo.isEmpty() ? a.motivo
                                      : QStringLiteral("XML mal formado: %1 (linha %2, coluna %3)")
                                            .arg(QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(a.parser))))
                                            .arg(XML_GetCurrentLineNumber(a.parser))
                                            .arg(XML_GetCurrentColumnNumber(a.parser) + 1);
    }
    XML_ParserFree(a.parser);
    if (!ok)
        return false;

    // Each required element must appear exactly once: zero gives "ausente", and two or more give
    // "repetido".
    const auto exatamenteUm = [motivo](int quantos, const QString& elemento) {
        if (quantos == 1)
            return true;
        *motivo = quantos == 0 ? QStringLiteral("elemento %1 ausente").arg(elemento)
                               : QStringLiteral("elemento %1 repetido").arg(elemento);
        return false;
    };
    if (!exatamenteUm(leitura->cabecalhos, QStringLiteral("arquivo/cabecalho")) ||
        !exatamenteUm(leitura->dados, QStringLiteral("arquivo/dados")) ||
        !exatamenteUm(leitura->verificadores, QStringLiteral("arquivo/cabecalho/verificador_integridade")))
        return false;
    for (size_t i = 0; i < kCamposProtocolo.size(); ++i) {
        if (!exatamenteUm(leitura->camposProtocolo[i],
                          QStringLiteral("arquivo/cabecalho/protocolo/%1").arg(QLatin1String(kCamposProtocolo[i]))))
            return false;
    }
    return true;
}

} // namespace

Transmissor::Transmissor(NumeradorProtocolo& numerador) : m_numerador(numerador) {}

bool Transmissor::calculaVerificador(const QByteArray& bytes, QByteArray* calculado, QByteArray* declarado,
                                     QString* motivo) {
    Cabecalho cabecalho;
    if (!localizaCabecalho(bytes, &cabecalho, motivo))
        return false;

    // Four ranges are left out of the digest: the verificador line and the three receipt values.
    std::array<Trecho, 4> omitidos = {cabecalho.linhaVerificador, cabecalho.valoresProtocolo[0],
                                      cabecalho.valoresProtocolo[1], cabecalho.valoresProtocolo[2]};
    // Sorted by start so the gaps between ranges are hashed in file order; the receipt values lie
    // in protocolo before the complemento line, so the verificador line sorts last.
    std::sort(omitidos.begin(), omitidos.end(), [](const Trecho& a, const Trecho& b) { return a.inicio < b.inicio; });

    QCryptographicHash sha1(QCryptographicHash::Sha1);
    qsizetype posicao = 0;
    for (const Trecho& omitido : omitidos) {
        // Hashes the bytes from the end of the previous omitted range up to the start of this one.
        sha1.addData(QByteArrayView(bytes).sliced(posicao, omitido.inicio - posicao));
        posicao = omitido.fim;
    }
    // The bytes after the last omitted range, up to the end of the file, close the digest.
    sha1.addData(QByteArrayView(bytes).sliced(posicao));

    *calculado = sha1.result().toHex().toUpper();
    *declarado = cabecalho.verificadorDeclarado;
    return true;
}

bool Transmissor::transmite(const QString& caminho, Protocolo* protocolo, QString* motivo) {
    // The catch at the end turns a bad_alloc, which leXml throws when expat's parser cannot be
    // created, into a refusal with the out-of-memory reason.
    try {
        // Every refusal returns before the file is opened for writing, so a refused file keeps its
        // bytes.
        if (caminho.isEmpty()) {
            *motivo = QStringLiteral("nome de arquivo vazio");
            return false;
        }
        const QFileInfo info(caminho);
        if (!info.exists()) {
            *motivo = QStringLiteral("arquivo não encontrado");
            return false;
        }
        if (!info.isFile()) {
            *motivo = QStringLiteral("não é um arquivo comum");
            return false;
        }
        if (info.size() > kTamanhoMaximo) {
            *motivo = QStringLiteral("arquivo maior que o limite de %1 bytes").arg(kTamanhoMaximo);
            return false;
        }

        QFile arquivo(caminho);
        if (!arquivo.open(QIODevice::ReadOnly)) {
            *motivo = QStringLiteral("não foi possível ler o arquivo: %1").arg(arquivo.errorString());
            return false;
        }
        // One byte more than the limit tells a file that grew since it was measured.
        const QByteArray bytes = arquivo.read(kTamanhoMaximo + 1);
        // A failed read is told apart from a short file by the error state, not by the size
        // returned.
        if (arquivo.error() != QFileDevice::NoError) {
            *motivo = QStringLiteral("não foi possível ler o arquivo: %1").arg(arquivo.errorString());
            return false;
        }
        // Closed before the checks, so the file is no longer held open when QSaveFile later
        // replaces it.
        arquivo.close();
        if (bytes.size() > kTamanhoMaximo) {
            *motivo = QStringLiteral("arquivo maior que o limite de %1 bytes").arg(kTamanhoMaximo);
            return false;
        }

        Leitura leitura;
        // The parse comes first: it refuses malformed files and DOCTYPE declarations before any
        // byte search is run on them.
        if (!leXml(bytes, &leitura, motivo))
            return false;

        QByteArray calculado;
        QByteArray declarado;
        QString erroCabecalho;
        // The byte search can still fail on a well-formed file whose header text is not laid out
        // as expected (other line ends, spacing or attributes), and that reason is passed on.
        if (!calculaVerificador(bytes, &calculado, &declarado, &erroCabecalho)) {
            *motivo = erroCabecalho;
            return false;
        }
        // The computed value is upper-case hex compared byte for byte, so a declared value in
        // lower case is refused.
        if (calculado != declarado) {
            *motivo = QStringLiteral("verificador_integridade não confere (informado %1, calculado %2)")
                          .arg(QString::fromLatin1(declarado), QString::fromLatin1(calculado));
            return false;
        }

        const auto& valores = leitura.valoresProtocolo;
        // The parser's values must all be empty: a file that already carries a receipt is not
        // stamped again.
        if (!valores[0].isEmpty() || !valores[1].isEmpty() || !valores[2].isEmpty()) {
            *motivo = QStringLiteral("arquivo já possui protocolo (data %1, hora %2, número %3)")
                          .arg(valores[0], valores[1], valores[2]);
            return false;
        }
        Cabecalho cabecalho;
        // These are the same bytes that calculaVerificador has already accepted, so this search
        // succeeds and its result needs no check.
        localizaCabecalho(bytes, &cabecalho, &erroCabecalho);
        for (const Trecho& valor : cabecalho.valoresProtocolo) {
            // Empty to the parser but not in the bytes (a comment, an empty CDATA): not the layout we write into.
            if (valor.fim != valor.inicio) {
                *motivo = QStringLiteral("protocolo fora do formato de um arquivo de transmissão");
                return false;
            }
        }

        // One timestamp serves the date, the hour and the number, so the seconds inside the number
        // match the hora written.
        const QDateTime agora = QDateTime::currentDateTime();
        Protocolo novo;
        novo.data = agora.toString(QStringLiteral("dd/MM/yyyy"));
        novo.hora = agora.toString(QStringLiteral("HH:mm:ss"));
        QString erroNumero;
        // A number is reserved only after every check has passed; the numerator refuses rather
        // than risk a repeat.
        if (!m_numerador.proximo(agora, &novo.numero, &erroNumero)) {
            *motivo = erroNumero;
            return false;
        }

        // The original bytes with the three values put in place; nothing else of the file changes.
        std::array<std::pair<qsizetype, QByteArray>, 3> inseridos = {
            std::pair{cabecalho.valoresProtocolo[0].inicio, novo.data.toLatin1()},
            std::pair{cabecalho.valoresProtocolo[1].inicio, novo.hora.toLatin1()},
            std::pair{cabecalho.valoresProtocolo[2].inicio, novo.numero.toLatin1()}};
        // Sorted so the original bytes are copied in order; each value range is empty, so
        // inserting at its start removes nothing.
        std::sort(inseridos.begin(), inseridos.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        QSaveFile gravacao(caminho);
        bool gravou = gravacao.open(QIODevice::WriteOnly);
        qsizetype posicao = 0;
        // Each step copies the bytes up to the insertion point and then the value; any short write
        // makes gravou false and skips the remaining writes.
        for (const auto& [inicio, valor] : inseridos) {
            gravou = gravou && gravacao.write(bytes.constData() + posicao, inicio - posicao) == inicio - posicao &&
                     gravacao.write(valor) == valor.size();
            posicao = inicio;
        }
        // The tail after the last insertion point completes the copy.
        gravou =
            gravou && gravacao.write(bytes.constData() + posicao, bytes.size() - posicao) == bytes.size() - posicao;
        // Without a commit, QSaveFile discards its temporary file, so the original stays unchanged
        // on failure.
        if (!gravou || !gravacao.commit()) {
            *motivo = QStringLiteral("não foi possível gravar o protocolo: %1").arg(gravacao.errorString());
            return false;
        }
        *protocolo = novo;
        // The receipt reaches the caller only after the file has been replaced.
        return true;
    } catch (const std::bad_alloc&) {
        *motivo = QStringLiteral("memória insuficiente para ler o arquivo");
        return false;
    }
}
