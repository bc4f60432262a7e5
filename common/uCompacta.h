#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

// The .zib form: exactly one zlib stream (header, deflate data, Adler-32) holding the whole content of one file,
// written with level 9, a 15-bit window, memory level 8 and the default strategy (header bytes 78 DA).

// Upper bound of what Descomprimir and DescomprimirDados accept as decompressed content. A stream that would grow
// beyond it is refused instead of filling the disk or the memory, and the parse that follows stays affordable. It is
// also the largest transmission file: the generation refuses to write one that its readers would refuse.
constexpr qint64 LimiteDescompressao = qint64(128) * 1024 * 1024;

// Writes the .zib form of `source` into `target` (through a temporary file, renamed into place when complete).
// False with `error` set when the source cannot be read or the target cannot be written; the target is then
// untouched.
bool Comprimir(const QString& source, const QString& target, QString* error = nullptr);

// Writes the content held in the .zib file `source` into `target`. A damaged or cut-short stream, a content above
// LimiteDescompressao or a read/write failure give false with `error` set, and the target is left as it was (no
// partial file). Bytes after the end of the stream are ignored. `limite` lowers the content limit (tests, small files).
bool Descomprimir(const QString& source, const QString& target, QString* error = nullptr,
                  qint64 limite = LimiteDescompressao);

// The same on devices: `in` is read from its position to its end, `out` receives the bytes. False, with `error`
// saying why, on the failures above or when `out` refuses a write (the caller then discards what it holds).
bool Comprimir(QIODevice& in, QIODevice& out, QString* error = nullptr);
bool Descomprimir(QIODevice& in, QIODevice& out, QString* error = nullptr, qint64 limite = LimiteDescompressao);

// The content of a .zib stream read from `origem` as it is decompressed, a block at a time: a reader takes what it
// needs and stops, and memory stays that of one block whatever the size of the content. Opened for reading when made.
// A damaged or cut-short stream, a content above `limite` or a failing `origem` make a read fail (-1) with the same
// message as Descomprimir in errorString(); the end of the stream reads as the end of the device. Bytes after the end
// of the stream are not read.
class LeituraZib : public QIODevice {
public:
    explicit LeituraZib(QIODevice& origem, qint64 limite = LimiteDescompressao);
    ~LeituraZib() override;
    LeituraZib(const LeituraZib&) = delete;
    LeituraZib& operator=(const LeituraZib&) = delete;

    bool isSequential() const override { return true; }
    bool atEnd() const override { return m_fim || m_falhou; }
    // Content bytes handed out so far.
    qint64 lidos() const { return m_total; }
    bool falhou() const { return m_falhou; }
    // Reads the rest of the stream and drops it: true when the whole stream decompresses within the limit (lidos()
    // is then the size of the content); false with the reason in `erro` otherwise.
    bool descartaResto(QString* erro = nullptr);

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    bool falha(const QString& mensagem);

    struct Estado;
    QIODevice& m_origem;
    qint64 m_limite;
    Estado* m_estado;
    QByteArray m_entrada;
    qint64 m_total = 0;
    bool m_fim = false;
    bool m_falhou = false;
};

// The same forms in memory.
QByteArray ComprimirDados(const QByteArray& data);
bool DescomprimirDados(const QByteArray& data, QByteArray& out, QString* error = nullptr,
                       qint64 limite = LimiteDescompressao);

// The .zib form made on every core: the content is cut into blocks that are compressed at the same time and joined
// into one standard zlib stream (header 78 DA, level 9, one Adler-32 of the whole content), which every zlib reader
// reads back whole. Its bytes are not those of the one-stream form above, only its content is.
//
// The work starts when the object is made. The bytes of `dados` at and after `aguardaAte` must not change while it
// runs; those before may still be written until libera() is called, and the blocks that read them wait for it.
// `dados` must outlive the object.
class CompressaoEmBlocos {
public:
    static constexpr qsizetype TamanhoBloco = 128 * 1024;

    explicit CompressaoEmBlocos(QByteArrayView dados, qsizetype aguardaAte = 0, qsizetype tamanhoBloco = TamanhoBloco);
    ~CompressaoEmBlocos();
    CompressaoEmBlocos(const CompressaoEmBlocos&) = delete;
    CompressaoEmBlocos& operator=(const CompressaoEmBlocos&) = delete;

    // The bytes before `aguardaAte` are final.
    void libera();
    // Waits for every block (calling libera() first) and gives the whole stream; empty when zlib failed.
    QByteArray resultado();

private:
    static constexpr qsizetype JanelaDeflate = 32 * 1024;
    struct Bloco;
    void trabalha();
    void comprimeBloco(qsizetype i);

    QByteArrayView m_dados;
    qsizetype m_tamanhoBloco;
    qsizetype m_esperam = 0;
    std::vector<Bloco> m_blocos;
    std::promise<void> m_sinal;
    std::shared_future<void> m_liberado;
    bool m_pendente = false;
    std::atomic<qsizetype> m_proximo{0};
    std::vector<std::thread> m_trabalhadores;
};

// The whole of `dados` through CompressaoEmBlocos.
QByteArray ComprimirDadosEmBlocos(QByteArrayView dados);
