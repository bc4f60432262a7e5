// The configuration file (CONFIG_KVT.ini): every kind of read on the sections it names and on the ones the program
// uses, then a write, which must read back as written.

#include "Ambiente.h"

#include "IniFile.h"

#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>

// Each input is written as an ini file in the program folder, and the file is then read and
// written through IniFile.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    Ambiente::prepara();
    const QString caminho = Ambiente::grava(Ambiente::pasta() + QStringLiteral("fuzz.ini"), dados, tamanho);
    if (caminho.isEmpty())
        return 0;
    IniFile ini(caminho);
    // The empty section name is probed along with the ones the program uses.
    QStringList secoes{QStringLiteral("PARAMETROS"), QStringLiteral("AMBIENTE"), QString()};
    // Latin-1 maps each byte to one character, so no input fails to decode before the headers are
    // searched.
    const QString texto = QString::fromLatin1(Ambiente::bytes(dados, tamanho));
    static const QRegularExpression cabecalho(QStringLiteral("^\\[([^\\r\\n\\]]*)\\]"),
                                              QRegularExpression::MultilineOption);
    // Taking at most 16 sections bounds the work done for each input.
    for (auto it = cabecalho.globalMatch(texto); it.hasNext() && secoes.size() < 16;)
        secoes << it.next().captured(1);
    for (const QString& secao : secoes) {
        if (!ini.sectionExists(secao))
            continue;
        // Every key is read in each typed form, and the results are discarded; only a crash or a
        // sanitizer report counts.
        for (const QString& chave : ini.readSection(secao)) {
            ini.readString(secao, chave);
            ini.readInteger(secao, chave, -1);
            ini.readBool(secao, chave);
            ini.readDate(secao, chave);
            ini.valueExists(secao, chave);
        }
    }
    // The non-ASCII characters check that the file's encoding carries them through a write and a
    // read.
    const QString valor = QStringLiteral("Valor gravado ção");
    // The round trip is checked only when the write reports success, and a mismatch aborts so that
    // the fuzzer records the input.
    if (ini.writeString(QStringLiteral("FUZZ"), QStringLiteral("Chave"), valor) &&
        ini.readString(QStringLiteral("FUZZ"), QStringLiteral("Chave")) != valor) {
        std::fprintf(stderr, "a value written does not read back\n");
        std::abort();
    }
    return 0;
}
