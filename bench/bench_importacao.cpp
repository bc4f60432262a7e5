// Imports clean XML sources for the shipped catalog with no window, of about 1 MB, just under 10,000,000 bytes (the
// one-document reader) and just under the import's 30,000,000-byte limit (the large-source reader), and prints each
// import's time and peak memory above idle beside `xmllint --stream --noout` on the same file, the two interleaved
// in one run, each figure the best of five with the machine's load. Then, on the 10 MB source, the longest gap
// between two turns of the event loop during the import, the progress bar's moves, and how soon an Esc ends it.
//
//   bench_importacao <output folder> [janela | 10 | 30]

#include "Bancada.h"

#include "uImportaXml.h"
#include "uProcesso.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>

#include <malloc.h>

namespace {

constexpr int Rodadas = 5;
const QStringList OpcoesXmllint{QStringLiteral("--stream"), QStringLiteral("--noout")};

struct Medida {
    qint64 bytes = 0;
    qint64 importacao = -1;
    qint64 xmllint = -1;
    qint64 picoKb = 0;
    double razao() const { return xmllint > 0 ? double(importacao) / double(xmllint) : 0.0; }
    double memoria() const { return bytes > 0 ? double(picoKb) * 1024.0 / double(bytes) : 0.0; }
};

// One import with the table emptied first, so that idle holds no earlier table; its time, and its peak above idle.
TResultadoImportacao importa(Bancada& bancada, qint64& ms, qint64& picoKb) {
    if (bancada.contexto.dm->cdsDados.isActive())
        bancada.contexto.dm->cdsDados.emptyDataSet();
    // What the emptied table's rows left in the allocator goes back first, so that idle is what the program holds.
    malloc_trim(0);
    ZeraPico();
    const qint64 ociosoKb = StatusKb("VmRSS:");
    QElapsedTimer t;
    t.start();
    const TResultadoImportacao r = bancada.importa();
    ms = t.elapsed();
    picoKb = StatusKb("VmHWM:") - ociosoKb;
    return r;
}

bool mede(Bancada& bancada, const char* titulo, qint64 limite, Medida& m) {
    const QString arquivo = bancada.arquivo();
    // A small import first, so that the program's one-time costs (the digest library's start, the worker threads'
    // stacks) are paid as in a program that has already imported something, and idle holds no earlier table.
    if (!FonteXml::grava(arquivo, FonteXml::geraAte(100000)) || !bancada.importa().sucesso)
        return false;
    if (!FonteXml::grava(arquivo, FonteXml::geraAte(limite)))
        return false;
    m.bytes = QFileInfo(arquivo).size();
    for (int i = 0; i < Rodadas; ++i) {
        qint64 ms = 0, picoKb = 0;
        const TResultadoImportacao r = importa(bancada, ms, picoKb);
        if (!r.sucesso) {
            std::printf("%s import: %s\n", titulo, qPrintable(r.statusFinal));
            return false;
        }
        QString falha;
        const qint64 xmllintMs =
            TempoDoPrograma(QStringLiteral("xmllint"), OpcoesXmllint + QStringList{arquivo}, &falha);
        if (xmllintMs < 0) {
            std::printf("xmllint --stream --noout: not run (%s)\n", qPrintable(falha));
            return false;
        }
        m.importacao = m.importacao < 0 ? ms : qMin(m.importacao, ms);
        m.xmllint = m.xmllint < 0 ? xmllintMs : qMin(m.xmllint, xmllintMs);
        m.picoKb = qMax(m.picoKb, picoKb);
    }
    std::printf("%s import of %lld bytes, %d rows: %lld ms; xmllint --stream --noout %lld ms; ratio %.2f (target <= "
                "2); peak memory %lld KiB above idle, %.2f x the file (target <= 2.5); best of %d, %s\n",
                titulo, m.bytes, bancada.contexto.dm->cdsDados.recordCount(), m.importacao, m.xmllint, m.razao(),
                m.picoKb, m.memoria(), Rodadas, qPrintable(Carga()));
    return true;
}

// The 10 MB source again, imported once more over the table of an earlier import of it, as when the user imports
// the file again: the event loop's longest gap and the progress during the import; then one more import, in which
// Esc is pressed a third of the way through, and how soon the command ends cancelled.
bool medeJanela(Bancada& bancada) {
    if (!FonteXml::grava(bancada.arquivo(), FonteXml::geraAte(TamanhoMaximoXmlDocumento)))
        return false;
    if (!bancada.importa().sucesso)
        return false;
    IntervaloDoLaco laco;
    bancada.usuario.avancos = 0;
    QElapsedTimer t;
    laco.inicia();
    t.start();
    const bool importada = bancada.importa().sucesso;
    const qint64 ms = t.elapsed();
    const qint64 maior = laco.para();
    std::printf("import, window alive: longest gap between event-loop turns %lld ms (target <= 100) over %d turns in "
                "%lld ms, progress moved %d times; %s\n",
                maior, laco.voltas(), ms, bancada.usuario.avancos, qPrintable(Carga()));

    // The command's end and the Esc on one clock, started as the command is.
    bancada.usuario.pressionaEscEm(ms / 3);
    const TResultadoImportacao r = bancada.importa();
    const qint64 fim = bancada.usuario.relogio.elapsed();
    const qint64 escEm = bancada.usuario.escEm;
    bancada.usuario.pressionaEscEm(-1);
    const bool cancelada = bancada.contexto.ProcessoFonte.interrompido && !r.tabelaGravada;
    if (escEm < 0)
        std::printf("import, Esc at %lld ms: not taken, the command ended at %lld ms, %s\n", ms / 3, fim,
                    qPrintable(r.statusFinal));
    else
        std::printf("import, Esc at %lld ms: command ended %s at %lld ms, %lld ms after the Esc, %s\n", escEm,
                    cancelada ? "cancelled" : "NOT cancelled", fim, fim - escEm, qPrintable(r.statusFinal));
    return importada && escEm >= 0 && cancelada;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Bancada bancada;
    if (!bancada.prepara(argc, argv, QStringLiteral("importacao")))
        return 1;
    // "janela" after the folder: only the window's figures on the 10 MB source.
    if (argc > 2 && qstrcmp(argv[2], "janela") == 0)
        return medeJanela(bancada) ? 0 : 1;
    // "10" or "30": only that source's time and memory, for quick paired runs while working on one reader.
    if (argc > 2 && (qstrcmp(argv[2], "10") == 0 || qstrcmp(argv[2], "30") == 0)) {
        Medida m;
        return qstrcmp(argv[2], "10") == 0 ? !mede(bancada, "XML 10 MB", TamanhoMaximoXmlDocumento, m)
                                           : !mede(bancada, "Large XML 30 MB", TamanhoMaximoImportacao, m);
    }
    Medida medidas[3];
    if (!mede(bancada, "XML 1 MB", 1000000, medidas[0]) ||
        !mede(bancada, "XML 10 MB", TamanhoMaximoXmlDocumento, medidas[1]) ||
        !mede(bancada, "Large XML 30 MB", TamanhoMaximoImportacao, medidas[2]))
        return 1;
    const auto cresce = [&](qint64 Medida::*campo) {
        return Crescimento(medidas[0].*campo, medidas[1].*campo, medidas[2].*campo);
    };
    std::printf("import growth 1 -> 10 -> 30 MB: time %s (file %s); xmllint %s; peak memory %s\n",
                qPrintable(cresce(&Medida::importacao)), qPrintable(cresce(&Medida::bytes)),
                qPrintable(cresce(&Medida::xmllint)), qPrintable(cresce(&Medida::picoKb)));
    return medeJanela(bancada) ? 0 : 1;
}
