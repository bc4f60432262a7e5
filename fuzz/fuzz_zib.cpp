// The .zib form: unpacked in memory and from a file to a file, under a limit small enough for the fuzzer's memory,
// and its content read as the media list reads a copy (header, declarant, the rest unpacked and dropped).

#include "Ambiente.h"

#include "uCatalogoXml.h"
#include "uCompacta.h"

#include <QBuffer>
#include <QFile>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    Ambiente::prepara();
    constexpr qint64 limite = 16 * 1024 * 1024;
    QByteArray bytes = Ambiente::bytes(dados, tamanho);
    QByteArray conteudo;
    const bool emMemoria = DescomprimirDados(bytes, conteudo, nullptr, limite);
    const QString zib = Ambiente::grava(Ambiente::pasta() + QStringLiteral("fuzz.zib"), dados, tamanho);
    if (zib.isEmpty())
        return 0;
    const QString xml = Ambiente::pasta() + QStringLiteral("fuzz.xml");
    QFile::remove(xml);
    const bool emArquivo = Descomprimir(zib, xml, nullptr, limite);
    if (emArquivo != emMemoria) {
        std::fprintf(stderr, "the file and memory forms disagree\n");
        std::abort();
    }
    QBuffer origem(&bytes);
    origem.open(QIODevice::ReadOnly);
    LeituraZib stream(origem, limite);
    LeitorMidia leitor(stream);
    TCabecalhoMidia cabecalho;
    leitor.leCabecalho(cabecalho);
    stream.descartaResto();
    return 0;
}
