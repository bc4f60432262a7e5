// Imports clean XML sources for the shipped catalog with no window, of about 1 MB, just under 10,000,000 bytes (the
// one-document reader) and just under the import's 30,000,000-byte limit (the large-source reader), and prints each
// import's time and peak memory above idle beside `xmllint --stream --noout` on the same file, the two interleaved
// in one run, each figure the best of five with the machine's load. Then, on the 10 MB source, the longest gap
// between two turns of the event loop during the import, the progress bar's moves, and how soon an Esc ends it.
// Each source is measured in a process of its own: the allocator keeps what a smaller source's imports freed, which
// would hide part of the next source's peak.
//
//   bench_importacao <output folder> [janela | 1 | 10 | 30]

#include "Bancada.h"

#include "Alocador.h"

#include "uImportaXml.h"
#include "uProcesso.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <iterator>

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

// The line a source's own process ends with for the run of every source, which reads it back.
constexpr char MarcaDaMedida[] = "medida ";

// One part of the run measured by a process of its own (this program, given the part): its lines shown, and a
// source's figures read into `m` when given.
bool medeAParte(const QString& pasta, const char* parte, Medida* m) {
    QProcess processo;
    processo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    processo.start(QCoreApplication::applicationFilePath(),
                   {pasta, QString::fromLatin1(parte), QStringLiteral("--conjunto")});
    if (!processo.waitForFinished(-1)) {
        std::printf("%s: not measured (%s)\n", parte, qPrintable(processo.errorString()));
        return false;
    }
    bool lida = false;
    for (const QByteArray& linha : processo.readAllStandardOutput().split('\n')) {
        if (linha.startsWith(MarcaDaMedida)) {
            const QList<QByteArray> v = linha.mid(qstrlen(MarcaDaMedida)).split(' ');
            if (m && v.size() == 4) {
                m->bytes = v[0].toLongLong();
                m->importacao = v[1].toLongLong();
                m->xmllint = v[2].toLongLong();
                m->picoKb = v[3].toLongLong();
                lida = true;
            }
        } else if (!linha.isEmpty()) {
            std::printf("%s\n", linha.constData());
        }
    }
    std::fflush(stdout);
    return processo.exitStatus() == QProcess::NormalExit && processo.exitCode() == 0 && (lida || !m);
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
    PreparaAlocador(); // as the program starts
    QCoreApplication app(argc, argv);
    const struct {
        const char* argumento;
        const char* titulo;
        qint64 limite;
    } fontes[] = {{"1", "XML 1 MB", 1000000},
                  {"10", "XML 10 MB", TamanhoMaximoXmlDocumento},
                  {"30", "Large XML 30 MB", TamanhoMaximoImportacao}};
    const char* parte = argc > 2 ? argv[2] : "";
    const bool umaFonte = std::any_of(std::begin(fontes), std::end(fontes),
                                      [parte](const auto& f) { return qstrcmp(parte, f.argumento) == 0; });

    // Every figure: each source, then the window's, from a process of its own.
    if (!umaFonte && qstrcmp(parte, "janela") != 0) {
        const QString pasta = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("bench/out");
        Medida medidas[3];
        for (int i = 0; i < 3; ++i)
            if (!medeAParte(pasta, fontes[i].argumento, &medidas[i]))
                return 1;
        const auto cresce = [&](qint64 Medida::*campo) {
            return Crescimento(medidas[0].*campo, medidas[1].*campo, medidas[2].*campo);
        };
        std::printf("import growth 1 -> 10 -> 30 MB: time %s (file %s); xmllint %s; peak memory %s\n",
                    qPrintable(cresce(&Medida::importacao)), qPrintable(cresce(&Medida::bytes)),
                    qPrintable(cresce(&Medida::xmllint)), qPrintable(cresce(&Medida::picoKb)));
        return medeAParte(pasta, "janela", nullptr) ? 0 : 1;
    }

    Bancada bancada;
    if (!bancada.prepara(argc, argv, QStringLiteral("importacao")))
        return 1;
    // "janela" after the folder: only the window's figures on the 10 MB source.
    if (!umaFonte)
        return medeJanela(bancada) ? 0 : 1;
    // "1", "10" or "30": only that source's time and memory, for quick paired runs while working on one reader.
    for (const auto& f : fontes) {
        if (qstrcmp(parte, f.argumento) != 0)
            continue;
        Medida m;
        if (!mede(bancada, f.titulo, f.limite, m))
            return 1;
        if (argc > 3 && qstrcmp(argv[3], "--conjunto") == 0)
            std::printf("%s%lld %lld %lld %lld\n", MarcaDaMedida, m.bytes, m.importacao, m.xmllint, m.picoKb);
    }
    return 0;
}
