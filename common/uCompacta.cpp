#include "uCompacta.h"

#include "AtomicWrite.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>

#include <zlib.h>

#include <array>

namespace {

constexpr int BlocoLeitura = 64 * 1024;
constexpr int NivelCompressao = 9;
constexpr int BitsJanela = 15;
constexpr int NivelMemoria = 8;

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

QString nomeArquivo(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Owns one zlib stream for the life of a call, so every exit path releases it.
class Deflater {
public:
    Deflater() {
        ok = deflateInit2(&zs, NivelCompressao, Z_DEFLATED, BitsJanela, NivelMemoria, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~Deflater() {
        if (ok)
            deflateEnd(&zs);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    z_stream zs{};
    bool ok = false;
};

class Inflater {
public:
    // A 15-bit window with a zlib header: any standard zlib stream reads, a raw deflate stream does not.
    Inflater() { ok = inflateInit2(&zs, BitsJanela) == Z_OK; }
    ~Inflater() {
        if (ok)
            inflateEnd(&zs);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    z_stream zs{};
    bool ok = false;
};

// Feeds `in` through the compressor and hands every produced block to `sink`; `finish` ends the stream.
template <typename Sink> bool deflateChunk(z_stream& zs, const char* in, qsizetype len, bool finish, Sink&& sink) {
    std::array<unsigned char, BlocoLeitura> out;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
    zs.avail_in = static_cast<uInt>(len);
    const int flush = finish ? Z_FINISH : Z_NO_FLUSH;
    int rc;
    do {
        zs.next_out = out.data();
        zs.avail_out = static_cast<uInt>(out.size());
        rc = deflate(&zs, flush);
        if (rc == Z_STREAM_ERROR)
            return false;
        const qsizetype produced = qsizetype(out.size()) - zs.avail_out;
        if (produced > 0 && !sink(reinterpret_cast<const char*>(out.data()), produced))
            return false;
    } while (zs.avail_out == 0 || (finish && rc != Z_STREAM_END));
    return true;
}

enum class InflateResult { Continue, End, Error };

// Feeds `in` through the decompressor. On End, `consumed` tells how many input bytes the stream used (what follows
// is not read). `total` counts the content produced so far and is checked against the limit.
template <typename Sink>
InflateResult inflateChunk(z_stream& zs, const char* in, qsizetype len, qint64& total, qint64 limite,
                           qsizetype& consumed, QString* error, Sink&& sink) {
    std::array<unsigned char, BlocoLeitura> out;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
    zs.avail_in = static_cast<uInt>(len);
    for (;;) {
        zs.next_out = out.data();
        zs.avail_out = static_cast<uInt>(out.size());
        const int rc = inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR) {
            setError(error, QStringLiteral("O arquivo compactado está danificado (%1).")
                                .arg(QString::fromLatin1(zs.msg ? zs.msg : "dados inválidos")));
            return InflateResult::Error;
        }
        const qsizetype produced = qsizetype(out.size()) - zs.avail_out;
        total += produced;
        if (total > limite) {
            setError(error,
                     QStringLiteral("O conteúdo do arquivo compactado excede o limite de %1 bytes.").arg(limite));
            return InflateResult::Error;
        }
        if (produced > 0 && !sink(reinterpret_cast<const char*>(out.data()), produced))
            return InflateResult::Error;
        if (rc == Z_STREAM_END) {
            consumed = len - zs.avail_in;
            return InflateResult::End;
        }
        // inflate stops short of filling the output only when it has taken every input byte: more input is needed.
        if (zs.avail_out != 0)
            return InflateResult::Continue;
    }
}

QString mensagemFimInesperado() {
    return QStringLiteral("O arquivo compactado está incompleto (o fluxo termina antes do fim).");
}

// Opens the file to read; false with the message when it cannot be opened.
bool abreOrigem(QFile& in, QString* error) {
    if (in.open(QIODevice::ReadOnly))
        return true;
    setError(error, QStringLiteral("Não foi possível abrir o arquivo \"%1\": %2")
                        .arg(nomeArquivo(in.fileName()), in.errorString()));
    return false;
}

// The name of a device for a message: a file's path, else a plain word.
QString nomeDispositivo(const QIODevice& device, const QString& padrao) {
    const auto* file = qobject_cast<const QFileDevice*>(&device);
    return file && !file->fileName().isEmpty() ? nomeArquivo(file->fileName()) : padrao;
}

QString erroLeitura(const QIODevice& in) {
    return QStringLiteral("Erro ao ler o arquivo \"%1\": %2")
        .arg(nomeDispositivo(in, QStringLiteral("origem")), in.errorString());
}

} // namespace

bool Comprimir(QIODevice& in, QIODevice& out, QString* error) {
    Deflater d;
    if (!d.ok) {
        setError(error, QStringLiteral("Não foi possível iniciar a compactação."));
        return false;
    }
    QString writeError;
    auto sink = [&out, &writeError](const char* p, qsizetype n) { return writeAll(out, {p, n}, &writeError); };
    // The size is taken at the start: bytes appended by another program while we read are not taken in.
    qint64 restante = in.isSequential() ? -1 : in.size() - in.pos();
    QByteArray buffer(BlocoLeitura, Qt::Uninitialized);
    bool ok = true;
    while (ok && restante != 0) {
        const qint64 lidos =
            in.read(buffer.data(), restante < 0 ? buffer.size() : qMin<qint64>(buffer.size(), restante));
        if (lidos == 0 && restante < 0)
            break;
        if (lidos <= 0) {
            setError(error, erroLeitura(in));
            return false;
        }
        if (restante > 0)
            restante -= lidos;
        ok = deflateChunk(d.zs, buffer.constData(), lidos, false, sink);
    }
    ok = ok && deflateChunk(d.zs, nullptr, 0, true, sink);
    if (!ok)
        setError(error, writeError.isEmpty() ? QStringLiteral("falha na compactação") : writeError);
    return ok;
}

bool Comprimir(const QString& source, const QString& target, QString* error) {
    QFile in(source);
    if (!abreOrigem(in, error))
        return false;
    return saveFile(
        target, [&in](QIODevice& out, QString* e) { return Comprimir(in, out, e); }, error);
}

namespace {

// Descomprimir on devices; `falhaEscrita` tells a refused write from a problem of the content.
bool descomprime(QIODevice& in, QIODevice& out, QString* error, qint64 limite, bool& falhaEscrita) {
    falhaEscrita = false;
    Inflater inf;
    if (!inf.ok) {
        setError(error, QStringLiteral("Não foi possível iniciar a descompactação."));
        return false;
    }
    QString writeError;
    auto sink = [&out, &writeError](const char* p, qsizetype n) { return writeAll(out, {p, n}, &writeError); };
    QByteArray buffer(BlocoLeitura, Qt::Uninitialized);
    qint64 total = 0;
    bool fim = false;
    for (;;) {
        const qint64 lidos = in.read(buffer.data(), buffer.size());
        if (lidos < 0) {
            setError(error, erroLeitura(in));
            return false;
        }
        if (lidos == 0)
            break;
        qsizetype consumed = 0;
        const InflateResult r = inflateChunk(inf.zs, buffer.constData(), lidos, total, limite, consumed, error, sink);
        if (r == InflateResult::Error) {
            falhaEscrita = !writeError.isEmpty();
            if (falhaEscrita)
                setError(error, writeError);
            return false;
        }
        // Whatever follows the end of the stream is not part of the file's content and is left unread.
        if (r == InflateResult::End) {
            fim = true;
            break;
        }
    }
    if (!fim) {
        setError(error, mensagemFimInesperado());
        return false;
    }
    return true;
}

} // namespace

bool Descomprimir(QIODevice& in, QIODevice& out, QString* error, qint64 limite) {
    bool falhaEscrita = false;
    return descomprime(in, out, error, limite, falhaEscrita);
}

bool Descomprimir(const QString& source, const QString& target, QString* error, qint64 limite) {
    QFile in(source);
    if (!abreOrigem(in, error))
        return false;
    // A damaged stream or the limit is told as it is; only a refused write names the target.
    QString conteudo;
    const bool ok = saveFile(
        target,
        [&](QIODevice& out, QString* e) {
            bool falhaEscrita = false;
            if (descomprime(in, out, e, limite, falhaEscrita))
                return true;
            if (!falhaEscrita && e)
                conteudo = *e;
            return false;
        },
        error);
    if (!conteudo.isEmpty())
        setError(error, conteudo);
    return ok;
}

struct LeituraZib::Estado {
    Inflater inflater;
};

LeituraZib::LeituraZib(QIODevice& origem, qint64 limite)
    : m_origem(origem), m_limite(limite), m_estado(new Estado), m_entrada(BlocoLeitura, Qt::Uninitialized) {
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    if (!m_estado->inflater.ok)
        falha(QStringLiteral("Não foi possível iniciar a descompactação."));
}

LeituraZib::~LeituraZib() {
    delete m_estado;
}

bool LeituraZib::falha(const QString& mensagem) {
    m_falhou = true;
    setErrorString(mensagem);
    return false;
}

qint64 LeituraZib::readData(char* data, qint64 maxSize) {
    if (m_falhou)
        return -1;
    if (m_fim || maxSize <= 0)
        return 0;
    z_stream& zs = m_estado->inflater.zs;
    zs.next_out = reinterpret_cast<Bytef*>(data);
    zs.avail_out = static_cast<uInt>(qMin<qint64>(maxSize, 1 << 30));
    const uInt pedido = zs.avail_out;
    while (zs.avail_out > 0) {
        if (zs.avail_in == 0) {
            const qint64 lidos = m_origem.read(m_entrada.data(), m_entrada.size());
            if (lidos < 0) {
                falha(erroLeitura(m_origem));
                return -1;
            }
            if (lidos == 0) {
                falha(mensagemFimInesperado());
                return -1;
            }
            zs.next_in = reinterpret_cast<Bytef*>(m_entrada.data());
            zs.avail_in = static_cast<uInt>(lidos);
        }
        const int rc = inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR) {
            falha(QStringLiteral("O arquivo compactado está danificado (%1).")
                      .arg(QString::fromLatin1(zs.msg ? zs.msg : "dados inválidos")));
            return -1;
        }
        if (rc == Z_STREAM_END) {
            m_fim = true;
            break;
        }
        // Some content is ready: the reader has it now rather than after the whole of its request.
        if (zs.avail_out < pedido && zs.avail_in == 0)
            break;
    }
    const qint64 produzidos = qint64(pedido - zs.avail_out);
    m_total += produzidos;
    if (m_total > m_limite) {
        falha(QStringLiteral("O conteúdo do arquivo compactado excede o limite de %1 bytes.").arg(m_limite));
        return -1;
    }
    return produzidos;
}

bool LeituraZib::descartaResto(QString* erro) {
    QByteArray descarte(BlocoLeitura, Qt::Uninitialized);
    while (!m_fim && !m_falhou)
        read(descarte.data(), descarte.size());
    if (m_falhou)
        setError(erro, errorString());
    return !m_falhou;
}

QByteArray ComprimirDados(const QByteArray& data) {
    Deflater d;
    QByteArray result;
    if (!d.ok)
        return result;
    auto sink = [&result](const char* p, qsizetype n) {
        result.append(p, n);
        return true;
    };
    // zlib takes at most 4 GiB per call; feed larger inputs in pieces.
    constexpr qsizetype Pedaco = 1 << 30;
    qsizetype pos = 0;
    while (pos < data.size()) {
        const qsizetype n = qMin(Pedaco, data.size() - pos);
        deflateChunk(d.zs, data.constData() + pos, n, false, sink);
        pos += n;
    }
    deflateChunk(d.zs, nullptr, 0, true, sink);
    return result;
}

bool DescomprimirDados(const QByteArray& data, QByteArray& out, QString* error, qint64 limite) {
    Inflater inf;
    if (!inf.ok) {
        setError(error, QStringLiteral("Não foi possível iniciar a descompactação."));
        return false;
    }
    QByteArray result;
    auto sink = [&result](const char* p, qsizetype n) {
        result.append(p, n);
        return true;
    };
    qint64 total = 0;
    qsizetype consumed = 0;
    constexpr qsizetype Pedaco = 1 << 30;
    qsizetype pos = 0;
    InflateResult r = InflateResult::Continue;
    while (pos < data.size() && r == InflateResult::Continue) {
        const qsizetype n = qMin(Pedaco, data.size() - pos);
        r = inflateChunk(inf.zs, data.constData() + pos, n, total, limite, consumed, error, sink);
        pos += (r == InflateResult::End) ? consumed : n;
    }
    if (r == InflateResult::Error)
        return false;
    if (r != InflateResult::End) {
        setError(error, mensagemFimInesperado());
        return false;
    }
    // Bytes after the end of the stream are ignored, as a file's are.
    out = result;
    return true;
}

// Blocks of the content compressed side by side. Each block is a run of raw deflate data of its own, primed with
// the 32 KiB of content before it (so matches reach back across the cut as in one stream) and ended with a sync
// flush, which closes on a byte boundary; the last block finishes the deflate data. Written one after another
// behind the zlib header of level 9 (78 DA) and followed by the Adler-32 of the whole content, combined from each
// block's own, they make one standard zlib stream.
struct CompressaoEmBlocos::Bloco {
    QByteArray saida;
    uLong adler = 1;
    bool ok = false;
};

CompressaoEmBlocos::CompressaoEmBlocos(QByteArrayView dados, qsizetype aguardaAte, qsizetype tamanhoBloco)
    : m_dados(dados), m_tamanhoBloco(qMax<qsizetype>(tamanhoBloco, 1)), m_liberado(m_sinal.get_future().share()) {
    const qsizetype n = qMax<qsizetype>(1, (dados.size() + m_tamanhoBloco - 1) / m_tamanhoBloco);
    m_blocos.resize(size_t(n));
    // The blocks that read a byte before `aguardaAte` (their own or their priming window's) come last, so the other
    // cores are busy while those bytes are being settled.
    for (qsizetype i = 0; i < n; ++i)
        if (qMax<qsizetype>(0, i * m_tamanhoBloco - JanelaDeflate) < aguardaAte)
            ++m_esperam;
    if (aguardaAte <= 0)
        m_sinal.set_value();
    else
        m_pendente = true;
    const unsigned nucleos = qMax(1u, std::thread::hardware_concurrency());
    const qsizetype trabalhadores = qMin<qsizetype>(n, nucleos);
    m_trabalhadores.reserve(size_t(trabalhadores));
    for (qsizetype t = 0; t < trabalhadores; ++t)
        m_trabalhadores.emplace_back([this] { trabalha(); });
}

CompressaoEmBlocos::~CompressaoEmBlocos() {
    libera();
    for (std::thread& t : m_trabalhadores)
        if (t.joinable())
            t.join();
}

void CompressaoEmBlocos::libera() {
    if (m_pendente) {
        m_pendente = false;
        m_sinal.set_value();
    }
}

void CompressaoEmBlocos::trabalha() {
    const qsizetype n = qsizetype(m_blocos.size());
    for (;;) {
        const qsizetype k = m_proximo.fetch_add(1);
        if (k >= n)
            return;
        // Free blocks first: block m_esperam onwards, then 0 .. m_esperam - 1 after the signal.
        const qsizetype i = (k + m_esperam) % n;
        if (i < m_esperam)
            m_liberado.wait();
        // A block that cannot be made (a full memory) fails the whole stream, as a deflate error does.
        try {
            comprimeBloco(i);
        } catch (...) {
            m_blocos[size_t(i)].ok = false;
        }
    }
}

void CompressaoEmBlocos::comprimeBloco(qsizetype i) {
    Bloco& b = m_blocos[size_t(i)];
    const qsizetype inicio = i * m_tamanhoBloco;
    const qsizetype tamanho = qMin(m_tamanhoBloco, m_dados.size() - inicio);
    const bool ultimo = i + 1 == qsizetype(m_blocos.size());
    const auto* entrada = reinterpret_cast<const Bytef*>(m_dados.data());
    z_stream zs{};
    if (deflateInit2(&zs, NivelCompressao, Z_DEFLATED, -BitsJanela, NivelMemoria, Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    const struct Fim {
        z_stream& zs;
        ~Fim() { deflateEnd(&zs); }
    } fim{zs};
    bool ok = true;
    if (inicio > 0) {
        const qsizetype janela = qMin<qsizetype>(JanelaDeflate, inicio);
        ok = deflateSetDictionary(&zs, entrada + inicio - janela, uInt(janela)) == Z_OK;
    }
    // Room for the worst case, so one call takes the whole block.
    b.saida.resize(qsizetype(deflateBound(&zs, uLong(tamanho))) + 16);
    zs.next_in = const_cast<Bytef*>(entrada + inicio);
    zs.avail_in = uInt(tamanho);
    zs.next_out = reinterpret_cast<Bytef*>(b.saida.data());
    zs.avail_out = uInt(b.saida.size());
    const int flush = ultimo ? Z_FINISH : Z_SYNC_FLUSH;
    while (ok) {
        const int rc = deflate(&zs, flush);
        if (rc == Z_STREAM_ERROR) {
            ok = false;
        } else if (ultimo ? rc == Z_STREAM_END : zs.avail_in == 0 && zs.avail_out != 0) {
            break;
        } else if (zs.avail_out == 0) {
            const qsizetype feito = b.saida.size();
            b.saida.resize(feito * 2);
            zs.next_out = reinterpret_cast<Bytef*>(b.saida.data() + feito);
            zs.avail_out = uInt(b.saida.size() - feito);
        } else if (rc == Z_BUF_ERROR) {
            ok = false;
        }
    }
    b.saida.resize(qsizetype(zs.total_out));
    b.adler = adler32(1, entrada + inicio, uInt(tamanho));
    b.ok = ok;
}

QByteArray CompressaoEmBlocos::resultado() {
    libera();
    for (std::thread& t : m_trabalhadores)
        if (t.joinable())
            t.join();
    qsizetype total = 6;
    for (const Bloco& b : m_blocos) {
        if (!b.ok)
            return {};
        total += b.saida.size();
    }
    QByteArray stream;
    stream.reserve(total);
    stream.append("\x78\xDA", 2);
    uLong adler = 1;
    for (size_t i = 0; i < m_blocos.size(); ++i) {
        const qsizetype inicio = qsizetype(i) * m_tamanhoBloco;
        const qsizetype tamanho = qMin(m_tamanhoBloco, m_dados.size() - inicio);
        stream.append(m_blocos[i].saida);
        adler = adler32_combine(adler, m_blocos[i].adler, z_off_t(tamanho));
    }
    const char fim[4] = {char((adler >> 24) & 0xFF), char((adler >> 16) & 0xFF), char((adler >> 8) & 0xFF),
                         char(adler & 0xFF)};
    stream.append(fim, 4);
    return stream;
}

QByteArray ComprimirDadosEmBlocos(QByteArrayView dados) {
    return CompressaoEmBlocos(dados).resultado();
}
