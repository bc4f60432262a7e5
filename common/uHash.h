#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <initializer_list>

struct evp_md_st;
struct evp_md_ctx_st;

// Digests as upper-case hexadecimal text (most significant nibble of each byte first).

// MD5 of every byte of the file; empty when the file cannot be read (`error` then says why).
QString GeraMD5Arquivo(const QString& file, QString* error = nullptr);
// The same, with `entreBlocos` called after each block of the file is read (a window can be kept alive meanwhile).
QString GeraMD5Arquivo(const QString& file, const std::function<void()>& entreBlocos, QString* error = nullptr);
// MD5 of the text taken one UTF-16 code unit at a time: a unit up to 127 is its own byte, any other unit is "?".
QString GeraMD5Texto(const QString& text);
// The same digest of a text given as valid UTF-8 bytes: GeraMD5Texto(QString::fromUtf8(utf8)) without the text.
QString GeraMD5TextoUtf8(QByteArrayView utf8);
// SHA-1 of every byte of the file; empty when the file cannot be read.
QString GeraSHA1Arquivo(const QString& file, QString* error = nullptr);
QString GeraSHA1Dados(const QByteArray& data);
// SHA-256 of every byte of the file; empty when the file cannot be read.
QString GeraSHA256Arquivo(const QString& file, QString* error = nullptr);
// SHA-1 of the pieces taken one after another, as if they were one run of bytes.
QString GeraSHA1Pedacos(std::initializer_list<QByteArrayView> pedacos);

// Digests of many short pieces one after another (one or two for every product of an import): OpenSSL's libcrypto
// through contexts made once and reused, which spares each digest the set-up that makes short pieces slow.
class DigestosCurtos {
public:
    DigestosCurtos();
    ~DigestosCurtos();
    DigestosCurtos(const DigestosCurtos&) = delete;
    DigestosCurtos& operator=(const DigestosCurtos&) = delete;

    static constexpr int TamanhoSha1 = 20;
    // SHA-1 of the bytes into `saida`.
    void sha1(QByteArrayView dados, unsigned char* saida);
    // GeraMD5TextoUtf8(utf8).
    QString md5TextoUtf8(QByteArrayView utf8);

private:
    bool digere(evp_md_ctx_st* ctx, const evp_md_st* algoritmo, QByteArrayView dados, unsigned char* saida);

    evp_md_st* m_sha1 = nullptr;
    evp_md_st* m_md5 = nullptr;
    evp_md_ctx_st* m_ctx = nullptr;
    QByteArray m_bytes; // the reduced text of md5TextoUtf8, its storage reused
};
