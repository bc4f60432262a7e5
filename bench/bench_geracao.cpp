// Runs "Gerar mídia" on clean price tables imported from XML sources of about 1, 10 and 30 MB (the same generator as
// the import benchmark), with no window: the whole command as the button runs it, writing the transmission file,
// its integrity value and its .zib copy. Beside it, in the same run and interleaved with it, `pigz -z -9 -p 1` plus
// `sha1sum` on the same transmission file. Each figure is the best of five; the machine's load goes with it. Then,
// on the 10 MB table, the longest gap between two turns of the event loop during the command, the progress bar's
// moves, and how soon an Esc pressed during the command ends it.
//
//   bench_geracao <output folder>

#include "Bancada.h"

#include "Alocador.h"

#include "DMOManipula_XML.h"
#include "UserPort.h"
#include "uDadosTransmissao.h"
#include "uGeraMidia.h"
#include "uImportacao.h"
#include "uProcesso.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>

namespace {

constexpr int Rodadas = 5;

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

// One generation as the button runs it, the earlier pair removed first so that every run is a first generation.
TResultadoGeracao gera(Bancada& bancada, qint64& ms) {
    const Context& ctx = bancada.contexto;
    const QString xml = ctx.DirXML + QLatin1Char('/') + QFileInfo(ctx.Parametros.Arquivo_Xml).fileName();
    QFile::remove(xml);
    QFile::remove(CaminhoZibDaMidia(ctx, xml));
    QElapsedTimer t;
    t.start();
    const TResultadoGeracao r = sbGerarEnvioClick(bancada.contexto);
    ms = t.elapsed();
    return r;
}

struct Medida {
    qint64 bytes = 0;
    qint64 geracao = -1;
    qint64 referencia = -1;
    double razao() const { return referencia > 0 ? double(geracao) / double(referencia) : 0.0; }
};

bool mede(Bancada& bancada, qint64 limite, Medida& m) {
    if (!FonteXml::grava(bancada.arquivo(), FonteXml::geraAte(limite)))
        return false;
    const TResultadoImportacao importacao = bancada.importa();
    if (!importacao.sucesso) {
        std::fprintf(stderr, "import failed: %s\n", qPrintable(importacao.statusFinal));
        return false;
    }
    const int linhas = bancada.contexto.dm->cdsDados.recordCount();
    for (int i = 0; i < Rodadas; ++i) {
        qint64 ms = 0;
        const TResultadoGeracao r = gera(bancada, ms);
        if (!r.gerada) {
            std::fprintf(stderr, "generation failed: %s\n", qPrintable(bancada.usuario.ultima));
            return false;
        }
        const qint64 pigzMs = cronometra(QStringLiteral("pigz"),
                                         {QStringLiteral("-z"), QStringLiteral("-9"), QStringLiteral("-p"),
                                          QStringLiteral("1"), QStringLiteral("-c"), r.arquivoXml},
                                         bancada.contexto.DirCorrente + QStringLiteral("pigz.zz"));
        const qint64 sha1Ms = cronometra(QStringLiteral("sha1sum"), {r.arquivoXml});
        if (pigzMs < 0 || sha1Ms < 0)
            return false;
        m.bytes = QFileInfo(r.arquivoXml).size();
        m.geracao = m.geracao < 0 ? ms : qMin(m.geracao, ms);
        m.referencia = m.referencia < 0 ? pigzMs + sha1Ms : qMin(m.referencia, pigzMs + sha1Ms);
        if (i == 0) {
            // The command's two steps on their own, once: the body, then header, integrity value and .zib.
            QElapsedTimer t;
            t.start();
            Run run(bancada.contexto.ProcessoMidia);
            const QByteArray corpo = RetornaDadosXML_DataSet1252(bancada.contexto, run, bancada.contexto.dm->cdsDados);
            const qint64 corpoMs = t.elapsed();
            t.restart();
            QString erro;
            GravaCabecalhoArquivoXML(bancada.contexto, r.arquivoXml, nullptr, corpo, false, &erro);
            std::printf("  %d rows: body %lld ms, header + integrity value + .zib + writing %lld ms\n", linhas, corpoMs,
                        t.elapsed());
        }
    }
    std::printf("generation of %lld bytes: %lld ms; pigz -z -9 -p 1 + sha1sum %lld ms; ratio %.2f (target <= 1.0, "
                "aim 0.6); best of %d, %s\n",
                m.bytes, m.geracao, m.referencia, m.razao(), Rodadas, qPrintable(Carga()));
    return true;
}

// The 10 MB table again: the event loop's longest gap and the progress during a generation, then an Esc.
bool medeJanela(Bancada& bancada) {
    IntervaloDoLaco laco;
    bancada.usuario.avancos = 0;
    laco.inicia();
    qint64 ms = 0;
    const bool gerada = gera(bancada, ms).gerada;
    const qint64 maior = laco.para();
    std::printf("generation, window alive: longest gap between event-loop turns %lld ms (target <= 100) over %d "
                "turns in %lld ms, progress moved %d times; %s\n",
                maior, laco.voltas(), ms, bancada.usuario.avancos, qPrintable(Carga()));

    // Esc is polled while the product list is written: it is pressed before the command, and taken at the first poll.
    bancada.usuario.pressionaEscEm(0);
    const TResultadoGeracao r = gera(bancada, ms);
    const qint64 escEm = bancada.usuario.escEm;
    bancada.usuario.pressionaEscEm(-1);
    std::printf("generation, Esc at %lld ms: command ended at %lld ms, %s, file %s\n", escEm, ms,
                qPrintable(r.statusFinal), QFileInfo::exists(r.arquivoXml) ? "written" : "not written");
    return gerada;
}

} // namespace

int main(int argc, char** argv) {
    PreparaAlocador(); // as the program starts
    QCoreApplication app(argc, argv);
    Bancada bancada;
    if (!bancada.prepara(argc, argv, QStringLiteral("geracao")))
        return 1;
    const qint64 tamanhos[] = {1000000, TamanhoMaximoXmlDocumento, TamanhoMaximoImportacao};
    Medida medidas[3];
    for (int i = 0; i < 3; ++i)
        if (!mede(bancada, tamanhos[i], medidas[i]))
            return 1;
    const auto cresce = [&](qint64 Medida::*campo) {
        return Crescimento(medidas[0].*campo, medidas[1].*campo, medidas[2].*campo);
    };
    std::printf("generation growth 1 -> 10 -> 30 MB: time %s (file %s); pigz + sha1sum %s\n",
                qPrintable(cresce(&Medida::geracao)), qPrintable(cresce(&Medida::bytes)),
                qPrintable(cresce(&Medida::referencia)));
    // Back to the 10 MB table for the window's figures.
    if (!FonteXml::grava(bancada.arquivo(), FonteXml::geraAte(TamanhoMaximoXmlDocumento)) || !bancada.importa().sucesso)
        return 1;
    return medeJanela(bancada) ? 0 : 1;
}
