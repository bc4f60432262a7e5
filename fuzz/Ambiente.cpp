#include "Ambiente.h"

#include "FonteXml.h"
#include "IniFile.h"
#include "uImportacao.h"
#include "UserPort.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

class UsuarioCalado : public UserPort {
public:
    void message(const QString&, Icon, const QString&) override {}
    bool question(const QString&, const QString&, bool) override { return true; }
    bool input(const QString&, const QString&, QString&) override { return false; }
    void status(const QString&) override {}
    void progress(int, int) override {}
    bool escapePressed() override { return false; }
};

// The program folder lives in memory where the system offers it: every input writes its source, report and working
// table, and waiting for a disk there would decide the pace of the run.
QString pastaEmMemoria() {
    const QFileInfo memoria(QStringLiteral("/dev/shm"));
    const QString base = memoria.isDir() && memoria.isWritable() ? memoria.filePath() : QDir::tempPath();
    return base + QStringLiteral("/kvt-fuzz-XXXXXX");
}

// Lives until the process ends: libFuzzer calls the target without a scope around the calls.
struct Estado {
    int argc = 1;
    char nome[8] = "fuzz";
    char* argv[2] = {nome, nullptr};
    QCoreApplication app{argc, argv};
    UsuarioCalado usuario;
    QTemporaryDir pasta{pastaEmMemoria()};
    Context contexto;
    std::unique_ptr<Tdm> modulo;

    Estado() {
        if (!pasta.isValid()) {
            std::fprintf(stderr, "no temporary folder\n");
            std::abort();
        }
        contexto.defineUsuario(&usuario);
        modulo = FonteXml::preparaAmbiente(contexto, pasta.path(), QStringLiteral(KVT_CATALOGO));
        if (contexto.NodeEstruTab.isNull()) {
            std::fprintf(stderr, "catalog not loaded from %s\n", KVT_CATALOGO);
            std::abort();
        }
        contexto.CONFIG->writeInteger(FonteXml::Cnpj, QStringLiteral("indexOpcaoFormato"), 1); // the XML format
    }
};

Estado& estado() {
    static Estado* e = new Estado; // never destroyed: targets may still run while statics are torn down
    return *e;
}

} // namespace

// AddressSanitizer holds freed memory back for a while to catch its later use; its default 256 MB makes every input's
// allocations land on fresh pages, which the system then maps and unmaps at a cost that dwarfs the input's own work.
// Each input here allocates far less than the 32 MB kept back, so a use after free is still caught.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=32";
}

namespace Ambiente {

Context& prepara() {
    return estado().contexto;
}

QString pasta() {
    return estado().contexto.DirCorrente;
}

QString grava(const QString& caminho, const uint8_t* dados, size_t tamanho) {
    QFile f(caminho);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        f.write(reinterpret_cast<const char*>(dados), qint64(tamanho)) != qint64(tamanho))
        return {};
    return caminho;
}

void importaFonte(const QString& extensao, int formato, const uint8_t* dados, size_t tamanho) {
    Context& ctx = prepara();
    if (!ctx.CONFIG->writeInteger(FonteXml::Cnpj, QStringLiteral("indexOpcaoFormato"), formato))
        return;
    // The stages an import appends are kept for a failure's message only: dropping the last input's keeps the
    // context from growing, which would make every input look like a leak to the fuzzer.
    ctx.slEstagios.clear();
    const QString nome = FonteXml::nomeFonte(extensao);
    if (grava(ctx.DirImportacao + "/" + nome, dados, tamanho).isEmpty())
        return;
    TJanelaImportacao janela;
    janela.escolheArquivo = [nome](const QString&, QString& escolhido) {
        escolhido = nome;
        return true;
    };
    sbImportarFormatoSelecionadoClick(ctx, janela);
}

} // namespace Ambiente
