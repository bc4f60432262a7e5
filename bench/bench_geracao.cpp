// Imports the clean XML source of the import benchmark (just under 10,000,000 bytes, same generator) with no window,
// then runs "Gerar mídia" on the imported table: the transmission file, its integrity value and its .zib copy. Prints
// the generation's time beside `pigz -z -9 -p 1` plus `sha1sum` on the same transmission file, measured in the same
// run, and the ratio (target: at most 1.5).
//
//   bench_geracao <output folder>

#include "../tests/support/FonteXml.h"

#include "DMOManipula_XML.h"
#include "UserPort.h"
#include "uDadosTransmissao.h"
#include "uGeraMidia.h"
#include "uImportacao.h"
#include "uProcesso.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>

namespace {

// The answers a user would give: Yes to every question, never Esc.
class UsuarioSim : public UserPort {
public:
    void message(const QString& t, Icon, const QString&) override { ultima = t; }
    bool question(const QString&, const QString&, bool) override { return true; }
    bool input(const QString&, const QString&, QString&) override { return false; }
    void status(const QString&) override {}
    void progress(int, int) override {}
    bool escapePressed() override { return false; }
    QString ultima;
};

// Runs a tool with its output to `destino` (or discarded); the elapsed milliseconds, -1 when it did not run cleanly.
qint64 cronometra(const QString& programa, const QStringList& argumentos, const QString& destino = {}) {
    QProcess p;
    if (destino.isEmpty())
        p.setStandardOutputFile(QProcess::nullDevice());
    else
        p.setStandardOutputFile(destino);
    QElapsedTimer t;
    t.start();
    p.start(programa, argumentos);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::printf("%s: not run (%s)\n", qPrintable(programa), qPrintable(p.errorString()));
        return -1;
    }
    return t.elapsed();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString saida = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("bench/out");
    const QString pasta = QDir(saida).absoluteFilePath(QStringLiteral("geracao"));
    QDir(pasta).removeRecursively();
    QDir().mkpath(pasta);
    const QString catalogo = QFileInfo(QStringLiteral(__FILE__)).absolutePath() +
                             QStringLiteral("/../standins/site/empresas/sistemas/orvelim/files/kvt_qz_leiautes.xml");
    UsuarioSim usuario;
    setUserPort(&usuario);
    auto modulo = FonteXml::preparaAmbiente(pasta, catalogo);
    if (NodeEstruTab.isNull()) {
        std::fprintf(stderr, "catalog not loaded from %s\n", qPrintable(catalogo));
        return 1;
    }
    CONFIG->writeInteger(FonteXml::Cnpj, QStringLiteral("indexOpcaoFormato"), 1);

    const QString nome = QStringLiteral("KVT_H_25_") + FonteXml::Cnpj + "_" +
                         QString::number(QDate::currentDate().year()) + QStringLiteral("0301.xml");
    if (!FonteXml::grava(DirImportacao + "/" + nome, FonteXml::geraAte(TamanhoMaximoXmlDocumento)))
        return 1;
    TJanelaImportacao janela;
    janela.escolheArquivo = [&](const QString&, QString& escolhido) {
        escolhido = nome;
        return true;
    };
    const TResultadoImportacao importacao = sbImportarFormatoSelecionadoClick(janela);
    if (!importacao.sucesso) {
        std::fprintf(stderr, "import failed: %s\n", qPrintable(importacao.statusFinal));
        return 1;
    }
    const int linhas = dm->cdsDados.recordCount();

    // The whole command, as the button runs it.
    QElapsedTimer t;
    t.start();
    const TResultadoGeracao r = sbGerarEnvioClick();
    const qint64 geracaoMs = t.elapsed();
    if (!r.gerada) {
        std::fprintf(stderr, "generation failed: %s\n", qPrintable(usuario.ultima));
        return 1;
    }
    const qint64 tamanho = QFileInfo(r.arquivoXml).size();
    std::printf("generation: %d rows, %s, %lld bytes, .zib %lld bytes, %lld ms\n", linhas,
                qPrintable(QFileInfo(r.arquivoXml).fileName()), tamanho, QFileInfo(r.arquivoZib).size(), geracaoMs);

    // Its two steps on their own: the body, then header, integrity value and .zib.
    t.restart();
    const QByteArray corpo = RetornaDadosXML_DataSet1252(dm->cdsDados);
    const qint64 corpoMs = t.elapsed();
    t.restart();
    QString erro;
    const bool cabecalho = GravaCabecalhoArquivoXML(r.arquivoXml, nullptr, corpo, false, &erro);
    const qint64 cabecalhoMs = t.elapsed();
    std::printf("  body %lld ms, header + integrity value + .zib %lld ms%s\n", corpoMs, cabecalhoMs,
                cabecalho ? "" : qPrintable(QStringLiteral(" (failed: ") + erro + ")"));

    // The reference tools on the same file, in the same run.
    const qint64 pigzMs = cronometra(QStringLiteral("pigz"),
                                     {QStringLiteral("-z"), QStringLiteral("-9"), QStringLiteral("-p"),
                                      QStringLiteral("1"), QStringLiteral("-c"), r.arquivoXml},
                                     pasta + QStringLiteral("/pigz.zz"));
    const qint64 sha1Ms = cronometra(QStringLiteral("sha1sum"), {r.arquivoXml});
    if (pigzMs < 0 || sha1Ms < 0)
        return 1;
    std::printf("pigz -z -9 -p 1: %lld ms, sha1sum: %lld ms, sum %lld ms\n", pigzMs, sha1Ms, pigzMs + sha1Ms);
    std::printf("ratio: generation/(pigz + sha1sum) time %.2f (target <= 1.5)\n",
                pigzMs + sha1Ms > 0 ? double(geracaoMs) / double(pigzMs + sha1Ms) : 0.0);
    setUserPort(nullptr);
    modulo.reset();
    dm = nullptr;
    return 0;
}
