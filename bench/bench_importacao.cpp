// Imports two clean XML sources for the shipped catalog with no window and prints each import's time and peak
// memory beside the time xmllint takes on the same file: one just under 10,000,000 bytes (the one-document reader,
// beside `xmllint --noout`) and one just under the import's 30,000,000-byte limit (the large-source reader, beside
// `xmllint --stream --noout`).
//
//   bench_importacao <output folder>

#include "Bancada.h"

#include "uImportaXml.h"
#include "uProcesso.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>

namespace {

// Writes a clean source just under `limite` bytes, imports it and measures it beside xmllint with `opcoes`.
bool mede(Bancada& bancada, const char* titulo, qint64 limite, const QStringList& opcoes, double alvoMemoria) {
    const QString arquivo = bancada.arquivo();
    {
        QElapsedTimer t;
        t.start();
        const QByteArray fonte = FonteXml::geraAte(limite);
        if (!FonteXml::grava(arquivo, fonte))
            return false;
        std::printf("%s source: %s, %lld bytes, generated in %lld ms\n", titulo, qPrintable(arquivo),
                    qint64(fonte.size()), t.elapsed());
    }

    ZeraPico();
    const qint64 ociosoKb = StatusKb("VmHWM:");
    QElapsedTimer t;
    t.start();
    const TResultadoImportacao r = bancada.importa();
    const qint64 importacaoMs = t.elapsed();
    const qint64 picoKb = StatusKb("VmHWM:");
    std::printf("%s import: %s, %d rows, %d errors, %lld ms, peak memory %lld KiB above idle (%lld KiB idle)\n", titulo,
                qPrintable(r.statusFinal), dm->cdsDados.recordCount(), ProcessoFonte.erros, importacaoMs,
                picoKb - ociosoKb, ociosoKb);

    QString falha;
    const QString comando = QStringLiteral("xmllint ") + opcoes.join(' ');
    const qint64 xmllintMs = TempoDoPrograma(QStringLiteral("xmllint"), opcoes + QStringList{arquivo}, &falha);
    if (xmllintMs < 0)
        std::printf("%s: not run (%s)\n", qPrintable(comando), qPrintable(falha));
    else
        std::printf("%s: %lld ms\n", qPrintable(comando), xmllintMs);
    const qint64 tamanho = QFileInfo(arquivo).size();
    std::printf("%s ratio: import/xmllint time %.2f (target <= 2), peak memory/file size %.2f (target <= %.1f)\n",
                titulo, xmllintMs > 0 ? double(importacaoMs) / double(xmllintMs) : 0.0,
                tamanho > 0 ? double(picoKb - ociosoKb) * 1024.0 / double(tamanho) : 0.0, alvoMemoria);
    return r.sucesso;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Bancada bancada;
    if (!bancada.prepara(argc, argv, QStringLiteral("importacao")))
        return 1;
    const bool documento = mede(bancada, "XML", TamanhoMaximoXmlDocumento, {QStringLiteral("--noout")}, 5.0);
    const bool grande = mede(bancada, "Large XML", TamanhoMaximoImportacao,
                             {QStringLiteral("--stream"), QStringLiteral("--noout")}, 2.5);
    return documento && grande ? 0 : 1;
}
