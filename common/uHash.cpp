#include "uHash.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace {

QString textoHex(const unsigned char* digest, int n) {
    static constexpr char Digitos[] = "0123456789ABCDEF";
    QString texto(2 * n, Qt::Uninitialized);
    QChar* p = texto.data();
    for (int i = 0; i < n; ++i) {
        *p++ = QLatin1Char(Digitos[digest[i] >> 4]);
        *p++ = QLatin1Char(Digitos[digest[i] & 0xF]);
    }
    return texto;
}

QString textoHex(const QByteArray& digest) {
    return textoHex(reinterpret_cast<const unsigned char*>(digest.constData()), int(digest.size()));
}

// GeraMD5TextoUtf8's reduction of UTF-8 text to the bytes it digests, into `bytes` (its storage reused).
void reduzUtf8(QByteArrayView utf8, QByteArray& bytes) {
    // Each character becomes as many "?" as it takes UTF-16 code units: a sequence of four bytes is a surrogate pair.
    bytes.resize(utf8.size());
    char* p = bytes.data();
    for (const char b : utf8) {
        const auto u = static_cast<unsigned char>(b);
        if (u < 0x80)
            *p++ = b;
        else if (u >= 0xF0)
            p = std::fill_n(p, 2, '?');
        else if (u >= 0xC0)
            *p++ = '?';
    }
    bytes.truncate(p - bytes.data());
}

// A digest over bulk data by OpenSSL's libcrypto, which uses the processor's SHA and vector instructions and takes
// a fraction of the time Qt's portable code takes on a file of several megabytes. Short texts stay with Qt, whose
// set-up costs less.
class Digest {
public:
    explicit Digest(const EVP_MD* algoritmo) : m_ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
        m_ok = m_ctx && EVP_DigestInit_ex(m_ctx.get(), algoritmo, nullptr) == 1;
    }
    void add(QByteArrayView dados) {
        if (m_ok && !dados.isEmpty())
            m_ok = EVP_DigestUpdate(m_ctx.get(), dados.data(), size_t(dados.size())) == 1;
    }
    // Upper-case hex text; empty when the library failed.
    QString hex() {
        unsigned char saida[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        if (!m_ok || EVP_DigestFinal_ex(m_ctx.get(), saida, &n) != 1)
            return {};
        return textoHex(saida, int(n));
    }

private:
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> m_ctx;
    bool m_ok = false;
};

QString digestArquivo(const QString& file, const EVP_MD* algoritmo, QString* error,
                      const std::function<void()>& entreBlocos = {}) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Não foi possível abrir o arquivo \"%1\": %2")
                         .arg(QDir::toNativeSeparators(file), f.errorString());
        return {};
    }
    Digest digest(algoritmo);
    // A megabyte a read, or the whole of a smaller file: a small file needs no large block.
    QByteArray bloco(qsizetype(qBound(qint64(4096), f.size() + 1, qint64(1) << 20)), Qt::Uninitialized);
    for (;;) {
        const qint64 lidos = f.read(bloco.data(), bloco.size());
        if (lidos < 0) {
            if (error)
                *error = QStringLiteral("Erro ao ler o arquivo \"%1\": %2")
                             .arg(QDir::toNativeSeparators(file), f.errorString());
            return {};
        }
        if (lidos == 0)
            break;
        digest.add(QByteArrayView(bloco.constData(), lidos));
        if (entreBlocos)
            entreBlocos();
    }
    return digest.hex();
}

} // namespace

QString GeraMD5Arquivo(const QString& file, QString* error) {
    return digestArquivo(file, EVP_md5(), error);
}

QString GeraMD5Arquivo(const QString& file, const std::function<void()>& entreBlocos, QString* error) {
    return digestArquivo(file, EVP_md5(), error, entreBlocos);
}

QString GeraMD5Texto(const QString& text) {
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char* p = bytes.data();
    for (const QChar c : text)
        *p++ = c.unicode() <= 127 ? char(c.unicode()) : '?';
    return textoHex(QCryptographicHash::hash(bytes, QCryptographicHash::Md5));
}

QString GeraMD5TextoUtf8(QByteArrayView utf8) {
    QByteArray bytes;
    reduzUtf8(utf8, bytes);
    return textoHex(QCryptographicHash::hash(bytes, QCryptographicHash::Md5));
}

QString GeraSHA1Arquivo(const QString& file, QString* error) {
    return digestArquivo(file, EVP_sha1(), error);
}

QString GeraSHA256Arquivo(const QString& file, QString* error) {
    return digestArquivo(file, EVP_sha256(), error);
}

QString GeraSHA1Dados(const QByteArray& data) {
    return GeraSHA1Pedacos({QByteArrayView(data)});
}

QString GeraSHA1Pedacos(std::initializer_list<QByteArrayView> pedacos) {
    Digest digest(EVP_sha1());
    for (const QByteArrayView pedaco : pedacos)
        digest.add(pedaco);
    return digest.hex();
}

DigestosCurtos::DigestosCurtos()
    : m_sha1(EVP_MD_fetch(nullptr, "SHA1", nullptr)), m_md5(EVP_MD_fetch(nullptr, "MD5", nullptr)),
      m_ctx(EVP_MD_CTX_new()) {}

DigestosCurtos::~DigestosCurtos() {
    EVP_MD_CTX_free(m_ctx);
    EVP_MD_free(m_md5);
    EVP_MD_free(m_sha1);
}

bool DigestosCurtos::digere(EVP_MD_CTX* ctx, const EVP_MD* algoritmo, QByteArrayView dados, unsigned char* saida) {
    unsigned int n = 0;
    return ctx && algoritmo && EVP_DigestInit_ex(ctx, algoritmo, nullptr) == 1 &&
           EVP_DigestUpdate(ctx, dados.data(), size_t(dados.size())) == 1 && EVP_DigestFinal_ex(ctx, saida, &n) == 1 &&
           int(n) == EVP_MD_get_size(algoritmo);
}

void DigestosCurtos::sha1(QByteArrayView dados, unsigned char* saida) {
    if (digere(m_ctx, m_sha1, dados, saida))
        return;
    // Without the library (a provider that lacks the algorithm), Qt's own code gives the same digest.
    const QByteArray d = QCryptographicHash::hash(dados, QCryptographicHash::Sha1);
    std::copy_n(reinterpret_cast<const unsigned char*>(d.constData()), TamanhoSha1, saida);
}

QString DigestosCurtos::md5TextoUtf8(QByteArrayView utf8) {
    reduzUtf8(utf8, m_bytes);
    unsigned char saida[16];
    if (digere(m_ctx, m_md5, m_bytes, saida))
        return textoHex(saida, 16);
    return textoHex(QCryptographicHash::hash(m_bytes, QCryptographicHash::Md5));
}
