// Imports a clean XML source just under 10,000,000 bytes for the shipped catalog with no window, and prints the
// import's time and peak memory beside the time `xmllint --noout` takes on the same file.
//
//   bench_importacao <output folder>

#include "Bancada.h"

#include "uImportaXml.h"
#include "uProcesso.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>

namespace {

// A kilobyte figure of /proc/self/status ("VmHWM", "VmRSS"); -1 when it cannot be read.
qint64 statusKb(const char* chave) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& linha : f.readAll().split('\n'))
        if (linha.startsWith(chave))
            return linha.mid(qstrlen(chave) + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Resets the peak resident size to the current one, so VmHWM measures only what follows.
void zeraPico() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Bancada bancada;
    if (!bancada.prepara(argc, argv, QStringLiteral("importacao")))
        return 1;
    const QString arquivo = bancada.arquivo();
    {
        QElapsedTimer t;
        t.start();
        const QByteArray fonte = FonteXml::geraAte(TamanhoMaximoXmlDocumento);
        if (!FonteXml::grava(arquivo, fonte))
            return 1;
        std::printf("source: %s, %lld bytes, generated in %lld ms\n", qPrintable(arquivo), qint64(fonte.size()),
                    t.elapsed());
    }

    zeraPico();
    const qint64 ociosoKb = statusKb("VmHWM:");
    QElapsedTimer t;
    t.start();
    const TResultadoImportacao r = bancada.importa();
    const qint64 importacaoMs = t.elapsed();
    const qint64 picoKb = statusKb("VmHWM:");
    std::printf("import: %s, %d rows, %d errors, %lld ms, peak memory %lld KiB above idle (%lld KiB idle)\n",
                qPrintable(r.statusFinal), dm->cdsDados.recordCount(), ProcessoFonte.erros, importacaoMs,
                picoKb - ociosoKb, ociosoKb);

    QProcess xmllint;
    QElapsedTimer tx;
    tx.start();
    xmllint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), arquivo});
    const bool terminou = xmllint.waitForFinished(-1);
    const qint64 xmllintMs = tx.elapsed();
    if (!terminou || xmllint.exitStatus() != QProcess::NormalExit)
        std::printf("xmllint --noout: not run (%s)\n", qPrintable(xmllint.errorString()));
    else
        std::printf("xmllint --noout: exit %d, %lld ms\n", xmllint.exitCode(), xmllintMs);
    const qint64 tamanho = QFileInfo(arquivo).size();
    std::printf("ratio: import/xmllint time %.2f (target <= 2), peak memory/file size %.2f (target <= 5)\n",
                xmllintMs > 0 ? double(importacaoMs) / double(xmllintMs) : 0.0,
                tamanho > 0 ? double(picoKb - ociosoKb) * 1024.0 / double(tamanho) : 0.0);
    return r.sucesso ? 0 : 1;
}
