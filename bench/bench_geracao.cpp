// Imports the clean XML source of the import benchmark (just under 10,000,000 bytes, same generator) with no window,
// then runs "Gerar mídia" on the imported table: the transmission file, its integrity value and its .zib copy. Prints
// the generation's time beside `pigz -z -9 -p 1` plus `sha1sum` on the same transmission file, measured in the same
// run, and the ratio (target: at most 1.5).
//
//   bench_geracao <output folder>

#include "Bancada.h"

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
    Bancada bancada;
    if (!bancada.prepara(argc, argv, QStringLiteral("geracao")))
        return 1;
    if (!FonteXml::grava(bancada.arquivo(), FonteXml::geraAte(TamanhoMaximoXmlDocumento)))
        return 1;
    const TResultadoImportacao importacao = bancada.importa();
    if (!importacao.sucesso) {
        std::fprintf(stderr, "import failed: %s\n", qPrintable(importacao.statusFinal));
        return 1;
    }
    const int linhas = dm->cdsDados.recordCount();

    // The whole command, as the button runs it.
    QElapsedTimer t;
    t.start();
    const TResultadoGeracao r = sbGerarEnvioClick(bancada.contexto);
    const qint64 geracaoMs = t.elapsed();
    if (!r.gerada) {
        std::fprintf(stderr, "generation failed: %s\n", qPrintable(bancada.usuario.ultima));
        return 1;
    }
    const qint64 tamanho = QFileInfo(r.arquivoXml).size();
    std::printf("generation: %d rows, %s, %lld bytes, .zib %lld bytes, %lld ms\n", linhas,
                qPrintable(QFileInfo(r.arquivoXml).fileName()), tamanho, QFileInfo(r.arquivoZib).size(), geracaoMs);

    // Its two steps on their own: the body, then header, integrity value and .zib.
    t.restart();
    Run run(ProcessoMidia);
    const QByteArray corpo = RetornaDadosXML_DataSet1252(bancada.contexto, run, dm->cdsDados);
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
                                     DirCorrente + QStringLiteral("pigz.zz"));
    const qint64 sha1Ms = cronometra(QStringLiteral("sha1sum"), {r.arquivoXml});
    if (pigzMs < 0 || sha1Ms < 0)
        return 1;
    std::printf("pigz -z -9 -p 1: %lld ms, sha1sum: %lld ms, sum %lld ms\n", pigzMs, sha1Ms, pigzMs + sha1Ms);
    std::printf("ratio: generation/(pigz + sha1sum) time %.2f (target <= 1.5)\n",
                pigzMs + sha1Ms > 0 ? double(geracaoMs) / double(pigzMs + sha1Ms) : 0.0);
    return 0;
}
